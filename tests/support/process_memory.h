// process_memory.h: a process's private memory, as the bench and the soak suites read it.
#pragma once
#include <windows.h>
#include <psapi.h>

#include <algorithm>

namespace korvel_test {

// In KiB; 0 when the process cannot be asked.
inline double private_kib(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return 0;
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    const BOOL ok =
        K32GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    CloseHandle(process);
    // Wine fills the page-file count, which is the private memory, and may leave PrivateUsage 0.
    return ok ? static_cast<double>(std::max(counters.PrivateUsage, counters.PagefileUsage)) / 1024 : 0;
}

}  // namespace korvel_test
