// launcher_windows.h: finds the launcher's windows from the test process, to read them back or
// to post the system messages that the test cannot make the system send.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace korvel_test {

struct WindowQuery {
    DWORD pid;
    const wchar_t* class_name;
    std::vector<HWND> found;
};

inline BOOL CALLBACK match_window(HWND window, LPARAM param) {
    auto* query = reinterpret_cast<WindowQuery*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (pid == query->pid && lstrcmpW(name, query->class_name) == 0) query->found.push_back(window);
    return TRUE;
}

// The process's top-level windows of that class, in Z order.
inline std::vector<HWND> windows_of(DWORD pid, const wchar_t* class_name) {
    WindowQuery query{pid, class_name, {}};
    EnumWindows(match_window, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

// The process's first top-level window of that class, waiting for it to appear.
inline HWND await_window(DWORD pid, const wchar_t* class_name, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        const auto found = windows_of(pid, class_name);
        if (!found.empty()) return found.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return nullptr;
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

// A plain top-level window of this thread that stands for a launcher window in unit tests.
inline HWND plain_window() {
    return CreateWindowExW(0, L"STATIC", L"w", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

inline std::wstring window_text(HWND window) {
    wchar_t text[512] = {};
    GetWindowTextW(window, text, 512);
    return text;
}

// The process's "KorvelSecondary" windows with that title (any title when empty).
inline std::vector<HWND> secondary_windows(DWORD pid, const std::wstring& title = {}) {
    std::vector<HWND> found;
    for (HWND window : windows_of(pid, L"KorvelSecondary"))
        if (title.empty() || window_text(window) == title) found.push_back(window);
    return found;
}

inline HWND await_secondary(DWORD pid, const std::wstring& title,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        auto found = secondary_windows(pid, title);
        if (!found.empty()) return found.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return nullptr;
}

// Whether the shell holds notification icon 1 of that window: NIM_MODIFY fails for a missing one.
inline bool tray_icon_exists(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = 1;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

// Waits until tray_icon_exists gives the wanted answer.
inline bool await_tray_icon(HWND window, bool wanted, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        if (tray_icon_exists(window) == wanted) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

}  // namespace korvel_test
