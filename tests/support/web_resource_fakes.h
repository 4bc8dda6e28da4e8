// web_resource_fakes.h: a resource request and an environment that makes responses, in process,
// for calling a WebResourceRequested handler's behaviour directly (tests and the bench).
#pragma once
#include <windows.h>
#include <objidl.h>

#include <string>
#include <utility>

#include "webview/detail/com.h"
#include "webview/detail/webview2.h"

namespace korvel_test {

using webview::detail::ComGuard;
using webview::detail::ComObject;
using webview::detail::PlainCount;

// Lets a test run a resource handler with no browser. The request object hands itself out as
// arguments, request and headers; the handler reads the URI and Range from it, has the environment
// build a response and gives that back through put_Response, after which the test inspects it
// through response(). Strings go out as CoTaskMemAlloc copies that the receiver frees with
// CoTaskMemFree. Calls outside this path answer E_NOTIMPL.
inline HRESULT copy_text(const std::wstring& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!*out) return E_OUTOFMEMORY;
    // The size takes in the terminator: "GET" is 4 units, so 8 bytes.
    memcpy(*out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return S_OK;
}

// What a handler answered, kept in public fields for the test to read. The headers stay the raw
// text that was passed in and are read from the field, since get_Headers gives nothing.
class FakeResponse final : public ComObject<PlainCount, ICoreWebView2WebResourceResponse> {
public:
    FakeResponse(IStream* content, int status, std::wstring reason, std::wstring headers)
        : status(status), reason(std::move(reason)), headers(std::move(headers)) {
        // The stream is borrowed from the caller, so the guard needs a reference of its own. The
        // parameter hides the member of the same name, hence this-> below.
        if (content) content->AddRef();
        this->content.reset(content);
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** out) override {
        if (!out) return E_POINTER;
        // The receiver gets its own reference to release. A response without a body gives null and
        // still S_OK.
        if ((*out = content.get())) (*out)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override { return out ? (*out = status, S_OK) : E_POINTER; }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* out) override { return copy_text(reason, out); }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override { return E_NOTIMPL; }

    ComGuard<IStream> content;
    int status;
    std::wstring reason, headers;
};

// Makes responses (fails them all with fail set); nothing else.
class FakeEnvironment final : public ComObject<PlainCount, ICoreWebView2Environment> {
public:
    // *out is cleared before fail is looked at, so a failed call leaves null and not an old
    // pointer. A null reason or headers becomes an empty string, because std::wstring cannot be
    // built from a null pointer.
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Lets a test drive the handler down its path for a response that could not be made.
        if (fail) return E_FAIL;
        *out = new FakeResponse(content, status, reason ? reason : L"", headers ? headers : L"");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                             EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return E_NOTIMPL; }
    // Read on each call, so a test can switch it between two requests on the same environment.
    bool fail = false;
};

// One object for the event's arguments, its request and the request's headers: a URI and at
// most a Range header; the response a handler sets is kept.
class FakeResourceRequest final
    : public ComObject<PlainCount, ICoreWebView2WebResourceRequestedEventArgs, ICoreWebView2WebResourceRequest,
                       ICoreWebView2HttpRequestHeaders> {
public:
    // An empty range stands for a request without a Range header.
    FakeResourceRequest(std::wstring uri, std::wstring range) : uri(std::move(uri)), range(std::move(range)) {}
    // The response set, as made by FakeEnvironment; null when none.
    FakeResponse* response() const { return static_cast<FakeResponse*>(response_.get()); }

    // arguments
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override { return give(out); }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse**) override { return E_NOTIMPL; }
    // Takes its own reference, so the handler can release its pointer afterwards. The AddRef comes
    // before the reset so that setting the same response twice cannot destroy it in between. A
    // later call replaces the earlier response, and null clears it.
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        if (response) response->AddRef();
        response_.reset(response);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT*) override { return E_NOTIMPL; }
    // request
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return copy_text(uri, out); }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
    // The method is fixed; a test cannot pose any other kind of request.
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override { return copy_text(L"GET", out); }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override { return give(out); }
    // headers
    HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The name is matched without regard to case, so "range" finds it too. Any other name, or
        // an empty range, gives 0x80070490 with *out null, which a handler can tell apart from an
        // empty value.
        if (range.empty() || !name || lstrcmpiW(name, L"Range") != 0) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        return copy_text(range, out);
    }
    HRESULT STDMETHODCALLTYPE GetHeaders(LPCWSTR, ICoreWebView2HttpHeadersCollectionIterator**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Contains(LPCWSTR, BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator**) override { return E_NOTIMPL; }

    std::wstring uri, range;

private:
    template <class I>
    HRESULT give(I** out) {
        if (!out) return E_POINTER;
        AddRef();
        *out = this;
        return S_OK;
    }
    // response() casts this down to FakeResponse unchecked, so only responses of that class may be
    // set.
    ComGuard<ICoreWebView2WebResourceResponse> response_;
};

}  // namespace korvel_test
