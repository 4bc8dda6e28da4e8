// app_state.h: the process-wide state that start-up fills and many services read: the engine
// and the window handles, the application title and target, the start-up switches, and the
// main-window flags that window operations, chrome and the taskbar set for the window procedure.
// Everything here is written on the UI thread (start-up runs before the pipe reader exists),
// except where a field says otherwise.
#pragma once
#include <windows.h>

#include <atomic>
#include <string>

#include "webview/webview.h"

struct ICoreWebView2Controller;
struct ICoreWebView2;

extern webview_t main_engine;                      // null in headless mode
extern HWND main_hwnd;                             // the engine's top-level window; null headless
extern HWND host_hwnd;                             // main_hwnd, or the hidden "KorvelHost" window
extern ICoreWebView2Controller* main_controller;   // the engine's; null when it has none
extern ICoreWebView2* main_webview;                // one reference, kept for the process's life
extern WNDPROC previous_main_proc;                 // what main_window_proc chains to

extern std::string app_title;      // "korvel" until the title argument is read
extern std::string start_target;   // a URL or a file path, as given (a relative path made absolute)
extern bool target_is_url;         // starts with "http://" or "https://"

extern bool headless;
extern bool debug_enabled;
extern bool open_devtools_at_start;
extern bool browser_accelerators_enabled;
extern bool main_transparent;
extern bool accessory_mode;
extern bool deferred_show;   // hidden until the backend or the fallback timer shows it
extern HICON app_icon;

// Main-window policy, set by window operations, CHROME and the taskbar service.
struct DipSize {
    int width = 0;
    int height = 0;
};
extern bool hide_on_close;
extern bool rescue_enabled;   // true: windows pushed off every screen are brought back
extern DipSize main_min_size;   // outer size; 0 means no minimum
extern bool main_fullscreen;
extern bool click_through;
extern std::string main_window_level;   // "normal"
extern bool main_frameless;
extern bool main_square_frameless;
extern bool off_taskbar;

// Written by CTXSUPPRESS on the reader thread, read by the context-menu handler on the UI thread.
extern std::atomic<bool> context_menu_suppressed;

// Tests: every field above back to its start value.
void reset_app_state();
