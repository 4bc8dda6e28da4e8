// drag_out.h: DRAGOUT, an OLE drag of files from the application to other programs, run on a
// thread of its own with a CF_HDROP data object and a drop source that follows the mouse.
#pragma once
#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"

// Where the drag reads the keyboard and the mouse; tests put fakes here.
struct InputProbe {
    SHORT(WINAPI* key_state)(int key);   // GetAsyncKeyState
    int(WINAPI* metric)(int index);      // GetSystemMetrics
};
extern InputProbe input_probe;

// The primary button is down now: the right one while the buttons are swapped.
bool primary_button_down();

// The CF_HDROP format of every drag and drop here.
FORMATETC hdrop_format();

// A movable DROPFILES block of wide paths; null when GlobalAlloc fails.
HGLOBAL make_dropfiles(const std::vector<std::wstring>& paths);
// The data object of a drag out; owns the block and frees it at its last Release.
IDataObject* new_hdrop_data_object(HGLOBAL block);
IDropSource* new_drop_source();

void do_dragout(webview_t engine, DragOutRequest& record);
