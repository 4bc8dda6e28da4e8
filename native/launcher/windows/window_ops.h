// window_ops.h: what the backend does to windows by name: WINOP with its verbs, SIZE, TITLE@,
// DRAGWIN and RESIZEWIN, WINCLOSE; the main window's fullscreen; sizing a live window of the
// launcher by its client area; the minimum-size hook and the rescue of windows pushed off every
// screen. The frame is measured on the window as it is, menu bar included; the engine's
// window_frame_size instead computes a frame from a style and a DPI, before a window has one.
// Wire sizes and positions are device-independent pixels unless a verb says pixels. UI thread.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"
#include "launcher/windows/screens.h"

// ---- tasks of the command table
void winop_task(webview_t engine, TextPair& record);   // {window, operation}
void window_size_task(webview_t engine, SizeRequest& record);
void window_title_task(webview_t engine, TextPair& record);   // {window, title}
void native_drag_task(webview_t engine, NativeDragRequest& record);
void close_window_task(webview_t engine, TextArg& record);   // {window}

// ---- state of this feature
extern std::vector<std::pair<std::string, HWND>> hidden_by_host;   // headless "hide": id and window
extern bool programmatic_resize;   // set while a resize of ours runs: no minimum then
extern bool native_drag_active;    // a DRAGWIN or RESIZEWIN loop runs
// Seam: whether the left mouse button is down now.
extern bool (*left_button_down)();

// ---- the verbs of WINOP
enum class WinopVerb {
    none, hide, show, center, minimize, restore, zoom, minsize, zoomfactor, fullscreen_toggle, fullscreen,
    ontop, resizable, clickthrough, level, pos, spos, pxsize, fsscreen, onscreen, rescue, hideonclose, presence
};
struct WinopMatch {
    WinopVerb verb = WinopVerb::none;
    std::string_view argument;   // what follows a prefix verb
};
// The first verb in table order that the operation text matches (exact or as a prefix).
WinopMatch match_winop(std::string_view operation);

// "spos N X Y [unit]": unit "px" means physical pixels, anything else device-independent ones.
struct SposArgs {
    int screen = 0;
    double x = 0, y = 0;
    bool pixels = false;
};
bool parse_spos(std::string_view argument, SposArgs* out);
// A screen number: decimal digits only.
bool parse_screen_number(std::string_view argument, int* out);
// The physical top-left corner that "spos" asks for; false when the screen is not in the list.
bool spos_point(const ScreenList& screens, const SposArgs& args, POINT* out);
// The screen that "pos" puts a window of that device-independent size at X, Y on: the one it
// overlaps most, else the nearest to the point; null without screens.
const Screen* pos_screen(const ScreenList& screens, double x, double y, double width, double height);

// The style that fullscreen gives: no caption, no thick frame, a popup.
LONG fullscreen_style(LONG style);
void set_main_fullscreen(bool on);

// ---- sizing
// The outer size that gives the window a client area of width x height in physical pixels.
// False when the window cannot be measured or its client area has that size already.
bool outer_size_for_client(HWND window, int width, int height, SIZE* outer);
// Physical pixels of the client area, the frame added around it; neither moves nor activates.
void set_client_size(HWND window, int width, int height);
// Sets or clears style bits, keeping the client area's size.
void set_style_bits(HWND window, LONG bits, bool on);
// WM_GETMINMAXINFO: the minimum in device-independent pixels for the whole window, frame
// included; 0 means none. Nothing while a resize of ours runs.
void apply_min_track_size(HWND window, MINMAXINFO* info, int min_width, int min_height);

// ---- rescue
// A window that overlaps the work area of its own monitor by at most 23 pixels either way is
// pushed wholly into the nearest work area: true with the new top-left corner.
bool rescue_position(const RECT& window, const RECT* own_work, const RECT& nearest_work, POINT* to);
void rescue_offscreen(HWND window);

// Tests: the state above back to its start values (the main-window flags are app_state's).
void reset_window_ops();
