// wake_queue.h: work handed to a UI thread, kept in one process-side FIFO and woken by one posted
// message, so a full message queue (Windows refuses posts past about 10,000) loses nothing and
// a posted message never carries code or data that another process could forge.
#pragma once
#include <windows.h>

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace webview::detail {

// How a wake-up is posted: PostMessageW, or a test's stand-in that refuses as a full queue does.
extern BOOL(WINAPI* post_wake_message)(HWND window, UINT message, WPARAM wp, LPARAM lp);
// How long a thread other than the window's keeps retrying a refused wake-up (ms).
extern unsigned wake_retry_limit_ms;

// Posts the wake-up; a refused one is retried (bounded) off the window's thread, where the
// window's thread can make room. Returns whether it was posted.
bool post_wake(HWND window, UINT message);

template <class Task>
class wake_queue {
public:
    // Any thread. Queues the task; posts `message` to `window` when no wake-up is on its way.
    void push(Task task, HWND window, UINT message) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            tasks_.push_back(std::move(task));
            if (wake_pending_) return;
            wake_pending_ = true;
        }
        if (!post_wake(window, message)) forget_wake();   // the next push or wake-up tries again
    }

    // The window's thread, on a wake-up (a forged one only makes queued work run early). Runs
    // what was queued when it came, in order, one task at a time: a task that pumps messages
    // lets later work run inside it, as a new push then posts a wake-up of its own.
    template <class Run>
    void serve(HWND window, UINT message, Run&& run) {
        std::size_t count;
        {
            std::lock_guard<std::mutex> hold(lock_);
            wake_pending_ = false;
            count = tasks_.size();
        }
        Task task;
        while (count-- > 0 && take(task)) run(task);
        bool again;
        {
            std::lock_guard<std::mutex> hold(lock_);
            again = !tasks_.empty() && !wake_pending_;
            if (again) wake_pending_ = true;
        }
        if (again && !post_wake(window, message)) {
            forget_wake();
            drain(run);   // no room for a wake-up: run the rest now rather than strand it
        }
    }

    // The window's thread, before the window goes: runs everything queued, and what that adds.
    // Needs no message, so it cannot wait for one that was never posted.
    template <class Run>
    void drain(Run&& run) {
        Task task;
        while (take(task)) run(task);
    }

    std::size_t size() {
        std::lock_guard<std::mutex> hold(lock_);
        return tasks_.size();
    }

private:
    bool take(Task& task) {
        std::lock_guard<std::mutex> hold(lock_);
        if (tasks_.empty()) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
        return true;
    }
    void forget_wake() {
        std::lock_guard<std::mutex> hold(lock_);
        wake_pending_ = false;
    }

    std::mutex lock_;
    std::deque<Task> tasks_;
    bool wake_pending_ = false;   // a wake-up is posted and its serve has not begun
};

}  // namespace webview::detail
