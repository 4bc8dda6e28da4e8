// The navigation state machine on fake time: questions and their 400 ms default, deferral behind
// the stopped navigation, the watchdog's retries, the pass, external schemes and the NAV lines.
#include "launcher/windows/navigation.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Runs the navigation state machine with its windows, timers, clock and output replaced by fakes
// that write to a World owned by the fixture. A test reports starts and completions as the web
// view would, answers questions by their token, and moves the fake clock to fire timers. A command
// to navigate is recorded and starts nothing, so a test has to report the start that would follow
// it. The machine keeps its state in globals, so the fixture resets it before and after a test.
// Taking the recorded lines or navigations also empties them, so the next check sees newer ones.
struct Issued {
    HWND window;
    std::string url;
    bool reload;
    bool operator==(const Issued&) const = default;
};

// `due` is an absolute time on the fake clock, not a delay: 400 ms set at 1,000,000 is due at
// 1,000,400.
struct FakeTimer {
    uint64_t due;
    TIMERPROC proc;
};

// The clock starts well above zero so that an unsigned subtraction such as `w.clock - 10001`
// cannot wrap. Timer ids count up from 100, so none is zero and none is used twice within a test.
struct World {
    uint64_t clock = 1'000'000;
    UINT_PTR next_timer = 100;
    std::map<UINT_PTR, FakeTimer> timers;
    std::vector<std::string> lines;
    std::vector<Issued> issued;
    std::vector<std::string> opened;
    std::map<std::string, HWND> windows;   // id -> handle
    std::map<std::string, bool> has_webview;
};
// The seam takes plain functions without a context argument, so the fakes find the running test's
// World here. They dereference it unchecked: it has to be set before the machine calls any of
// them.
World* world = nullptr;

void fake_send(const std::string& line) { world->lines.push_back(line); }
UINT_PTR fake_set_timer(UINT ms, TIMERPROC proc) {
    const UINT_PTR id = world->next_timer++;
    world->timers[id] = {world->clock + ms, proc};
    return id;
}
void fake_kill_timer(UINT_PTR timer) { world->timers.erase(timer); }
uint64_t fake_now() { return world->clock; }
// An empty id means the main window. An unknown or closed id gives null.
HWND fake_window_handle(const std::string& id) {
    const auto found = world->windows.find(id.empty() ? "main" : id);
    return found == world->windows.end() ? nullptr : found->second;
}
HWND fake_webview_window(const std::string& id) {
    const HWND window = fake_window_handle(id);
    return window && world->has_webview[id.empty() ? "main" : id] ? window : nullptr;
}
void fake_navigate(HWND window, const std::string& url, bool reload) { world->issued.push_back({window, url, reload}); }
void fake_open(const std::string& url) { world->opened.push_back(url); }

HWND handle(int n) { return reinterpret_cast<HWND>(static_cast<intptr_t>(n)); }
const HWND main_window = handle(1);

struct Navigation : ::testing::Test {
    World w;
    void SetUp() override {
        // State left in the globals goes first, before the new World is in place. TearDown also
        // resets before it clears the pointer, so a timer killed by that reset still finds its
        // World.
        reset_navigation();
        world = &w;
        nav_seam = {fake_send, fake_set_timer, fake_kill_timer, fake_now,
                    fake_webview_window, fake_window_handle, fake_navigate, fake_open};
        open_window("main", main_window);
    }
    void TearDown() override {
        reset_navigation();
        world = nullptr;
    }
    void open_window(const std::string& id, HWND window) {
        w.windows[id] = window;
        w.has_webview[id] = true;
    }
    // The handle goes before the machine is told, so a lookup made while it forgets the window
    // already finds nothing.
    void close_window(const std::string& id) {
        w.windows.erase(id);
        w.has_webview.erase(id);
        forget_navigation_of(id);
    }
    // Runs every timer due within ms, in the order they fall due, as the message loop would.
    void advance(uint64_t ms) {
        // The end is fixed once, while the timer list is searched again after each callback, since
        // a callback may add or kill timers. Nothing here removes a fired timer: as with a Windows
        // timer, the callback has to kill it, or this loop would fire it forever. On equal due
        // times the lower id, set earlier, runs first.
        const uint64_t end = w.clock + ms;
        for (;;) {
            auto next = w.timers.end();
            for (auto it = w.timers.begin(); it != w.timers.end(); ++it)
                if (it->second.due <= end && (next == w.timers.end() || it->second.due < next->second.due)) next = it;
            if (next == w.timers.end()) break;
            // The callback has to see its own due time as now, so that a timer it sets counts from
            // there and not from the end of the whole step.
            w.clock = next->second.due;
            next->second.proc(nullptr, WM_TIMER, next->first, 0);
        }
        w.clock = end;
    }
    // Returns true when the navigation is stopped to ask about it, false when it may go on. Kind 0
    // is re-issued as a reload, kind 1 is not asked about, and the default 2 is asked and
    // re-issued as a plain navigation.
    bool start(const std::string& url, uint64_t id, int kind = 2, const std::string& window = "main",
               bool body = false) {
        return navigation_starting(window, NavStart{url, kind, id, body});
    }
    void complete(uint64_t id, bool ok = true, int status = 0, const std::string& window = "main",
                  const std::string& source = "") {
        navigation_completed(window, id, ok, status, source);
    }
    std::vector<std::string> take_lines() { return std::exchange(w.lines, {}); }
    std::vector<Issued> take_issued() { return std::exchange(w.issued, {}); }
};

