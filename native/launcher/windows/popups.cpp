// popups.cpp: the new-window handler, the POPUPQ questions with their 400 ms default, POPUPR,
// the POPUP line and the popup windows' titles.
#include "launcher/windows/popups.h"

#include "launcher/core/json_text.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "launcher/windows/navigation.h"
#include "launcher/windows/secondary_windows.h"
#include "launcher/windows/webview_hooks.h"
#include "launcher/windows/webview_setup.h"
#include "launcher/windows/window_registry.h"
#include "webview/detail/com.h"
#include "webview/detail/webview2.h"

using webview::detail::ComGuard;
using webview::detail::CoTaskText;

// Turns a page's request for a new window into a question and carries out the answer.
// on_new_window either refuses the request or prepares a hidden window for it, then queue_popup
// records the question and starts its timer. A reply and a timeout both end in resolve_popup,
// which removes the question, lets decide_popup choose the outcome and applies it. pending_popups
// holds the questions and popup_timers leads from a timer to its question, so the two must be kept
// in step.
std::map<std::string, PendingPopup> pending_popups;
std::map<UINT_PTR, std::string> popup_timers;
int popupq_counter = 0;
int popup_window_counter = 0;

namespace {

constexpr UINT question_ms = 400;
constexpr int32_t fallback_width = 900, fallback_height = 600;

struct Features {
    bool has_position = false;
    int32_t left = 0, top = 0, width = 0, height = 0;
};

Features features_of(ICoreWebView2NewWindowRequestedEventArgs* args) {
    Features f;
    ComGuard<ICoreWebView2WindowFeatures> features;
    // Missing features leave everything at zero: popup_client_size then supplies the default size,
    // and no position is requested.
    if (FAILED(args->get_WindowFeatures(features.out())) || !features) return f;
    BOOL has_size = FALSE, has_position = FALSE;
    features->get_HasSize(&has_size);
    features->get_HasPosition(&has_position);
    UINT32 value = 0;
    // The runtime's unsigned values read as signed: an absurd size falls back like a missing one.
    if (has_size) {
        // For example, 4294967295 becomes -1, which is below 120 and so gives a width of 900.
        if (SUCCEEDED(features->get_Width(&value))) f.width = static_cast<int32_t>(value);
        if (SUCCEEDED(features->get_Height(&value))) f.height = static_cast<int32_t>(value);
    }
    if (has_position) {
        f.has_position = true;
        // The signed reading keeps positions left of or above the primary monitor: 4294966296
        // becomes -1000.
        if (SUCCEEDED(features->get_Left(&value))) f.left = static_cast<int32_t>(value);
        if (SUCCEEDED(features->get_Top(&value))) f.top = static_cast<int32_t>(value);
    }
    return f;
}

// A hidden popup window of the features' size, registered under id; null when it cannot be made.
HWND create_popup_window(const std::string& id, const Features& f) {
    const SIZE size = popup_client_size(f.width, f.height);
    register_secondary_class();
    const WindowPlacement at = window_placement(f.has_position, f.left, f.top);
    // The client size is scaled to pixels first, then grown by the frame. AdjustWindowRect moves
    // left and top below zero, so the outer size is the difference of the edges, not right and
    // bottom alone.
    RECT outer{0, 0, client_pixels(size.cx, at.scale), client_pixels(size.cy, at.scale)};
    AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
    // The style lacks WS_VISIBLE, so the window stays hidden until resolve_popup shows it. Its id
    // serves as the title until the document supplies one.
    HWND window = CreateWindowExW(0, L"KorvelSecondary", to_wide(id).c_str(), WS_OVERLAPPEDWINDOW, at.x, at.y,
                                  outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!window) return nullptr;
    set_window_app_id(window);
    auto* rec = new WindowRec;
    rec->window = window;
    rec->menu.bar_visible = true;
    window_registry[id] = rec;
    refresh_menu_bar(window);
    return window;
}

}  // namespace

// ---- pure parts

SIZE popup_client_size(int32_t width, int32_t height) {
    return SIZE{width < 120 ? fallback_width : width, height < 90 ? fallback_height : height};
}

PopupDecision decide_popup(bool has_window, const std::string& action, const std::string& default_action,
                           const std::string& url) {
    PopupDecision d;
    if (has_window) {
        // With a window ready, any answer other than "external" or "deny" shows it, including
        // unknown text.
        d.action = action == "external" || action == "deny" ? action : "window";
        d.show = d.action == "window";
        d.close = !d.show;
    } else {
        // Without a window, "window" cannot be carried out, so the default decides. Answer
        // "window" with default "deny" gives "deny"; with any other default it gives "external".
        const std::string& taken = action == "external" || action == "deny" ? action : default_action;
        d.action = taken == "deny" ? "deny" : "external";
    }
    // The action stays "external" in the report even when the URL does not qualify and no browser
    // is opened.
    d.open_browser = d.action == "external" && is_url_target(url);
    return d;
}

std::string next_popup_window_id() {
    std::string id;
    do id = "popup" + std::to_string(++popup_window_counter);
    while (window_registry.count(id));
    return id;
}

// ---- the questions

