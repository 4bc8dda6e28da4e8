// window_ops.cpp: client-area sizing.
#include "launcher/windows/window_ops.h"

#include <algorithm>
#include <cstdint>

bool outer_size_for_client(HWND window, int width, int height, SIZE* outer) {
    RECT frame{}, client{};
    if (!GetWindowRect(window, &frame) || !GetClientRect(window, &client)) return false;
    const int64_t have_w = client.right - client.left, have_h = client.bottom - client.top;
    if (have_w == width && have_h == height) return false;
    // In 64 bits and held within what SetWindowPos takes: any width from the wire is safe.
    auto outer_of = [](int64_t frame_size, int64_t want, int64_t have) {
        return static_cast<LONG>(std::clamp<int64_t>(frame_size + want - have, 0, INT32_MAX));
    };
    outer->cx = outer_of(frame.right - frame.left, width, have_w);
    outer->cy = outer_of(frame.bottom - frame.top, height, have_h);
    return true;
}

void set_client_size(HWND window, int width, int height) {
    SIZE outer{};
    if (!outer_size_for_client(window, width, height, &outer)) return;
    SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}
