// window_ops.cpp: WINOP and the other window tasks, fullscreen, sizing, the minimum size and
// the rescue of windows off every screen.
#include "launcher/windows/window_ops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "launcher/core/app_state.h"
#include "launcher/core/text.h"
#include "launcher/services/shell/taskbar.h"
#include "launcher/windows/window_events.h"
#include "launcher/windows/window_registry.h"
#include "webview/detail/webview2.h"

// Carries out the backend's commands on windows. winop_task splits the operation text with
// match_winop, resolves the window name to a handle and switches on the verb; without a main
// window, commands addressed to it go to headless_winop instead. Sizes and positions are converted
// to physical pixels with the scale of the window or of the target screen before they reach
// SetWindowPos. The resize and drag flags are raised around calls that can dispatch messages back
// into the launcher, so code running inside those calls sees them.
std::vector<std::pair<std::string, HWND>> hidden_by_host;
bool programmatic_resize = false;
bool native_drag_active = false;

namespace {

// The high bit means the button is down at this moment; the low bit, a press since an earlier
// call, is masked out.
bool left_button_now() { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }

// The main window's frame before fullscreen.
struct SavedFrame {
    LONG style = 0;
    LONG ex_style = 0;
    // The length must be filled in before GetWindowPlacement is called.
    WINDOWPLACEMENT placement{sizeof(WINDOWPLACEMENT)};
};
// Meaningful only while main_fullscreen is set: entering fullscreen fills it and leaving reads it
// back.
SavedFrame saved_frame;

SIZE window_size(const RECT& r) { return SIZE{r.right - r.left, r.bottom - r.top}; }

}  // namespace

bool (*left_button_down)() = left_button_now;

// ---- verbs

WinopMatch match_winop(std::string_view op) {
    struct Row {
        const char* text;
        bool exact;
        WinopVerb verb;
    };
    using V = WinopVerb;
    // Prefix verbs end in a space, so "zoomfactor 1.5" cannot be taken for "zoom", nor "fullscreen
    // 1" for the bare toggle. "show" is the exception: it is a prefix without a space, so "show 0"
    // leaves " 0" as its argument, and callers compare the whole operation text instead.
    static const Row rows[] = {
        {"hide", true, V::hide},           {"hidewin", true, V::hide},
        {"show", false, V::show},          {"center", true, V::center},
        {"minimize", true, V::minimize},   {"restore", true, V::restore},
        {"zoom", true, V::zoom},           {"minsize ", false, V::minsize},
        {"zoomfactor ", false, V::zoomfactor}, {"fullscreen", true, V::fullscreen_toggle},
        {"fullscreen ", false, V::fullscreen}, {"ontop ", false, V::ontop},
        {"resizable ", false, V::resizable}, {"clickthrough ", false, V::clickthrough},
        {"level ", false, V::level},       {"pos ", false, V::pos},
        {"spos ", false, V::spos},         {"pxsize ", false, V::pxsize},
        {"fsscreen ", false, V::fsscreen}, {"onscreen", true, V::onscreen},
        {"rescue ", false, V::rescue},     {"hideonclose ", false, V::hideonclose},
        {"presence ", false, V::presence},
    };
    for (const Row& row : rows) {
        const std::string_view text = row.text;
        // The argument is a view into op, so op must outlive the match. "minsize 400x300" yields
        // "400x300"; an exact verb yields an empty view.
        if (row.exact ? op == text : op.substr(0, text.size()) == text) return {row.verb, op.substr(text.size())};
    }
    return {};
}

bool parse_spos(std::string_view argument, SposArgs* out) {
    // sscanf needs a terminated string, which a view does not promise.
    const std::string text(argument);
    SposArgs args;
    char unit[4] = {};
    // The unit is optional, so three fields are enough; %3s plus the terminator just fills unit.
    // "1 10 20 px" gives screen 1, x 10, y 20 in physical pixels.
    if (std::sscanf(text.c_str(), "%d %lf %lf %3s", &args.screen, &args.x, &args.y, unit) < 3) return false;
    // %lf also accepts "inf" and "nan", which could not be turned into a pixel position.
    if (!std::isfinite(args.x) || !std::isfinite(args.y)) return false;
    args.pixels = std::string_view(unit) == "px";
    *out = args;
    return true;
}

bool parse_screen_number(std::string_view argument, int* out) {
    // Nine digits at most, so the largest value, 999999999, fits an int and the loop cannot
    // overflow.
    if (argument.empty() || argument.size() > 9) return false;
    int n = 0;
    for (char c : argument) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    *out = n;
    return true;
}

