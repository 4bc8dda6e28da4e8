// ui_handover.cpp: post_to_ui on its two paths, the shutdown gate, the UI-thread check and
// quit_task.
#include "launcher/core/ui_handover.h"

#include <cstdio>
#include <cstdlib>

#include "launcher/core/app_state.h"
#include "launcher/core/messages.h"
#include "webview/detail/wake_queue.h"

std::atomic<bool> closing{false};
std::mutex dispatch_lock;

void (*post_to_ui_observer)(TaskFn, void*) = nullptr;
webview_error_t (*engine_dispatch)(webview_t, webview_dispatch_fn, void*) = webview_dispatch;

// Headless mode's tasks, woken by msg_host_task on the host window. The message carries
// nothing, so one posted by another process only makes queued work run early.
static webview::detail::wake_queue<UiTask> host_tasks;

static void post_to_host(TaskFn fn, void* record) {
    // No engine is ever destroyed on this path, but honour the gate should start-up ever close it.
    if (closing.load()) return;
    host_tasks.push(UiTask{fn, record}, host_hwnd, msg_host_task);
}

void post_to_ui(TaskFn fn, void* record) {
    if (post_to_ui_observer) {
        post_to_ui_observer(fn, record);
        return;
    }
    if (!main_engine) {
        post_to_host(fn, record);
        return;
    }
    std::lock_guard<std::mutex> hold(dispatch_lock);
    if (closing.load()) return;
    auto* task = new UiTask{fn, record};
    try {
        // An error code is not taken as proof that nothing was queued: the UiTask stays alive.
        engine_dispatch(main_engine, run_ui_task, task);
    } catch (...) {
        // The task is lost.
    }
}

void run_ui_task(webview_t engine, void* raw) {
    auto* task = static_cast<UiTask*>(raw);
    if (!task) return;
    if (!closing.load()) task->fn(engine, task->record);
    delete task;
}

void run_host_tasks() {
    host_tasks.serve(host_hwnd, msg_host_task, [](UiTask& task) {
        if (!closing.load()) task.fn(main_engine, task.record);
    });
}

static std::atomic<DWORD> ui_thread{0};

void note_ui_thread(DWORD thread_id) { ui_thread.store(thread_id); }

bool on_ui_thread() {
    const DWORD noted = ui_thread.load(std::memory_order_relaxed);
    return noted == 0 || noted == GetCurrentThreadId();
}

static void abort_off_ui_thread() {
    fputs("launcher: UI work ran on another thread\n", stderr);
    std::abort();
}

void (*off_ui_thread)() = abort_off_ui_thread;

void quit_loop(webview_t engine) {
    if (!engine) {
        PostQuitMessage(0);
        return;
    }
    try {
        webview_terminate(engine);
    } catch (...) {
    }
}

void close_dispatch_gate() {
    std::lock_guard<std::mutex> hold(dispatch_lock);
    closing.exchange(true);
}
