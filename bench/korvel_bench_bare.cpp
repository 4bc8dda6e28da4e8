// korvel_bench_bare: the bare programs the bench measures the launcher against, started as the
// launcher is (from a fresh copy, the pipe as the second argument):
//   lines <pipe>      reads 64 KiB blocks with one event and frames lines; "PING <id>" is
//                     answered "GOT <id> 1" at once, "COUNT <id>" with the lines read so far
//   start <pipe>      connects and writes one line
//   start_ole <pipe>  the same after OleInitialize and a shown window
// Each writes "SYS theme light" once it is ready, as the launcher does, and ends with the pipe.
#include <windows.h>
#include <ole2.h>

#include <string>

namespace {

HANDLE pipe = INVALID_HANDLE_VALUE;
HANDLE event = nullptr;

bool io(bool write, void* buffer, DWORD count, DWORD* moved) {
    OVERLAPPED ov{};
    ov.hEvent = event;
    const BOOL ok = write ? WriteFile(pipe, buffer, count, nullptr, &ov) : ReadFile(pipe, buffer, count, nullptr, &ov);
    if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
    return GetOverlappedResult(pipe, &ov, moved, TRUE) && *moved != 0;
}

void send(std::string line) {
    line += '\n';
    DWORD n = 0;
    io(true, line.data(), static_cast<DWORD>(line.size()), &n);
}

void serve_lines() {
    static char block[64 * 1024];
    std::string pending;
    long long lines = 0;
    DWORD n = 0;
    while (io(false, block, sizeof block, &n)) {
        pending.append(block, n);
        size_t start = 0;
        for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
            ++lines;
            const std::string_view line(pending.data() + start, nl - start);
            if (line.rfind("PING ", 0) == 0) send("GOT " + std::string(line.substr(5)) + " 1");
            if (line.rfind("COUNT ", 0) == 0) send("GOT " + std::string(line.substr(6)) + " " + std::to_string(lines));
        }
        pending.erase(0, start);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const std::wstring mode = argv[1];
    if (mode == L"start_ole") {
        if (FAILED(OleInitialize(nullptr))) return 3;
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"korvel_bench_bare";
        RegisterClassW(&wc);
        HWND window = CreateWindowExW(0, wc.lpszClassName, L"bare", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                      800, 600, nullptr, nullptr, wc.hInstance, nullptr);
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
    }
    event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    pipe = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 4;
    send("SYS theme light");
    if (mode == L"lines") {
        serve_lines();
    } else {
        char byte;
        DWORD n = 0;
        io(false, &byte, 1, &n);   // until the bench is done with it
    }
    return 0;
}
