// screens.cpp: the screen list, its layout, and the "screens" answer.
#include "launcher/windows/screens.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>

#include "launcher/core/json_text.h"
#include "launcher/core/text.h"
#include "launcher/windows/window_registry.h"

// Turns the system's monitors into a layout in device-independent pixels and converts points of
// that layout back to physical ones. list_screens gathers the handles, rectangles and scales, then
// layout_screens fills each screen's position and size, which the hit tests and conversions depend
// on. Window placement works from a freshly built list, so screen pointers must not outlive the
// list they point into. The display configuration is read separately and joined to the screens by
// GDI device name when the JSON answer is written.
int round_px(double value) {
    // clamp passes NaN through, because comparisons with it are false, and lround has no specified
    // result for it, so it is caught first.
    if (std::isnan(value)) return 0;
    return static_cast<int>(std::lround(std::clamp(value, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX))));
}

// Takes the offset from this screen's layout corner, scales it, and adds it to the monitor's
// physical corner. With x = 1920, monitor left = 1920 and scale 1.5, dip_x 2020 becomes 1920 + 100
// * 1.5 = 2070. A point outside the screen is extrapolated, not clamped.
POINT Screen::to_physical(double dip_x, double dip_y) const {
    return POINT{round_px(monitor_rect.left + (dip_x - x) * scale), round_px(monitor_rect.top + (dip_y - y) * scale)};
}

double monitor_scale(HMONITOR monitor) {
    using dpi_fn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    // Looked up once, at run time, so the program still starts where the function is missing. The
    // library stays loaded because the static pointer refers into it.
    static const dpi_fn get_dpi = [] {
        HMODULE shcore = LoadLibraryW(L"shcore.dll");
        return shcore ? reinterpret_cast<dpi_fn>(GetProcAddress(shcore, "GetDpiForMonitor")) : nullptr;
    }();
    if (!get_dpi) return 1.0;
    UINT dpi_x = 96, dpi_y = 96;
    if (FAILED(get_dpi(monitor, 0 /* MDT_EFFECTIVE_DPI */, &dpi_x, &dpi_y))) return 1.0;
    // A zero DPI would give a zero scale, and the layout divides by the scale. A DPI of 144 gives
    // 1.5.
    return dpi_x ? dpi_x / 96.0 : 1.0;
}

namespace {

// Physical length or coordinate over a scale: 1920 at 1.5 gives 1280. The scale must not be zero.
int own_dip(LONG physical, double scale) { return round_px(physical / scale); }

// Strict comparisons, so monitors that meet only at a corner do not overlap: a bottom of 1080
// against a top of 1080 is false.
bool vertical_overlap(const RECT& r, const RECT& v) { return r.top < v.bottom && r.bottom > v.top; }

// Places r beside the placed v when they share an edge; false when they do not.
bool place_beside(Screen& r, const Screen& v) {
    const RECT& a = r.monitor_rect;
    const RECT& b = v.monitor_rect;
    // The edge across the contact comes from r's own width, but the offset along it is divided by
    // the placed neighbour's scale. A top 300 pixels below that of a neighbour at scale 1.5 lands
    // 200 units below it.
    auto left_of = [&] {
        r.x = v.x - r.width;
        r.y = v.y + round_px((a.top - b.top) / v.scale);
    };
    auto along_x = [&] { return v.x + round_px((a.left - b.left) / v.scale); };
    // Here r starts left of v's right edge, so it can only touch v from the left, from below or
    // from above. Identical rectangles, as with mirrored monitors, match none of these and return
    // false.
    if (a.left < b.right) {
        if (a.right == b.left && vertical_overlap(a, b)) {
            left_of();
        } else if (a.top == b.bottom && a.right > b.left) {
            // Together with the outer test, a.right > b.left means that the two overlap
            // horizontally, so a bare corner contact is refused here too.
            r.x = along_x();
            r.y = v.y + v.height;
        } else if (a.bottom == b.top && a.right > b.left) {
            r.x = along_x();
            r.y = v.y - r.height;
        } else {
            return false;
        }
        return true;
    }
    if (a.left == b.right && vertical_overlap(a, b)) {
        r.x = v.x + v.width;
        r.y = v.y + round_px((a.top - b.top) / v.scale);
    } else if (a.right == b.left && vertical_overlap(a, b)) {
        left_of();   // a zero-width monitor
    } else {
        return false;
    }
    return true;
}

// Returning TRUE keeps the enumeration going; param carries the vector to fill.
BOOL CALLBACK collect_monitor_proc(HMONITOR monitor, HDC, LPRECT, LPARAM param) {
    reinterpret_cast<std::vector<HMONITOR>*>(param)->push_back(monitor);
    return TRUE;
}

}  // namespace

