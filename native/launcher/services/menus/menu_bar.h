// menu_bar.h: which menus a window shows, its bar built and attached (or kept off) without
// changing its client height, MENURESET@ and MENUUPD. UI thread only.
#pragma once
#include <windows.h>

#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"

// Rebuilds the window's bar from its model (or app_menu) and attaches it when it may show.
void refresh_menu_bar(HWND window);

void menu_reset_task(webview_t engine, TextArg& record);   // {window}
void menu_update_task(webview_t engine, MenuUpdate& record);
