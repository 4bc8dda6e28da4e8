// com_test.cpp: the shared COM base (one object behind every interface it lists, freed once on
// the last Release, with each count kind) and the owning pointer.
#include "webview/detail/com.h"

#include <gtest/gtest.h>

#include <oleidl.h>

#include <atomic>
#include <thread>
#include <vector>

namespace probe_abi {

// A pair of our own declarations, one deriving from the other, in a namespace like winrt_abi's.
COM_INTERFACE_ID(IProbe, {0x6A1D31C2, 0x0B7E, 0x4F4B, {0x9C, 0x11, 0x52, 0x3E, 0x8D, 0x70, 0x2A, 0x01}})
struct IProbe : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Ping() = 0;
};

COM_INTERFACE_ID(IProbe2, {0x6A1D31C2, 0x0B7E, 0x4F4B, {0x9C, 0x11, 0x52, 0x3E, 0x8D, 0x70, 0x2A, 0x02}})
struct IProbe2 : public IProbe {
    virtual HRESULT STDMETHODCALLTYPE Pong() = 0;
};

}  // namespace probe_abi

namespace {

using namespace webview::detail;
using probe_abi::IProbe;
using probe_abi::IProbe2;

// Counts its own destructions; a mingw-w64 interface (IDropSource) beside our own pair.
template <class Count>
class Probe final : public ComObject<Count, IProbe2, IProbe, IDropSource> {
public:
    explicit Probe(int* deleted) : deleted_(deleted) {}
    HRESULT STDMETHODCALLTYPE Ping() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Pong() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return S_OK; }

private:
    ~Probe() override { ++*deleted_; }
    int* deleted_;
};

template <class Count>
void answers_each_interface_as_one_object() {
    int deleted = 0;
    auto* probe = new Probe<Count>(&deleted);
    IUnknown* identity = static_cast<IProbe2*>(probe);
    struct Case {
        const IID& iid;
        void* expected;
    };
    const Case cases[] = {
        {IID_IUnknown, identity},
        {probe_abi::IID_IProbe2, static_cast<IProbe2*>(probe)},
        {probe_abi::IID_IProbe, static_cast<IProbe*>(probe)},   // the base through its derived table
        {IID_IDropSource, static_cast<IDropSource*>(probe)},
    };
    // Asked through every table, each interface gives the same pointer and one more reference.
    IUnknown* tables[] = {identity, static_cast<IDropSource*>(probe)};
    for (IUnknown* asked : tables) {
        for (const auto& c : cases) {
            void* out = nullptr;
            EXPECT_EQ(asked->QueryInterface(c.iid, &out), S_OK);
            EXPECT_EQ(out, c.expected);
            EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u);
        }
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(asked->QueryInterface(IID_IDropTarget, &out), E_NOINTERFACE);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(asked->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    }
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(identity->Release(), 0u);
    EXPECT_EQ(deleted, 1);
}

TEST(ComObject, AnswersEachInterfaceAsOneObject) {
    answers_each_interface_as_one_object<PlainCount>();
    answers_each_interface_as_one_object<AtomicCount>();
}

template <class Count>
void deleted_once_on_last_release() {
    int deleted = 0;
    auto* probe = new Probe<Count>(&deleted);   // the creator's reference
    EXPECT_EQ(static_cast<IDropSource*>(probe)->AddRef(), 2u);
    void* extra = nullptr;
    ASSERT_EQ(probe->QueryInterface(probe_abi::IID_IProbe, &extra), S_OK);
    EXPECT_EQ(static_cast<IProbe*>(probe)->AddRef(), 4u);
    EXPECT_EQ(static_cast<IProbe*>(extra)->Release(), 3u);
    EXPECT_EQ(static_cast<IDropSource*>(probe)->Release(), 2u);
    EXPECT_EQ(probe->Release(), 1u);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(static_cast<IProbe2*>(probe)->Release(), 0u);
    EXPECT_EQ(deleted, 1);
}

TEST(ComObject, DeletedOnceOnTheLastRelease) {
    deleted_once_on_last_release<PlainCount>();
    deleted_once_on_last_release<AtomicCount>();
}

// A process-lifetime object (a static): Release never frees it.
class Forever final : public ComObject<FixedCount, IProbe> {
public:
    HRESULT STDMETHODCALLTYPE Ping() override { return S_OK; }
};

TEST(ComObject, FixedCountNeverFrees) {
    Forever forever;   // a delete through Release would free the stack
    EXPECT_EQ(forever.AddRef(), 1u);
    EXPECT_EQ(forever.Release(), 1u);
    EXPECT_EQ(forever.Release(), 1u);
    void* out = nullptr;
    EXPECT_EQ(forever.QueryInterface(probe_abi::IID_IProbe, &out), S_OK);
    EXPECT_EQ(out, static_cast<IProbe*>(&forever));
}

// References taken and dropped on several threads at once, the last one on whichever thread
// comes last: none is lost and the object goes exactly once.
TEST(ComObject, AtomicCountAcrossThreads) {
    constexpr int threads = 8;
    constexpr int rounds = 200000;
    int deleted = 0;
    auto* probe = new Probe<AtomicCount>(&deleted);
    for (int i = 0; i < threads; ++i) probe->AddRef();   // one for each thread
    std::atomic<bool> go{false};   // all start together, or each might finish before the next starts
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        IUnknown* mine = i % 2 ? static_cast<IUnknown*>(static_cast<IDropSource*>(probe))
                               : static_cast<IUnknown*>(static_cast<IProbe2*>(probe));
        workers.emplace_back([mine, &go] {
            while (!go) std::this_thread::yield();
            for (int r = 0; r < rounds; ++r) {
                mine->AddRef();
                mine->Release();
            }
            mine->Release();
        });
    }
    go = true;
    probe->Release();   // the creator's, while the threads run
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(deleted, 1);
}

// Counts the Release calls it receives; never freed.
class ReleaseCounter final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        ++releases;
        return 0;
    }
    int releases = 0;
};

TEST(ComGuard, ReleasesWhatItOwnsOnce) {
    ReleaseCounter a, b, c;
    {
        ComGuard<IUnknown> guard(&a);
        EXPECT_EQ(guard.get(), &a);
        IUnknown** slot = guard.out();   // an out-parameter: the old reference goes first
        EXPECT_EQ(a.releases, 1);
        EXPECT_EQ(*slot, nullptr);
        *slot = &b;
        EXPECT_EQ(guard.get(), &b);
        EXPECT_EQ(guard.take(), &b);   // handed over: not released
        EXPECT_FALSE(guard);
        guard.reset(&c);
        ComGuard<IUnknown> moved(std::move(guard));
        EXPECT_EQ(moved.get(), &c);
        EXPECT_EQ(guard.get(), nullptr);
        moved = std::move(moved);   // a move onto itself keeps the reference
        EXPECT_EQ(moved.get(), &c);
        EXPECT_EQ(c.releases, 0);
    }
    EXPECT_EQ(a.releases, 1);
    EXPECT_EQ(b.releases, 0);
    EXPECT_EQ(c.releases, 1);
}

}  // namespace
