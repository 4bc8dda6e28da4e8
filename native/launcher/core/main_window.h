// main_window.h: the procedure that start-up puts on the main window (or, headless, on the
// hidden host window): system events as "SYS" lines, the close and minimize policies, the
// launcher's timers, the tray callback, hotkeys, menu commands and the headless task message.
#pragma once
#include <windows.h>

#include <map>

constexpr UINT msg_tray_callback = WM_APP + 2;
constexpr UINT_PTR timer_clipboard_poll = 0x7101;
constexpr UINT_PTR timer_screens = 0x7102;          // debounces display and work-area changes
constexpr UINT_PTR timer_deferred_show = 0x7103;    // shows a deferred main window after all
constexpr UINT screens_debounce_ms = 500;
constexpr UINT deferred_show_ms = 3000;

// A "SYS sleep" went out and no "SYS wake" since.
extern bool system_asleep;
// The DPI a window had when Windows announced a DPI change, until the change arrives.
extern std::map<HWND, int> dpi_before_change;

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
