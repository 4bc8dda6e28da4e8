// object_collection.h: the additional objects of a web message (ICoreWebView2ObjectCollectionView):
// what postMessageWithAdditionalObjects passed, null entries included, as the runtime keeps
// them for null or undefined.
#pragma once
#include "com_object.h"

#include <vector>

namespace standin {

class ObjectCollection final
    : public ComObject<ICoreWebView2ObjectCollectionView, IID_ICoreWebView2ObjectCollectionView> {
public:
    // Takes one reference of each non-null entry.
    explicit ObjectCollection(std::vector<IUnknown*> items) : items_(std::move(items)) {}
    ~ObjectCollection() override {
        for (IUnknown* item : items_)
            if (item) item->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override { return give(value, static_cast<UINT32>(items_.size())); }
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, IUnknown** value) override {
        if (!value) return E_POINTER;
        *value = nullptr;
        if (index >= items_.size()) return E_INVALIDARG;
        if ((*value = items_[index])) (*value)->AddRef();
        return S_OK;
    }

private:
    std::vector<IUnknown*> items_;
};

// An object a page passes that is no file (a Blob, a plain object): only IUnknown.
class OtherObject final : public ComObject<IUnknown> {};

}  // namespace standin
