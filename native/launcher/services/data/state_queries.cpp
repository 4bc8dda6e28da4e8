// state_queries.cpp: GET. Each query gathers what the system says into plain facts, and a
// formatter turns them into the answer; the first query of the table that matches answers.
#include "launcher/services/data/state_queries.h"

#include <shellapi.h>

#include <cmath>
#include <cstdio>

#include "launcher/core/app_state.h"
#include "launcher/core/json_text.h"
#include "launcher/core/text.h"
#include "launcher/core/ui_handover.h"
#include "launcher/core/wire.h"
#include "launcher/services/data/clipboard_contents.h"
#include "launcher/windows/screens.h"
#include "launcher/windows/window_registry.h"

namespace {

const char* flag(bool value) { return value ? "true" : "false"; }
// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The long result matches the %ld
// in the formats below.
long rounded(double value) { return std::lround(value); }

// The text of a printf format; the answers are short.
template <class... Args>
std::string format(const char* pattern, Args... args) {
    // snprintf returns the length the full text would need, which can exceed the buffer. The min
    // caps it at 511, so a longer text is cut instead of being read past the end. Text of
    // unbounded length, such as labels and names, is therefore joined as std::string and not
    // passed through here.
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, pattern, args...);
    return n < 0 ? std::string() : std::string(buffer, std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1));
}

// Copies one screen into plain values. s must be an element of this very list, not a copy, because
// the index comes from its address: the third element gives 2.
ScreenPlace place_of(const ScreenList& screens, const Screen& s) {
    ScreenPlace p;
    p.monitor = s.monitor_rect;
    p.scale = s.scale;
    p.x = s.x;
    p.y = s.y;
    p.width = s.width;
    p.height = s.height;
    p.index = static_cast<int>(&s - screens.data());
    return p;
}

// Returns a copy because the list is local and the pointer from screen_from_point dies with it.
// Empty when no screen is found.
std::optional<ScreenPlace> place_at(POINT point) {
    const ScreenList screens = list_screens();
    const Screen* s = screen_from_point(screens, point);
    if (!s) return std::nullopt;
    return place_of(screens, *s);
}

// A physical point in the device-independent layout of its screen.
long layout_x(const ScreenPlace& s, LONG x) { return rounded((x - s.monitor.left) / s.scale + s.x); }
long layout_y(const ScreenPlace& s, LONG y) { return rounded((y - s.monitor.top) / s.scale + s.y); }

// Builds the array with the main window first, when it exists, and then the registry's keys in the
// order of its iteration.
std::string windows_json() {
    std::string out = "[";
    if (main_hwnd) out += "\"main\"";
    for (const auto& entry : window_registry) {
        // A size above 1 means something already follows the bracket, so the comma appears only
        // between names, also when there is no main window.
        if (out.size() > 1) out += ',';
        out += json_quote(entry.first);
    }
    return out + "]";
}

// Gathers the facts for one window and leaves the arithmetic to window_state_json. A name without
// a window answers "null".
std::string window_state(const std::string& name) {
    const HWND window = window_hwnd(name);
    if (!window) return "null";
    WindowFacts f;
    GetWindowRect(window, &f.window);
    const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) f.monitor = info.rcMonitor;
    f.window_scale = window_scale(window);
    f.monitor_scale = monitor_scale(monitor);
    const ScreenList screens = list_screens();
    // Matches on the monitor handle, so the screen's place and index belong to the same monitor as
    // f.monitor and f.monitor_scale.
    for (const Screen& s : screens)
        if (s.monitor == monitor) {
            f.screen = place_of(screens, s);
            break;
        }
    // The monitor may be missing from the list; the first screen then stands in. With an empty
    // list f.screen stays empty and the formatter falls back to plain scaled coordinates.
    if (!f.screen && !screens.empty()) f.screen = place_of(screens, screens.front());
    f.style = GetWindowLongW(window, GWL_STYLE);
    f.ex_style = GetWindowLongW(window, GWL_EXSTYLE);
    GetClientRect(window, &f.client);
    f.minimized = IsIconic(window);
    f.visible = IsWindowVisible(window);
    f.focused = window == GetForegroundWindow();
    f.main = window == main_hwnd;
    // These flags are globals that describe the main window alone, so they are copied for no other
    // window.
    if (f.main) {
        f.fullscreen = main_fullscreen;
        f.click_through = click_through;
        f.level = main_window_level;
        f.frameless = main_frameless || main_square_frameless;
        f.square = main_square_frameless;
    } else {
        // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. Comparing the masked value
        // with 0 means a window that has just one of them still counts as framed.
        f.frameless = (f.style & WS_CAPTION) == 0;
    }
    return window_state_json(f);
}

