// wire.cpp: the pipe client, HELLO, the one read-or-write primitive and the one way lines leave.
#include "launcher/core/wire.h"

#include <cstdio>

#include "launcher/core/env.h"
#include "launcher/core/json_text.h"
#include "launcher/core/pipe_security.h"
#include "launcher/core/text.h"

HANDLE pipe_handle = INVALID_HANDLE_VALUE;
std::mutex write_lock;

bool connect_pipe(const std::string& pipe_path) {
    const std::wstring path = to_wide(pipe_path);
    for (int attempt = 0; attempt < 50; ++attempt) {
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OVERLAPPED | client_pipe_flags, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            // The token and every later line go only to a server of our own user.
            if (!pipe_owner_check(h)) {
                CloseHandle(h);
                fprintf(stderr, "launcher: pipe %s is served by another user\n", pipe_path.c_str());
                return false;
            }
            pipe_handle = h;
            return true;
        }
        if (GetLastError() == ERROR_PIPE_BUSY)
            WaitNamedPipeW(path.c_str(), 1000);
        else
            Sleep(100);
    }
    fprintf(stderr, "launcher: cannot connect to %s\n", pipe_path.c_str());
    return false;
}

// Writes all bytes or stops silently at the first failed or empty write.
static void write_all(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        uint32_t n = 0;
        if (!pipe_io(true, const_cast<char*>(bytes.data() + done), static_cast<int32_t>(bytes.size() - done), &n))
            return;
        done += n;
    }
}

void send_hello() {
    char token[128];
    const DWORD n = GetEnvironmentVariableA("KORVEL_PIPE_TOKEN", token, sizeof token);
    if (n == 0) return;   // absent or empty: nothing to send, nothing to hide
    if (n < sizeof token) write_all("HELLO " + std::string(token, n) + "\n");
    // Removed even when too long to send: children must not inherit a secret.
    SetEnvironmentVariableA("KORVEL_PIPE_TOKEN", nullptr);
}

// One event per thread for all its pipe I/O (ReadFile and WriteFile reset it as they start):
// creating one for every read and write costs two server round trips each time.
namespace {
struct ThreadEvent {
    HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~ThreadEvent() {
        if (handle) CloseHandle(handle);
    }
};
}  // namespace

bool pipe_io(bool write, void* buffer, int32_t count, uint32_t* transferred) {
    thread_local ThreadEvent thread_event;
    const HANDLE event = thread_event.handle;
    if (!event) return false;
    OVERLAPPED ov{};
    ov.hEvent = event;
    const BOOL ok = write ? WriteFile(pipe_handle, buffer, static_cast<DWORD>(count), nullptr, &ov)
                          : ReadFile(pipe_handle, buffer, static_cast<DWORD>(count), nullptr, &ov);
    bool moved = false;
    if (ok || GetLastError() == ERROR_IO_PENDING) {
        DWORD n = 0;
        const BOOL done = GetOverlappedResult(pipe_handle, &ov, &n, TRUE);
        if (transferred) *transferred = n;
        moved = done && n != 0;
    }
    return moved;
}

size_t read_lines_memory_limit = SIZE_MAX;

void read_lines(LineSink sink) {
    LineFramer framer;
    framer.memory_limit = read_lines_memory_limit;
    char buffer[64 * 1024];   // a burst of lines in few reads; on the stack, so no allocation can fail
    for (;;) {
        uint32_t n = 0;
        if (!pipe_io(false, buffer, sizeof buffer, &n)) return;
        framer.feed(buffer, n, sink);
    }
}

void send_line(std::string_view text) {
    if (text.find_first_of("\r\n") != std::string_view::npos) {
        if (launcher_debug_env()) fputs("launcher: dropped a wire line with a raw line break\n", stderr);
        return;
    }
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line += '\n';
    std::lock_guard<std::mutex> hold(write_lock);
    if (pipe_handle == INVALID_HANDLE_VALUE) return;
    write_all(line);
}

void send_reply(std::string_view request_id, std::string_view json) {
    std::string line = "GOT ";
    line.append(request_id);
    line += ' ';
    line.append(json);
    send_line(line);
}

void reply_unsupported(std::string_view request_id) {
    reply_error(request_id, "unsupported on windows");
}

void reply_error(std::string_view request_id, std::string_view text) {
    send_reply(request_id, "{\"ok\":false,\"error\":" + json_quote(text) + "}");
}

std::string unescape_arg(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
    }
    return out;
}

std::string word_at(std::string_view text, size_t start) {
    if (start >= text.size()) return {};
    const size_t end = text.find(' ', start);
    return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::vector<std::string> split_tabs(std::string_view text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = text.find('\t', start)) != std::string_view::npos; start = tab + 1)
        fields.emplace_back(text.substr(start, tab - start));
    fields.emplace_back(text.substr(start));
    return fields;
}

void reset_wire() {
    std::lock_guard<std::mutex> hold(write_lock);
    if (pipe_handle != INVALID_HANDLE_VALUE) CloseHandle(pipe_handle);
    pipe_handle = INVALID_HANDLE_VALUE;
}
