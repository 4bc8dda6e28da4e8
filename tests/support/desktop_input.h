// desktop_input.h: real keyboard and mouse input (SendInput) for the serial suites, with a short
// pause after each event so that the receiving threads see them one by one.
#pragma once
#include <windows.h>

#include <chrono>
#include <initializer_list>
#include <thread>
#include <utility>

namespace korvel_test {

inline void send_keys(std::initializer_list<std::pair<WORD, bool>> strokes) {   // {virtual key, up}
    for (auto [vk, up] : strokes) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        SendInput(1, &in, sizeof in);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

// A button event, or with MOUSEEVENTF_MOVE a move to that point of the screen.
inline void send_mouse(DWORD flags, POINT at = {}) {
    INPUT in{};
    in.type = INPUT_MOUSE;
    if (flags & MOUSEEVENTF_MOVE) {
        in.mi.dx = MulDiv(at.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1);
        in.mi.dy = MulDiv(at.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1);
        flags |= MOUSEEVENTF_ABSOLUTE;
    }
    in.mi.dwFlags = flags;
    SendInput(1, &in, sizeof in);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

}  // namespace korvel_test
