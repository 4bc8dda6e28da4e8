// The hand-over on both roads: the host window of headless mode (a real hidden window on a UI
// thread of its own) and the engine's dispatch (a stand-in queue), with the shutdown gate.
#include "launcher/core/ui_handover.h"

#include <gtest/gtest.h>

#include <climits>
#include <condition_variable>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/app_state.h"
#include "launcher/core/messages.h"
#include "limited_post.h"
#include "webview/detail/wake_queue.h"

namespace {

using namespace std::chrono_literals;

constexpr UINT msg_marker = WM_APP + 50;   // answered by the test window itself, outside the gate

// Guards task_log, which tasks write on the UI thread while the test's thread reads it.
std::mutex log_lock;
std::vector<std::string> task_log;
// Zero turns the thread check in the log functions off; the engine tests need that because they
// run tasks on their own thread.
DWORD ui_thread_id = 0;

struct Note {
    std::string text;
};

// Takes ownership of the record and frees it on return. A record on the stack, or a null one, must
// therefore never get this far; several tests below rely on that to catch a task that should have
// been skipped.
void note_task(webview_t engine, void* record) {
    std::unique_ptr<Note> note(static_cast<Note*>(record));
    std::string entry = note->text;
    if (engine) entry += "+engine";
    if (ui_thread_id && GetCurrentThreadId() != ui_thread_id) entry += "+wrong thread";
    std::lock_guard<std::mutex> hold(log_lock);
    task_log.push_back(entry);
}

size_t task_log_size() {
    std::lock_guard<std::mutex> hold(log_lock);
    return task_log.size();
}

// Hands over the entries and leaves the log empty, so it also serves to clear leftovers between
// tests.
std::vector<std::string> take_log() {
    std::lock_guard<std::mutex> hold(log_lock);
    return std::exchange(task_log, {});
}

// A UI thread with a hidden host window, as headless start-up makes it.
struct HostThread {
    std::thread thread;
    HWND hwnd = nullptr;
    std::promise<void> marker;

    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == msg_host_task) {
            // The message's own parameters are not passed on: it merely says that there may be
            // work, and the tasks come from the queue. This is what makes a forged wake-up
            // harmless to the tests below.
            run_host_tasks();
            return 0;
        }
        if (msg == msg_marker) {
            reinterpret_cast<HostThread*>(lp)->marker.set_value();
            return 0;
        }
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    HostThread() {
        std::promise<HWND> made;
        auto got = made.get_future();
        // The window is made on the new thread because Windows delivers a window's messages to the
        // thread that created it. The constructor waits for the handle, so the window and
        // ui_thread_id are ready when it returns.
        thread = std::thread([&made] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"KorvelHandoverTestHost";
            // Each test makes a new host, so later registrations fail because the class already
            // exists. The first one stays usable, so the result is not checked.
            RegisterClassW(&wc);
            HWND h = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr,
                                     wc.hInstance, nullptr);
            ui_thread_id = GetCurrentThreadId();
            made.set_value(h);
            MSG m;
            while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
            // A window can be destroyed by its own thread alone, hence here and not in the
            // destructor.
            DestroyWindow(h);
        });
        hwnd = got.get();
    }
    ~HostThread() {
        // The quit test joins the thread itself; a second join would throw.
        if (thread.joinable()) {
            PostMessageW(hwnd, WM_QUIT, 0, 0);
            thread.join();
        }
        ui_thread_id = 0;
    }
    // Waits until every message posted before this call has been handled.
    bool drain() {
        // A promise can be fulfilled once, so each drain needs a new one.
        marker = std::promise<void>();
        auto done = marker.get_future();
        // Posted messages are handled in order, so the marker comes after the wake-ups already in
        // the queue. A task posted later, by a task still waiting to run, may fall behind it.
        PostMessageW(hwnd, msg_marker, 0, reinterpret_cast<LPARAM>(this));
        return done.wait_for(5s) == std::future_status::ready;
    }
};

struct HostPath : ::testing::Test {
    HostThread ui;
    void SetUp() override {
        ASSERT_TRUE(ui.hwnd);
        // Without an engine, posts take the road through host_hwnd. The ui member outlives
        // TearDown, so the handle is cleared while its window still exists.
        main_engine = nullptr;
        host_hwnd = ui.hwnd;
        closing = false;
        take_log();
    }
    void TearDown() override {
        closing = false;
        host_hwnd = nullptr;
    }
};

