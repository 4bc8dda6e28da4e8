// ui_handover.cpp: post_to_ui on its two paths, the shutdown gate, the UI-thread check and
// quit_task.
#include "launcher/core/ui_handover.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "launcher/core/app_state.h"
#include "launcher/core/messages.h"

std::atomic<bool> closing{false};
std::mutex dispatch_lock;

void (*post_to_ui_observer)(TaskFn, void*) = nullptr;
webview_error_t (*engine_dispatch)(webview_t, webview_dispatch_fn, void*) = webview_dispatch;

// Any process of the desktop can post WM_APP + 3 to our host window, and its wParam would be
// called as code: only tasks posted here and not yet run are honoured.
static std::mutex host_tasks_lock;
static std::map<std::pair<TaskFn, void*>, unsigned> host_tasks;

static void forget_host_task(const std::pair<TaskFn, void*>& key) {
    auto it = host_tasks.find(key);
    if (it != host_tasks.end() && --it->second == 0) host_tasks.erase(it);
}

static void post_to_host(TaskFn fn, void* record) {
    // No engine is ever destroyed on this path, but honour the gate should start-up ever close it.
    if (closing.load()) return;
    const std::pair<TaskFn, void*> key{fn, record};
    {
        std::lock_guard<std::mutex> hold(host_tasks_lock);
        ++host_tasks[key];
    }
    if (!PostMessageW(host_hwnd, msg_host_task, reinterpret_cast<WPARAM>(fn), reinterpret_cast<LPARAM>(record))) {
        std::lock_guard<std::mutex> hold(host_tasks_lock);
        forget_host_task(key);   // a full queue: the task is lost
    }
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

bool run_host_task(WPARAM wparam, LPARAM lparam) {
    const std::pair<TaskFn, void*> key{reinterpret_cast<TaskFn>(wparam), reinterpret_cast<void*>(lparam)};
    {
        std::lock_guard<std::mutex> hold(host_tasks_lock);
        if (host_tasks.find(key) == host_tasks.end()) return false;
        forget_host_task(key);
    }
    if (closing.load()) return false;
    key.first(main_engine, key.second);
    return true;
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
