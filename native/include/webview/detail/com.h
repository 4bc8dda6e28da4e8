// com.h: the COM plumbing of both layers: one base for every object we implement, an owning
// pointer for the references we hold, and a holder for texts a callee allocated.
#pragma once
#include <windows.h>
#include <objbase.h>
#include <unknwn.h>

#include <atomic>
#include <type_traits>

// Declares IID_<I> for one of our own interface declarations, and makes it what iid_of<I> is.
#define COM_INTERFACE_ID(I, ...)                \
    struct I;                                   \
    inline constexpr IID IID_##I = __VA_ARGS__; \
    constexpr const IID& com_iid(I*) { return IID_##I; }

namespace webview::detail {

// mingw-w64's own interfaces carry their IIDs for __uuidof.
template <class I>
constexpr const IID& com_iid(I*) { return __uuidof(I); }

// The IID of interface I, found through I's own namespace (winrt_abi's declarations as well).
// Constant, so an interface declared without its IID stops the build here.
template <class I>
inline constexpr const IID& iid_of = com_iid(static_cast<I*>(nullptr));

// Reference counts: plain for objects only the UI thread touches, atomic for objects COM may
// AddRef and Release on other threads, fixed for an object that lives as long as the process.
using PlainCount = ULONG;
using AtomicCount = std::atomic<ULONG>;
struct FixedCount {
    constexpr FixedCount(ULONG) {}
    ULONG operator++() { return 1; }
    ULONG operator--() { return 1; }
};

namespace com_bases {

template <class... I>
struct Bases : I... {};

template <class... L>
struct Join {
    using type = Bases<>;
};
template <class... A>
struct Join<Bases<A...>> {
    using type = Bases<A...>;
};
template <class... A, class... B, class... Rest>
struct Join<Bases<A...>, Bases<B...>, Rest...> : Join<Bases<A..., B...>, Rest...> {};

// A listed interface that another listed one derives from is reached through that one: deriving
// from both would hold it twice.
template <class... All>
struct Listed {
    template <class I>
    using own = std::conditional_t<(... || (std::is_base_of_v<I, All> && !std::is_same_v<I, All>)), Bases<>, Bases<I>>;
    using leaves = typename Join<own<All>...>::type;
};

template <class... Interfaces>
using Implemented = typename Listed<Interfaces...>::leaves;

template <class First, class... Rest>
First first_of(Bases<First, Rest...>*);

}  // namespace com_bases

// IUnknown over Interfaces, each answered by QueryInterface; an interface's bases may be listed
// beside it to be answered too (ICoreWebView2_2 with ICoreWebView2). IID_IUnknown gives the
// first interface. The count starts with the creator's reference; the last Release deletes.
template <class Count, class... Interfaces>
class ComObject : public com_bases::Implemented<Interfaces...> {
    using First = decltype(com_bases::first_of(static_cast<com_bases::Implemented<Interfaces...>*>(nullptr)));

public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        void* found = nullptr;
        if (IsEqualIID(riid, IID_IUnknown))
            found = static_cast<IUnknown*>(static_cast<First*>(this));
        else
            (... || (IsEqualIID(riid, iid_of<Interfaces>) && (found = static_cast<Interfaces*>(this))));
        *out = found;
        if (!found) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    ComObject() = default;
    // g++ puts a virtual destructor's two slots after every interface slot.
    virtual ~ComObject() = default;

private:
    Count refs_{1};
};

// Owns one reference: released when the guard goes or is reset, and before out() hands the
// address to an out-parameter; take() hands it over without releasing.
template <class T>
class ComGuard {
public:
    ComGuard() = default;
    explicit ComGuard(T* owned) : p_(owned) {}
    ComGuard(ComGuard&& other) noexcept : p_(other.take()) {}
    ComGuard& operator=(ComGuard&& other) noexcept {
        reset(other.take());
        return *this;
    }
    ~ComGuard() { reset(); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T** out() {
        reset();
        return &p_;
    }
    T* take() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    void reset(T* owned = nullptr) {
        T* old = p_;
        p_ = owned;
        if (old) old->Release();
    }

private:
    T* p_ = nullptr;
};

// The object's interface I, owned; empty when the object is null or does not answer I.
template <class I>
ComGuard<I> query_interface(IUnknown* object) {
    ComGuard<I> typed;
    if (object && FAILED(object->QueryInterface(iid_of<I>, reinterpret_cast<void**>(typed.out())))) typed.reset();
    return typed;
}

// A text the callee allocated with CoTaskMemAlloc, freed with CoTaskMemFree when the holder goes.
class CoTaskText {
public:
    CoTaskText() = default;
    CoTaskText(const CoTaskText&) = delete;
    CoTaskText& operator=(const CoTaskText&) = delete;
    ~CoTaskText() { CoTaskMemFree(text_); }

    const wchar_t* get() const { return text_; }
    explicit operator bool() const { return text_ != nullptr; }
    LPWSTR* out() {
        CoTaskMemFree(text_);
        text_ = nullptr;
        return &text_;
    }

private:
    LPWSTR text_ = nullptr;
};

}  // namespace webview::detail
