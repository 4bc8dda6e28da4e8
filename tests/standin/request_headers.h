// request_headers.h: the request headers of a navigation, as the page host gives them with its
// navigate action ({"headers":{"Name":"value",...}}); names match without regard to case.
#pragma once
#include "com_object.h"

#include <string>
#include <utility>
#include <vector>

namespace standin {

// The default value stands for a plain navigation: no headers and no redirect.
struct NavRequest {
    std::vector<std::pair<std::wstring, std::wstring>> headers;
    bool redirected = false;
};

class RequestHeaders final
    : public ComObject<ICoreWebView2HttpRequestHeaders, IID_ICoreWebView2HttpRequestHeaders> {
public:
    explicit RequestHeaders(std::vector<std::pair<std::wstring, std::wstring>> headers)
        : headers_(std::move(headers)) {}
    // The out pointer is cleared before the search, so a header that is not found leaves null
    // beside ERROR_NOT_FOUND. A found value is handed out through put_string.
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
        if (!value) return E_POINTER;
        *value = nullptr;
        const std::wstring* found = find(name);
        return found ? put_string(value, *found) : HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* value) override { return give(value, find(name) ? TRUE : FALSE); }
    // Slots no caller uses.
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) override { return E_NOTIMPL; }

private:
    // Returns a pointer into headers_, which stays valid because the list does not change after
    // construction. If a name occurs twice, the first entry wins: "accept" finds the first
    // "Accept". A null name finds nothing, so GetHeader reports it as not found and Contains gives
    // FALSE.
    const std::wstring* find(LPCWSTR name) const {
        if (!name) return nullptr;
        for (const auto& [header, value] : headers_)
            if (lstrcmpiW(header.c_str(), name) == 0) return &value;
        return nullptr;
    }
    std::vector<std::pair<std::wstring, std::wstring>> headers_;
};

}  // namespace standin
