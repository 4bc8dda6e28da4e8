// window_registry.h: the secondary and popup windows by their wire names, and the DPI scale of
// any window. The main window has no record: it is main_hwnd (app_state.h). UI thread only.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "launcher/services/menus/window_menu.h"

struct ICoreWebView2Controller;
struct ICoreWebView2;

// A secondary or popup window; owned by window_registry.
struct WindowRec {
    HWND window = nullptr;
    ICoreWebView2Controller* controller = nullptr;   // one reference; null until it arrives
    ICoreWebView2* webview = nullptr;                // one reference; null until it arrives
    bool transparent = false;
    bool frameless = false;
    int min_width = 0;
    int min_height = 0;
    std::string start_url;
    bool content_loaded = false;                // the first document began to load
    std::vector<std::string> pending_scripts;   // run in order at the first ContentLoading
    MenuModel menu;                             // its menus and bar
};

// Ordered by id: every walk visits the windows in that order.
extern std::map<std::string, WindowRec*> window_registry;
WindowRec* find_window(const std::string& id);

// "" and "main" are the main window (null when headless); any other id its record's window.
HWND window_hwnd(const std::string& id);
// The id of the first entry whose window this is; "" for none, the main window included.
std::string window_id_of(HWND window);
// The main window first when there is one, then every registered window in id order.
std::vector<HWND> all_window_handles();

// DPI / 96 of a window (null: the host window); 1.0 when the system cannot tell.
double window_scale(HWND window);
// The DPI a window had when Windows announced a DPI change, until the change arrives.
extern std::map<HWND, int> dpi_before_change;

// Tests: frees every record with its references and empties the registry. The windows stay.
void reset_window_registry();
