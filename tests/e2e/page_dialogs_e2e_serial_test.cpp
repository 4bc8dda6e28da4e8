// Serial: every dialog takes the focus.
// The pages' alert, confirm, prompt and leave-page dialogs on the stand-in runtime: shown as
// native dialogs owned by the page's window, read and answered by the test, their outcome
// reported back by the runtime.
#include <gtest/gtest.h>

#include "dialog_reading.h"
#include "standin_launcher.h"

using namespace korvel_test;

namespace {

constexpr int message_text_id = 0xFFFF;   // the text of a message box

// Each test gets its own launcher. A dialog goes through one fixed order: open() asks for it and
// returns the native box, the test reads and clicks the box, then outcome() takes the runtime's
// report. That report comes only after the box has closed, so calling outcome() before the click
// would just wait out its time.
struct PageDialogs : ::testing::Test {
    StandinLauncher l;
    HWND window = nullptr;
    int view = 0;

    void SetUp() override {
        window = l.start_shown("https://app.example:8443/index.html");
        ASSERT_TRUE(window) << l.backend.output();
        // Only the main window exists at this point, so the first controller created is the main
        // webview's, and its view id is what open() uses by default.
        const auto created = l.host.calls("CreateCoreWebView2Controller");
        ASSERT_FALSE(created.empty());
        view = static_cast<int>(created.front().value.integer("view"));
    }
    void TearDown() override {
        l.backend.send("QUIT");
        EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
    }
    DWORD pid() { return l.backend.launcher().pid(); }
    // The page opens a dialog; the native one that shows, else null.
    HWND open(int kind, const std::string& message, standin_json::Object extra = {}, int on_view = 0) {
        // `extra` is taken by value so that a test can pass in further fields, such as "default"
        // or "uri", and the common ones are added to that copy. An `on_view` of 0 stands for the
        // main view.
        extra.add("do", "dialog").add("view", on_view ? on_view : view).add("kind", kind).add("message", message);
        if (!l.host.send(extra)) return nullptr;
        // The wait goes by process, not by page or message, so an earlier box should be gone
        // before the next one is opened.
        return await_dialog(pid(), 10s);
    }
    // What the runtime reports once the handler returned.
    std::optional<HostReport> outcome() { return l.host.await_event("ScriptDialogOpening", 10s); }
};

}  // namespace

TEST_F(PageDialogs, AlertConfirmAndPromptAnswerThePage) {
    // The kinds are WebView2's own: 0 alert, 1 confirm, 2 prompt, 3 leaving the page.
    HWND box = open(0, "Hello");
    ASSERT_TRUE(box) << l.backend.output();
    EXPECT_EQ(GetWindow(box, GW_OWNER), window);
    EXPECT_EQ(text_of(box), "app.example:8443");
    EXPECT_EQ(item_text(box, message_text_id), "Hello");
    ASSERT_TRUE(click_button(box, IDOK));
    auto report = outcome();
    ASSERT_TRUE(report);
    // The fallback is the opposite of the expected value, here and below, so a report that lacks
    // the field fails the check.
    EXPECT_TRUE(report->value.boolean_or("handled", false));
    EXPECT_TRUE(report->value.boolean_or("accepted", false));

    box = open(1, "Sure?");
    ASSERT_TRUE(box);
    EXPECT_TRUE(has_item(box, IDCANCEL));
    ASSERT_TRUE(click_button(box, IDCANCEL));
    report = outcome();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->value.boolean_or("accepted", true));

    box = open(2, "Your name", standin_json::Object().add("default", "def"));
    ASSERT_TRUE(box);
    EXPECT_EQ(text_of(box), "korvel-test");   // a prompt's caption is the title
    EXPECT_EQ(item_text(box, 100), "Your name");
    EXPECT_EQ(item_text(box, 101), "def");
    // The typed text differs from the default "def", so the result below shows that the edited
    // field was read, not the default handed back.
    ASSERT_TRUE(set_item_text(box, 101, "Ada \u00e9"));
    ASSERT_TRUE(click_button(box, IDOK));
    report = outcome();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->value.boolean_or("accepted", false));
    EXPECT_EQ(report->value.str("result"), "Ada \u00e9");

    // A cancelled prompt leaves the page's prompt without an answer.
    box = open(2, "Again");
    ASSERT_TRUE(box);
    ASSERT_TRUE(click_button(box, IDCANCEL));
    report = outcome();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->value.boolean_or("accepted", true));
    EXPECT_EQ(report->value.str("result"), "");
}

