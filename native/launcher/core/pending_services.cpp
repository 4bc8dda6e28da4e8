// pending_services.cpp: the stand-ins declared in pending_services.h.
#include "launcher/core/pending_services.h"

#include "launcher/core/wire.h"
#include "launcher/services/menus/menu_model.h"

void autodlg_arm() {}

void on_navigation_starting(const std::string&, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) {}
void on_external_scheme(const std::string&, ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs*) {}
void on_content_loading(const std::string&, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {}
void on_navigation_completed(const std::string&, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {}
void on_process_failed(const std::string&, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*) {}
void on_new_window(const std::string&, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*) {}
void on_script_dialog(const std::string&, ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs*) {}
void on_download_starting(const std::string&, ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*) {}
void on_popup_title(const std::string&, ICoreWebView2*, IUnknown*) {}
void serve_share_request(ICoreWebView2Environment*, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*) {}
void forget_window_navigation(HWND, const std::string&) {}

HMENU tray_menu = nullptr;
bool tray_left_click_event = false;
bool tray_icon_shown = false;
NOTIFYICONDATAW tray_icon_data{};
void show_popup_menu(HMENU, const std::string&) {}
bool context_menu_handler_installed = false;
ICoreWebView2ContextMenuRequestedEventHandler* new_ctx_handler() { return nullptr; }

bool menu_bar_command(WPARAM wparam) {
    const auto found = menu_commands.find(LOWORD(wparam));
    if (found == menu_commands.end() || found->second.kind != "menu") return false;
    const MenuCommand& command = found->second;
    if (!command.role.empty())
        run_edit_role(command.role);
    else if (command.enabled)
        send_line("MENU " + command.item_id);
    return true;
}

std::map<int, std::string> hotkeys;
void run_edit_role(const std::string&) {}
ICoreWebView2AcceleratorKeyPressedEventHandler* new_accel_handler(const std::string&) { return nullptr; }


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