// Puts the texts in without JSON escaping, so it fits only URLs free of quotes and backslashes.
std::string nav(const std::string& kind, const std::string& url, const std::string& window = "main") {
    return "NAV {\"window\":\"" + window + "\",\"kind\":\"" + kind + "\",\"url\":\"" + url + "\"}";
}

TEST_F(Navigation, AQuestionDefaultsToAllowAfter400msAndTheReissuePassesOnce) {
    EXPECT_TRUE(start("http://a.test/", 1));
    EXPECT_EQ(take_lines(), (std::vector<std::string>{"NAVQ n1 main\thttp://a.test/\tmain"}));
    complete(1, false, 14);   // the stopped navigation: no line
    advance(399);
    EXPECT_TRUE(take_issued().empty());
    advance(1);
    EXPECT_EQ(take_issued(), (std::vector<Issued>{{main_window, "http://a.test/", false}}));
    // The re-issued URL comes back as a new start with a new id. The pass left by the allow lets
    // it through, and only now is the "start" line sent.
    EXPECT_FALSE(start("http://a.test/", 2));
    complete(2, true, 0, "main", "http://a.test/");
    EXPECT_EQ(take_lines(), (std::vector<std::string>{nav("start", "http://a.test/"), nav("finish", "http://a.test/")}));
    // Late answers and unknown tokens change nothing; the watchdog ended with the start.
    resolve_nav("n1", nav_external);
    resolve_nav("n9", nav_allow);
    advance(5000);
    EXPECT_TRUE(take_issued().empty());
    EXPECT_TRUE(w.opened.empty());
    EXPECT_TRUE(w.timers.empty());
}

// Only the exact words "deny" and "external" have an effect. Anything else, even "deny " with a
// trailing space, counts as allow, the same result as no answer at all.
TEST_F(Navigation, DecisionsAreCaseSensitive) {
    const struct {
        const char* text;
        NavDecision decision;
    } cases[] = {{"allow", nav_allow}, {"deny", nav_deny}, {"external", nav_external}, {"Deny", nav_allow},
                 {"EXTERNAL", nav_allow}, {"", nav_allow}, {"deny ", nav_allow}, {"maybe", nav_allow}};
    for (const auto& c : cases) EXPECT_EQ(nav_decision(c.text), c.decision) << c.text;
}

TEST_F(Navigation, DenyKeepsItStoppedAndExternalOpensItWithoutMoving) {
    start("https://a.test/x", 1);
    start("https://b.test/y", 2);
    complete(1, false, 14);
    complete(2, false, 14);
    resolve_nav("n1", nav_deny);
    resolve_nav("n2", nav_external);
    // Goes well past the 400 ms default: had an answer left its question's timer alive, the
    // default allow would now re-issue the URL.
    advance(5000);
    EXPECT_TRUE(take_issued().empty());
    EXPECT_EQ(w.opened, (std::vector<std::string>{"https://b.test/y"}));
    EXPECT_TRUE(w.timers.empty());
}

