// window_menu.h: the menu state one window keeps (the main window's is main_menu_model, a
// secondary window's lives in its WindowRec). Only the record: the menu service works on it.
#pragma once
#include <windows.h>

#include <vector>

#include "launcher/core/records.h"

struct MenuModel {
    std::vector<TopMenu> menus;   // in block order
    bool own_menu = false;        // false: the window shows app_menu
    bool bar_visible = true;
    HMENU bar = nullptr;          // the bar last built for the window, shown or not
};
