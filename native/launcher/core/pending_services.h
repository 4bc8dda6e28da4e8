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
#include "launcher/services/media/images.h"   // icon_from_file

struct ICoreWebView2;
struct ICoreWebView2ContextMenuRequestedEventHandler;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;

// ---- Per-webview set-up and dialogs.
void apply_webview_settings(ICoreWebView2* webview);
void read_policy_env();
void register_webview_handlers(ICoreWebView2* webview, const std::string& window);
void install_file_filter(ICoreWebView2* webview);
void apply_user_agent(ICoreWebView2* webview);
void autodlg_arm();

// ---- Tray and context menu.
extern HMENU tray_menu;               // null while the tray has no items
extern bool tray_left_click_event;
extern bool tray_icon_shown;
extern NOTIFYICONDATAW tray_icon_data;   // uID 1, msg_tray_callback on host_hwnd
void show_popup_menu(HMENU menu, const std::string& name);   // name "TRAY" or "CTX"
extern bool context_menu_handler_installed;
// The context-menu handler of the main webview (CtxHandler); null until menus arrive.
ICoreWebView2ContextMenuRequestedEventHandler* new_ctx_handler();

// ---- Keyboard.
extern std::map<int, std::string> hotkeys;   // hotkey id -> name
void run_edit_role(const std::string& role);
// The accelerator handler of a window's controller (AccelHandler); null until keyboard arrives.
ICoreWebView2AcceleratorKeyPressedEventHandler* new_accel_handler(const std::string& window);

// ---- Drag and drop: DropTarget, DropMsgHandler and the drop script; null/empty until they arrive.
IDropTarget* new_drop_target();
ICoreWebView2WebMessageReceivedEventHandler* new_drop_msg_handler();
extern const char* const drop_script;

// ---- Notifications.
extern std::string last_notification_id;

// ---- Clipboard watch.
extern uint32_t clipboard_seq;       // the sequence number the poll saw last
extern uint32_t own_clipboard_seq;   // the number right after our own last write

// Tests: the state above back to its start values.
void reset_pending_services();
