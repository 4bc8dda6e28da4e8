// screen_stopgap.h: TEMPORARY, until windows/screens.h lands: the few screen and window look-ups
// the state queries need, with its names. Monitors keep their physical position over their own
// scale (no edge layout) and "screens" answers [].
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace screen_stopgap {

struct Screen {
    HMONITOR monitor = nullptr;
    RECT monitor_rect{};
    RECT work_rect{};
    double scale = 1.0;
    int x = 0, y = 0;
    int width = 0, height = 0;
};
using ScreenList = std::vector<Screen>;

double monitor_scale(HMONITOR monitor);
ScreenList list_screens();
const Screen* screen_from_point(const ScreenList& screens, POINT point);
std::string screens_json();
HWND window_hwnd(const std::string& id);

}  // namespace screen_stopgap
