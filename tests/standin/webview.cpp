// webview.cpp: the live webviews, and the scripts the launcher adds and runs.
#include "webview.h"

#include <atomic>
#include <mutex>

namespace standin {

namespace {

std::mutex views_lock;
std::map<int, WebView*> live_views;   // view id -> view, while it exists
std::atomic<int> addscript_calls{0};
std::atomic<int> next_script_call{1};

// WEBVIEW2_STANDIN_COUNT_ONLY=1: a script without a completion handler is only counted, not
// reported, so that a benchmark measures the launcher and not the page host. A reported
// ExecuteScript then carries "counted", the count so far; the script "//count" is always reported.
bool count_only() {
    static const bool on = env_text("WEBVIEW2_STANDIN_COUNT_ONLY") == "1";
    return on;
}
std::atomic<long long> counted_scripts{0};

}  // namespace

WebView::WebView(int id, Environment* env) : id_(id), env_(env), settings_(new_settings(id)) {
    env_->AddRef();
    std::lock_guard<std::mutex> guard(views_lock);
    live_views[id_] = this;
}

WebView::~WebView() {
    close();
    settings_->Release();
    env_->Release();
    int live = 0;
    {
        std::lock_guard<std::mutex> guard(views_lock);
        live_views.erase(id_);
        live = static_cast<int>(live_views.size());
    }
    // Only the last reference ends a webview: a reference kept too many shows as a missing report.
    report(Object().add("event", "WebViewReleased").add("view", id_).add("live", live));
}

WebView* find_view(int id) {
    std::lock_guard<std::mutex> guard(views_lock);
    if (id == 0) return live_views.empty() ? nullptr : live_views.rbegin()->second;   // the newest
    auto it = live_views.find(id);
    return it == live_views.end() ? nullptr : it->second;
}

WebView* view_from_interface(ICoreWebView2* webview) {
    if (!webview) return nullptr;
    std::lock_guard<std::mutex> guard(views_lock);
    for (auto& [id, view] : live_views)
        if (static_cast<ICoreWebView2*>(view) == webview) return view;
    return nullptr;
}

// Each with a reference, so that none goes while the caller uses it.
std::vector<Ref<WebView>> live_webviews() {
    std::vector<Ref<WebView>> views;
    std::lock_guard<std::mutex> guard(views_lock);
    for (auto& [id, view] : live_views) views.emplace_back(view);
    return views;
}

HRESULT STDMETHODCALLTYPE WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    const int call = ++addscript_calls;
    const Knobs& k = knobs();
    const bool knob_applies = !k.addscript_mode.empty() && (k.addscript_only == 0 || k.addscript_only == call);
    std::wstring id = L"standin-script-" + std::to_wstring(id_) + L"-" + std::to_wstring(next_script_++);
    if (knob_applies && k.addscript_mode == "fail") {
        report(Object()
                   .add("call", "AddScriptToExecuteOnDocumentCreated")
                   .add("view", id_)
                   .add("script", utf8(script))
                   .add("failed", true));
        return E_FAIL;
    }
    if (k.addscript_mode == "late" && script && !closed_) {
        // The script reaches the page (and the host hears of it) with its completion.
        Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> h(handler);
        Ref<WebView> self(this);
        std::wstring text = script;
        later_on_after(pump(), k.addscript_late_ms, [h, self, id, text] {
            if (self->closed()) return;
            report(Object()
                       .add("call", "AddScriptToExecuteOnDocumentCreated")
                       .add("view", self->id())
                       .add("id", utf8(id))
                       .add("script", utf8(text))
                       .add("late", true));
            self->scripts_.emplace_back(id, text);
            if (h) h->Invoke(S_OK, id.c_str());
        });
        return S_OK;
    }
    report(Object()
               .add("call", "AddScriptToExecuteOnDocumentCreated")
               .add("view", id_)
               .add("id", utf8(id))
               .add("script", utf8(script)));
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!script) return E_INVALIDARG;
    scripts_.emplace_back(id, script);
    if (!handler) return S_OK;
    if (knob_applies && k.addscript_mode == "never") {
        handler->AddRef();   // held and never called, like a runtime that hangs
        return S_OK;
    }
    Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> h(handler);
    Ref<WebView> self(this);
    later_on(pump(), [h, self, id] { h->Invoke(S_OK, id.c_str()); });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    const int call = next_script_call++;
    if (count_only()) {
        if (!handler && script && std::wstring_view(script) != L"//count") {
            ++counted_scripts;
            return closed_ ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK;
        }
        report(Object().add("call", "ExecuteScript").add("view", id_).add("id", call).add("script", utf8(script))
                   .add("counted", counted_scripts.load()));
    } else {
        report(Object().add("call", "ExecuteScript").add("view", id_).add("id", call).add("script", utf8(script)));
    }
    if (closed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (!script) return E_INVALIDARG;
    if (knobs().executescript_fail) return E_FAIL;
    if (!handler) return S_OK;
    if (host_connected()) {
        handler->AddRef();
        pending_scripts_[call] = handler;   // answered by the host's "script-result"
        return S_OK;
    }
    Ref<ICoreWebView2ExecuteScriptCompletedHandler> h(handler);
    Ref<WebView> self(this);
    later_on(pump(), [h, self] { h->Invoke(S_OK, L"null"); });
    return S_OK;
}

void WebView::finish_script(int id, HRESULT hr, const std::wstring& result) {
    auto it = pending_scripts_.find(id);
    if (it == pending_scripts_.end()) return;
    ICoreWebView2ExecuteScriptCompletedHandler* handler = it->second;
    pending_scripts_.erase(it);
    handler->Invoke(hr, result.c_str());
    handler->Release();
}

}  // namespace standin
