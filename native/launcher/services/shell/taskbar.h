// taskbar.h: the main window's taskbar button: PROGRESS, BADGE (an overlay icon drawn here),
// ATTENTION (flashing), and keeping the window off the taskbar through a hidden owner. Every
// step fails silently; without a taskbar object or a main window the commands do nothing.
// UI thread only.
#pragma once
#include <windows.h>
#include <shobjidl.h>

#include <cstdint>
#include <optional>
#include <string>

#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"

// ---- tasks of the command table
void progress_task(webview_t engine, double fraction);   // -1 when the line gives none
void badge_task(webview_t engine, TextArg& record);
void flash_task(webview_t engine, int32_t count);

// Seam: the process's taskbar object, made at the first call and kept (null when it cannot be).
extern ITaskbarList3* (*taskbar_list)();
// Seam: FlashWindowEx.
extern BOOL (*flash_window)(FLASHWINFO* info);

// Of 1000: nothing for a negative value or NaN (the bar goes), else the value held to 1.0.
std::optional<uint64_t> progress_completed(double fraction);

// The badge's colour and pixels: a size x size top-down 32-bit DIB of a red disc with the text
// in white (more than two UTF-16 units become one bullet), alpha 255 wherever it is not black.
struct BadgeBitmap {
    HBITMAP bitmap = nullptr;   // the caller deletes it
    const uint32_t* pixels = nullptr;   // size * size pixels, 0xAARRGGBB, inside bitmap
    int size = 0;
};
constexpr COLORREF badge_colour = RGB(214, 69, 65);
std::wstring badge_text(const std::string& text);
// The font height of the badge text: 7/10 of the size for one unit, 5/10 for two.
int badge_font_height(int size, size_t units);
BadgeBitmap draw_badge(const std::wstring& text, int size);
// The small icon size, 16 when the system gives none.
int badge_size();
// The icon made of the drawing; null when it cannot be made.
HICON badge_icon_for(const std::string& text);

// The FLASHWINFO of ATTENTION: critical (not 0) flashes 20 times, else 3 times until foreground.
FLASHWINFO flash_info(HWND window, int32_t count);

// ---- staying off the taskbar
extern HWND taskbar_owner_hwnd;   // the hidden "KorvelTaskbarOwner" window; never destroyed
// True puts the main window on the taskbar, false takes it off (off_taskbar, app_state.h).
void set_skip_taskbar(bool on_taskbar);

// Tests: no badge shown, the real taskbar object and FlashWindowEx again.
void reset_taskbar();