void layout_screens(ScreenList& screens) {
    // Every size must be known before any placing, since place_beside uses the width or height of
    // both screens.
    for (Screen& s : screens) {
        s.width = own_dip(s.monitor_rect.right - s.monitor_rect.left, s.scale);
        s.height = own_dip(s.monitor_rect.bottom - s.monitor_rect.top, s.scale);
    }
    if (screens.empty()) return;
    size_t origin = 0;
    for (size_t i = 0; i < screens.size(); ++i)
        if (screens[i].primary) origin = i;
    std::vector<bool> placed(screens.size(), false);
    auto place_own = [&](size_t i) {
        screens[i].x = own_dip(screens[i].monitor_rect.left, screens[i].scale);
        screens[i].y = own_dip(screens[i].monitor_rect.top, screens[i].scale);
    };
    place_own(origin);
    placed[origin] = true;
    // The queue holds placed screens whose neighbours are still to be tried. An index enters it at
    // most once, when it is marked as placed, so the loop ends.
    std::deque<size_t> queue{origin};
    while (!queue.empty()) {
        const Screen& v = screens[queue.front()];
        queue.pop_front();
        for (size_t i = 0; i < screens.size(); ++i) {
            // The first placed neighbour to reach a screen fixes its position. One that touches
            // two placed screens follows whichever left the queue first, and later contacts do not
            // move it.
            if (placed[i] || !place_beside(screens[i], v)) continue;
            placed[i] = true;
            queue.push_back(i);
        }
    }
    // What remains has no chain of shared edges back to the origin. A left edge of 3000 at scale
    // 1.5 gives x = 2000.
    for (size_t i = 0; i < screens.size(); ++i)
        if (!placed[i]) place_own(i);
}

ScreenList list_screens() {
    std::vector<HMONITOR> monitors;
    EnumDisplayMonitors(nullptr, nullptr, collect_monitor_proc, reinterpret_cast<LPARAM>(&monitors));
    ScreenList screens;
    for (HMONITOR monitor : monitors) {
        Screen s;
        s.monitor = monitor;
        s.scale = monitor_scale(monitor);
        MONITORINFOEXW info{};
        // The size tells GetMonitorInfoW that this is the extended structure, so it fills in
        // szDevice as well.
        info.cbSize = sizeof info;
        // On failure the screen is still listed, with empty rectangles and no name, so that the
        // list keeps one entry for each enumerated monitor.
        if (GetMonitorInfoW(monitor, &info)) {
            s.monitor_rect = info.rcMonitor;
            s.work_rect = info.rcWork;
            s.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
            s.device_name = info.szDevice;
        }
        screens.push_back(std::move(s));
    }
    layout_screens(screens);
    return screens;
}

const Screen* screen_at(const ScreenList& screens, double x, double y) {
    const Screen* nearest = nullptr;
    double best = 0;
    for (const Screen& s : screens) {
        // The nearest point of the screen's rectangle. For a screen spanning 0 to 1280, x = 1300
        // is clamped to 1280 and contributes 20 * 20 = 400 to the squared distance.
        const double cx = std::clamp(x, double(s.x), double(s.x) + s.width);
        const double cy = std::clamp(y, double(s.y), double(s.y) + s.height);
        const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        // A point exactly on the right or bottom edge also has distance zero, hence the extra
        // strict tests. If no neighbour claims it, this screen is still returned as the nearest.
        if (d2 == 0 && x < double(s.x) + s.width && y < double(s.y) + s.height) return &s;
        if (!nearest || d2 < best) {
            nearest = &s;
            best = d2;
        }
    }
    return nearest;
}

