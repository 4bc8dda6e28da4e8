// pending_services.h: the window and desktop services that start-up and the main window
// procedure call, as far as they are not built yet. Each keeps the name its service will have
// and does the least that keeps its caller meaningful (most do nothing); a service that arrives
// takes its entries over and deletes them here, so what is missing stays in one place.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <cstdint>
#include <map>
#include <string>

// Declared by their owners' headers, defined here until those services arrive.
#include "launcher/windows/webview_hooks.h"   // handler bodies, menus, drop, keys

// ---- Dialogs.
void autodlg_arm();

// ---- Tray and context menu.
extern HMENU tray_menu;               // null while the tray has no items
extern bool tray_left_click_event;
extern bool tray_icon_shown;
extern NOTIFYICONDATAW tray_icon_data;   // uID 1, msg_tray_callback on host_hwnd
void show_popup_menu(HMENU menu, const std::string& name);   // name "TRAY" or "CTX"
extern bool context_menu_handler_installed;

// ---- Keyboard.
extern std::map<int, std::string> hotkeys;   // hotkey id -> name
void run_edit_role(const std::string& role);

// ---- Notifications.
extern std::string last_notification_id;

// ---- Clipboard watch.
extern uint32_t clipboard_seq;       // the sequence number the poll saw last
extern uint32_t own_clipboard_seq;   // the number right after our own last write

// Tests: the state above back to its start values.
void reset_pending_services();
