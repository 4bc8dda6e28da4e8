// screen_stopgap.cpp: TEMPORARY, see the header.
#include "launcher/services/data/screen_stopgap.h"

#include <shellscalingapi.h>

#include <cmath>

#include "launcher/core/app_state.h"
#include "launcher/windows/window_registry.h"

namespace screen_stopgap {

// Gives the effective DPI over 96, so 144 DPI becomes 1.5; if the lookup fails the answer is 1.0,
// which keeps the divisions in list_screens valid.
double monitor_scale(HMONITOR monitor) {
    UINT x = 96, y = 96;
    return SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) ? x / 96.0 : 1.0;
}

namespace {
// Returning TRUE keeps the enumeration going; FALSE would end it at this monitor.
BOOL CALLBACK collect(HMONITOR monitor, HDC, LPRECT, LPARAM param) {
    reinterpret_cast<std::vector<HMONITOR>*>(param)->push_back(monitor);
    return TRUE;
}
}  // namespace

ScreenList list_screens() {
    std::vector<HMONITOR> monitors;
    EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&monitors));
    ScreenList out;
    for (HMONITOR monitor : monitors) {
        Screen s;
        s.monitor = monitor;
        s.scale = monitor_scale(monitor);
        MONITORINFO info{};
        // GetMonitorInfoW needs cbSize set beforehand. If the call fails, both rectangles stay
        // zero and the screen is still listed, with size 0.
        info.cbSize = sizeof info;
        if (GetMonitorInfoW(monitor, &info)) {
            s.monitor_rect = info.rcMonitor;
            s.work_rect = info.rcWork;
        }
        // Size and position are divided by this monitor's own scale: 2880 physical pixels at 1.5
        // give a width of 1920.
        s.width = std::lround((s.monitor_rect.right - s.monitor_rect.left) / s.scale);
        s.height = std::lround((s.monitor_rect.bottom - s.monitor_rect.top) / s.scale);
        s.x = std::lround(s.monitor_rect.left / s.scale);
        s.y = std::lround(s.monitor_rect.top / s.scale);
        out.push_back(s);
    }
    return out;
}

// The result points into the caller's list, so it is valid only while that list lives unchanged.
// Null means the list is empty.
const Screen* screen_from_point(const ScreenList& screens, POINT point) {
    if (screens.empty()) return nullptr;
    const HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    for (const Screen& s : screens)
        if (s.monitor == monitor) return &s;
    // Reached when the monitor found is absent from the list, for example because the displays
    // changed after it was built.
    return &screens.front();
}

std::string screens_json() { return "[]"; }

// An empty id and "main" both mean the main window; an unknown id gives null.
HWND window_hwnd(const std::string& id) {
    if (id.empty() || id == "main") return main_hwnd;
    const WindowRec* rec = find_window(id);
    return rec ? rec->window : nullptr;
}

}  // namespace screen_stopgap
