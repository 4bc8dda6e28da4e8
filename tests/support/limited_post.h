// limited_post.h: a stand-in for the wake-up's PostMessageW that refuses posts past a limit
// while the UI thread is held, as Windows refuses them past about 10,000 queued messages.
// Header only: the engine driver (a helper program without the test library) uses it too.
#pragma once
#include <windows.h>

#include <atomic>

namespace korvel_test {

struct LimitedPost {
    static inline std::atomic<bool> held{false};
    static inline std::atomic<int> posts_while_held{0};
    static inline std::atomic<int> refused{0};
    static inline int limit = 0;

    static BOOL WINAPI post(HWND window, UINT message, WPARAM wp, LPARAM lp) {
        if (held && posts_while_held >= limit) {
            ++refused;
            return FALSE;
        }
        if (held) ++posts_while_held;
        return PostMessageW(window, message, wp, lp);
    }
    // Run on the UI thread: holds it for this long, counting posts afresh.
    static void hold(DWORD ms) {
        posts_while_held = 0;
        held = true;
        Sleep(ms);
        held = false;
    }
};

}  // namespace korvel_test
