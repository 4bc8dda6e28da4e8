// com_object.h: the stand-in's COM plumbing: one base for every object, references held by
// pending work, the handler lists of events, and deferrals.
#pragma once
#include "standin.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace standin {

template <class Iface, const IID&... iids>
class ComObject : public Iface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (!interface_refused(riid) && (IsEqualIID(riid, IID_IUnknown) || (IsEqualIID(riid, iids) || ...))) {
            *out = static_cast<Iface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG n = --refs_;
        if (n == 0) delete this;
        return n;
    }
    // After every interface slot, as g++ puts a virtual destructor's two slots last.
    virtual ~ComObject() = default;

private:
    std::atomic<ULONG> refs_{1};
};

// ---- references held by pending work -----------------------------------------------------

template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p, bool add = true) : p_(p) {
        if (p_ && add) p_->AddRef();
    }
    Ref(const Ref& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    Ref& operator=(const Ref& o) {
        if (o.p_) o.p_->AddRef();
        if (p_) p_->Release();
        p_ = o.p_;
        return *this;
    }
    ~Ref() {
        if (p_) p_->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

std::int64_t new_token();   // unique in the process

// The handlers of one event; each holds one reference until removed or cleared.
template <class H>
class Handlers {
public:
    HRESULT add(H* handler, EventRegistrationToken* token) {
        if (!handler) return E_INVALIDARG;
        handler->AddRef();
        std::int64_t t = new_token();
        list_.emplace_back(t, handler);
        if (token) token->value = t;
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token) {
        for (auto it = list_.begin(); it != list_.end(); ++it) {
            if (it->first == token.value) {
                H* handler = it->second;
                list_.erase(it);
                handler->Release();
                return S_OK;
            }
        }
        return S_OK;
    }
    void clear() {
        auto list = std::move(list_);
        list_.clear();
        for (auto& entry : list) entry.second->Release();
    }
    // Handlers may remove themselves (or others) while the event runs.
    template <class F>
    void each(F&& call) {
        std::vector<H*> copy;
        for (auto& entry : list_) {
            entry.second->AddRef();
            copy.push_back(entry.second);
        }
        for (H* handler : copy) call(handler);
        for (H* handler : copy) handler->Release();
    }
    std::size_t size() const { return list_.size(); }

private:
    std::vector<std::pair<std::int64_t, H*>> list_;
};

// Completes an event once: after its handlers returned when they took no deferral, else at the
// Complete of the last deferral they took, at once, even while a handler still runs (what the
// handler set before its Complete is what the event reports).
class Settle {
public:
    explicit Settle(std::function<void()> done) : done_(std::move(done)) {}
    void hold() { ++deferrals_; }
    void complete() {
        if (--deferrals_ == 0) fire();
    }
    // The handlers returned.
    void release() {
        if (deferrals_ == 0) fire();
    }

private:
    void fire() {
        if (!done_) return;
        auto done = std::move(done_);
        done_ = nullptr;
        done();
    }
    int deferrals_ = 0;   // taken and not completed
    std::function<void()> done_;
};

HRESULT make_deferral(const std::shared_ptr<Settle>& settle, ICoreWebView2Deferral** out);

}  // namespace standin
