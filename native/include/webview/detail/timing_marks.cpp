// timing_marks.cpp: the ring of the marks build; empty in every other build.
#include "webview/detail/timing_marks.h"

#ifdef KORVEL_TIMING_MARKS
namespace webview::detail {

namespace {
// Made before main runs, so recording never has to check or lock.
timing_mark_ring* const ring = [] {
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(timing_mark_ring),
                                        timing_marks_name(GetCurrentProcessId()).c_str());
    return mapping ? static_cast<timing_mark_ring*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
}();
}  // namespace

void record_timing_mark(timing_mark mark) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    if (!ring) return;
    auto& slot = ring->marks[static_cast<uint32_t>(InterlockedIncrement(&ring->count) - 1) & (timing_mark_ring::capacity - 1)];
    slot.qpc = now.QuadPart;
    slot.mark = static_cast<uint32_t>(mark);
}

}  // namespace webview::detail
#endif
