// dialogs.h: the native dialogs: DLG's message boxes (with their own button labels), the text
// prompt, the file and folder pickers, the pages' alert, confirm, prompt and leave-page dialogs
// (on_script_dialog in webview_hooks.h), and the test hook that answers them. Every dialog is
// modal on the UI thread: posted tasks and further dialogs run inside its loop.
#pragma once
#include <windows.h>
#include <shobjidl.h>

#include <string>

#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"

// DLG: shows the dialog of the request's kind and always settles its id with status 0.
void dialog_task(webview_t engine, DialogRequest& request);

// true when OK was pressed; value then holds the typed text (at most 2047 characters). The
// labels are UTF-8, empty for "OK" and "Cancel"; a null owner is the host window.
bool prompt_dialog(const std::wstring& message, const std::wstring& default_value, std::wstring& value, HWND owner,
                   const std::string& ok_label, const std::string& cancel_label);
INT_PTR CALLBACK prompt_dlg_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// The file-system path of a picker's result; empty for none or an item that has no such path.
std::string item_path(IShellItem* item);

// A message box's custom labels, applied by the CBT hook to the next box of the thread.
struct ButtonRelabel {
    std::wstring ok;
    std::wstring cancel;
    bool applied = false;
};
LRESULT CALLBACK msgbox_hook_proc(int code, WPARAM wparam, LPARAM lparam);
void relabel_msgbox(HWND box, const ButtonRelabel& request);
LRESULT CALLBACK msgbox_paint_proc(HWND box, UINT message, WPARAM wparam, LPARAM lparam);

// KORVEL_TEST_AUTODLG: a thread that presses OK ("ok") or Cancel (any other value) on every
// dialog of the process.
void autodlg_arm();
BOOL CALLBACK find_dialog_proc(HWND window, LPARAM found);
void autodlg_thread(bool accept);
