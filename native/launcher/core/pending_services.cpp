// pending_services.cpp: the stand-ins declared in pending_services.h.
#include "launcher/core/pending_services.h"

void apply_webview_settings(ICoreWebView2*) {}
void read_policy_env() {}
void register_webview_handlers(ICoreWebView2*, const std::string&) {}
void install_file_filter(ICoreWebView2*) {}
void apply_user_agent(ICoreWebView2*) {}
void autodlg_arm() {}

HMENU tray_menu = nullptr;
bool tray_left_click_event = false;
bool tray_icon_shown = false;
NOTIFYICONDATAW tray_icon_data{};
void show_popup_menu(HMENU, const std::string&) {}
bool context_menu_handler_installed = false;
ICoreWebView2ContextMenuRequestedEventHandler* new_ctx_handler() { return nullptr; }

std::map<int, std::string> hotkeys;
void run_edit_role(const std::string&) {}
ICoreWebView2AcceleratorKeyPressedEventHandler* new_accel_handler(const std::string&) { return nullptr; }

IDropTarget* new_drop_target() { return nullptr; }
ICoreWebView2WebMessageReceivedEventHandler* new_drop_msg_handler() { return nullptr; }
const char* const drop_script = "";

std::string last_notification_id;

uint32_t clipboard_seq = 0;
uint32_t own_clipboard_seq = 0;

void reset_pending_services() {
    tray_menu = nullptr;
    tray_left_click_event = false;
    tray_icon_shown = false;
    tray_icon_data = NOTIFYICONDATAW{};
    context_menu_handler_installed = false;
    hotkeys.clear();
    last_notification_id.clear();
    clipboard_seq = 0;
    own_clipboard_seq = 0;
}
