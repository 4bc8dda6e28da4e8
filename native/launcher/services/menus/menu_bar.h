// menu_bar.h: the menu bars of the windows, as far as the window chrome needs them.
#pragma once
#include <windows.h>

// Rebuilds and attaches the window's bar; nothing for a window without a menu model.
void refresh_menu_bar(HWND window);
// bar_visible of the window's menu model; nothing for a window without one.
void set_menu_bar_visible(HWND window, bool visible);
