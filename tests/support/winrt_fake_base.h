// winrt_fake_base.h: the IInspectable plumbing of the fake Windows Runtime objects (the consent
// verifier and the toast classes): an atomic count, and a tally of live objects per family.
#pragma once
#include <windows.h>
#include <inspectable.h>

#include <atomic>

// IIDs that no mingw import library carries.
inline constexpr IID fake_iid_activation_factory = {0x00000035, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID fake_iid_inspectable = {0xAF86E2E0, 0xB12D, 0x4C6A, {0x9C, 0x5A, 0xD7, 0xAA, 0x65, 0x10, 0x1E, 0x90}};

template <std::atomic<int>& Alive, class... I>
struct FakeInspectable : I... {
    std::atomic<ULONG> refs{1};
    FakeInspectable() { ++Alive; }
    virtual ~FakeInspectable() { --Alive; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs;
        if (!left) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE GetIids(ULONG* count, IID** iids) override {
        *count = 0;
        *iids = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING* name) override {
        *name = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel* level) override {
        *level = BaseTrust;
        return S_OK;
    }
};
