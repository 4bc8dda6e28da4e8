// timing_marks.h: timing marks of the launcher's hot roads, for the benchmark. Only a build with
// KORVEL_TIMING_MARKS defined (korvel-launcher-marks.exe) records them; in every other build
// KORVEL_MARK is nothing at all. Each mark is a QueryPerformanceCounter reading in a ring that
// lives in a named file mapping, so the bench reads it while the launcher runs.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

namespace webview::detail {

enum class timing_mark : uint32_t {
    pipe_read = 1,        // a pipe read returned with bytes
    pipe_written = 2,     // a pipe write completed
    web_message = 3,      // a page's message reached the engine
    execute_script = 4,   // ExecuteScript is about to be called
};

struct timing_mark_ring {
    static constexpr uint32_t capacity = 1u << 16;   // a power of two: the count wraps into it
    volatile LONG count;
    uint32_t unused;
    struct {
        uint32_t mark;
        uint32_t unused;
        int64_t qpc;
    } marks[capacity];
};

// The mapping's name for the launcher process pid.
inline std::wstring timing_marks_name(DWORD pid) { return L"korvel-timing-marks-" + std::to_wstring(pid); }

#ifdef KORVEL_TIMING_MARKS
void record_timing_mark(timing_mark mark);
#define KORVEL_MARK(name) ::webview::detail::record_timing_mark(::webview::detail::timing_mark::name)
#else
#define KORVEL_MARK(name) ((void)0)
#endif

}  // namespace webview::detail
