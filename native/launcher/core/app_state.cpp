// app_state.cpp: definitions and initial values of the state declared in app_state.h.
#include "launcher/core/app_state.h"

// Holds one definition for each process-wide variable, with its start value, and a reset that puts
// the same values back. The reset repeats the values by hand, so a changed default has to be
// changed in both places, or tests that reset would start from a different state than the process
// does.
webview_t main_engine = nullptr;
HWND main_hwnd = nullptr;
HWND host_hwnd = nullptr;
ICoreWebView2Controller* main_controller = nullptr;
ICoreWebView2* main_webview = nullptr;
WNDPROC previous_main_proc = nullptr;

std::string app_title = "korvel";
std::string start_target;
bool target_is_url = false;

bool headless = false;
bool debug_enabled = false;
bool open_devtools_at_start = false;
bool browser_accelerators_enabled = false;
bool main_transparent = false;
bool accessory_mode = false;
bool deferred_show = false;
HICON app_icon = nullptr;

bool hide_on_close = false;
bool rescue_enabled = true;
DipSize main_min_size;
bool main_fullscreen = false;
bool click_through = false;
std::string main_window_level = "normal";
bool main_frameless = false;
bool main_square_frameless = false;
bool off_taskbar = false;

std::atomic<bool> context_menu_suppressed{false};

// Only overwrites the variables: no window is destroyed, no engine closed and no COM reference
// released here, so a caller that still owns such an object must let go of it first.
void reset_app_state() {
    main_engine = nullptr;
    main_hwnd = host_hwnd = nullptr;
    main_controller = nullptr;
    main_webview = nullptr;
    previous_main_proc = nullptr;
    app_title = "korvel";
    start_target.clear();
    target_is_url = false;
    headless = debug_enabled = open_devtools_at_start = browser_accelerators_enabled = false;
    main_transparent = accessory_mode = deferred_show = false;
    app_icon = nullptr;
    hide_on_close = false;
    rescue_enabled = true;
    main_min_size = DipSize{};
    main_fullscreen = click_through = false;
    main_window_level = "normal";
    main_frameless = main_square_frameless = off_taskbar = false;
    context_menu_suppressed = false;
}
