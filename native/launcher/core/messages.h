// messages.h: every private window message and window timer id of the launcher, so that no two
// Parts pick the same number and no Part includes another's header to learn one. WM_APP itself
// is the engine's (msg_run_function, on its own message-only window); the thread timers of the
// embedding and the windows (SetTimer without a window) take ids from the system.
#pragma once
#include <windows.h>

// Messages to host_hwnd (the main window, or the hidden host window when headless).
constexpr UINT msg_tray_callback = WM_APP + 2;   // the notification-area icon's callback
constexpr UINT msg_host_task = WM_APP + 3;       // a posted task in headless mode

// Timers on host_hwnd, served by main_window_proc.
constexpr UINT_PTR timer_clipboard_poll = 0x7101;
constexpr UINT_PTR timer_screens = 0x7102;         // debounces display and work-area changes
constexpr UINT_PTR timer_deferred_show = 0x7103;   // shows a deferred main window after all
