// pdf.h: PDF and PDF@: a window's page printed to a PDF file by WebView2, answered from the
// print's completion. UI thread only.
#pragma once
#include <string>

#include "launcher/core/records.h"
#include "webview/detail/com.h"
#include "webview/detail/webview2.h"
#include "webview/webview.h"

// {id, output path (escaped), window name (empty or "main": the main window)}
void pdf_task(webview_t engine, TaskRequest& record);

// The print's completion: answers the request once. The runtime holds it until it has run.
class PdfHandler final
    : public webview::detail::ComObject<webview::detail::PlainCount, ICoreWebView2PrintToPdfCompletedHandler> {
public:
    PdfHandler(std::string id, std::string path) : id_(std::move(id)), path_(std::move(path)) {}
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, BOOL succeeded) override;
    // The request was answered elsewhere (the print did not start): a late completion stays quiet.
    void settle() { answered_ = true; }

private:
    bool answered_ = false;
    std::string id_;
    std::string path_;   // UTF-8, as requested
};
