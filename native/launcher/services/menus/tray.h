// tray.h: the notification-area icon and its menu (TRAYBEGIN to TRAYEND, TRAYREMOVE), the icon's
// callback and TRAYCLICK. The icon comes back when the shell's tray is (re)created. UI thread only.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"

extern HMENU tray_menu;              // null while the tray has no items
extern bool tray_left_click_event;   // a left click sends TRAYCLICK even with a menu
extern bool tray_icon_shown;         // the shell holds the icon
extern bool tray_icon_wanted;        // a TRAYEND asked for it and no TRAYREMOVE took it back
extern HICON tray_icon_handle;
extern NOTIFYICONDATAW tray_icon_data;   // uID 1, msg_tray_callback on host_hwnd

void tray_task(webview_t engine, TrayRecord& record);
// The icon's callback on the host window: the mouse event from the low word of lParam.
void tray_event(UINT event);
// The message the shell broadcasts when its tray starts; the icon is added again.
UINT taskbar_created_message();
void on_taskbar_created();

// The tip: tooltip, else title, else the application title; at most 127 UTF-16 units.
std::wstring tray_tip(const TrayRecord& record);
HICON emoji_icon(const std::string& emoji);   // null when it cannot be drawn

// Seam for tests: Shell_NotifyIconW.
extern BOOL (*notify_icon)(DWORD message, NOTIFYICONDATAW* data);

void reset_tray();
