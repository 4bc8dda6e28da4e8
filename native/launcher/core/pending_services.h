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
#include "launcher/services/menus/menu_bar.h"   // refresh_menu_bar, set_menu_bar_visible

struct ICoreWebView2;
struct ICoreWebView2WebMessageReceivedEventHandler;

// ---- Per-webview set-up and dialogs.
void apply_webview_settings(ICoreWebView2* webview);
void read_policy_env();
void register_webview_handlers(ICoreWebView2* webview, const std::string& window);
void install_file_filter(ICoreWebView2* webview);
void apply_user_agent(ICoreWebView2* webview);
void autodlg_arm();

// ---- Drag and drop: DropTarget, DropMsgHandler and the drop script; null/empty until they arrive.
IDropTarget* new_drop_target();
ICoreWebView2WebMessageReceivedEventHandler* new_drop_msg_handler();
extern const char* const drop_script;

// ---- Clipboard watch.
extern uint32_t clipboard_seq;       // the sequence number the poll saw last
extern uint32_t own_clipboard_seq;   // the number right after our own last write

// Tests: the state above back to its start values.
void reset_pending_services();
