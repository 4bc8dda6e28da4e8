// capture.h: CAPTURE (one monitor as a PNG) and THUMB (a file's shell thumbnail as a PNG). Both
// answer their request once, on the UI thread; the PNGs stay in the temporary folder.
#pragma once
#include <windows.h>
#include <shobjidl.h>

#include "launcher/core/records.h"
#include "webview/webview.h"

// {id, monitor number as decimal text}
void capture_task(webview_t engine, TaskRequest& record);
// {id, "path<TAB>edge"}; a missing edge or one below 1 asks for 256.
void thumb_task(webview_t engine, TaskRequest& record);

// EnumDisplayMonitors: appends each monitor to the std::vector<HMONITOR> at data.
BOOL CALLBACK collect_capture_monitor_proc(HMONITOR monitor, HDC, LPRECT, LPARAM data);

// Test seam: the factory's GetImage (edge by edge, resized to fit) by default.
extern HRESULT (*thumb_image)(IShellItemImageFactory* factory, SIZE size, HBITMAP* bitmap);
void reset_capture();
