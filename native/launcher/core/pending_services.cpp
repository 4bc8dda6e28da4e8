// pending_services.cpp: the stand-ins declared in pending_services.h.
#include "launcher/core/pending_services.h"

void apply_webview_settings(ICoreWebView2*) {}
void read_policy_env() {}
void register_webview_handlers(ICoreWebView2*, const std::string&) {}
void install_file_filter(ICoreWebView2*) {}
void apply_user_agent(ICoreWebView2*) {}
void autodlg_arm() {}

void refresh_menu_bar(HWND) {}
void set_menu_bar_visible(HWND, bool) {}

IDropTarget* new_drop_target() { return nullptr; }
ICoreWebView2WebMessageReceivedEventHandler* new_drop_msg_handler() { return nullptr; }
const char* const drop_script = "";

uint32_t clipboard_seq = 0;
uint32_t own_clipboard_seq = 0;

void reset_pending_services() {
    clipboard_seq = 0;
    own_clipboard_seq = 0;
}