const Screen* screen_from_point(const ScreenList& screens, POINT point) {
    if (screens.empty()) return nullptr;
    // The system chooses the monitor in physical coordinates. Its handle may be absent from a list
    // built before the monitors changed, which is when the first screen is returned.
    HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
    for (const Screen& s : screens)
        if (s.monitor == monitor) return &s;
    return &screens.front();
}

PhysicalPoint dip_to_physical(const ScreenList& screens, double x, double y) {
    if (const Screen* s = screen_at(screens, x, y)) return {s->to_physical(x, y), s->scale};
    // With no screens the point passes through as if it were already physical.
    return {POINT{round_px(x), round_px(y)}, 1.0};
}

// The temporary list lives until the call returns, and the result holds values, not pointers into
// it.
PhysicalPoint dip_to_physical(double x, double y) { return dip_to_physical(list_screens(), x, y); }

RECT centered_in(const RECT& window, const RECT& work) {
    const LONG work_w = work.right - work.left, work_h = work.bottom - work.top;
    // Size is limited before centring, so the margins cannot be negative. A height of 900 in a
    // work height of 1040 leaves 140, and the window starts 70 below the top.
    const LONG w = std::min(window.right - window.left, work_w);
    const LONG h = std::min(window.bottom - window.top, work_h);
    return RECT{work.left + (work_w - w) / 2, work.top + (work_h - h) / 2, w, h};
}

void center_on_screen(HWND window, int n) {
    const ScreenList screens = list_screens();
    if (n < 0 || static_cast<size_t>(n) >= screens.size()) return;
    RECT frame{};
    if (!GetWindowRect(window, &frame)) return;
    const RECT r = centered_in(frame, screens[n].work_rect);
    // right and bottom hold the width and height here, as centered_in returns them.
    SetWindowPos(window, nullptr, r.left, r.top, r.right, r.bottom, SWP_NOZORDER | SWP_NOACTIVATE);
}

POINT settle_point(const RECT& monitor, POINT p, int width, int height) {
    // The far edge is applied first and the near edge last, so an oversized window keeps its left
    // and top on the monitor. On 0 to 1920, a width of 800 moves x = 1500 to 1120, while a width
    // of 2000 gives -80 and then 0.
    return POINT{std::max<LONG>(monitor.left, std::min<LONG>(p.x, monitor.right - width)),
                 std::max<LONG>(monitor.top, std::min<LONG>(p.y, monitor.bottom - height))};
}

void settle_on_screen(HWND window, const Screen& screen, POINT p) {
    // Scales are DPI over 96, so one DPI step is about 0.0104. The tolerance absorbs rounding
    // noise but still sees a real difference.
    if (std::fabs(window_scale(window) - screen.scale) < 0.01) return;
    RECT frame{};
    if (!GetWindowRect(window, &frame)) return;
    const POINT at = settle_point(screen.monitor_rect, p, frame.right - frame.left, frame.bottom - frame.top);
    SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

DisplayTargets pair_display_paths(const std::vector<DisplayPath>& paths) {
    DisplayTargets targets;
    for (const DisplayPath& path : paths) {
        // A path without a source name cannot be matched to a screen, and a name already present
        // keeps its first entry.
        if (path.source_name.empty() || targets.count(path.source_name)) continue;
        const bool internal = path.technology == 11 || path.technology == 13 || path.technology == 0x80000000u;
        targets[path.source_name] = {to_utf8(path.device_path), to_utf8(path.friendly_name), internal};
    }
    return targets;
}

std::vector<DisplayPath> list_display_paths() {
    std::vector<DisplayPath> out;
    UINT32 path_count = 0, mode_count = 0;
    // Any failure returns an empty list, and screens_json then falls back on the GDI device names.
    if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &path_count, &mode_count) != ERROR_SUCCESS) return out;
    std::vector<DISPLAYCONFIG_PATH_INFO> paths(path_count);
    std::vector<DISPLAYCONFIG_MODE_INFO> modes(mode_count);
    if (QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &path_count, paths.data(), &mode_count, modes.data(), nullptr) !=
        ERROR_SUCCESS)
        return out;
    // The query writes back how many paths it filled, which can be fewer than the buffer was sized
    // for.
    paths.resize(path_count);
    for (const auto& path : paths) {
        DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
        source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
        source.header.size = sizeof source;
        source.header.adapterId = path.sourceInfo.adapterId;
        source.header.id = path.sourceInfo.id;
        // Without the source name the path could not be joined to a screen, so it is dropped. A
        // failed target request below only leaves the path and friendly name empty.
        if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS) continue;
        DisplayPath entry;
        entry.source_name = source.viewGdiDeviceName;
        entry.technology = static_cast<uint32_t>(path.targetInfo.outputTechnology);
        DISPLAYCONFIG_TARGET_DEVICE_NAME target{};
        target.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
        target.header.size = sizeof target;
        target.header.adapterId = path.targetInfo.adapterId;
        target.header.id = path.targetInfo.id;
        if (DisplayConfigGetDeviceInfo(&target.header) == ERROR_SUCCESS) {
            entry.device_path = target.monitorDevicePath;
            entry.friendly_name = target.monitorFriendlyDeviceName;
        }
        out.push_back(std::move(entry));
    }
    return out;
}

