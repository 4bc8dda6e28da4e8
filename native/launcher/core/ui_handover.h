// ui_handover.h: the one road from any thread to the UI thread, and the shutdown gate.
#pragma once
#include <windows.h>

#include <atomic>
#include <mutex>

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

// The host window procedure's handling of msg_host_task. Runs the task only when this process
// posted it and it has not run yet; returns whether it ran.
bool run_host_task(WPARAM wparam, LPARAM lparam);

// Ends the message loop (the engine's, or the host window's without an engine).
void quit_task(webview_t engine, void* record);

// Called by the UI thread after its message loop, before the engine is deleted.
void close_dispatch_gate();

// Test seams, null/unchanged in the launcher: an observer that receives every post instead of
// the UI thread, and the engine dispatch that the engine path calls.
extern void (*post_to_ui_observer)(TaskFn fn, void* record);
extern webview_error_t (*engine_dispatch)(webview_t engine, webview_dispatch_fn fn, void* arg);
