// window_events.h: WINSTATE and WINGEOM, the lines that tell the backend that a window's state
// or geometry changed. The window procedures call in here; a user's drag or resize gives one
// WINGEOM at its end, not one per step. UI thread only.
#pragma once
#include <windows.h>

#include <map>
#include <string>

extern bool geometry_events;    // WINGEOM is sent; WINOP "geom 1" and "geom 0" switch it
extern HWND sizing_window;      // the window inside a system move or size loop
extern std::map<std::string, std::string> last_winstate;   // window id -> the JSON sent last

constexpr int focus_unknown = -1;   // the foreground window decides

// The state JSON of a window: {"fullscreen":..,"maximized":..,"minimized":..,"focused":..,"screenId":n}.
std::string winstate_json(bool fullscreen, bool maximized, bool minimized, bool focused, int screen_id);

// "WINSTATE <id> <json>" unless that window's last line said the same; focused 1, 0 or unknown.
void emit_winstate(HWND window, int focused);
// "WINGEOM <id>" while geometry events are on, except inside a move or size loop.
void emit_wingeom(HWND window);
// WM_MOVE, WM_SIZE, WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE of any launcher window.
void on_geometry_message(HWND window, UINT message);

// Tests: the state above back to its start values.
void reset_window_events();