bool spos_point(const ScreenList& screens, const SposArgs& args, POINT* out) {
    // The sign is checked before the cast, since a negative number would become a huge index.
    if (args.screen < 0 || static_cast<size_t>(args.screen) >= screens.size()) return false;
    const Screen& s = screens[args.screen];
    // The offset counts from the corner of the whole monitor, not of its work area. On a monitor
    // starting at 1920 with scale 1.5, x 100 gives 1920 + 150 = 2070, or 2020 with "px".
    const double factor = args.pixels ? 1.0 : s.scale;
    *out = POINT{round_px(s.monitor_rect.left + args.x * factor), round_px(s.monitor_rect.top + args.y * factor)};
    return true;
}

const Screen* pos_screen(const ScreenList& screens, double x, double y, double width, double height) {
    const Screen* best = nullptr;
    double best_area = 0;
    for (const Screen& s : screens) {
        // Width and height of the intersection, in device-independent pixels; zero or less means
        // no overlap. With screens spanning 0 to 1920 and 1920 to 3840, a window at x 1800 and 800
        // wide overlaps them by 120 and 680, so the second wins.
        const double w = std::min(double(s.x) + s.width, x + width) - std::max(double(s.x), x);
        const double h = std::min(double(s.y) + s.height, y + height) - std::max(double(s.y), y);
        // An equal area does not replace the best so far, so on a tie the earlier screen in the
        // list is kept.
        if (w <= 0 || h <= 0 || w * h <= best_area) continue;
        best = &s;
        best_area = w * h;
    }
    return best ? best : screen_at(screens, x, y);
}

// The mask clears the bits of WS_POPUP, WS_CAPTION and WS_THICKFRAME and keeps the rest,
// WS_MAXIMIZE and WS_VISIBLE included; WS_POPUP is then set. WS_OVERLAPPEDWINDOW, 0x00CF0000,
// becomes 0x800B0000.
LONG fullscreen_style(LONG style) { return (style & 0x7F3BFFFF) | static_cast<LONG>(WS_POPUP); }

// ---- sizing

bool outer_size_for_client(HWND window, int width, int height, SIZE* outer) {
    RECT frame{}, client{};
    if (!GetWindowRect(window, &frame) || !GetClientRect(window, &client)) return false;
    // The difference between frame and client area is taken from the live window. With a frame 816
    // wide around a client area of 800, a wanted width of 1000 gives 816 + 1000 - 800 = 1016.
    const int64_t have_w = client.right - client.left, have_h = client.bottom - client.top;
    if (have_w == width && have_h == height) return false;
    // In 64 bits and held within what SetWindowPos takes: any width from the wire is safe.
    auto outer_of = [](int64_t frame_size, int64_t want, int64_t have) {
        return static_cast<LONG>(std::clamp<int64_t>(frame_size + want - have, 0, INT32_MAX));
    };
    outer->cx = outer_of(frame.right - frame.left, width, have_w);
    outer->cy = outer_of(frame.bottom - frame.top, height, have_h);
    return true;
}

void set_client_size(HWND window, int width, int height) {
    SIZE outer{};
    if (!outer_size_for_client(window, width, height, &outer)) return;
    SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

// SIZE and "pxsize": our own resize, which the minimum size lets through.
void resize_client_ourselves(HWND window, int width, int height) {
    SIZE outer{};
    // SetWindowPos can send WM_GETMINMAXINFO before it returns, so the flag must be up during the
    // call for apply_min_track_size to stand aside. Unlike set_client_size, this resize may
    // activate the window.
    programmatic_resize = true;
    if (outer_size_for_client(window, width, height, &outer))
        SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER);
    programmatic_resize = false;
}

}  // namespace

void set_style_bits(HWND window, LONG bits, bool on) {
    // The client size has to be read before the style changes, because the new frame alters it.
    RECT client{};
    GetClientRect(window, &client);
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    SetWindowLongW(window, GWL_STYLE, on ? style | bits : style & ~bits);
    // Windows keeps the old frame until SWP_FRAMECHANGED makes it recalculate. This has to come
    // before outer_size_for_client, which would otherwise measure the old frame and find nothing
    // to correct.
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    SIZE outer{};
    const SIZE want = window_size(client);
    if (outer_size_for_client(window, want.cx, want.cy, &outer))
        SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE);
}

