// plain_window.h: a real top-level window of this thread on DefWindowProcW, for tests that read
// back what a service did to a window's styles, owner or size.
#pragma once
#include <windows.h>

#include "launcher_windows.h"

namespace korvel_test {

// A hidden top-level window of this thread on DefWindowProcW at the given place.
inline HWND make_plain_window(int x, int y, int width, int height, DWORD style = WS_OVERLAPPEDWINDOW) {
    WNDCLASSW cls{};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"KorvelPlainTestWindow";
    RegisterClassW(&cls);
    return CreateWindowExW(0, cls.lpszClassName, L"test", style, x, y, width, height, nullptr, nullptr,
                           cls.hInstance, nullptr);
}

struct PlainWindow {
    HWND window = nullptr;
    explicit PlainWindow(DWORD style = WS_OVERLAPPEDWINDOW, bool visible = true)
        : window(make_plain_window(60, 60, 400, 300, style)) {
        if (window && visible) ShowWindow(window, SW_SHOWNA);
    }
    ~PlainWindow() {
        if (window) DestroyWindow(window);
    }
    PlainWindow(const PlainWindow&) = delete;
    PlainWindow& operator=(const PlainWindow&) = delete;

    LONG style() const { return GetWindowLongW(window, GWL_STYLE); }
    SIZE client() const { return client_size(window); }
    SIZE outer() const { return outer_size(window); }
};

}  // namespace korvel_test
