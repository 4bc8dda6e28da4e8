// web_resource.h: a resource request the page makes (the page host's web-resource action), its
// event's arguments, and the response the environment makes for it
// (CreateWebResourceResponse).
#pragma once
#include "request_headers.h"

#include <string>
#include <utility>
#include <vector>

namespace standin {

// A request lives inside its event arguments: WebView::request_web_resource builds it from the
// page's URI, method and headers, and handlers read it through get_Request. Nothing changes it
// after construction, since the setters return E_NOTIMPL, so each handler of an event sees the
// same values.
class WebResourceRequest final
    : public ComObject<ICoreWebView2WebResourceRequest, IID_ICoreWebView2WebResourceRequest> {
public:
    WebResourceRequest(std::wstring uri, std::wstring method, std::vector<std::pair<std::wstring, std::wstring>> headers)
        : uri_(std::move(uri)), method_(std::move(method)), headers_(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return put_string(uri, uri_); }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return put_string(method, method_); }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
        // Each call wraps headers_ in a new object, so two calls give two distinct header objects.
        return give(headers, static_cast<ICoreWebView2HttpRequestHeaders*>(new RequestHeaders(headers_)));
    }
    // Slots no caller uses.
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Content(IStream**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }

private:
    std::wstring uri_, method_;
    std::vector<std::pair<std::wstring, std::wstring>> headers_;
};

// Environment::CreateWebResourceResponse makes these for a handler, which passes one to
// put_Response. Status, reason and headers stay as constructed, but the content stream is shared
// and its position can move.
class WebResourceResponse final
    : public ComObject<ICoreWebView2WebResourceResponse, IID_ICoreWebView2WebResourceResponse> {
public:
    // content: may be null; one reference is taken.
    WebResourceResponse(IStream* content, int status, std::wstring reason, std::wstring headers)
        : content_(content), status_(status), reason_(std::move(reason)), headers_(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        if (!content) return E_POINTER;
        // The caller gets the same stream, not a clone, with a reference of its own. Reading it
        // here shortens the body that report_json gives later. A response without content yields
        // null and still succeeds.
        if ((*content = content_.get())) (*content)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override { return give(status, status_); }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reason) override { return put_string(reason, reason_); }
    // Slots no caller uses.
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR) override { return E_NOTIMPL; }

    // As the event reports it: {status, reason, headers (the text as given), body (base64 of
    // what the stream gives from its position on)}.
    std::string report_json();

private:
    Ref<IStream> content_;
    int status_;
    std::wstring reason_, headers_;
};

class WebResourceRequestedArgs final
    : public ComObject<ICoreWebView2WebResourceRequestedEventArgs, IID_ICoreWebView2WebResourceRequestedEventArgs> {
public:
    // The false makes the Ref take over the reference the new request was born with. Adding
    // another would keep the request alive after the arguments are gone.
    explicit WebResourceRequestedArgs(WebResourceRequest* request) : request_(request, false) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        if (!request) return E_POINTER;
        request_->AddRef();
        *request = request_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override {
        if (!response) return E_POINTER;
        // Null with S_OK means no handler has set a response yet, so a later handler can tell
        // whether an earlier one answered.
        if ((*response = response_.get())) (*response)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        // The Ref takes its own reference, so the handler may release its pointer after the call.
        // A second call replaces the first response, and null clears it.
        response_ = Ref<ICoreWebView2WebResourceResponse>(response);
        return S_OK;
    }
    // Slots no caller uses.
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT*) override { return E_NOTIMPL; }
    // Public because request_web_resource reads it directly once the handlers have returned.
    Ref<ICoreWebView2WebResourceResponse> response_;

private:
    Ref<WebResourceRequest> request_;
};

}  // namespace standin
