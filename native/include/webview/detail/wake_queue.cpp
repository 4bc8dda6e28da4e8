// wake_queue.cpp: the wake-up post and its bounded retry.
#include "webview/detail/wake_queue.h"

namespace webview::detail {

BOOL(WINAPI* post_wake_message)(HWND, UINT, WPARAM, LPARAM) = PostMessageW;
unsigned wake_retry_limit_ms = 5000;

bool post_wake(HWND window, UINT message) {
    if (!window) return false;
    if (post_wake_message(window, message, 0, 0)) return true;
    // On the window's own thread waiting cannot make room.
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) return false;
    const ULONGLONG until = GetTickCount64() + wake_retry_limit_ms;
    while (IsWindow(window) && GetTickCount64() < until) {
        Sleep(1);
        if (post_wake_message(window, message, 0, 0)) return true;
    }
    return false;
}

}  // namespace webview::detail
