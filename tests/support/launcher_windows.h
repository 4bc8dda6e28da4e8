// launcher_windows.h: finds the launcher's windows from the test process, to read them back or
// to post the system messages that the test cannot make the system send.
#pragma once
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace korvel_test {

struct WindowQuery {
    DWORD pid;
    const wchar_t* class_name;
    HWND found;
};

inline BOOL CALLBACK match_window(HWND window, LPARAM param) {
    auto* query = reinterpret_cast<WindowQuery*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (pid != query->pid || lstrcmpW(name, query->class_name) != 0) return TRUE;
    query->found = window;
    return FALSE;
}

// The process's first top-level window of that class, waiting for it to appear.
inline HWND await_window(DWORD pid, const wchar_t* class_name, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        WindowQuery query{pid, class_name, nullptr};
        EnumWindows(match_window, reinterpret_cast<LPARAM>(&query));
        if (query.found) return query.found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return nullptr;
}

// The launcher's hiding and activating may send messages to windows of this thread: keep them
// flowing while waiting, or both sides wait for each other.
inline void pump_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// Waits, pumping, until done() holds; false on time-out.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        pump_messages();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline SIZE client_size(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}
inline SIZE outer_size(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

inline std::wstring window_text(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

}  // namespace korvel_test
