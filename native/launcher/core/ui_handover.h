// ui_handover.h: the one road from any thread to the UI thread, and the shutdown gate.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>

#include "webview/webview.h"

// A task runs on the UI thread with the engine handle (null without an engine) and owns its
// record: a heap object, a small value carried in the pointer, or null, as poster and task agree.
using TaskFn = void (*)(webview_t engine, void* record);

// What the engine path hands to the engine's dispatch; freed by run_ui_task.
struct UiTask {
    TaskFn fn;
    void* record;
};

// Set once by the UI thread at shutdown (under dispatch_lock); from then on nothing new runs.
extern std::atomic<bool> closing;
// Held only around the test of closing and the engine dispatch, and by the shutdown step.
extern std::mutex dispatch_lock;

// Any thread. The task runs later, from the message loop, in the order of the posts.
void post_to_ui(TaskFn fn, void* record);

// Run by the engine's dispatch on the UI thread; `task` is a UiTask, always freed here.
void run_ui_task(webview_t engine, void* task);

// The host window procedure's handling of msg_host_task: runs the tasks queued for it, in order.
void run_host_tasks();

// Called by the UI thread after its message loop, before the engine is deleted.
void close_dispatch_gate();

// Test seams, null/unchanged in the launcher: an observer that receives every post instead of
// the UI thread, and the engine dispatch that the engine path calls.
extern void (*post_to_ui_observer)(TaskFn fn, void* record);
extern webview_error_t (*engine_dispatch)(webview_t engine, webview_dispatch_fn fn, void* arg);

// ---- typed tasks ----
// A task body names the record it takes, and nothing but run_task<Body> turns the pointer that
// post_to_ui carries back into that record. Three kinds of body:
//   void winop_task(webview_t, TextPair& record);   a heap record, freed when the body returns
//   void flash_task(webview_t, int32_t count);      a small value carried in the pointer itself
//   void reload_task(webview_t);                    no record (the pointer is null)

// A number, flag or enum that fits in the record pointer's place.
template <class V>
concept task_value = (std::is_arithmetic_v<V> || std::is_enum_v<V>) && sizeof(V) <= sizeof(void*);

enum class TaskKind { record, value, none };

namespace task_detail {

template <class F>
struct Body {
    static constexpr bool valid = false;
};

template <class Rec>
    requires std::is_class_v<Rec>
struct Body<void (*)(webview_t, Rec&)> {
    static constexpr bool valid = true;
    static constexpr TaskKind kind = TaskKind::record;
    using record = Rec;
    static void* pack(std::unique_ptr<Rec> rec) { return rec.release(); }
    static std::unique_ptr<Rec> open(void* raw) { return std::unique_ptr<Rec>(static_cast<Rec*>(raw)); }
};

template <task_value V>
struct Body<void (*)(webview_t, V)> {
    static constexpr bool valid = true;
    static constexpr TaskKind kind = TaskKind::value;
    using record = V;
    static void* pack(V value) {
        uintptr_t bits = 0;
        std::memcpy(&bits, &value, sizeof value);
        return reinterpret_cast<void*>(bits);
    }
    static V open(void* raw) {
        const auto bits = reinterpret_cast<uintptr_t>(raw);
        V value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

template <>
struct Body<void (*)(webview_t)> {
    static constexpr bool valid = true;
    static constexpr TaskKind kind = TaskKind::none;
    using record = void;
};

}  // namespace task_detail

// Body is a task body of one of the three kinds.
template <auto Body>
concept task_body = task_detail::Body<decltype(Body)>::valid;

// What Body takes: its record type, its value type, or void.
template <auto Body>
    requires task_body<Body>
using task_record_t = typename task_detail::Body<decltype(Body)>::record;

template <auto Body>
    requires task_body<Body>
constexpr TaskKind task_kind = task_detail::Body<decltype(Body)>::kind;

// The thread that runs the message loop, noted by start-up before the pipe reader starts
// (tests note their own UI thread, and 0 to forget it).
void note_ui_thread(DWORD thread_id = GetCurrentThreadId());
// True on that thread, and anywhere before start-up has noted one (tests that never start).
bool on_ui_thread();
// Test seam: what a check off the UI thread does; by default one stderr line, then abort.
extern void (*off_ui_thread)();
// Window, WebView2 and OLE work belongs to the UI thread. run_task checks every body; a function
// that touches windows and can be reached from elsewhere checks for itself.
inline void assert_ui_thread() {
    if (!on_ui_thread()) off_ui_thread();
}

// The TaskFn of a body: takes the record back from the pointer (and frees it when the body
// returns), then runs the body.
template <auto Body>
    requires task_body<Body>
void run_task(webview_t engine, void* record) {
    using B = task_detail::Body<decltype(Body)>;
    assert_ui_thread();
    if constexpr (B::kind == TaskKind::record) {
        auto owned = B::open(record);
        Body(engine, *owned);
    } else if constexpr (B::kind == TaskKind::value) {
        Body(engine, B::open(record));
    } else {
        Body(engine);
    }
}

// The pointer post_to_ui carries for Body's record or value; the record now belongs to the task.
template <auto Body>
    requires(task_body<Body> && task_kind<Body> == TaskKind::record)
void* task_pointer(std::unique_ptr<task_record_t<Body>> record) {
    return task_detail::Body<decltype(Body)>::pack(std::move(record));
}
template <auto Body>
    requires(task_body<Body> && task_kind<Body> == TaskKind::value)
void* task_pointer(task_record_t<Body> value) {
    return task_detail::Body<decltype(Body)>::pack(value);
}

// What run_task<Body> hands its body from a posted pointer: the owned record, or the value.
// For tests that look at what was posted; a body never needs it.
template <auto Body>
    requires(task_body<Body> && task_kind<Body> != TaskKind::none)
auto open_task_record(void* record) {
    return task_detail::Body<decltype(Body)>::open(record);
}

// Any thread: posts Body with its record, its value, or nothing.
template <auto Body>
    requires(task_body<Body> && task_kind<Body> == TaskKind::record)
void post_task(std::unique_ptr<task_record_t<Body>> record) {
    post_to_ui(run_task<Body>, task_pointer<Body>(std::move(record)));
}
template <auto Body>
    requires(task_body<Body> && task_kind<Body> == TaskKind::value)
void post_task(task_record_t<Body> value) {
    post_to_ui(run_task<Body>, task_pointer<Body>(value));
}
template <auto Body>
    requires(task_body<Body> && task_kind<Body> == TaskKind::none)
void post_task() {
    post_to_ui(run_task<Body>, nullptr);
}

// Ends the message loop (the engine's, or the host window's without an engine).
void quit_loop(webview_t engine);
// The same as the plain task that the pipe reader posts when the pipe ends (its record is null).
inline constexpr TaskFn quit_task = run_task<quit_loop>;
