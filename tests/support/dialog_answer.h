// dialog_answer.h: answers a dialog that another process shows, as its user would press OK or
// Cancel: the process's visible top-level dialog window ("#32770") gets the command.
#pragma once
#include <windows.h>

#include <chrono>
#include <thread>

namespace korvel_test {

// The first visible top-level "#32770" window of the process, or null.
inline HWND find_process_dialog(DWORD pid) {
    struct Search {
        DWORD pid;
        HWND found;
    } search{pid, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t cls[16] = {};
            if (owner != s->pid || !IsWindowVisible(window) || !GetClassNameW(window, cls, 16) ||
                lstrcmpW(cls, L"#32770") != 0)
                return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Waits for the process's dialog (file dialogs take seconds to appear under Wine) and posts the
// command (IDOK, IDCANCEL) to it; false when none appeared in time.
inline bool answer_process_dialog(DWORD pid, WORD command,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (HWND dialog = find_process_dialog(pid)) {
            // Its controls are filled a moment after it shows.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0) != FALSE;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace korvel_test
