// chrome.h: CHROME, the frame of a live window: caption, caption buttons, page transparency,
// backdrop, square corners and the menu bar's visibility. The main window's flags that its
// window procedure reads are kept here too. UI thread only; no reply.
#pragma once
#include <windows.h>

#include <string_view>

#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"

// mingw-w64 10 predates these Windows 11 attributes and their values.
#ifndef DWMWA_WINDOW_CORNER_PREFERENCE
#define DWMWA_WINDOW_CORNER_PREFERENCE 33
#endif
#ifndef DWMWA_SYSTEMBACKDROP_TYPE
#define DWMWA_SYSTEMBACKDROP_TYPE 38
#endif
constexpr DWORD corner_default = 0;       // DWMWCP_DEFAULT
constexpr DWORD corner_do_not_round = 1;   // DWMWCP_DONOTROUND
constexpr DWORD backdrop_none = 1;         // DWMSBT_NONE
constexpr DWORD backdrop_main_window = 2;  // DWMSBT_MAINWINDOW
constexpr DWORD backdrop_transient = 3;    // DWMSBT_TRANSIENTWINDOW

void chrome_task(webview_t engine, ChromeRecord& record);

// Seam: DwmSetWindowAttribute; its result is never looked at.
extern HRESULT (*dwm_set_attribute)(HWND window, DWORD attribute, const void* value, DWORD size);

// The caption buttons that a controls field asks for.
struct CaptionButtons {
    bool system_menu = false;   // carries the close button
    bool minimize = false;
    bool maximize = false;
};
CaptionButtons caption_buttons(std::string_view controls);
// The system backdrop for a backdrop word: none, the transient kind for hud, popover and menu,
// the main-window kind for anything else.
DWORD backdrop_type(std::string_view backdrop);

// Tests: the real DWM call again.
void reset_chrome();