void apply_min_track_size(HWND window, MINMAXINFO* info, int min_width, int min_height) {
    // An axis without a minimum keeps the value already in info. At scale 1.5 a minimum width of
    // 400 becomes 600 physical pixels.
    if (programmatic_resize || (min_width <= 0 && min_height <= 0)) return;
    const double s = window_scale(window);
    if (min_width > 0) info->ptMinTrackSize.x = round_px(min_width * s);
    if (min_height > 0) info->ptMinTrackSize.y = round_px(min_height * s);
}

// ---- rescue

bool rescue_position(const RECT& window, const RECT* own_work, const RECT& nearest_work, POINT* to) {
    // A window is left alone only if at least 24 pixels show on both axes; a tall strip 10 pixels
    // wide still counts as lost. A null own_work, for a window on no monitor, always leads to a
    // move.
    RECT overlap{};
    if (own_work && IntersectRect(&overlap, &window, own_work) && overlap.right - overlap.left > 23 &&
        overlap.bottom - overlap.top > 23)
        return false;
    // The inner min pulls the right and bottom edges in, and the outer max has the last word, so a
    // window larger than the work area keeps its top-left corner visible. With a work area from 0
    // to 1920, a window at 2500 and 800 wide goes to 1120; one 2200 wide would get -280 and is
    // held at 0.
    const SIZE size = window_size(window);
    *to = POINT{std::max(nearest_work.left, std::min(window.left, nearest_work.right - size.cx)),
                std::max(nearest_work.top, std::min(window.top, nearest_work.bottom - size.cy))};
    return true;
}