TEST_F(HostPath, TasksRunOnTheUiThreadInOrderWithoutAnEngine) {
    for (const char* t : {"a", "b", "c"}) post_to_ui(note_task, new Note{t});
    ASSERT_TRUE(ui.drain());
    EXPECT_EQ(take_log(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(HostPath, AForgedWakeUpRunsNothingButQueuedTasksAndEachOnlyOnce) {
    Note kept{"forged"};   // never freed by a task: it must not run
    // Carries a genuine function and record address. Had the window procedure trusted them,
    // "forged" would appear in the log and a stack object would be deleted.
    PostMessageW(ui.hwnd, msg_host_task, reinterpret_cast<WPARAM>(note_task), reinterpret_cast<LPARAM>(&kept));
    auto* real = new Note{"real"};
    post_to_ui(note_task, real);
    ASSERT_TRUE(ui.drain());
    // Replaying a wake-up, with or without the task's address, runs nothing again.
    PostMessageW(ui.hwnd, msg_host_task, reinterpret_cast<WPARAM>(note_task), reinterpret_cast<LPARAM>(real));
    PostMessageW(ui.hwnd, msg_host_task, 0, 0);
    ASSERT_TRUE(ui.drain());
    EXPECT_EQ(take_log(), (std::vector<std::string>{"real"}));
}

void repost_task(webview_t, void* record) {
    // Ownership of the record moves on to note_task, so it is not freed here.
    post_to_ui(note_task, record);   // from the UI thread to itself: runs later, never inside
    std::lock_guard<std::mutex> hold(log_lock);
    task_log.push_back("posted");
}

TEST_F(HostPath, APostFromTheUiThreadRunsAfterTheCurrentTask) {
    post_to_ui(repost_task, new Note{"inner"});
    // The first marker may already be queued when repost_task posts its inner task, which then
    // lands behind it. The second drain waits for that one.
    ASSERT_TRUE(ui.drain());
    ASSERT_TRUE(ui.drain());
    EXPECT_EQ(take_log(), (std::vector<std::string>{"posted", "inner"}));
}

TEST_F(HostPath, QuitTaskEndsTheHostLoop) {
    post_to_ui(quit_task, nullptr);
    // Joining on a helper thread allows a time limit; the test's own join could hang if the loop
    // did not end.
    auto ended = std::async(std::launch::async, [&] { ui.thread.join(); });
    EXPECT_EQ(ended.wait_for(5s), std::future_status::ready);
}

// ---- typed tasks ----

std::atomic<int> records_freed{0};

struct Counted {
    std::string text;
    explicit Counted(std::string t) : text(std::move(t)) {}
    // With copying ruled out, the task has to receive the very record that was posted, and the
    // count of destructor calls stays exact.
    Counted(const Counted&) = delete;
    ~Counted() { ++records_freed; }
};

void log_entry(std::string entry) {
    if (ui_thread_id && GetCurrentThreadId() != ui_thread_id) entry += "+wrong thread";
    std::lock_guard<std::mutex> hold(log_lock);
    task_log.push_back(std::move(entry));
}

// Adds " freed" if a record was destroyed before the body ran, so the log shows a release that
// came too early.
void counted_task(webview_t, Counted& record) { log_entry("record " + record.text + (records_freed ? " freed" : "")); }
void count_task(webview_t, int32_t count) { log_entry("count " + std::to_string(count)); }
// The exact comparison is intended: a trip through float or an integer would change 0.1 and log
// "fraction other".
void fraction_task(webview_t, double fraction) { log_entry(fraction == 0.1 ? "fraction 0.1" : "fraction other"); }
void flag_task(webview_t, bool flag) { log_entry(flag ? "flag on" : "flag off"); }
void bare_task(webview_t engine) { log_entry(engine ? "bare+engine" : "bare"); }

TEST_F(HostPath, TypedTasksGetTheirRecordOrValueAndTheRecordIsFreedAfterwards) {
    records_freed = 0;
    post_task<counted_task>(std::make_unique<Counted>("r"));
    // The lowest value and -1 show that the sign and all 32 bits survive the trip through the
    // queue.
    post_task<count_task>(INT32_MIN);
    post_task<count_task>(-1);
    post_task<fraction_task>(0.1);
    post_task<flag_task>(true);
    post_task<flag_task>(false);
    post_task<bare_task>();
    ASSERT_TRUE(ui.drain());
    EXPECT_EQ(take_log(), (std::vector<std::string>{"record r", "count -2147483648", "count -1", "fraction 0.1",
                                                    "flag on", "flag off", "bare"}));
    EXPECT_EQ(records_freed, 1);
}

int off_thread_reports = 0;
void count_off_thread() { ++off_thread_reports; }

TEST_F(HostPath, WorkOffTheNotedUiThreadIsReported) {
    // The hook is shared by the whole process, so it is put back at the end.
    auto* saved = off_ui_thread;
    off_ui_thread = count_off_thread;
    off_thread_reports = 0;
    note_ui_thread(ui_thread_id);
    post_task<bare_task>();   // runs on the UI thread: nothing to report
    ASSERT_TRUE(ui.drain());
    EXPECT_EQ(off_thread_reports, 0);
    assert_ui_thread();   // the test's own thread is not the UI thread
    EXPECT_EQ(off_thread_reports, 1);
    // Running the body directly makes the same thread check as assert_ui_thread, which raises the
    // count to 2. The entry this leaves in the log is cleared at the end of the test.
    run_task<counted_task>(nullptr, new Counted("direct"));   // a body run here is reported as well
    EXPECT_EQ(off_thread_reports, 2);
    note_ui_thread(0);   // nothing noted: nothing checked
    assert_ui_thread();
    EXPECT_EQ(off_thread_reports, 2);
    off_ui_thread = saved;
    take_log();
}

std::promise<void>* blocker_entered = nullptr;
HANDLE blocker_release = nullptr;

void blocking_task(webview_t, void*) {
    blocker_entered->set_value();
    // The time limit lets the UI thread go on, and the test end, if the release never comes.
    WaitForSingleObject(blocker_release, 5000);
}

TEST_F(HostPath, TheGateSkipsQueuedTasksAndDropsLaterPosts) {
    std::promise<void> entered;
    blocker_entered = &entered;
    blocker_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    post_to_ui(blocking_task, nullptr);
    // The gate must not close before the blocking task has started, or that task would be skipped
    // as well and nothing would hold the queue.
    ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
    // Both notes live on the stack, so running either would delete memory that was never
    // allocated, besides adding a log entry.
    Note queued{"queued"};
    post_to_ui(note_task, &queued);   // waits behind the running task
    close_dispatch_gate();
    Note late{"late"};
    post_to_ui(note_task, &late);
    SetEvent(blocker_release);
    // The marker is answered outside the gate, so draining still works after it has closed.
    ASSERT_TRUE(ui.drain());
    EXPECT_TRUE(take_log().empty());
    CloseHandle(blocker_release);
}

std::atomic<bool> inner_ran{false};
void inner_task(webview_t) {
    inner_ran = true;
    log_entry("inner");
}
// A task that pumps messages (as a modal dialog does) while another thread posts.
void pumping_task(webview_t) {
    // Joining first means the inner task is already queued when pumping begins; from then on only
    // the nested message loop can get it to run.
    std::thread([] { post_task<inner_task>(); }).join();
    const ULONGLONG until = GetTickCount64() + 5000;
    MSG m;
    // PeekMessageW returns at once when there is nothing to do, so the deadline is checked even if
    // no message arrives. The log then says "stuck" instead of the test hanging.
    while (!inner_ran && GetTickCount64() < until) {
        if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
        else
            Sleep(1);
    }
    log_entry(inner_ran ? "pumped" : "stuck");
}
void later_task(webview_t) { log_entry("later"); }

TEST_F(HostPath, TasksKeepRunningInOrderInsideATaskThatPumpsMessages) {
    inner_ran = false;
    post_task<pumping_task>();
    post_task<later_task>();
    // A drain would not do here: the nested loop could answer the marker before "pumped" is
    // logged. Polling waits for all three entries, for about five seconds at most.
    for (int i = 0; i < 500 && task_log_size() < 3; ++i) Sleep(10);
    // Both other tasks run inside the pumping one, so its own entry comes last.
    EXPECT_EQ(take_log(), (std::vector<std::string>{"later", "inner", "pumped"}));
}

using korvel_test::LimitedPost;
void hold_ui_task(webview_t) { LimitedPost::hold(1000); }

// Needs no lock: tasks fill it on the UI thread, and the test reads it after a drain has shown
// that they are done.
std::vector<int32_t> runs;
void sequence_task(webview_t, int32_t index) { runs.push_back(index); }

TEST_F(HostPath, TwentyThousandTasksWhileTheUiThreadIsHeldAllRunInOrder) {
    struct Case {
        const char* name;
        int limit;
        bool refusals;   // whether the road of a refused wake-up is taken
    };
    for (const Case c : {Case{"refused past 10,000", 10000, false}, Case{"every post refused while held", 0, true}}) {
        SCOPED_TRACE(c.name);
        runs.clear();
        // The counters and the limit are static, so the first case would otherwise leak into the
        // second.
        LimitedPost::refused = 0;
        LimitedPost::limit = c.limit;
        // Replaces the function that posts wake-ups. The marker in drain calls PostMessageW
        // directly and is not subject to the limit.
        webview::detail::post_wake_message = LimitedPost::post;
        post_task<hold_ui_task>();
        while (!LimitedPost::held) Sleep(1);
        std::thread sender([] {
            for (int32_t i = 0; i < 20000; ++i) post_task<sequence_task>(i);
        });
        // The whole burst is queued before the marker is posted, so the drain covers all 20,000
        // tasks.
        sender.join();
        ASSERT_TRUE(ui.drain());
        webview::detail::post_wake_message = PostMessageW;
        ASSERT_EQ(runs.size(), 20000u);
        // One flag for the whole run gives a single failure instead of up to 20,000.
        bool in_order = true;
        for (size_t i = 0; i < runs.size(); ++i) in_order = in_order && runs[i] == static_cast<int32_t>(i);
        EXPECT_TRUE(in_order);
        // With a limit of 10,000 nothing may be refused, because the burst needs so few wake-ups.
        // With a limit of 0 a refusal must occur, or the second case would not have tested its
        // road.
        EXPECT_EQ(LimitedPost::refused > 0, c.refusals);
        EXPECT_LE(LimitedPost::posts_while_held, 1);   // one wake-up for the whole burst
    }
}

// ---- the engine road, with a stand-in for the engine's queue ----

struct Dispatched {
    webview_dispatch_fn fn;
    void* arg;
};
std::mutex queue_lock;
std::vector<Dispatched> engine_queue;
std::atomic<bool> dispatched_while_closing{false};
std::atomic<int> dispatch_calls{0};

// Stores the call instead of running it, so a test decides when each task runs. It also notes
// whether closing was already set at that moment, which the gate has to rule out.
webview_error_t queue_dispatch(webview_t, webview_dispatch_fn fn, void* arg) {
    if (closing.load()) dispatched_while_closing = true;
    ++dispatch_calls;
    std::lock_guard<std::mutex> hold(queue_lock);
    engine_queue.push_back({fn, arg});
    return WEBVIEW_ERROR_OK;
}

// Throws an int, so a handler for std::exception alone would not stop it.
webview_error_t throwing_dispatch(webview_t, webview_dispatch_fn, void*) { throw 42; }

int fake_engine;

struct EnginePath : ::testing::Test {
    void SetUp() override {
        main_engine = &fake_engine;
        engine_dispatch = queue_dispatch;
        closing = false;
        engine_queue.clear();
        dispatch_calls = 0;
        dispatched_while_closing = false;
        // These tests run the tasks on their own thread, so the wrong-thread check is switched
        // off.
        ui_thread_id = 0;
        take_log();
    }
    void TearDown() override {
        // As at shutdown: the engine's destructor drains what is queued, after the gate.
        closing = true;
        for (const Dispatched& d : engine_queue) d.fn(main_engine, d.arg);
        engine_queue.clear();
        main_engine = nullptr;
        engine_dispatch = webview_dispatch;
        closing = false;
    }
    void run_queued(size_t index) {
        Dispatched d = engine_queue.at(index);
        // The entry is removed before it runs, so the next one moves up to the same index and
        // repeated calls with 0 go through the queue in order.
        engine_queue.erase(engine_queue.begin() + index);
        d.fn(main_engine, d.arg);
    }
};

TEST_F(EnginePath, TasksGoThroughTheEngineAndRunWithIt) {
    post_to_ui(note_task, new Note{"a"});
    post_to_ui(note_task, new Note{"b"});
    ASSERT_EQ(engine_queue.size(), 2u);
    // The engine is given run_ui_task and not the task itself, so the gate can be checked again
    // when the task's turn comes.
    EXPECT_EQ(engine_queue[0].fn, run_ui_task);
    run_queued(0);
    run_queued(0);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"a+engine", "b+engine"}));
}