// Reports the cursor twice: in the layout of its screen and relative to the named window's client
// area.
std::string mouse_state(const std::string& name) {
    HWND window = window_hwnd(name);
    // Without such a window the host window takes its place, so this query still answers with an
    // object and not with "null".
    if (!window) window = host_hwnd;
    MouseFacts f;
    GetCursorPos(&f.cursor);
    // ScreenToClient converts in place, so it works on a copy and f.cursor keeps its screen
    // coordinates.
    f.in_client = f.cursor;
    ScreenToClient(window, &f.in_client);
    GetClientRect(window, &f.client);
    f.screen = place_at(f.cursor);
    f.window_scale = window_scale(window);
    return mouse_json(f);
}

// Answers with an index into list_screens, the same numbering that place_of puts in
// ScreenPlace::index.
std::string foreground_screen() {
    const ScreenList screens = list_screens();
    if (screens.empty()) return "null";
    HMONITOR monitor = nullptr;
    // There can be no foreground window, for instance while activation moves from one window to
    // another; the cursor's monitor decides then.
    if (const HWND foreground = GetForegroundWindow()) {
        monitor = MonitorFromWindow(foreground, MONITOR_DEFAULTTONEAREST);
    } else {
        POINT cursor{};
        GetCursorPos(&cursor);
        monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST);
    }
    for (size_t i = 0; i < screens.size(); ++i)
        if (screens[i].monitor == monitor) return std::to_string(i);
    // The monitor found is not in the list, so the first screen answers, the same fallback as in
    // window_state.
    return "0";
}

std::string idle_state() {
    LASTINPUTINFO info{};
    info.cbSize = sizeof info;
    if (!GetLastInputInfo(&info)) return "null";
    // Both values are milliseconds of the same 32-bit tick clock, which is what makes their
    // difference in idle_json meaningful. GetTickCount64 would not match dwTime after a wrap.
    return idle_json(GetTickCount(), info.dwTime);
}

std::string battery_state() {
    SYSTEM_POWER_STATUS status{};
    if (!GetSystemPowerStatus(&status)) return "null";
    return battery_json(status);
}

std::string frontmost_state() {
    const HWND foreground = GetForegroundWindow();
    if (!foreground) return "null";
    DWORD pid = 0;
    GetWindowThreadProcessId(foreground, &pid);
    // Stays empty when the process can't be opened or its path can't be read; frontmost_json then
    // gives a null name but still the pid.
    std::optional<std::string> path;
    // The limited right is enough for the image name and is granted for many processes that refuse
    // full query access.
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
        wchar_t buffer[MAX_PATH];
        // On input this is the buffer's capacity, on output the length without the terminator,
        // which is why the view is built from it. A path that does not fit makes the call fail and
        // leaves the name null.
        DWORD size = MAX_PATH;
        if (QueryFullProcessImageNameW(process, 0, buffer, &size)) path = to_utf8(std::wstring_view(buffer, size));
        CloseHandle(process);
    }
    return frontmost_json(pid, path);
}

// Asks the shell where the icon is. The window and uID pair identifies the icon, so it has to
// equal the pair the icon was added with.
std::string traypos_state() {
    if (!tray_icon_shown) return "null";
    NOTIFYICONIDENTIFIER id{};
    id.cbSize = sizeof id;
    id.hWnd = host_hwnd;
    id.uID = 1;
    RECT icon{};
    if (FAILED(Shell_NotifyIconGetRect(&id, &icon))) return "null";
    // The screen is chosen by the icon's top left corner, and the formatter uses that screen's
    // scale for the whole rectangle.
    return traypos_json(icon, place_at(POINT{icon.left, icon.top}));
}

// A query without a window part passes a null filter, which lets the lookup match an item of any
// window.
std::string item_state(std::string_view query) {
    const ItemQuery q = parse_item_query(query);
    const HWND filter = q.window ? window_hwnd(*q.window) : nullptr;
    return item_json(find_menu_item(q.item_id, filter));
}

