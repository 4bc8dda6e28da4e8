// wire.h: the backend pipe below the command level: connection, HELLO, framing, sending,
// and the small text functions that take command arguments apart. The reader thread that feeds
// the dispatcher is pipe_reader.h, a floor above the dispatcher.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

extern HANDLE pipe_handle;   // INVALID_HANDLE_VALUE until connect_pipe succeeds; never closed
extern std::mutex write_lock;

// Opens the backend's pipe (50 attempts); on failure writes "launcher: cannot connect to <pipe>".
bool connect_pipe(const std::string& pipe_path);

// "HELLO <token>" as the very first line when KORVEL_PIPE_TOKEN holds 1..127 characters.
void send_hello();

// One overlapped ReadFile or WriteFile; true only when it completed and moved bytes.
bool pipe_io(bool write, void* buffer, int32_t count, uint32_t* transferred);

// Splits bytes into lines; what no line feed has ended yet stays pending.
struct LineFramer {
    std::string pending_input;
    template <class Sink>
    void feed(const char* data, size_t size, Sink&& sink) {
        // Only the new bytes are searched, so a long line gathered over many reads costs linear time.
        size_t scan = pending_input.size();
        pending_input.append(data, size);
        size_t start = 0;
        for (size_t nl; (nl = pending_input.find('\n', scan)) != std::string::npos; start = scan = nl + 1)
            sink(pending_input.substr(start, nl - start));
        pending_input.erase(0, start);
    }
};

// The reader's framing loop: reads until the first failed read and hands each whole line to
// the sink, in order, before the next one is taken. Bytes after the last line feed are dropped.
using LineSink = void (*)(const std::string& line);
void read_lines(LineSink sink);

void send_line(std::string_view text);
void send_reply(std::string_view request_id, std::string_view json);
void reply_unsupported(std::string_view request_id);
// {"ok":false,"error":<the text as a JSON string>}: any text, quoted here.
void reply_error(std::string_view request_id, std::string_view text);

std::string unescape_arg(std::string_view text);
std::string word_at(std::string_view text, size_t start);
std::vector<std::string> split_tabs(std::string_view text);

// Tests: closes the pipe and forgets it, so that the next test connects afresh.
void reset_wire();