TEST_F(Navigation, AnAllowWaitsForTheStoppedNavigationOrTwoSeconds) {
    // Completion first.
    start("http://a.test/", 1);
    // Navigation 1 has not completed yet, so the allow is held back. Its completion releases it
    // below, well before the two seconds are up.
    resolve_nav("n1", nav_allow);
    EXPECT_TRUE(take_issued().empty());
    advance(1000);
    EXPECT_TRUE(take_issued().empty());
    complete(1, false, 14);
    EXPECT_EQ(take_issued(), (std::vector<Issued>{{main_window, "http://a.test/", false}}));
    start("http://a.test/", 2);
    take_lines();
    // No completion: 2000 ms.
    start("http://b.test/", 3);
    resolve_nav("n2", nav_allow);
    advance(1999);
    EXPECT_TRUE(take_issued().empty());
    advance(1);
    EXPECT_EQ(take_issued(), (std::vector<Issued>{{main_window, "http://b.test/", false}}));
    // A late completion of the stopped one re-issues nothing more.
    complete(3, false, 14);
    EXPECT_TRUE(take_issued().empty());
}

TEST_F(Navigation, ANavigationOfTheWindowReplacesADeferredOne) {
    start("http://a.test/", 1);
    resolve_nav("n1", nav_allow);
    // A file URL is not asked about, yet its start still drops the held allow. Otherwise the
    // completion of navigation 1 would pull the window back to the old URL.
    start("file:///C:/page.html", 2);   // the page moves on by itself
    complete(1, false, 14);
    advance(5000);
    EXPECT_TRUE(take_issued().empty());
    EXPECT_TRUE(w.timers.empty());
}

TEST_F(Navigation, UpToThreeRetriesASecondApartEndedByTheNextStart) {
    start("http://a.test/", 1);
    complete(1, false, 14);
    resolve_nav("n1", nav_allow);
    EXPECT_EQ(take_issued().size(), 1u);
    advance(999);
    EXPECT_TRUE(take_issued().empty());
    // The 999 ms already passed plus 1 make the first retry at 1000 ms. Each round then stops 1 ms
    // short of the next, so the others fall at 2000 and 3000 ms, and the long step after the loop
    // shows there is no fourth.
    for (int retry = 1; retry <= 3; ++retry) {
        advance(1);
        EXPECT_EQ(take_issued(), (std::vector<Issued>{{main_window, "http://a.test/", false}})) << retry;
        advance(999);
    }
    advance(10000);
    EXPECT_TRUE(take_issued().empty());
    EXPECT_TRUE(w.timers.empty());

    // A start, of any URL, ends the watchdog.
    start("http://b.test/", 2);
    complete(2, false, 14);
    resolve_nav("n2", nav_allow);
    take_issued();
    advance(1000);
    EXPECT_EQ(take_issued().size(), 1u);   // first retry
    start("about:blank", 3);
    advance(10000);
    EXPECT_TRUE(take_issued().empty());
}

TEST_F(Navigation, ThePassGoesWithTheNextStartAndLastsTenSeconds) {
    // Another URL consumes it: a redirect of the allowed one is asked again, and so is the URL after.
    start("http://a.test/", 1);
    complete(1, false, 14);
    resolve_nav("n1", nav_allow);
    take_lines();
    EXPECT_TRUE(start("http://a.test/login", 2));
    EXPECT_TRUE(start("http://a.test/", 3));
    EXPECT_EQ(take_lines(), (std::vector<std::string>{"NAVQ n2 main\thttp://a.test/login\tmain",
                                                      "NAVQ n3 main\thttp://a.test/\tmain"}));
    // Not honoured after 10 s (the watchdog stays quiet for this: the window started nothing).
    reset_navigation();
    SetUp();
    start("http://a.test/", 1);
    complete(1, false, 14);
    resolve_nav("n1", nav_allow);
    // Drops the watchdog but leaves the pass, which the start below still needs.
    forget_navigation_of("main");   // no retries in the way of the clock
    // The limit is inclusive: at exactly 10000 ms the pass still works. The entry written by hand
    // further down is 10001 ms old and is refused.
    advance(10000);
    EXPECT_FALSE(start("http://a.test/", 2));
    advance(0);
    allowed_navs["main"] = {"http://a.test/", w.clock - 10001};
    EXPECT_TRUE(start("http://a.test/", 3));
}