TEST_F(PageDialogs, LeavingThePageAsksWithTheDefaultText) {
    // An empty message brings up the launcher's own sentence; the second half of the test shows
    // that a given message replaces it.
    HWND box = open(3, "");
    ASSERT_TRUE(box) << l.backend.output();
    EXPECT_EQ(text_of(box), "Leave this page?");
    EXPECT_EQ(item_text(box, message_text_id), "Changes you made may not be saved.");
    ASSERT_TRUE(click_button(box, IDCANCEL));
    auto report = outcome();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->value.boolean_or("accepted", true));

    box = open(3, "Unsaved work");
    ASSERT_TRUE(box);
    EXPECT_EQ(item_text(box, message_text_id), "Unsaved work");
    ASSERT_TRUE(click_button(box, IDOK));
    report = outcome();
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->value.boolean_or("accepted", false));
}

TEST_F(PageDialogs, TheCaptionIsThePagesHost) {
    // User name and password are dropped and an explicit port is kept; a file or about address has
    // no host, so the app's title stands in.
    const struct {
        const char* uri;
        const char* caption;
    } cases[] = {
        {"https://u:p@h.example:8443/", "h.example:8443"},
        {"https://h.example/a", "h.example"},
        {"file:///C:/app/index.html", "korvel-test"},
        {"about:blank", "korvel-test"},
    };
    for (const auto& c : cases) {
        HWND box = open(0, "x", standin_json::Object().add("uri", c.uri));
        ASSERT_TRUE(box) << c.uri;
        EXPECT_EQ(text_of(box), c.caption) << c.uri;
        ASSERT_TRUE(click_button(box, IDOK));
        ASSERT_TRUE(outcome()) << c.uri;
        // Without this wait the next open() could pick up the closing box and compare the previous
        // case's caption.
        ASSERT_TRUE(await_gone(box, 5s));
    }
}

TEST_F(PageDialogs, ClosingTheWindowOfAnOpenAlert) {
    ASSERT_TRUE(l.backend.send("WINOPEN w1\tpage.html\tSecond\t500x300"));
    auto created = l.host.await_call("CreateCoreWebView2Controller", 10s);
    ASSERT_TRUE(created);
    const int second = static_cast<int>(created->value.integer("view"));
    ASSERT_TRUE(l.host.await_call("Navigate", 10s));
    HWND box = open(0, "From w1", {}, second);
    ASSERT_TRUE(box) << l.backend.output();
    HWND owner = GetWindow(box, GW_OWNER);
    EXPECT_NE(owner, window);

    // The alert is still up and no button is clicked: closing its window has to take down both the
    // box and its owner.
    ASSERT_TRUE(l.backend.send("WINCLOSE w1"));
    EXPECT_TRUE(l.backend.expect_line("^WINCLOSED w1$", 10s)) << l.backend.output();
    EXPECT_TRUE(await_gone(box, 5s));
    EXPECT_TRUE(await_gone(owner, 5s));

    // The launcher goes on answering.
    ASSERT_TRUE(l.backend.send("DLG q1 confirm\tStill there?"));
    box = await_dialog(pid(), 10s);
    ASSERT_TRUE(box) << l.backend.output();
    ASSERT_TRUE(click_button(box, IDOK));
    EXPECT_TRUE(l.backend.expect_line("^GOT 1 true$", 5s)) << l.backend.output();
    // Counted only after the confirm's round trip, so a second WINCLOSED sent late, while the
    // alert unwinds, would be among the lines too.
    int closed = 0;
    for (const auto& line : l.backend.all_lines()) closed += line == "WINCLOSED w1";
    EXPECT_EQ(closed, 1);
}
