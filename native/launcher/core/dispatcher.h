// dispatcher.h: turns one wire line into a reader-thread action or a task for the UI thread.
#pragma once
#include <span>
#include <string>
#include <string_view>

#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"

// Runs on the pipe reader thread, one line at a time, in the order of arrival.
void dispatch_line(const std::string& line);

// How a row's keyword is compared with the line.
enum class Match {
    exact,        // the whole line is the keyword
    prefix,       // the line starts with the keyword (most keywords end in a blank)
    word_or_at,   // the keyword, then a blank or "@"
};

// Which block must be open for a row to be tested at all.
enum class Gate { always, menu_block, any_block };

// Reader thread. Returns false to drop the line (or when the row's work is done on the reader
// thread); otherwise *record is what `task` receives on the UI thread.
using ParseFn = bool (*)(std::string_view line, void** record);

struct Command {
    std::string_view keyword;
    Match match;
    Gate gate;
    ParseFn parse;
    TaskFn task;   // null for rows served on the reader thread
};

// The table in its order of tests: the first matching row decides.
std::span<const Command> command_table();
bool command_matches(const Command& row, std::string_view line);
// The deciding row for a line with the reader's current block state, or null.
const Command* find_command(std::string_view line);

// The reader-thread calls that leave the dispatcher; tests replace them to watch them.
struct ReaderCalls {
    void (*lock_pipe)(const std::string& path);
    void (*tap_start)(AudioTapReq request);
    void (*tap_stop)();
};
extern ReaderCalls reader_calls;
