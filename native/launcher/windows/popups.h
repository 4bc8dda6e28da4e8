// popups.h: what becomes of a page's request for a new window. The runtime never opens a window
// of its own: under the popup policy the request is refused and its address put to the backend
// (POPUPQ), or, with the policy "window", a hidden window of ours takes the new webview and the
// backend decides whether it is shown, sent to the system browser or closed. POPUPR or 400 ms of
// silence answers; a POPUP line reports the outcome. Popup windows follow their document's
// title. UI thread only.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"

struct ICoreWebView2;
struct ICoreWebView2NewWindowRequestedEventArgs;

struct PendingPopup {
    std::string window;           // the popup window's id, or "-" when none was created
    std::string url;
    std::string default_action;
    UINT_PTR timer = 0;           // the 400 ms question; 0 once killed
};

extern std::map<std::string, PendingPopup> pending_popups;   // question id -> question
extern std::map<UINT_PTR, std::string> popup_timers;         // timer -> question id
extern int popupq_counter;
extern int popup_window_counter;

// ---- pure parts

// The client size in device-independent pixels: a width below 120 is 900, a height below 90
// is 600 (an absent size is 0 by 0).
SIZE popup_client_size(int32_t width, int32_t height);

struct PopupDecision {
    std::string action;          // "window", "external" or "deny"
    bool open_browser = false;   // the URL goes to the system browser
    bool show = false;           // the popup window is shown and brought forward
    bool close = false;          // the popup window is closed
};
// What an answer does to a question with or without a popup window.
PopupDecision decide_popup(bool has_window, const std::string& action, const std::string& default_action,
                           const std::string& url);

// The next "popup<n>" that no registered window holds; the counter never goes back.
std::string next_popup_window_id();

// ---- the questions

void queue_popup(const std::string& popup, const std::string& opener, const std::string& url,
                 const std::string& default_action);
void CALLBACK popup_timeout(HWND window, UINT message, UINT_PTR timer, DWORD time);
// Unknown, answered or timed-out questions are ignored.
void resolve_popup(const std::string& id, const std::string& action);
// An empty window is null in the line.
void emit_popup(const std::string& window, const std::string& url, const std::string& action);

// The POPUPR task: {question id, action}.
void popup_reply_task(webview_t engine, TextPair& record);

// Tests: no questions, no timers, both counters at 0.
void reset_popups();