// One navigation per window counts as in flight, the latest started. An allow waits only if its
// question belongs to that one.
TEST_F(Navigation, TwoOpenQuestionsOfOneWindowAreAnsweredApart) {
    start("http://a.test/", 1);
    start("http://b.test/", 2);   // in flight now: 2
    EXPECT_EQ(pending_navs.size(), 2u);
    resolve_nav("n1", nav_allow);   // its navigation is no longer the in-flight one: at once
    EXPECT_EQ(take_issued(), (std::vector<Issued>{{main_window, "http://a.test/", false}}));
    // The re-issue for n1 was merely recorded and started nothing, so navigation 2 is still the
    // one in flight.
    resolve_nav("n2", nav_allow);   // waits for navigation 2
    EXPECT_TRUE(take_issued().empty());
    complete(2, false, 14);
    EXPECT_EQ(take_issued(), (std::vector<Issued>{{main_window, "http://b.test/", false}}));
}

TEST_F(Navigation, ReloadIsAskedAndReissuedAsReloadBackAndForwardAreNot) {
    EXPECT_TRUE(start("http://a.test/", 1, 0));
    complete(1, false, 14);
    advance(400);
    EXPECT_EQ(take_issued(), (std::vector<Issued>{{main_window, "http://a.test/", true}}));
    take_lines();
    EXPECT_FALSE(start("https://b.test/", 2, 1));
    EXPECT_EQ(take_lines(), (std::vector<std::string>{nav("start", "https://b.test/")}));
}

TEST_F(Navigation, WhatIsAskedAndWhatIsReported) {
    const struct {
        const char* url;
        bool asked;
        bool reported;
    } cases[] = {
        {"http://a.test/", true, false},    {"https://a.test/", true, false},
        {"file:///C:/x.html", false, true}, {"about:blank", false, true},
        {"", false, true},                  {"data:text/html,x", false, false},
        {"blob:http://a.test/1", false, false}, {"about:srcdoc", false, false},
        {"about:blank#x", false, false},    {"HTTP://a.test/", false, false},
        {"edge://settings", false, false},
    };
    uint64_t id = 1;
    for (const auto& c : cases) {
        EXPECT_EQ(start(c.url, id++), c.asked) << c.url;
        const auto lines = take_lines();
        // The counter is read after the start, so it already holds the number of the question just
        // sent.
        const std::string expected = c.asked ? "NAVQ n" + std::to_string(navq_counter) + " main\t" + c.url + "\tmain"
                                             : nav("start", c.url);
        if (c.asked || c.reported)
            EXPECT_EQ(lines, std::vector<std::string>{expected}) << c.url;
        else
            EXPECT_TRUE(lines.empty()) << c.url;
    }
}

// Which headers the runtime lists for a form post, only real Windows shows; here the flag.
TEST_F(Navigation, ABodyCarryingNavigationIsNotAskedButARedirectAfterItIs) {
    // Stopping a form post and issuing its URL again would lose the body, so it goes ahead with a
    // "start" line. The redirect carries no body and gets the first token, n1.
    EXPECT_FALSE(start("http://a.test/form", 1, 2, "main", true));
    EXPECT_EQ(take_lines(), (std::vector<std::string>{nav("start", "http://a.test/form")}));
    EXPECT_TRUE(start("http://a.test/done", 2));
    EXPECT_EQ(take_lines(), (std::vector<std::string>{"NAVQ n1 main\thttp://a.test/done\tmain"}));
}

TEST_F(Navigation, ExternalSchemesOpenOnlyOnExternal) {
    external_scheme("main", "mailto:a@b.invalid");
    EXPECT_EQ(take_lines(), (std::vector<std::string>{"NAVQ n1 main\tmailto:a@b.invalid\t"}));
    advance(400);   // the default opens nothing
    // Three questions are open at once, n2 to n4, one for each possible answer. An allow opens
    // nothing here, unlike for a web URL, where it navigates.
    external_scheme("main", "x-app:1");
    external_scheme("main", "x-app:2");
    external_scheme("main", "x-app:3");
    resolve_nav("n2", nav_allow);
    resolve_nav("n3", nav_deny);
    resolve_nav("n4", nav_external);
    advance(5000);
    EXPECT_EQ(w.opened, (std::vector<std::string>{"x-app:3"}));
    EXPECT_TRUE(take_issued().empty());
    // A scheme question is not a navigation of the window, so it must leave no generation or
    // in-flight entry behind.
    EXPECT_TRUE(nav_generation.empty());
    EXPECT_TRUE(inflight_navs.empty());
}

