// window_events.cpp: the state and geometry events of the launcher's windows.
#include "launcher/windows/window_events.h"

#include "launcher/core/app_state.h"
#include "launcher/core/wire.h"
#include "launcher/windows/screens.h"
#include "launcher/windows/window_registry.h"

bool geometry_events = false;
HWND sizing_window = nullptr;
std::map<std::string, std::string> last_winstate;

namespace {

// A null handle would equal an unset main_hwnd and come out as "main", so both emitters reject
// null before calling this.
std::string id_of(HWND window) { return window == main_hwnd ? "main" : window_id_of(window); }

const char* flag(bool on) { return on ? "true" : "false"; }

int screen_id_of(HWND window) {
    const ScreenList screens = list_screens();
    // -1 means no screen is known; 0 below is the fallback when the nearest monitor is not in the
    // list.
    if (screens.empty()) return -1;
    HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    for (size_t i = 0; i < screens.size(); ++i)
        if (screens[i].monitor == monitor) return static_cast<int>(i);
    return 0;
}

}  // namespace

std::string winstate_json(bool fullscreen, bool maximized, bool minimized, bool focused, int screen_id) {
    return std::string("{\"fullscreen\":") + flag(fullscreen) + ",\"maximized\":" + flag(maximized) +
           ",\"minimized\":" + flag(minimized) + ",\"focused\":" + flag(focused) +
           ",\"screenId\":" + std::to_string(screen_id) + "}";
}

void emit_winstate(HWND window, int focused) {
    if (!window) return;
    const std::string id = id_of(window);
    if (id.empty()) return;
    const bool fullscreen = window == main_hwnd && main_fullscreen;
    const bool has_focus = focused == focus_unknown ? GetForegroundWindow() == window : focused != 0;
    // A maximized window keeps WS_MAXIMIZE in fullscreen, so IsZoomed is masked to report one
    // state, not both.
    const std::string json =
        winstate_json(fullscreen, !fullscreen && IsZoomed(window), IsIconic(window), has_focus, screen_id_of(window));
    // A new id gets an empty string here, which equals no JSON, so its first state goes out.
    std::string& last = last_winstate[id];
    if (last == json) return;
    last = json;
    send_line("WINSTATE " + id + " " + json);
}

void emit_wingeom(HWND window) {
    if (!geometry_events || !window || window == sizing_window) return;
    const std::string id = id_of(window);
    if (!id.empty()) send_line("WINGEOM " + id);
}

void on_geometry_message(HWND window, UINT message) {
    switch (message) {
    case WM_MOVE:
        emit_winstate(window, focus_unknown);
        emit_wingeom(window);
        break;
    case WM_SIZE:
        emit_wingeom(window);
        break;
    case WM_ENTERSIZEMOVE:
        sizing_window = window;
        break;
    case WM_EXITSIZEMOVE:
        // Cleared first, or emit_wingeom would suppress the closing line too.
        sizing_window = nullptr;
        emit_wingeom(window);
        break;
    }
}

void reset_window_events() {
    geometry_events = false;
    sizing_window = nullptr;
    last_winstate.clear();
}