void rescue_offscreen(HWND window) {
    RECT frame{};
    // Maximized and minimized windows are placed by the system; a minimized one normally reports a
    // position far off every screen and would look lost.
    if (!window || IsZoomed(window) || IsIconic(window) || !GetWindowRect(window, &frame)) return;
    MONITORINFO own{sizeof own}, nearest{sizeof nearest};
    // MONITOR_DEFAULTTONULL tells a window that touches no monitor from one that touches some; the
    // second lookup then finds the nearest as the target.
    HMONITOR containing = MonitorFromRect(&frame, MONITOR_DEFAULTTONULL);
    const bool has_own = containing && GetMonitorInfoW(containing, &own);
    if (!GetMonitorInfoW(MonitorFromRect(&frame, MONITOR_DEFAULTTONEAREST), &nearest)) return;
    POINT to{};
    if (rescue_position(frame, has_own ? &own.rcWork : nullptr, nearest.rcWork, &to))
        SetWindowPos(window, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- fullscreen

void set_main_fullscreen(bool on) {
    // A repeated "on" must stop here: it would save the fullscreen frame over the real one, and
    // leaving could no longer restore the window.
    if (on == main_fullscreen || !main_hwnd) return;
    if (on) {
        // Everything is saved before the style changes. The placement holds both the normal
        // rectangle and the show state, so a window that was maximized comes back maximized.
        saved_frame.style = GetWindowLongW(main_hwnd, GWL_STYLE);
        saved_frame.ex_style = GetWindowLongW(main_hwnd, GWL_EXSTYLE);
        saved_frame.placement = WINDOWPLACEMENT{sizeof(WINDOWPLACEMENT)};
        GetWindowPlacement(main_hwnd, &saved_frame.placement);
        MONITORINFO info{sizeof info};
        GetMonitorInfoW(MonitorFromWindow(main_hwnd, MONITOR_DEFAULTTONEAREST), &info);
        // The whole monitor, not the work area, so the taskbar is covered as well.
        const RECT& m = info.rcMonitor;
        SetWindowLongW(main_hwnd, GWL_STYLE, fullscreen_style(saved_frame.style));
        SetWindowPos(main_hwnd, HWND_TOP, m.left, m.top, m.right - m.left, m.bottom - m.top,
                     SWP_SHOWWINDOW | SWP_FRAMECHANGED);
    } else {
        // The styles go back before the placement, so that the window is placed with its normal
        // frame; the last call makes Windows recalculate that frame.
        SetWindowLongW(main_hwnd, GWL_STYLE, saved_frame.style);
        SetWindowLongW(main_hwnd, GWL_EXSTYLE, saved_frame.ex_style);
        SetWindowPlacement(main_hwnd, &saved_frame.placement);
        SetWindowPos(main_hwnd, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    }
    // The flag changes only after the window calls, so a state sent by a message during them still
    // carries the old value. The emit that follows reports the new one.
    main_fullscreen = on;
    emit_winstate(main_hwnd, focus_unknown);
}

// ---- WINOP

namespace {

void toggle_maximized(HWND window) { ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE); }

void set_topmost(HWND window, bool on) {
    SetWindowPos(window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void show_window(HWND window, bool activate) {
    const bool minimized = IsIconic(window);
    if (!activate) {
        // SW_SHOWNA alone would leave a minimized window minimized, so it is first restored
        // without activation.
        if (minimized) ShowWindow(window, SW_SHOWNOACTIVATE);
        ShowWindow(window, SW_SHOWNA);
        return;
    }
    if (minimized) ShowWindow(window, SW_RESTORE);
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    emit_winstate(window, focus_unknown);
}

void center_on_own_monitor(HWND window) {
    RECT frame{};
    MONITORINFO info{sizeof info};
    if (!GetWindowRect(window, &frame) || !GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info))
        return;
    const RECT& w = info.rcWork;
    // Centres the whole frame in the work area, so the taskbar's space is not counted.
    const SIZE size = window_size(frame);
    SetWindowPos(window, nullptr, w.left + (w.right - w.left - size.cx) / 2, w.top + (w.bottom - w.top - size.cy) / 2,
                 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void move_onto(HWND window, const Screen& screen, POINT p) {
    // The position is set last, so that p is where the window ends up whatever settle_on_screen
    // did before.
    settle_on_screen(window, screen, p);
    SetWindowPos(window, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void place_at_dip(HWND window, int x, int y) {
    const ScreenList screens = list_screens();
    RECT frame{};
    if (!GetWindowRect(window, &frame)) return;
    const double s = window_scale(window);
    const SIZE size = window_size(frame);
    // The physical frame size is divided by the window's current scale to match the units of x and
    // y: 1200 pixels at scale 1.5 count as 800. The result points into screens, which must stay
    // alive until the move is done.
    const Screen* screen = pos_screen(screens, x, y, size.cx / s, size.cy / s);
    if (screen) move_onto(window, *screen, screen->to_physical(x, y));
}

void place_on_screen(HWND window, std::string_view argument) {
    SposArgs args;
    if (!parse_spos(argument, &args)) return;
    const ScreenList screens = list_screens();
    POINT p{};
    // spos_point has checked the range, so the index into screens is valid here.
    if (spos_point(screens, args, &p)) move_onto(window, screens[args.screen], p);
}

void fullscreen_on_screen(HWND window, bool is_main, std::string_view argument) {
    int n = 0;
    // Checked before anything changes, so a bad or unknown number leaves the window as it was.
    if (!parse_screen_number(argument, &n) || static_cast<size_t>(n) >= list_screens().size()) return;
    if (is_main) {
        // Fullscreen has to be left first: set_main_fullscreen ignores a repeated "on", and it
        // picks the monitor the window is on, so the move must happen in between.
        set_main_fullscreen(false);
        center_on_screen(window, n);
        set_main_fullscreen(true);
        return;
    }
    // A secondary window is maximized instead. It is restored before the move, because maximizing
    // fills the monitor that holds the window at that time.
    if (IsZoomed(window)) ShowWindow(window, SW_RESTORE);
    center_on_screen(window, n);
    ShowWindow(window, SW_MAXIMIZE);
}

void set_click_through(HWND window, bool on) {
    const LONG ex = GetWindowLongW(window, GWL_EXSTYLE);
    if (on) {
        // WS_EX_TRANSPARENT together with WS_EX_LAYERED lets mouse input through to what lies
        // below. A window newly made layered is not drawn until its attributes are set, hence the
        // call with alpha 255, fully opaque.
        SetWindowLongW(window, GWL_EXSTYLE, ex | WS_EX_LAYERED | WS_EX_TRANSPARENT);
        SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
    } else {
        // WS_EX_LAYERED stays on; at alpha 255 the window still looks opaque.
        SetWindowLongW(window, GWL_EXSTYLE, ex & ~WS_EX_TRANSPARENT);
    }
    click_through = on;
}

void set_level(HWND window, bool is_main, std::string_view level) {
    const bool known = level == "floating" || level == "overlay" || level == "desktop";
    if (level == "floating" || level == "overlay") {
        set_topmost(window, true);
    } else {
        // Topmost is dropped before the move to the bottom. Unknown names, and "normal" itself,
        // end here as an ordinary window recorded as "normal".
        set_topmost(window, false);
        if (level == "desktop") SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
    }
    if (is_main) main_window_level = known ? std::string(level) : "normal";
}

void set_zoom(HWND window, bool is_main, std::string_view argument) {
    const double factor = std::atof(std::string(argument).c_str());
    // atof gives 0 for text that is no number. The negated comparison rejects that, negative
    // values and NaN; isfinite rejects infinity.
    if (!(factor > 0) || !std::isfinite(factor)) return;
    const WindowRec* rec = is_main ? nullptr : find_window(window_id_of(window));
    ICoreWebView2Controller* controller = is_main ? main_controller : rec ? rec->controller : nullptr;
    if (controller) controller->put_ZoomFactor(factor);
}

// Headless: "hide" and "show" act on every secondary window the backend hid this way.
void headless_winop(const WinopMatch& m, std::string_view op) {
    // Comparing the whole text leaves out "hidewin", which maps to the same verb but does nothing
    // here.
    if (m.verb == WinopVerb::hide && op == "hide") {
        for (const auto& entry : window_registry) {
            HWND window = entry.second->window;
            // Windows that are already hidden are not recorded, so a later "show" does not reveal
            // them.
            if (!window || !IsWindow(window) || !IsWindowVisible(window)) continue;
            ShowWindow(window, SW_HIDE);
            hidden_by_host.emplace_back(entry.first, window);
        }
    } else if (m.verb == WinopVerb::show) {
        const bool activate = op != "show 0";
        HWND last = nullptr;
        for (const auto& [id, window] : hidden_by_host) {
            // Only the window that was hidden: an id closed and opened again names another one.
            const WindowRec* rec = find_window(id);
            if (!rec || rec->window != window) continue;
            ShowWindow(window, activate ? SW_SHOW : SW_SHOWNA);
            last = window;
        }
        // The foreground is set once, for the last window shown, rather than passed from window to
        // window.
        if (activate && last) SetForegroundWindow(last);
        // The list is used up even if entries were skipped, so a second "show" without a new
        // "hide" does nothing.
        hidden_by_host.clear();
    } else if (m.verb == WinopVerb::rescue) {
        rescue_enabled = m.argument == "1";
    }
}

}  // namespace

void winop_task(webview_t, TextPair& record) {
    assert_ui_thread();
    const std::string& op = record.second;
    // These apply to the whole process, so they are handled before the window lookup and work
    // under any name.
    if (op == "geom 1" || op == "geom 0") {
        geometry_events = op.back() == '1';
        return;
    }
    const WinopMatch m = match_winop(op);
    const bool names_main = record.first.empty() || record.first == "main";
    HWND window = window_hwnd(record.first);
    if (!window) {
        // Only commands for the main window fall back to the headless path; an unknown secondary
        // id is ignored.
        if (names_main && !main_hwnd) headless_winop(m, op);
        return;
    }
    const bool is_main = window == main_hwnd;
    const std::string_view arg = m.argument;
    int a = 0, b = 0;
    switch (m.verb) {
    case WinopVerb::none:
        break;
    case WinopVerb::hide:
        ShowWindow(window, SW_HIDE);
        // Focus is passed as 0 rather than asked for, so a window just hidden is not reported as
        // focused.
        emit_winstate(window, 0);
        break;
    case WinopVerb::show:
        if (is_main) deferred_show = false;
        show_window(window, op != "show 0");
        break;
    case WinopVerb::center:
        center_on_own_monitor(window);
        break;
    case WinopVerb::minimize:
        ShowWindow(window, is_main && off_taskbar ? SW_HIDE : SW_MINIMIZE);
        break;
    case WinopVerb::restore:
        ShowWindow(window, SW_RESTORE);
        break;
    case WinopVerb::zoom:
        toggle_maximized(window);
        break;
    case WinopVerb::minsize:
        // "minsize 400x300" gives a = 400 and b = 300. The values are only stored here, and the
        // window is not resized; apply_min_track_size takes them in device-independent pixels.
        if (scan_int_pair(arg, 'x', &a, &b) != 2) break;
        if (is_main) {
            if (names_main) main_min_size = DipSize{a, b};
        } else if (WindowRec* rec = find_window(record.first)) {
            rec->min_width = a;
            rec->min_height = b;
        }
        break;
    case WinopVerb::zoomfactor:
        set_zoom(window, is_main, arg);
        break;
    case WinopVerb::fullscreen_toggle:
        if (is_main)
            set_main_fullscreen(!main_fullscreen);
        else
            toggle_maximized(window);
        break;
    case WinopVerb::fullscreen:
        if (is_main)
            set_main_fullscreen(arg == "1");
        else
            toggle_maximized(window);
        break;
    case WinopVerb::ontop:
        set_topmost(window, arg == "1");
        break;
    case WinopVerb::resizable:
        // The maximize box goes along with the thick frame, or the title bar button could still
        // change the size of a fixed window.
        set_style_bits(window, WS_THICKFRAME | WS_MAXIMIZEBOX, arg == "1");
        break;
    case WinopVerb::clickthrough:
        if (is_main) set_click_through(window, arg == "1");
        break;
    case WinopVerb::level:
        set_level(window, is_main, arg);
        break;
    case WinopVerb::pos:
        if (scan_int_pair(arg, ' ', &a, &b) == 2) place_at_dip(window, a, b);
        break;
    case WinopVerb::spos:
        place_on_screen(window, arg);
        break;
    case WinopVerb::pxsize:
        // Already physical pixels, so no scale is applied; zero and negative sizes are refused.
        if (scan_int_pair(arg, ' ', &a, &b) == 2 && a > 0 && b > 0) resize_client_ourselves(window, a, b);
        break;
    case WinopVerb::fsscreen:
        fullscreen_on_screen(window, is_main, arg);
        break;
    case WinopVerb::onscreen:
        rescue_offscreen(window);
        break;
    case WinopVerb::rescue:
        rescue_enabled = arg == "1";
        break;
    case WinopVerb::hideonclose:
        if (is_main) hide_on_close = arg == "1";
        break;
    case WinopVerb::presence:
        if (is_main) set_skip_taskbar(arg == "1");
        break;
    }
}

// ---- the other window tasks

void window_size_task(webview_t, SizeRequest& record) {
    assert_ui_thread();
    HWND window = window_hwnd(record.window);
    if (!window) return;
    const double s = window_scale(window);
    // Device-independent units become physical ones: a width of 800 at scale 1.25 asks for a
    // client area of 1000 pixels.
    resize_client_ourselves(window, round_px(record.width * s), round_px(record.height * s));
}

void window_title_task(webview_t, TextPair& record) {
    assert_ui_thread();
    if (HWND window = window_hwnd(record.first)) SetWindowTextW(window, to_wide(record.second).c_str());
}

void close_window_task(webview_t, TextArg& record) {
    assert_ui_thread();
    HWND window = window_hwnd(record.text);
    // Posted, not sent, so the window handles the close from its message queue after this task has
    // returned. The main window cannot be closed this way.
    if (window && window != main_hwnd) PostMessageW(window, WM_CLOSE, 0, 0);
}

void native_drag_task(webview_t, NativeDragRequest& record) {
    assert_ui_thread();
    HWND window = window_hwnd(record.window);
    const bool down = left_button_down();
    // If the button was released before the request got here, no drag should start. The flag
    // refuses a second request arriving while the system loop of the first is still dispatching
    // messages.
    if (!window || !down || native_drag_active) return;
    // Moving by the caption is always allowed; any other hit code needs WS_THICKFRAME, so
    // "resizable 0" also stops resizing from the page.
    if (record.hit_test != HTCAPTION && !(GetWindowLongW(window, GWL_STYLE) & WS_THICKFRAME)) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    // The page holds the mouse capture; the system loop needs it free.
    HWND under = WindowFromPoint(cursor);
    // ReleaseCapture acts only on the calling thread's input state. If the window under the cursor
    // belongs to another thread, the two input states are joined for the call and parted right
    // after it.
    const DWORD other = under ? GetWindowThreadProcessId(under, nullptr) : 0;
    const DWORD own = GetCurrentThreadId();
    if (other && other != own && AttachThreadInput(own, other, TRUE)) {
        ReleaseCapture();
        AttachThreadInput(own, other, FALSE);
    } else {
        ReleaseCapture();
    }
    native_drag_active = true;
    // SendMessageW returns only when the system's move or size loop has ended, so the flag covers
    // the whole drag. The casts keep the low 16 bits of each coordinate, which preserves negative
    // positions on monitors left of or above the primary one.
    SendMessageW(window, WM_NCLBUTTONDOWN, static_cast<WPARAM>(record.hit_test),
                 MAKELPARAM(static_cast<int16_t>(cursor.x), static_cast<int16_t>(cursor.y)));
    native_drag_active = false;
}

void reset_window_ops() {
    hidden_by_host.clear();
    programmatic_resize = native_drag_active = false;
    // Puts back the real button check if a test had replaced it.
    left_button_down = left_button_now;
    saved_frame = SavedFrame{};
}
