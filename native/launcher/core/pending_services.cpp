// pending_services.cpp: the stand-ins declared in pending_services.h.
#include "launcher/core/pending_services.h"

#include "launcher/core/app_state.h"
#include "launcher/core/wire.h"

std::map<std::string, WindowRec*> window_registry;

WindowRec* find_window(const std::string& id) {
    auto it = window_registry.find(id);
    return it == window_registry.end() ? nullptr : it->second;
}

double window_scale(HWND window) {
    const UINT dpi = GetDpiForWindow(window ? window : host_hwnd);
    return dpi ? dpi / 96.0 : 1.0;
}

void emit_winstate(HWND, int) {}
void emit_wingeom(HWND) {}
void on_geometry_message(HWND, UINT) {}
void apply_min_track_size(HWND, MINMAXINFO*, int, int) {}
void rescue_offscreen(HWND) {}

void set_client_size(HWND window, int width, int height) {
    RECT outer{}, client{};
    if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client)) return;
    const int cw = client.right - client.left, ch = client.bottom - client.top;
    if (cw == width && ch == height) return;
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left + width - cw, outer.bottom - outer.top + height - ch,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void apply_webview_settings(ICoreWebView2*) {}
void read_policy_env() {}
void register_webview_handlers(ICoreWebView2*, const std::string&) {}
void install_file_filter(ICoreWebView2*) {}
void apply_user_agent(ICoreWebView2*) {}
void autodlg_arm() {}

std::map<uint32_t, MenuCommand> menu_commands;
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

void set_window_app_id(HWND) {}
void ensure_shortcut_at_startup() {}
void set_skip_taskbar(bool) {}

bool system_dark_mode() {
    DWORD light = 1;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                      KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD size = sizeof light;
        RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, nullptr, reinterpret_cast<BYTE*>(&light), &size);
        RegCloseKey(key);
    }
    return light == 0;
}

static void send_theme(bool dark) { send_line(dark ? "SYS theme dark" : "SYS theme light"); }

void emit_theme() {
    last_theme_dark = system_dark_mode();
    send_theme(last_theme_dark);
}

void check_theme_change() {
    const bool dark = system_dark_mode();
    if (dark == last_theme_dark) return;
    last_theme_dark = dark;
    send_theme(dark);
}

HICON icon_from_file(const std::string&) { return nullptr; }

uint32_t clipboard_seq = 0;
uint32_t own_clipboard_seq = 0;
