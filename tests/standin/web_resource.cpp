// web_resource.cpp: the page's resource requests (WebResourceRequested) and the responses the
// environment makes for the handlers.
#include "web_resource.h"

#include "webview.h"

#include <wincrypt.h>

namespace standin {

namespace {

// The first call only measures: it sets length with room for the terminating null. The second
// writes the text and sets length without the null, so the resize trims the extra character. For
// the three bytes "abc", length goes from 5 to 4 and the text is "YWJj".
std::string base64(const std::string& bytes) {
    if (bytes.empty()) return {};
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
    const auto size = static_cast<DWORD>(bytes.size());
    DWORD length = 0;
    if (!CryptBinaryToStringA(data, size, flags, nullptr, &length)) return {};
    std::string text(length, '\0');
    if (!CryptBinaryToStringA(data, size, flags, text.data(), &length)) return {};
    text.resize(length);
    return text;
}

// Everything the stream gives from where it stands, as the runtime reads a response.
std::string read_rest(IStream* stream) {
    std::string bytes;
    if (!stream) return bytes;
    char chunk[65536];
    // Reading moves the stream's position, so a second report of the same response would start
    // where this one ended. A failed read ends the loop and keeps what was already gathered.
    for (ULONG got = 0; SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0; got = 0)
        bytes.append(chunk, got);
    return bytes;
}

}  // namespace

std::string WebResourceResponse::report_json() {
    return Object()
        .add("status", status_)
        .add("reason", utf8(reason_))
        .add("headers", utf8(headers_))
        .add("body", base64(read_rest(content_.get())))
        .text();
}

HRESULT STDMETHODCALLTYPE Environment::CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                                 LPCWSTR headers,
                                                                 ICoreWebView2WebResourceResponse** response) {
    if (!response) return E_POINTER;
    *response = new WebResourceResponse(content, status, reason ? reason : L"", headers ? headers : L"");
    return S_OK;
}

void WebView::request_web_resource(const std::wstring& uri, const std::wstring& method,
                                   std::vector<std::pair<std::wstring, std::wstring>> headers) {
    if (closed_) return;
    // The new arguments object carries one reference, dropped at the end. A handler that wants it
    // longer must add its own.
    auto* args = new WebResourceRequestedArgs(new WebResourceRequest(uri, method, std::move(headers)));
    web_resource_.each([&](ICoreWebView2WebResourceRequestedEventHandler* h) { h->Invoke(this, args); });
    // Handlers have run by now, so the last response set is the one seen. None set, or one of
    // another class, is reported as null.
    auto* response = dynamic_cast<WebResourceResponse*>(args->response_.get());
    report(Object()
               .add("event", "WebResourceRequested")
               .add("view", id_)
               .add("uri", utf8(uri))
               .raw("response", response ? response->report_json() : "null"));
    args->Release();
}

}  // namespace standin
