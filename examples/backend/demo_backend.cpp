// demo_backend.cpp: a minimal korvel backend. It creates the pipe, starts the launcher on a page,
// prints every line the launcher sends, answers the page's calls, sends a few commands and quits.
//
// The launcher needs a WebView2 runtime. When the build's stand-in runtime is there (build/standin,
// made by the test build) and the machine has no runtime of its own to prefer, the launcher is run
// from a folder of its own with the stand-in's loader beside it; with neither it runs without a
// main window (KORVEL_NO_MAIN_WINDOW=1), which still shows the conversation.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/core/command_line.h"
#include "launcher/core/text.h"

namespace {

HANDLE pipe = INVALID_HANDLE_VALUE;
std::mutex lines_lock;
std::condition_variable lines_changed;
std::deque<std::string> lines;   // unread lines of the launcher
bool pipe_closed = false;

bool write_line(const std::string& line) {
    std::string bytes = line + "\n";
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    BOOL ok = WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov);
    ok = (ok || GetLastError() == ERROR_IO_PENDING) && GetOverlappedResult(pipe, &ov, &n, TRUE);
    CloseHandle(ov.hEvent);
    printf("backend>  %s\n", line.c_str());
    fflush(stdout);
    return ok;
}

// A page call "CALL <id> [payload, origin]" is answered at once; everything else is queued.
void on_line(const std::string& line) {
    printf("launcher> %s\n", line.c_str());
    fflush(stdout);
    if (line.rfind("CALL ", 0) == 0) {
        const size_t blank = line.find(' ', 5);
        const std::string id = line.substr(5, blank == std::string::npos ? std::string::npos : blank - 5);
        write_line("RET " + id + " 0 {\"pong\":true,\"from\":\"demo backend\"}");
        return;
    }
    std::lock_guard<std::mutex> hold(lines_lock);
    lines.push_back(line);
    lines_changed.notify_all();
}

// Waits for a line that starts with prefix; false on time-out or when the pipe closed.
bool await_line(const std::string& prefix, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(lines_lock);
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        while (!lines.empty()) {
            const bool match = lines.front().rfind(prefix, 0) == 0;
            lines.pop_front();
            if (match) return true;
        }
        if (pipe_closed || lines_changed.wait_until(hold, end) == std::cv_status::timeout) return false;
    }
}

void read_lines() {
    std::string pending;
    char buf[4096];
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (;;) {
        DWORD got = 0;
        BOOL ok = ReadFile(pipe, buf, sizeof buf, nullptr, &ov);
        if (!((ok || GetLastError() == ERROR_IO_PENDING) && GetOverlappedResult(pipe, &ov, &got, TRUE)) || !got) break;
        pending.append(buf, got);
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
            on_line(pending.substr(0, nl));
    }
    CloseHandle(ov.hEvent);
    std::lock_guard<std::mutex> hold(lines_lock);
    pipe_closed = true;
    lines_changed.notify_all();
}

std::wstring folder_of(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/")); }

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The launcher to run, next to the stand-in's loader when the build has one.
std::wstring prepare_launcher(const std::wstring& bin, bool* with_standin) {
    const std::wstring launcher = bin + L"\\korvel-launcher.exe";
    const std::wstring loader = folder_of(bin) + L"\\standin\\WebView2Loader.dll";
    *with_standin = false;
    if (!exists(loader)) return launcher;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"korvel-demo-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring copy = folder + L"\\korvel-launcher.exe";
    if (!CopyFileW(launcher.c_str(), copy.c_str(), FALSE) ||
        !CopyFileW(loader.c_str(), (folder + L"\\WebView2Loader.dll").c_str(), FALSE))
        return launcher;
    SetEnvironmentVariableW(L"KORVEL_WEBVIEW2_DATA", (folder + L"\\data").c_str());
    *with_standin = true;
    return copy;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring page = argc > 1 ? argv[1] : L"about:blank";
    const std::wstring name = L"\\\\.\\pipe\\korvel-demo-" + std::to_wstring(GetCurrentProcessId());
    pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536,
                            65536, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;

    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    bool with_standin = false;
    const std::wstring launcher = prepare_launcher(folder_of(self), &with_standin);
    if (!with_standin) SetEnvironmentVariableW(L"KORVEL_NO_MAIN_WINDOW", L"1");
    const bool real_pages = GetEnvironmentVariableW(L"WEBVIEW2_STANDIN_HOST", nullptr, 0) != 0;
    printf("mode:     %s\n", !with_standin ? "no main window"
                              : real_pages ? "main window on the stand-in WebView2 runtime, pages rendered by Chromium"
                                           : "main window on the stand-in WebView2 runtime, blank pages");
    std::wstring cmd = quote_arg(launcher) + L" " + quote_arg(page) + L" " + quote_arg(name) + L" \"korvel demo\" 960x640 0.1";
    SetEnvironmentVariableW(L"KORVEL_PIPE_TOKEN", L"demo-token");
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 1;
    SetEnvironmentVariableW(L"KORVEL_PIPE_TOKEN", nullptr);
    printf("started:  %s\n", to_utf8(cmd).c_str());

    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    if (!ConnectNamedPipe(pipe, &ov) && GetLastError() == ERROR_IO_PENDING) GetOverlappedResult(pipe, &ov, &n, TRUE);
    printf("connected\n");
    std::thread reader(read_lines);

    using namespace std::chrono_literals;
    // Commands are served once the first theme line is out.
    if (await_line("SYS theme ", 30s)) {
        write_line("EVAL document.title");
        write_line("TITLE korvel demo, renamed");
        write_line("FIND q1 korvel");
        await_line("GOT 1 ", 5s);
        write_line("RET q2 0 {\"answer\":42}");
        await_line("GOT 2 ", 5s);
        write_line("OCR 3");
        await_line("GOT 3 ", 5s);
        std::this_thread::sleep_for(500ms);
    }
    write_line("QUIT");
    if (WaitForSingleObject(pi.hProcess, 5000) == WAIT_TIMEOUT) {
        printf("closing the pipe\n");
        CancelIoEx(pipe, nullptr);
        DisconnectNamedPipe(pipe);
    }
    WaitForSingleObject(pi.hProcess, 10000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    printf("launcher exit code %lu\n", code);
    CancelIoEx(pipe, nullptr);
    reader.join();
    if (with_standin) {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(folder_of(launcher)), ignored);
    }
    return 0;
}
