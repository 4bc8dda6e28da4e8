// screens.h: the monitors as a list of screens laid out in device-independent pixels, so that
// the backend can place windows on any monitor whatever its DPI, and the "screens" answer.
// Everything is rebuilt from the system on every call: nothing about monitors is cached. The
// layout, the hit tests, centring, settling and the JSON are plain functions over lists, so
// that layouts no test machine has can be checked; only the list_ and _of functions ask the
// system. UI thread only.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A double rounded to the nearest int, held within the 32-bit range first (lround returns a
// 32-bit long here, so a huge wire number times a scale would come out absurd); NaN gives 0.
int round_px(double value);

struct Screen {
    HMONITOR monitor = nullptr;
    RECT monitor_rect{};   // physical pixels, virtual-screen coordinates
    RECT work_rect{};      // the monitor without taskbars and docked bars
    double scale = 1.0;
    int x = 0, y = 0;      // device-independent position in the layout
    int width = 0, height = 0;
    bool primary = false;
    std::wstring device_name;   // the GDI device name, e.g. \\.\DISPLAY1

    // A device-independent point of the layout as a physical point on this monitor.
    POINT to_physical(double dip_x, double dip_y) const;
};
using ScreenList = std::vector<Screen>;

// DPI of a monitor / 96; 1.0 when the system cannot tell.
double monitor_scale(HMONITOR monitor);

// Sizes every screen from its monitor rectangle and scale and places it in the layout: the
// last primary (else the first) is the origin, its neighbours along shared edges follow
// breadth-first, and what touches none keeps its physical position over its own scale.
void layout_screens(ScreenList& screens);
// The monitors in the system's order, laid out.
ScreenList list_screens();

// The screen holding a device-independent point (right and bottom edges belong to the
// neighbour), else the nearest, the first on a tie; null for an empty list.
const Screen* screen_at(const ScreenList& screens, double x, double y);
// The screen of the monitor nearest a physical point, else the first; null for an empty list.
const Screen* screen_from_point(const ScreenList& screens, POINT point);

struct PhysicalPoint {
    POINT point{};
    double scale = 1.0;
};
PhysicalPoint dip_to_physical(const ScreenList& screens, double x, double y);
PhysicalPoint dip_to_physical(double x, double y);   // on a fresh list

// A window of that rectangle centred in a work area, shrunk to fit it: {left, top, width, height}.
RECT centered_in(const RECT& window, const RECT& work);
// Centres a window in the work area of screen n; n outside the list does nothing.
void center_on_screen(HWND window, int n);

// Where a window of that size goes so that it lies wholly on the monitor, as near p as can be.
POINT settle_point(const RECT& monitor, POINT p, int width, int height);
// Before a move to p on another screen: when the window's DPI differs from the screen's, puts
// it on that monitor first, so that the system gives it the new DPI before the final move.
void settle_on_screen(HWND window, const Screen& screen, POINT p);

// What the display configuration says of a monitor, keyed by the GDI device name of its source.
struct DisplayTarget {
    std::string device_path;     // UTF-8
    std::string friendly_name;   // UTF-8
    bool internal = false;
};
using DisplayTargets = std::map<std::wstring, DisplayTarget>;
// One active display path as the system gave it; an empty source name: that request failed.
struct DisplayPath {
    std::wstring source_name;
    std::wstring device_path;     // empty when the target request failed
    std::wstring friendly_name;
    uint32_t technology = 0;      // the path's target output technology
};
// The first path of each source names it (a mirrored source has several).
DisplayTargets pair_display_paths(const std::vector<DisplayPath>& paths);
std::vector<DisplayPath> list_display_paths();

// The "screens" answer: one object per screen, its index as "id".
std::string screens_json(const ScreenList& screens, const DisplayTargets& targets);
std::string screens_json();   // the system's screens and display paths
