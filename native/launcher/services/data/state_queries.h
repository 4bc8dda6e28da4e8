// state_queries.h: GET, the backend's questions about the live desktop: windows, one window's
// state, the clipboard, the mouse, screens, the foreground application, idle time, battery, the
// tray icon and menu items. Each is answered at once with one JSON value; the formatters take
// plain values, so that states no test machine has can be checked. UI thread only.
#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/core/records.h"
#include "webview/webview.h"

// {id, query}: sends "GOT <id> <answer>", exactly one reply whatever the query.
void get_task(webview_t engine, TextPair& record);
// The answer to one query; "null" for anything it does not know.
std::string state_query(std::string_view query);

// A screen as the answers use it: its monitor, scale, layout position and index in the list.
struct ScreenPlace {
    RECT monitor{};
    double scale = 1.0;
    int x = 0, y = 0, width = 0, height = 0;
    int index = 0;
};

struct WindowFacts {
    RECT window{};          // GetWindowRect
    RECT client{};          // GetClientRect
    RECT monitor{};         // rcMonitor of the nearest monitor
    double window_scale = 1.0;
    double monitor_scale = 1.0;
    std::optional<ScreenPlace> screen;   // the screen of that monitor, else the first
    LONG style = 0, ex_style = 0;
    bool minimized = false, visible = false, focused = false;
    // The main window's own flags; another window has none of them.
    bool main = false, fullscreen = false, click_through = false, frameless = false, square = false;
    std::string level = "normal";
};
std::string window_state_json(const WindowFacts& facts);
// close, minimize, maximize as the system menu and its boxes allow; [] without a system menu.
std::string window_controls_json(LONG style);

struct MouseFacts {
    POINT cursor{};   // physical
    POINT in_client{};
    RECT client{};
    double window_scale = 1.0;
    std::optional<ScreenPlace> screen;
};
std::string mouse_json(const MouseFacts& facts);

std::string idle_json(DWORD now, DWORD last_input);
std::string battery_json(const SYSTEM_POWER_STATUS& status);
// The executable's name from its full path: cut after the last separator, then before the last
// ".exe" (case-sensitive).
std::string process_name(std::string_view image_path);
std::string frontmost_json(DWORD pid, const std::optional<std::string>& image_path);
std::string traypos_json(const RECT& icon, const std::optional<ScreenPlace>& screen);

// "item:<id>" and "item@<window>:<id>": the item id and the window name (none: no filter).
struct ItemQuery {
    std::string item_id;
    std::optional<std::string> window;
};
ItemQuery parse_item_query(std::string_view query);

// What the menu service knows of a command: the first with that item id (of that window, when
// the filter is not null; tray and context commands have none). Defined by the menu service.
struct MenuItemState {
    std::string label;
    bool checked = false;
    bool enabled = true;
};
std::optional<MenuItemState> find_menu_item(const std::string& item_id, HWND filter);
std::string item_json(const std::optional<MenuItemState>& item);

// The tray service's flag that the icon exists.
extern bool tray_icon_shown;
