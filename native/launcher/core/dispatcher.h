// dispatcher.h: turns one wire line into a reader-thread action or a task for the UI thread.
#pragma once
#include <concepts>
#include <memory>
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

// A post row hands a record to a task on the UI thread; a reader row does its work on the reader
// thread and posts nothing (or posts on its own).
enum class RowKind { post, reader };

struct Command {
    std::string_view keyword;
    Match match;
    Gate gate;
    RowKind kind;
    // Post rows with a record, on the reader thread: false drops the line; otherwise *record is
    // what `task` receives. Null when the task takes no record.
    bool (*parse)(std::string_view line, void** record);
    TaskFn task;                            // post rows: run_task of the row's body
    void (*serve)(std::string_view line);   // reader rows
};

// ---- building rows ----
// A parse builds the record (or value) that its row's task body takes, in one of two forms:
//   TextArg parse_title(std::string_view line);                  always posts
//   bool parse_winop(std::string_view line, TextPair& record);   false drops the line
// post_row<parse_winop, winop_task> pairs the two and does not compile when their types differ.

namespace row_detail {

template <class F>
struct Parse {
    static constexpr bool valid = false;
};

template <class Rec>
struct Parse<Rec (*)(std::string_view)> {
    static constexpr bool valid = true;
    static constexpr bool drops = false;
    using record = Rec;
};

template <class Rec>
struct Parse<bool (*)(std::string_view, Rec&)> {
    static constexpr bool valid = true;
    static constexpr bool drops = true;
    using record = Rec;
};

template <auto P, auto Body>
bool parse_for(std::string_view line, void** out) {
    using Rec = task_record_t<Body>;
    constexpr bool heap = task_kind<Body> == TaskKind::record;
    if constexpr (!Parse<decltype(P)>::drops) {
        if constexpr (heap)
            *out = task_pointer<Body>(std::make_unique<Rec>(P(line)));
        else
            *out = task_pointer<Body>(P(line));
    } else if constexpr (heap) {
        auto record = std::make_unique<Rec>();
        if (!P(line, *record)) return false;
        *out = task_pointer<Body>(std::move(record));
    } else {
        Rec value{};
        if (!P(line, value)) return false;
        *out = task_pointer<Body>(value);
    }
    return true;
}

}  // namespace row_detail

// P is a parse, Body a task body with a record or value, and P fills exactly what Body takes.
template <auto P, auto Body>
concept row_fits = row_detail::Parse<decltype(P)>::valid && task_body<Body> &&
                   (task_kind<Body> != TaskKind::none) &&
                   std::same_as<typename row_detail::Parse<decltype(P)>::record, task_record_t<Body>>;

template <auto P, auto Body>
    requires row_fits<P, Body>
constexpr Command post_row(std::string_view keyword, Match match, Gate gate = Gate::always) {
    return {keyword, match, gate, RowKind::post, row_detail::parse_for<P, Body>, run_task<Body>, nullptr};
}

// A task without a record: the line is posted as it matches.
template <auto Body>
    requires(task_body<Body> && task_kind<Body> == TaskKind::none)
constexpr Command post_row(std::string_view keyword, Match match, Gate gate = Gate::always) {
    return {keyword, match, gate, RowKind::post, nullptr, run_task<Body>, nullptr};
}

template <void (*Serve)(std::string_view line)>
constexpr Command reader_row(std::string_view keyword, Match match, Gate gate = Gate::always) {
    return {keyword, match, gate, RowKind::reader, nullptr, nullptr, Serve};
}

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