void queue_popup(const std::string& popup, const std::string& opener, const std::string& url,
                 const std::string& default_action) {
    const std::string id = "p" + std::to_string(++popupq_counter);
    const UINT_PTR timer = SetTimer(nullptr, 0, question_ms, popup_timeout);
    // The question is stored before its line is sent, so a quick reply finds it. If no timer could
    // be made, it waits for a reply alone.
    pending_popups[id] = {popup, url, default_action, timer};
    if (timer) popup_timers[timer] = id;
    send_line("POPUPQ " + id + " " + popup + "\t" + opener + "\t" + url + "\t" + default_action);
}

void CALLBACK popup_timeout(HWND, UINT, UINT_PTR timer, DWORD) {
    // Killed at once, because the timer would otherwise fire every 400 ms.
    KillTimer(nullptr, timer);
    const auto found = popup_timers.find(timer);
    if (found == popup_timers.end()) return;
    const std::string id = found->second;
    popup_timers.erase(found);
    const auto entry = pending_popups.find(id);
    if (entry != pending_popups.end()) resolve_popup(id, entry->second.default_action);
}

void resolve_popup(const std::string& id, const std::string& action) {
    const auto found = pending_popups.find(id);
    if (found == pending_popups.end()) return;
    // Copied and erased before anything is carried out, so each question takes effect once,
    // whether the reply or the timeout comes first.
    const PendingPopup popup = found->second;
    pending_popups.erase(found);
    if (popup.timer) {
        KillTimer(nullptr, popup.timer);
        popup_timers.erase(popup.timer);
    }
    const bool has_window = popup.window != "-";
    const PopupDecision d = decide_popup(has_window, action, popup.default_action, popup.url);
    // The window is looked up again because it may have gone while the question was open. Showing
    // and closing are then skipped, but the outcome is still reported.
    HWND window = has_window ? window_hwnd(popup.window) : nullptr;
    if (d.show && window) {
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
    }
    if (d.open_browser) open_in_system_browser(popup.url);
    // Posted rather than sent, so the close is handled later by the message loop and not inside
    // this call.
    if (d.close && window) PostMessageW(window, WM_CLOSE, 0, 0);
    emit_popup(has_window ? popup.window : std::string(), popup.url, d.action);
}

void emit_popup(const std::string& window, const std::string& url, const std::string& action) {
    send_line("POPUP {\"window\":" + (window.empty() ? std::string("null") : json_quote(window)) +
              ",\"url\":" + json_quote(url) + ",\"action\":" + json_quote(action) + "}");
}

void popup_reply_task(webview_t, TextPair& reply) {
    assert_ui_thread();
    resolve_popup(reply.first, reply.second);
}

// ---- the handlers

void on_new_window(const std::string& opener, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
    if (!args) return;
    std::string url;
    CoTaskText uri;
    if (SUCCEEDED(args->get_Uri(uri.out())) && uri) url = to_utf8(uri.get());
    // An empty policy counts as "external". The policy also becomes the question's default, so
    // silence follows it.
    const std::string policy = popup_policy.empty() ? "external" : popup_policy;
    if (policy != "window") {
        // Marking the request handled without supplying a webview keeps the runtime from opening
        // its own window.
        args->put_Handled(TRUE);
        queue_popup("-", opener, url, policy);
        return;
    }
    const std::string id = next_popup_window_id();
    HWND window = create_popup_window(id, features_of(args));
    if (!window) {
        args->put_Handled(TRUE);
        // Without a window of ours the request falls back to a plain question whose default is the
        // system browser.
        queue_popup("-", opener, url, "external");
        return;
    }
    // The controller is created asynchronously, and the deferral keeps the request open after this
    // handler returns, until the new webview can be handed over.
    ComGuard<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.out()))) deferral.reset();
    auto* handler = new SecCtrlHandler(id, window, false, false);
    // Given before the request, so that even a completion inside it finds the event's arguments.
    handler->set_popup_request(args, deferral.get());
    const bool started = request_controller(window, handler);
    if (!started) {
        // Handled before the deferral completes: a runtime that acts at Complete must not open
        // a window of its own.
        handler->complete_pending();
    }
    // Gives up the reference from new. The handler must not be used here afterwards, since this
    // may have been the last one.
    handler->Release();
    if (started) {
        // Asked only once the controller request has started, so the id in the question belongs to
        // a window that is getting a webview.
        queue_popup(id, opener, url, "window");
        return;
    }
    // The unused hidden window is closed, and the question goes out with "-" so that the answer
    // cannot refer to it.
    PostMessageW(window, WM_CLOSE, 0, 0);
    queue_popup("-", opener, url, "external");
}

void on_popup_title(const std::string& window, ICoreWebView2* sender, IUnknown*) {
    if (!sender) return;
    CoTaskText title;
    if (FAILED(sender->get_DocumentTitle(title.out())) || !title) return;
    HWND handle = window_hwnd(window);
    // An empty document title leaves the current window title in place.
    if (handle && *title.get()) SetWindowTextW(handle, title.get());
}

void reset_popups() {
    // The timers are killed while the map still holds their ids; clearing it first would leave
    // them running.
    for (const auto& [timer, id] : popup_timers) KillTimer(nullptr, timer);
    popup_timers.clear();
    pending_popups.clear();
    popupq_counter = 0;
    popup_window_counter = 0;
}
