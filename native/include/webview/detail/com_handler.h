// com_handler.h: the one base of the engine's single-interface COM callback objects: IUnknown
// over one handler interface and a reference count that starts with the creator's reference.
#pragma once
#include <unknwn.h>

#include <atomic>

namespace webview::detail {

// Self must be final (g++ warns about deleting through a non-virtual destructor otherwise).
// The count is atomic because COM allows AddRef and Release from any thread.
template <class Self, class Iface, const IID& iid>
class ComHandler : public Iface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid)) {
            *out = static_cast<Iface*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return refs_.fetch_add(1) + 1; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = refs_.fetch_sub(1) - 1;
        if (left == 0) delete static_cast<Self*>(this);
        return left;
    }

private:
    std::atomic<ULONG> refs_{1};   // the creator's reference
};

}  // namespace webview::detail
