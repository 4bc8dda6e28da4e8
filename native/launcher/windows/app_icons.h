// app_icons.h: APPICON, the icons of the launcher's windows: an .ico file's two sizes, any other
// image as one icon for both, or the application icon back. UI thread only.
#pragma once
#include <windows.h>

#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"

extern HICON custom_icon_big;     // set by APPICON; null for none
extern HICON custom_icon_small;

void appicon_task(webview_t engine, TextArg& record);   // {path}; empty: the application icon
// WM_SETICON to the main window, or without one to every registered window in id order.
void apply_app_icons(HICON big, HICON small);
// Destroys the custom icons that are neither the application icon nor each other.
void destroy_window_icons();