namespace {

void rect_members(std::string& out, int x, int y, int width, int height) {
    out += "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + ",\"width\":" + std::to_string(width) +
           ",\"height\":" + std::to_string(height) + "}";
}

const char* flag(bool on) { return on ? "true" : "false"; }

}  // namespace

std::string screens_json(const ScreenList& screens, const DisplayTargets& targets) {
    std::string out = "[";
    for (size_t i = 0; i < screens.size(); ++i) {
        const Screen& s = screens[i];
        // A screen with no matching path gets a blank target: not internal, and named after its
        // device.
        const auto found = targets.find(s.device_name);
        const DisplayTarget target = found == targets.end() ? DisplayTarget{} : found->second;
        const std::string device = to_utf8(s.device_name);
        const std::string uid = target.device_path.empty() ? device : target.device_path;
        std::string name = target.friendly_name;
        // The friendly name comes first, then the built-in label for an internal panel, then the
        // device name.
        if (name.empty()) name = target.internal ? "Built-in display" : device;
        const RECT& m = s.monitor_rect;
        const RECT& w = s.work_rect;
        const int work_w = w.right - w.left, work_h = w.bottom - w.top;
        char scale[32];
        std::snprintf(scale, sizeof scale, "%.2f", s.scale);
        if (i) out += ',';
        out += "{\"id\":" + std::to_string(i) + ",\"uid\":" + json_quote(uid) + ",\"name\":" + json_quote(name) +
               ",\"x\":" + std::to_string(s.x) + ",\"y\":" + std::to_string(s.y) +
               ",\"width\":" + std::to_string(s.width) + ",\"height\":" + std::to_string(s.height) + ",\"visible\":";
        // The work area in layout units: its offset from the monitor's corner is scaled and added
        // to the screen's position. A bar 72 pixels wide on the left at scale 1.5 moves x by 48.
        rect_members(out, s.x + round_px((w.left - m.left) / s.scale), s.y + round_px((w.top - m.top) / s.scale),
                     round_px(work_w / s.scale), round_px(work_h / s.scale));
        out += ",\"scale\":";
        out += scale;
        out += ",\"primary\":";
        out += flag(s.primary);
        out += ",\"internal\":";
        out += flag(target.internal);
        out += ",\"pixels\":{\"width\":" + std::to_string(m.right - m.left) +
               ",\"height\":" + std::to_string(m.bottom - m.top) + ",\"visible\":";
        // The same area in physical pixels, measured from the monitor's own corner and not from
        // the virtual screen's.
        rect_members(out, w.left - m.left, w.top - m.top, work_w, work_h);
        out += "}}";
    }
    return out + "]";
}

std::string screens_json() { return screens_json(list_screens(), pair_display_paths(list_display_paths())); }
