// pump.cpp: a message-only window per calling thread. Completions and events run from it later,
// on the thread that made the call, as the runtime's do.
#include "standin.h"

#include <map>
#include <memory>
#include <mutex>

namespace standin {

namespace {

constexpr const wchar_t* pump_class = L"WebView2StandinPump";

std::mutex pump_lock;
std::vector<std::pair<DWORD, HWND>> pumps;   // thread id, its pump window
std::mutex timer_lock;
// The ids come from one counter for all pumps, so an id names its job without the window.
std::map<UINT_PTR, std::unique_ptr<Job>> timed_jobs;   // timer id of a pump -> its job
UINT_PTR next_timer = 0x5100;

LRESULT CALLBACK pump_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == msg_job && lp) {
        // Takes back the ownership that later_on gave up when it posted the pointer, so the job is
        // freed after it has run.
        std::unique_ptr<Job> job(reinterpret_cast<Job*>(lp));
        (*job)();
        return 0;
    }
    if (msg == WM_TIMER) {
        // A timer repeats until it is killed. Killing it before the job runs also keeps it from
        // firing again if the job pumps messages.
        KillTimer(hwnd, wp);
        std::unique_ptr<Job> job;
        {
            // The lock covers only the removal from the map. The job runs outside it, since it may
            // call later_on_after, which takes the same lock.
            std::lock_guard<std::mutex> guard(timer_lock);
            auto it = timed_jobs.find(wp);
            if (it == timed_jobs.end()) return 0;
            job = std::move(it->second);
            timed_jobs.erase(it);
        }
        (*job)();
        return 0;
    }
    if (msg == msg_socket) {
        on_socket_message(wp, lp);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void register_classes() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW pump{};
        pump.cbSize = sizeof pump;
        pump.lpfnWndProc = pump_proc;
        pump.hInstance = self_module;
        pump.lpszClassName = pump_class;
        RegisterClassExW(&pump);
        WNDCLASSEXW view{};
        view.cbSize = sizeof view;
        view.lpfnWndProc = view_window_proc;
        view.hInstance = self_module;
        view.lpszClassName = view_class;
        view.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        RegisterClassExW(&view);
    });
}

}  // namespace

// The lock is dropped between the search and the insertion, yet a thread cannot get two pumps this
// way: it looks up and adds entries under its own id only.
HWND pump_for_this_thread() {
    DWORD thread = GetCurrentThreadId();
    {
        std::lock_guard<std::mutex> guard(pump_lock);
        for (const auto& [t, hwnd] : pumps)
            if (t == thread) return hwnd;
    }
    register_classes();
    HWND hwnd = CreateWindowExW(0, pump_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self_module, nullptr);
    std::lock_guard<std::mutex> guard(pump_lock);
    pumps.emplace_back(thread, hwnd);
    return hwnd;
}

void later_on(HWND pump, Job job) {
    auto* heap = new Job(std::move(job));
    // Once posted, the job belongs to the message. If posting fails, as with a destroyed window,
    // the job is deleted without having run.
    if (!PostMessageW(pump, msg_job, 0, reinterpret_cast<LPARAM>(heap))) delete heap;
}

void later_on_after(HWND pump, int ms, Job job) {
    UINT_PTR id;
    {
        std::lock_guard<std::mutex> guard(timer_lock);
        id = ++next_timer;
        // Stored before the timer starts: the pump may belong to another thread, where WM_TIMER
        // could otherwise arrive before the job is in the map.
        timed_jobs[id] = std::make_unique<Job>(std::move(job));
    }
    if (!SetTimer(pump, id, static_cast<UINT>(ms), nullptr)) {
        std::lock_guard<std::mutex> guard(timer_lock);
        timed_jobs.erase(id);
    }
}

// Windows can be destroyed only by the thread that made them, so other threads' pumps are merely
// forgotten. The destruction happens outside the lock.
void drop_pumps() {
    DWORD thread = GetCurrentThreadId();
    std::vector<HWND> mine;
    {
        std::lock_guard<std::mutex> guard(pump_lock);
        for (const auto& [t, hwnd] : pumps)
            if (t == thread) mine.push_back(hwnd);
        pumps.clear();
    }
    for (HWND hwnd : mine) DestroyWindow(hwnd);
    // Jobs still waiting for their time are left as they are, like posted ones.
    std::lock_guard<std::mutex> guard(timer_lock);
    // Gives up the pointer without running or destroying the job, so clear() frees no job.
    for (auto& entry : timed_jobs) entry.second.release();
    timed_jobs.clear();
}

// A class can be unregistered only when no window of it is left, which is why DllMain calls this
// after drop_pumps.
void unregister_classes(HINSTANCE instance) {
    UnregisterClassW(pump_class, instance);
    UnregisterClassW(view_class, instance);
}

}  // namespace standin
