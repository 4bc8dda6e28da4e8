// print.cpp: PrintToPdf. On a blank page the stand-in writes a small PDF itself; a real-page
// host prints the page and says when the file is there ({"do":"pdf-result"}).
#include "webview.h"

#include <atomic>

namespace standin {

namespace {

std::atomic<int> next_pdf{1};

// One empty page: enough for a reader to take it as a PDF.
constexpr char blank_pdf[] =
    "%PDF-1.4\n"
    "1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
    "2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj\n"
    "3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]>> endobj\n"
    "trailer <</Root 1 0 R>>\n"
    "%%EOF\n";

bool write_blank_pdf(LPCWSTR path) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, blank_pdf, sizeof blank_pdf - 1, &written, nullptr);
    CloseHandle(file);
    return ok && written == sizeof blank_pdf - 1;
}

}  // namespace

HRESULT STDMETHODCALLTYPE WebView::PrintToPdf(LPCWSTR path, ICoreWebView2PrintSettings*,
                                              ICoreWebView2PrintToPdfCompletedHandler* handler) {
    const int call = next_pdf++;
    report(Object().add("call", "PrintToPdf").add("view", id_).add("id", call).add("path", utf8(path)));
    const std::string& mode = knobs().pdf_mode;
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!path || !*path || mode == "fail") return E_INVALIDARG;
    if (!handler) return E_POINTER;
    if (mode != "error" && real_pages) {
        handler->AddRef();
        pending_pdfs_[call] = handler;
        return S_OK;
    }
    Ref<ICoreWebView2PrintToPdfCompletedHandler> h(handler);
    Ref<WebView> self(this);
    std::wstring file = path;
    const bool fails = mode == "error";
    later_on(pump(), [h, self, file, fails] {
        const bool written = !fails && write_blank_pdf(file.c_str());
        h->Invoke(written ? S_OK : E_FAIL, written ? TRUE : FALSE);
    });
    return S_OK;
}

void WebView::finish_pdf(int id, bool success) {
    auto it = pending_pdfs_.find(id);
    if (it == pending_pdfs_.end()) return;
    ICoreWebView2PrintToPdfCompletedHandler* handler = it->second;
    pending_pdfs_.erase(it);
    handler->Invoke(success ? S_OK : E_FAIL, success ? TRUE : FALSE);
    handler->Release();
}

}  // namespace standin
