// message_pump.h: runs this thread's messages until a condition holds, for tests whose
// completions arrive through their own thread's message queue.
#pragma once
#include <windows.h>

#include <functional>

namespace korvel_test {

inline void pump_until(const std::function<bool()>& done, DWORD ms = 5000) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (!done() && GetTickCount64() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (!done()) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

}  // namespace korvel_test
