// navigation_events.cpp: the five navigation handlers read their event's arguments into plain
// values for the state machine; NAVR; the real seam over Win32, the shell and the webviews.
#include "launcher/windows/navigation_events.h"

#include <windows.h>
#include <shellapi.h>

#include "launcher/core/app_state.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "launcher/windows/navigation.h"
#include "launcher/windows/webview_hooks.h"
#include "launcher/windows/window_registry.h"
#include "webview/detail/com.h"
#include "webview/detail/webview2.h"

using webview::detail::ComGuard;
using webview::detail::CoTaskText;

namespace {

// Connects WebView2 to the navigation state machine in both directions. Event handlers turn COM
// arguments into UTF-8 strings and numbers, pass them on, and cancel the event when
// navigation_starting says so. In return, the functions gathered by real_nav_seam let the state
// machine send lines, run timers, find windows and navigate. Text that cannot be read becomes an
// empty string or ends the handler early.
std::string source_of(ICoreWebView2* sender) {
    CoTaskText source;
    if (!sender || FAILED(sender->get_Source(source.out())) || !source) return {};
    return to_utf8(source.get());
}

// A form submission carries Content-Type; a redirect after it is a navigation of its own.
bool carries_body(ICoreWebView2NavigationStartingEventArgs* args) {
    // A redirect is settled first, without looking at its headers. Headers that cannot be read
    // count as no body, as does an empty Content-Type.
    BOOL redirected = FALSE;
    if (SUCCEEDED(args->get_IsRedirected(&redirected)) && redirected) return false;
    ComGuard<ICoreWebView2HttpRequestHeaders> headers;
    if (FAILED(args->get_RequestHeaders(headers.out())) || !headers) return false;
    CoTaskText type;
    return SUCCEEDED(headers->GetHeader(L"Content-Type", type.out())) && type && *type.get();
}

void send(const std::string& line) { send_line(line); }
// With a null window Windows ignores the id passed in and returns a new one, and the callback runs
// from this thread's message loop. Killing such a timer needs the null window too.
UINT_PTR set_timer(UINT ms, TIMERPROC proc) { return SetTimer(nullptr, 0, ms, proc); }
void kill_timer(UINT_PTR timer) { KillTimer(nullptr, timer); }
uint64_t now() { return GetTickCount64(); }

HWND webview_window(const std::string& window) {
    if (window.empty() || window == "main") return main_webview ? main_hwnd : nullptr;
    const WindowRec* rec = find_window(window);
    return rec && rec->webview ? rec->window : nullptr;
}

HWND window_handle(const std::string& window) { return window_hwnd(window); }

// The registry is keyed by window id, so finding a webview by its handle means walking through it.
ICoreWebView2* webview_of(HWND window) {
    if (window && window == main_hwnd) return main_webview;
    for (const auto& [id, rec] : window_registry)
        if (rec->window == window) return rec->webview;
    return nullptr;
}

void navigate(HWND window, const std::string& url, bool reload) {
    ICoreWebView2* webview = webview_of(window);
    if (!webview) return;
    // A reload repeats the current document and does not use the URL.
    if (reload)
        webview->Reload();
    else
        webview->Navigate(to_wide(url).c_str());
}

}  // namespace

void open_in_system_browser(const std::string& url) {
    ShellExecuteW(nullptr, L"open", to_wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

NavSeam real_nav_seam() {
    // The order must match the members of NavSeam. webview_window and window_handle have the same
    // signature, so swapping them would still compile.
    return {send, set_timer, kill_timer, now, webview_window, window_handle, navigate, open_in_system_browser};
}

void on_navigation_starting(const std::string& window, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    CoTaskText uri;
    // Without a readable URL the navigation is neither asked about nor cancelled; it simply goes
    // on.
    if (!args || FAILED(args->get_Uri(uri.out())) || !uri) return;
    NavStart start;
    start.url = to_utf8(uri.get());
    ComGuard<ICoreWebView2NavigationStartingEventArgs3> args3;
    COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
    // Runtimes without this newer interface fail the query, and the start then keeps kind 2, a new
    // document.
    if (SUCCEEDED(args->QueryInterface(webview::detail::iid_of<ICoreWebView2NavigationStartingEventArgs3>,
                                       reinterpret_cast<void**>(args3.out()))) &&
        args3 && SUCCEEDED(args3->get_NavigationKind(&kind)))
        start.kind = static_cast<int>(kind);
    args->get_NavigationId(&start.navigation);
    start.carries_body = carries_body(args);
    // The cancel must be set before the handler returns, which is why the question is answered
    // later by issuing the navigation again.
    if (navigation_starting(window, start)) args->put_Cancel(TRUE);
}

void on_external_scheme(const std::string& window, ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
    if (!args) return;
    args->put_Cancel(TRUE);   // the runtime never launches it itself
    CoTaskText uri;
    // By now the launch is already cancelled, so an unreadable URI is refused without a question.
    if (FAILED(args->get_Uri(uri.out())) || !uri) return;
    external_scheme(window, to_utf8(uri.get()));
}

void on_content_loading(const std::string& window, ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs*) {
    emit_nav(window, "commit", source_of(sender), "");
}

void on_navigation_completed(const std::string& window, ICoreWebView2* sender,
                             ICoreWebView2NavigationCompletedEventArgs* args) {
    if (!args) return;
    UINT64 id = 0;
    args->get_NavigationId(&id);
    BOOL success = FALSE;
    args->get_IsSuccess(&success);
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    // The status is read only after a failure. If that read fails too, the unknown status remains
    // and is reported as a numbered web error.
    if (!success) args->get_WebErrorStatus(&status);
    // The source is passed only on success; for a failure the state machine reports the URL of the
    // last start instead.
    navigation_completed(window, id, success != FALSE, static_cast<int>(status), success ? source_of(sender) : "");
}

void on_process_failed(const std::string& window, ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs*) {
    // If the source can no longer be read, the line still goes out with an empty URL, which
    // emit_nav accepts.
    emit_nav(window, "crash", source_of(sender), "");
}

void forget_window_navigation(HWND, const std::string& id) { forget_navigation_of(id); }

void nav_reply_task(webview_t, TextPair& record) {
    // The navigation maps have no lock, so answers must be handled on the thread that runs the
    // events and timers.
    assert_ui_thread();
    resolve_nav(record.first, nav_decision(record.second));
}