bool starts(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

// Example: WS_SYSMENU with WS_MINIMIZEBOX gives ["close","minimize"]. Close depends on the system
// menu alone and comes first, so the later entries can begin with a comma.
std::string window_controls_json(LONG style) {
    if (!(style & WS_SYSMENU)) return "[]";
    std::string out = "[\"close\"";
    if (style & WS_MINIMIZEBOX) out += ",\"minimize\"";
    if (style & WS_MAXIMIZEBOX) out += ",\"maximize\"";
    return out + "]";
}

// Turns the facts into the answer without asking the system anything. Sizes are divided by the
// window's scale, positions by the scale of its screen, and "pixels" stays physical.
std::string window_state_json(const WindowFacts& f) {
    const double ws = f.window_scale;
    const RECT& w = f.window;
    // Used as they are only without a screen; otherwise the layout position below replaces them.
    long x = rounded(w.left / ws), y = rounded(w.top / ws);
    long local_x = 0, local_y = 0, pixel_x = 0, pixel_y = 0;
    if (f.screen) {
        const ScreenPlace& s = *f.screen;
        // Example: a screen whose monitor starts at 1920 with scale 1.5 and layout x 1280, and a
        // window at 2220. The window is 300 pixels in, so local_x is 200, x is 1480 and pixel_x is
        // 300.
        x = layout_x(s, w.left);
        y = layout_y(s, w.top);
        local_x = rounded((w.left - s.monitor.left) / s.scale);
        local_y = rounded((w.top - s.monitor.top) / s.scale);
        pixel_x = w.left - s.monitor.left;
        pixel_y = w.top - s.monitor.top;
    }
    // "width" and "height" are the client area, whose rectangle starts at 0,0, so right and bottom
    // are its size. "outer" is the whole window with its frame.
    std::string out = format(R"({"x":%ld,"y":%ld,"width":%ld,"height":%ld,"outer":{"width":%ld,"height":%ld},)", x, y,
                             rounded(f.client.right / ws), rounded(f.client.bottom / ws),
                             rounded((w.right - w.left) / ws), rounded((w.bottom - w.top) / ws));
    // Fullscreen, clickThrough and squareCorners are masked with f.main, so facts about another
    // window can't report them even if the fields are set.
    out += format(R"("fullscreen":%s,"minimized":%s,"visible":%s,"focused":%s,"alwaysOnTop":%s,"resizable":%s,)",
                  flag(f.main && f.fullscreen), flag(f.minimized), flag(f.visible), flag(f.focused),
                  flag(f.ex_style & WS_EX_TOPMOST), flag(f.style & WS_THICKFRAME));
    out += format(R"("clickThrough":%s,"level":)", flag(f.main && f.click_through));
    // The level goes through json_quote outside the format, so neither its length nor its
    // characters can damage the fixed pattern.
    out += json_quote(f.main ? f.level : "normal");
    out += format(R"(,"allSpaces":false,"chrome":{"frame":%s,"windowControls":)", flag(!f.frameless));
    out += window_controls_json(f.style);
    out += format(R"(,"transparent":false,"vibrancy":null,"squareCorners":%s,"acceptsFirstMouse":true},)",
                  flag(f.main && f.square));
    out += format(R"("screen":{"width":%ld,"height":%ld,"scale":%.2f},"screenId":%d,"local":{"x":%ld,"y":%ld},)",
                  rounded((f.monitor.right - f.monitor.left) / ws), rounded((f.monitor.bottom - f.monitor.top) / ws),
                  f.monitor_scale, f.screen ? f.screen->index : 0, local_x, local_y);
    out += format(R"("pixels":{"x":%ld,"y":%ld,"width":%ld,"height":%ld}})", pixel_x, pixel_y, long{f.client.right},
                  long{f.client.bottom});
    return out;
}

std::string mouse_json(const MouseFacts& f) {
    const POINT p = f.cursor, q = f.in_client;
    // The right and bottom edges are outside: in a client area 800 wide, x 799 is inside and 800
    // is not.
    const bool inside = q.x >= 0 && q.y >= 0 && q.x < f.client.right && q.y < f.client.bottom;
    long x = p.x, y = p.y;
    // Without a screen the answer keeps the physical cursor position and reports screen 0 with
    // zero size and scale 1.00.
    ScreenPlace s;
    s.index = 0;
    if (f.screen) {
        s = *f.screen;
        x = layout_x(s, p.x);
        y = layout_y(s, p.y);
    }
    return format(R"({"x":%ld,"y":%ld,"window":{"x":%ld,"y":%ld,"inside":%s},)"
                  R"("screen":{"id":%d,"x":%ld,"y":%ld,"width":%ld,"height":%ld,"scale":%.2f}})",
                  x, y, rounded(q.x / f.window_scale), rounded(q.y / f.window_scale), flag(inside), s.index, long{s.x},
                  long{s.y}, long{s.width}, long{s.height}, f.screen ? s.scale : 1.0);
}

std::string idle_json(DWORD now, DWORD last_input) {
    // Unsigned subtraction stays right across the wrap: last input at 0xFFFFFFF0 and now at 0x10
    // give 0x20, so 32 ms and "0.032".
    const uint32_t elapsed = static_cast<uint32_t>(now) - static_cast<uint32_t>(last_input);   // wraps after 49 days
    return format(R"({"seconds":%.3f})", elapsed / 1000.0);
}

// Fields the system does not know become null one by one; without a battery, or with its state
// unknown, the whole answer is "null".
std::string battery_json(const SYSTEM_POWER_STATUS& status) {
    // The cast makes bit 7 the sign, so a single test catches both 0x80 and 255.
    if (static_cast<int8_t>(status.BatteryFlag) < 0) return "null";   // 0x80 no battery, 255 unknown
    const std::string percent = status.BatteryLifePercent == 255 ? "null" : std::to_string(status.BatteryLifePercent);
    // The system gives seconds, and all bits set means unknown. The division drops the rest: 5400
    // gives 90 and 119 gives 1.
    const std::string minutes = status.BatteryLifeTime == 0xFFFFFFFF ? "null" : std::to_string(status.BatteryLifeTime / 60);
    return R"({"percent":)" + percent + R"(,"charging":)" + flag(status.BatteryFlag & 0x08) + R"(,"plugged":)" +
           flag(status.ACLineStatus == 1) + R"(,"minutesRemaining":)" + minutes + "}";
}

std::string process_name(std::string_view path) {
    path = last_path_part(path);
    // The cut is at the last ".exe" wherever it stands: "setup.exe.exe" becomes "setup.exe" and
    // "tool.exe.bak" becomes "tool".
    const size_t exe = path.rfind(".exe");
    if (exe != std::string_view::npos) path = path.substr(0, exe);
    return std::string(path);
}

std::string frontmost_json(DWORD pid, const std::optional<std::string>& image_path) {
    const std::string name = image_path ? json_quote(process_name(*image_path)) : "null";
    return R"({"name":)" + name + R"(,"bundleId":null,"pid":)" + std::to_string(pid) + "}";
}

// Without a screen the physical rectangle is answered unchanged. With one, the position moves into
// that screen's layout and the size is divided by its scale.
std::string traypos_json(const RECT& r, const std::optional<ScreenPlace>& screen) {
    if (!screen)
        return format(R"({"x":%ld,"y":%ld,"width":%ld,"height":%ld})", long{r.left}, long{r.top},
                      long{r.right - r.left}, long{r.bottom - r.top});
    const ScreenPlace& s = *screen;
    return format(R"({"x":%ld,"y":%ld,"width":%ld,"height":%ld})", layout_x(s, r.left), layout_y(s, r.top),
                  rounded((r.right - r.left) / s.scale), rounded((r.bottom - r.top) / s.scale));
}

// Examples: "item:save" gives the id "save" and no window; "item@prefs:save:all" gives the window
// "prefs" and the id "save:all".
ItemQuery parse_item_query(std::string_view query) {
    ItemQuery q;
    // Both prefixes are five characters long. The size check avoids substr past the end, which
    // would throw for a shorter query.
    const std::string_view rest = query.size() > 5 ? query.substr(5) : std::string_view();
    if (query.substr(0, 5) != "item@") {
        q.item_id = std::string(rest);
        return q;
    }
    // The first colon separates the two parts, so an item id may contain colons but a window name
    // can't. Without a colon the whole rest is the window name and the id stays empty.
    const size_t colon = rest.find(':');
    q.window = std::string(rest.substr(0, colon));
    if (colon != std::string_view::npos) q.item_id = std::string(rest.substr(colon + 1));
    return q;
}

// A missing item answers with "exists" alone, so a reader has to look at that before the other
// fields.
std::string item_json(const std::optional<MenuItemState>& item) {
    if (!item) return R"({"exists":false})";
    return R"({"exists":true,"label":)" + json_quote(item->label) + R"(,"checked":)" + flag(item->checked) +
           R"(,"enabled":)" + flag(item->enabled) + "}";
}

// Exact names and prefixes are compared case-sensitively. The colon is part of each prefix, which
// keeps "windows" from being taken for a "win:" query.
std::string state_query(std::string_view query) {
    if (query == "windows") return windows_json();
    if (query == "win") return window_state("main");
    if (starts(query, "win:")) return window_state(std::string(query.substr(4)));
    if (query == "clipboard") return clipboard_contents_json();
    // The sequence number is read without opening the clipboard, so this works while another
    // process holds it, and a caller can poll for changes cheaply.
    if (query == "clipboard:count") return R"({"changeCount":)" + std::to_string(GetClipboardSequenceNumber()) + "}";
    if (query == "mouse") return mouse_state("main");
    if (starts(query, "mouse:")) return mouse_state(std::string(query.substr(6)));
    if (query == "screens") return screens_json();
    if (query == "fgscreen") return foreground_screen();
    if (query == "idle") return idle_state();
    if (query == "battery") return battery_state();
    if (query == "frontmost") return frontmost_state();
    if (query == "traypos") return traypos_state();
    if (starts(query, "item:") || starts(query, "item@")) return item_state(query);
    return "null";
}

// Unknown queries get "null" from state_query, so the request id is answered for them as well.
void get_task(webview_t, TextPair& record) { send_reply(record.first, state_query(record.second)); }
