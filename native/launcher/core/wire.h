// wire.h: the backend pipe below the command level: connection, HELLO, framing, sending,
// and the small text functions that take command arguments apart. The reader thread that feeds
// the dispatcher is pipe_reader.h, a floor above the dispatcher.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern HANDLE pipe_handle;   // INVALID_HANDLE_VALUE until connect_pipe succeeds; never closed
extern std::mutex write_lock;

// Opens the backend's pipe (50 attempts); on failure writes "launcher: cannot connect to <pipe>".
bool connect_pipe(const std::string& pipe_path);

// "HELLO <token>" as the very first line when KORVEL_PIPE_TOKEN holds 1..127 characters.
void send_hello();

// One overlapped ReadFile or WriteFile; true only when it completed and moved bytes.
bool pipe_io(bool write, void* buffer, int32_t count, uint32_t* transferred);

// Splits bytes into lines; what no line feed has ended yet stays pending. Out of memory for a
// line drops that line, as dispatch drops one, and the lines after it still come.
struct LineFramer {
    std::string pending_input;
    bool dropping = false;   // inside a line there was no memory for: skipped to its line feed
    // Test seam: pending input beyond this many bytes fails as a refused allocation does.
    size_t memory_limit = SIZE_MAX;

    template <class Sink>
    void feed(const char* data, size_t size, Sink&& sink) {
        const char* const end = data + size;
        if (dropping && !skip_line(data, end)) return;
        // Each line is gathered on its own, and only new bytes are searched, so a long line
        // gathered over many reads costs linear time.
        while (data < end) {
            const auto* nl = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
            if (!grow(data, static_cast<size_t>((nl ? nl : end) - data))) {
                std::string().swap(pending_input);   // the line being gathered is dropped
                if (!skip_line(data, end)) return;
                continue;
            }
            if (!nl) return;
            sink(std::as_const(pending_input));
            pending_input.clear();
            data = nl + 1;
        }
    }

private:
    bool grow(const char* data, size_t size) {
        if (size > memory_limit || pending_input.size() > memory_limit - size) return false;
        try {
            pending_input.append(data, size);
            return true;
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    // Moves data past the next line feed; false (still dropping) when there is none.
    bool skip_line(const char*& data, const char* end) {
        const void* nl = std::memchr(data, '\n', static_cast<size_t>(end - data));
        dropping = nl == nullptr;
        if (nl) data = static_cast<const char*>(nl) + 1;
        return !dropping;
    }
};

// The reader's framing loop: reads until the first failed read and hands each whole line to
// the sink, in order, before the next one is taken. Bytes after the last line feed are dropped.
using LineSink = void (*)(const std::string& line);
void read_lines(LineSink sink);
// Test seam: the memory_limit of read_lines' framer (unlimited in the launcher).
extern size_t read_lines_memory_limit;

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
