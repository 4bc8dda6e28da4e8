// dialog_reading.h: the dialogs ("#32770" windows) that another process shows, read and answered
// from the test: their caption and items, typed into, and a button clicked as the user would.
#pragma once
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/text.h"
#include "launcher_windows.h"

namespace korvel_test {

// The process's visible top-level dialogs, topmost first.
inline std::vector<HWND> process_dialogs(DWORD pid) {
    std::vector<HWND> shown;
    for (HWND dialog : windows_of(pid, L"#32770"))
        if (IsWindowVisible(dialog)) shown.push_back(dialog);
    return shown;
}

// The first of the process's dialogs that the predicate accepts (any when none is given),
// waiting for it to appear; null on time-out.
inline HWND await_dialog(DWORD pid, std::chrono::milliseconds timeout,
                         const std::function<bool(HWND)>& accept = {}) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        for (HWND dialog : process_dialogs(pid))
            if (!accept || accept(dialog)) return dialog;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return nullptr;
}

// Waits until the window is gone.
inline bool await_gone(HWND window, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (IsWindow(window)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline bool has_item(HWND dialog, int id) { return GetDlgItem(dialog, id) != nullptr; }

// A window's text, asked of the window itself: across processes GetWindowText reads only the
// caption the system keeps, which an edit control never updates. UTF-8.
inline std::string text_of(HWND window) {
    wchar_t text[4096] = {};
    SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, nullptr);
    return to_utf8(text);
}
inline std::string item_text(HWND dialog, int id) { return text_of(GetDlgItem(dialog, id)); }

// The item's rectangle in the dialog's client coordinates.
inline RECT item_rect(HWND dialog, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Types into an item (an edit's text as the user would leave it).
inline bool set_item_text(HWND dialog, int id, const std::string& text) {
    return SendMessageTimeoutW(GetDlgItem(dialog, id), WM_SETTEXT, 0,
                               reinterpret_cast<LPARAM>(to_wide(text).c_str()), SMTO_ABORTIFHUNG, 5000,
                               nullptr) != 0;
}

// A click on the button with this id, as the dialog hears of it.
inline bool click_button(HWND dialog, int id) {
    return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(dialog, id))) != FALSE;
}

// Waits for the process's dialog (file dialogs take seconds to appear under Wine) and clicks the
// button (IDOK, IDCANCEL); false when none appeared in time.
inline bool answer_process_dialog(DWORD pid, int id, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    HWND dialog = await_dialog(pid, timeout);
    if (!dialog) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));   // its controls are filled a moment later
    return click_button(dialog, id);
}

}  // namespace korvel_test
