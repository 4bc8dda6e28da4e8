// What an answer does to a popup question, the popup windows' sizes and ids, and a question's
// life between its answer and its timer.
#include "launcher/windows/popups.h"

#include <gtest/gtest.h>

#include "launcher/windows/window_registry.h"

namespace {

struct Popups : ::testing::Test {
    void TearDown() override {
        reset_popups();
        reset_window_registry();
    }
};

TEST(PopupDecision, TheAnswerTheDefaultAndTheAddressDecide) {
    const std::string web = "https://example.invalid/x", plain = "http://h/", blank = "about:blank";
    struct Case {
        bool window;
        const char* action;
        const char* fallback;
        std::string url;
        const char* final_action;
        bool browser, show, close;
    } cases[] = {
        // Without a window: only "external" and "deny" count; anything else takes the default,
        // and a default other than "deny" is "external".
        {false, "external", "deny", web, "external", true, false, false},
        {false, "deny", "external", web, "deny", false, false, false},
        {false, "window", "external", plain, "external", true, false, false},
        {false, "window", "deny", web, "deny", false, false, false},
        {false, "", "ask", web, "external", true, false, false},
        {false, "Deny", "external", web, "external", true, false, false},   // compared exactly
        {false, "external", "external", blank, "external", false, false, false},
        {false, "external", "external", "blob:https://h/1", "external", false, false, false},
        {false, "external", "external", "javascript:1", "external", false, false, false},
        // With a window: "external" and "deny" close it, any other word shows it.
        {true, "window", "window", web, "window", false, true, false},
        {true, "maybe", "window", web, "window", false, true, false},
        {true, "external", "window", web, "external", true, false, true},
        {true, "external", "window", blank, "external", false, false, true},
        {true, "deny", "window", web, "deny", false, false, true},
    };
    for (const Case& c : cases) {
        const PopupDecision d = decide_popup(c.window, c.action, c.fallback, c.url);
        SCOPED_TRACE(std::string(c.window ? "window " : "- ") + c.action + " / " + c.fallback + " / " + c.url);
        EXPECT_EQ(d.action, c.final_action);
        EXPECT_EQ(d.open_browser, c.browser);
        EXPECT_EQ(d.show, c.show);
        EXPECT_EQ(d.close, c.close);
    }
}

TEST(PopupSize, SmallOrMissingSizesFallBackToNineHundredBySixHundred) {
    struct Case {
        int32_t width, height, want_width, want_height;
    } cases[] = {
        {0, 0, 900, 600},        // no size asked
        {100, 80, 900, 600},     // too small
        {300, 200, 300, 200},
        {120, 90, 120, 90},      // the smallest kept
        {119, 200, 900, 200},    // each side on its own
        {300, 89, 300, 600},
        {-5, -5, 900, 600},      // an unsigned value beyond 2^31 reads negative
    };
    for (const Case& c : cases) {
        const SIZE s = popup_client_size(c.width, c.height);
        EXPECT_EQ(s.cx, c.want_width) << c.width << "x" << c.height;
        EXPECT_EQ(s.cy, c.want_height) << c.width << "x" << c.height;
    }
}

TEST_F(Popups, WindowIdsSkipRegisteredOnesAndNeverGoBack) {
    window_registry["popup1"] = new WindowRec;
    window_registry["popup3"] = new WindowRec;
    EXPECT_EQ(next_popup_window_id(), "popup2");
    EXPECT_EQ(next_popup_window_id(), "popup4");
    delete window_registry["popup1"];
    window_registry.erase("popup1");
    EXPECT_EQ(next_popup_window_id(), "popup5");
}

TEST_F(Popups, AQuestionEndsAtItsFirstAnswerWithItsTimer) {
    queue_popup("-", "main", "about:blank", "deny");
    queue_popup("-", "main", "about:blank", "external");
    ASSERT_EQ(pending_popups.size(), 2u);
    ASSERT_EQ(popup_timers.size(), 2u);
    const PendingPopup first = pending_popups.at("p1");
    EXPECT_EQ(first.window, "-");
    EXPECT_EQ(first.default_action, "deny");
    EXPECT_NE(first.timer, 0u);
    EXPECT_EQ(popup_timers.at(first.timer), "p1");

    TextPair answer{"p1", "external"};
    popup_reply_task(nullptr, answer);
    EXPECT_EQ(pending_popups.count("p1"), 0u);
    EXPECT_EQ(popup_timers.count(first.timer), 0u);
    // A late answer, an unknown id and the timer of an answered question change nothing.
    resolve_popup("p1", "deny");
    resolve_popup("p9", "deny");
    popup_timeout(nullptr, WM_TIMER, first.timer, 0);
    EXPECT_EQ(pending_popups.size(), 1u);

    // The timer answers with the default.
    const UINT_PTR second = pending_popups.at("p2").timer;
    popup_timeout(nullptr, WM_TIMER, second, 0);
    EXPECT_TRUE(pending_popups.empty());
    EXPECT_TRUE(popup_timers.empty());
    queue_popup("-", "main", "about:blank", "external");
    EXPECT_EQ(pending_popups.count("p3"), 1u) << "question ids are never reused";
}

}  // namespace
