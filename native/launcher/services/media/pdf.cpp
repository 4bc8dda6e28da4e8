// pdf.cpp: PDF and PDF@ through ICoreWebView2_7::PrintToPdf, with the runtime's default page.
#include "launcher/services/media/pdf.h"

#include "launcher/core/app_state.h"
#include "launcher/core/json_text.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "launcher/windows/window_registry.h"

using webview::detail::ComGuard;

namespace {

// Null when the name is not in the window registry or the window has no web view, so the result
// must be tested before use.
ICoreWebView2* webview_of(const std::string& window) {
    if (window.empty() || window == "main") return main_webview;
    WindowRec* rec = find_window(window);
    return rec ? rec->webview : nullptr;
}

}  // namespace

// The flag goes up before the reply, so a second call, or one after settle(), sends nothing. S_OK
// goes back to the runtime even for a failed print, whose outcome travels only in the reply.
HRESULT STDMETHODCALLTYPE PdfHandler::Invoke(HRESULT error, BOOL succeeded) {
    if (answered_) return S_OK;
    answered_ = true;
    if (SUCCEEDED(error) && succeeded)
        send_reply(id_, "{\"ok\":true,\"path\":" + json_quote(path_) + "}");
    else
        reply_error(id_, "pdf failed");
    return S_OK;
}

void pdf_task(webview_t, TaskRequest& record) {
    const std::string& id = record.first;
    const std::string path = unescape_arg(record.second);
    ICoreWebView2* webview = webview_of(record.third);
    ComGuard<ICoreWebView2_7> printer;
    if (!webview || FAILED(webview->QueryInterface(IID_ICoreWebView2_7, reinterpret_cast<void**>(printer.out()))) ||
        !printer) {
        reply_error(id, "WebView2 runtime too old for PrintToPdf");
        return;
    }
    // The guard holds only this function's reference. The runtime keeps its own until the
    // completion has run, which is long after this function returns.
    ComGuard<PdfHandler> handler(new PdfHandler(id, path));
    if (FAILED(printer->PrintToPdf(to_wide(path).c_str(), nullptr, handler.get()))) {
        // Settled before the error reply, so a completion that still arrives cannot answer the
        // same id twice.
        handler->settle();
        reply_error(id, "pdf failed to start");
    }
}