TEST_F(Navigation, FailLinesCarryTheLastStartAndSomeStatusesSendNothing) {
    // A failure without an earlier start is still reported, with an empty URL. In the loop below,
    // id 2 was never started either, and the line carries the URL of the last start.
    complete(7, false, 12);
    EXPECT_EQ(take_lines(), (std::vector<std::string>{
                                R"(NAV {"window":"main","kind":"fail","url":"","error":"cannot connect"})"}));
    start("file:///C:/a.html", 1);
    take_lines();
    const struct {
        int status;
        const char* text;
    } cases[] = {{0, "web error 0"},   {1, "certificate error"}, {5, "certificate error"}, {6, "web error 6"},
                 {7, "timeout"},       {8, "invalid server response"}, {9, ""},        {10, "connection reset"},
                 {11, "internet disconnected"}, {12, "cannot connect"}, {13, "host name not resolved"},
                 {14, ""},             {15, "web error 15"},       {16, "web error 16"}};
    for (const auto& c : cases) {
        EXPECT_EQ(nav_error_text(c.status), c.text) << c.status;
        complete(2, false, c.status);
        const auto lines = take_lines();
        // Statuses 9 and 14 have an empty text and send no line. 14 is what these tests pass for a
        // navigation stopped by a question, so asking never shows up as a failure.
        if (*c.text)
            EXPECT_EQ(lines, std::vector<std::string>{R"(NAV {"window":"main","kind":"fail","url":"file:///C:/a.html","error":")" +
                                                      std::string(c.text) + "\"}"})
                << c.status;
        else
            EXPECT_TRUE(lines.empty()) << c.status;
    }
}

TEST_F(Navigation, AWindowOpenedAgainUnderItsIdNeverGetsTheOldWindowsNavigation) {
    open_window("w1", handle(2));
    start("http://old.test/", 1, 2, "w1");
    start("http://old2.test/", 2, 2, "w1");
    resolve_nav("n2", nav_allow);   // deferred behind navigation 2
    close_window("w1");
    EXPECT_TRUE(deferred_navs.empty());
    EXPECT_TRUE(deferred_nav_timers.empty());
    open_window("w1", handle(3));
    // The new window uses navigation id 1 again, as the old one did. Neither the window id nor the
    // navigation id can therefore tell the two apart, and the open question n1 must still not move
    // handle 3.
    start("file:///C:/new.html", 1, 2, "w1");
    advance(400);                       // the default allow of n1
    resolve_nav("n2", nav_allow);       // already answered: nothing
    advance(5000);
    EXPECT_TRUE(take_issued().empty());
    // "external" of a vanished window's question still opens.
    start("http://w1.test/", 3, 2, "w1");
    close_window("w1");
    // Opening outside needs just the URL kept with the question, so it works without the window.
    // An allow would have nothing left to navigate.
    resolve_nav("n3", nav_external);
    EXPECT_EQ(w.opened, (std::vector<std::string>{"http://w1.test/"}));
}

TEST_F(Navigation, AClosedWindowsWatchdogsGoWithIt) {
    open_window("w2", handle(4));
    start("http://a.test/", 1, 2, "w2");
    complete(1, false, 14, "w2");
    resolve_nav("n1", nav_allow);
    EXPECT_EQ(take_issued().size(), 1u);
    // The re-issue got no start, so its watchdog is waiting to retry. Closing the window has to
    // end that timer too, or it would fire for a window that is gone.
    EXPECT_EQ(nav_retries.size(), 1u);
    close_window("w2");
    EXPECT_TRUE(nav_retries.empty());
    EXPECT_TRUE(nav_generation.empty());
    EXPECT_TRUE(w.timers.empty());
}

}  // namespace