TEST_F(EnginePath, TypedTasksRunWithTheEngine) {
    records_freed = 0;
    post_task<counted_task>(std::make_unique<Counted>("a"));
    post_task<bare_task>();
    ASSERT_EQ(engine_queue.size(), 2u);
    run_queued(0);
    run_queued(0);
    EXPECT_EQ(take_log(), (std::vector<std::string>{"record a", "bare+engine"}));
    EXPECT_EQ(records_freed, 1);
}

TEST_F(EnginePath, TheGateSkipsQueuedTasksAndDropsLaterPosts) {
    post_to_ui(note_task, new Note{"before"});
    Note queued{"queued"};
    post_to_ui(note_task, &queued);
    // Run before the gate closes, so the one entry left is the task that has to be skipped.
    run_queued(0);
    close_dispatch_gate();
    Note late{"late"};
    post_to_ui(note_task, &late);
    EXPECT_EQ(engine_queue.size(), 1u);   // the late post never reached the engine
    run_queued(0);                         // the queued one is skipped
    EXPECT_EQ(take_log(), (std::vector<std::string>{"before+engine"}));
}

TEST_F(EnginePath, NoDispatchStartsOnceTheGateIsClosed) {
    // The records are null, so a task that ran in spite of the gate would crash in note_task. The
    // hundred dispatches waited for below make sure that the poster is busy when the gate closes.
    std::atomic<bool> stop{false};
    std::thread poster([&] {
        while (!stop) post_to_ui(note_task, nullptr);   // dropped or skipped: never run below
    });
    while (dispatch_calls < 100) std::this_thread::yield();
    close_dispatch_gate();
    // Read right after the gate has closed. If closing did not wait for a dispatch already under
    // way, the count could still rise during the 50 ms in which the poster keeps trying.
    const int at_close = dispatch_calls;
    std::this_thread::sleep_for(50ms);
    stop = true;
    // Once the poster has ended, no other thread touches the queue, so it can be walked below
    // without the lock.
    poster.join();
    EXPECT_EQ(dispatch_calls, at_close);
    EXPECT_FALSE(dispatched_while_closing);
    for (const Dispatched& d : engine_queue) d.fn(main_engine, d.arg);   // all skipped
    engine_queue.clear();
    EXPECT_TRUE(take_log().empty());
}

// A dispatch that throws (no memory for the engine's message) costs that one task at most: the
// reader that posted it goes on, nothing is printed, and the next tasks run as ever.
TEST_F(EnginePath, AThrowingDispatchLeavesTheRoadOpen) {
    engine_dispatch = throwing_dispatch;
    testing::internal::CaptureStderr();
    // An exception leaving post_to_ui would end the thread that posted, so it must be swallowed
    // there, and without a message on stderr.
    EXPECT_NO_THROW(post_to_ui(note_task, new Note{"lost"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    engine_dispatch = queue_dispatch;
    post_to_ui(note_task, new Note{"after"});
    post_to_ui(note_task, new Note{"later"});
    while (!engine_queue.empty()) run_queued(0);
    const auto log = take_log();
    ASSERT_GE(log.size(), 2u);
    // Just the last two entries are compared, because the test leaves open whether "lost" still
    // runs ahead of them.
    EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
              (std::vector<std::string>{"after+engine", "later+engine"}));
}

}  // namespace
