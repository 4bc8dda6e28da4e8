// main_window.h: the procedure that start-up puts on the main window (or, headless, on the
// hidden host window): system events as "SYS" lines, the close and minimize policies, the
// launcher's timers, the tray callback, hotkeys, menu commands and the headless task message.
#pragma once
#include <windows.h>

#include "launcher/windows/window_registry.h"   // dpi_before_change

// The message numbers and timer ids it serves are in messages.h.
constexpr UINT screens_debounce_ms = 500;
constexpr UINT deferred_show_ms = 3000;

// A "SYS sleep" went out and no "SYS wake" since.
extern bool system_asleep;

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Tests: the state above back to its start values.
void reset_main_window();
