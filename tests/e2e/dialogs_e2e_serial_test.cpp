// Serial: every dialog takes the focus.
// DLG end to end on a launcher without a main window: answered by KORVEL_TEST_AUTODLG, or read
// and clicked by the test as the user would.
#include <gtest/gtest.h>

#include "dialog_reading.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

// Sends DLG lines and checks the one answer each gets, either with KORVEL_TEST_AUTODLG set so that
// the dialogs are answered without a click, or by finding the box, reading its controls and
// pressing a button. The number after GOT is that of the q id, and the answer is true, false, null
// or a JSON string. A test calls start() first; it consumes the theme line, because the answers
// are read as whatever line comes next.
constexpr int message_text_id = 0xFFFF;   // the text of a message box

struct Dialogs : ::testing::Test {
    TestBackend backend;

    void start(EnvChanges env = {}) {
        // Added to the caller's own variables, so each test runs without a main window whatever
        // else it sets.
        env.emplace_back("KORVEL_NO_MAIN_WINDOW", "1");
        ASSERT_TRUE(backend.start_normal("index.html", env));
        ASSERT_TRUE(backend.wait_connected());
        ASSERT_TRUE(backend.expect_line("^SYS theme (light|dark)$", 10s)) << backend.output();
    }
    void TearDown() override {
        backend.send("QUIT");
        EXPECT_EQ(backend.wait_exit(10s), 0u) << backend.output();
    }
    DWORD pid() { return backend.launcher().pid(); }
    // Sends the request and awaits its one answer.
    void expect_answer(const std::string& line, const std::string& answer, Ms timeout = 10s) {
        ASSERT_TRUE(backend.send(line));
        // next_line does not search for a match, so a stray line before the answer fails the
        // comparison.
        EXPECT_EQ(backend.next_line(timeout), answer) << line << "\n" << backend.output();
    }
    HWND await_box(const std::function<bool(HWND)>& accept = {}) { return await_dialog(pid(), 10s, accept); }
};

// A request line with the exact answer expected for it, for the tests that need no look at the
// dialog.
struct Case {
    const char* line;
    std::string answer;
};

}  // namespace

TEST_F(Dialogs, AcceptedByTheHook) {
    start({{"KORVEL_TEST_AUTODLG", "ok"}});
    // 53 characters over the limit of 2047, to show that a long default is cut and not refused.
    const std::string long_default(2100, 'x');
    const Case cases[] = {
        {"DLG q1 alert", "GOT 1 true"},
        {"DLG q2 confirm\tSure?\t\tYes\tNo", "GOT 2 true"},
        {"DLG q3 prompt\tName\tdef", "GOT 3 \"def\""},
    };
    for (const auto& c : cases) expect_answer(c.line, c.answer);
    // The typed text holds at most 2047 characters.
    expect_answer("DLG q4 prompt\tName\t" + std::string(2047, 'y'), "GOT 4 \"" + std::string(2047, 'y') + "\"");
    // Of the 2100 characters the first 2047 come back; the line before shows that a text of
    // exactly 2047 is returned whole.
    expect_answer("DLG q5 prompt\tName\t" + long_default, "GOT 5 \"" + std::string(2047, 'x') + "\"");

    ASSERT_TRUE(backend.send("DLG q6 save\tpdf\treport.pdf"));
    auto saved = backend.next_line(15s);
    ASSERT_TRUE(saved) << backend.output();
    // The answer is JSON, so each backslash of the path appears doubled and the pattern asks for
    // two. The folder is left open; only the drive form and the file name are checked.
    EXPECT_TRUE(std::regex_match(*saved, std::regex(R"(GOT 6 "[A-Za-z]:\\\\.*\\\\report\.pdf")"))) << *saved;
    // An open dialog refuses OK with nothing chosen; the hook then cancels it.
    expect_answer("DLG q7 open\ttxt", "GOT 7 null", 10s);
}

TEST_F(Dialogs, CancelledByTheHook) {
    start({{"KORVEL_TEST_AUTODLG", "no"}});
    // An alert has no negative outcome and answers true even here. A confirm turns into false, and
    // the requests that would return text or a path turn into null.
    const Case cases[] = {
        {"DLG q1 confirm\tSure?", "GOT 1 false"},
        {"DLG q2 prompt\tName\tdef", "GOT 2 null"},
        {"DLG q3 alert", "GOT 3 true"},
        {"DLG q4 open\ttxt", "GOT 4 null"},
        {"DLG q5 openmulti\ttxt,md", "GOT 5 null"},
        {"DLG q6 dir", "GOT 6 null"},
        {"DLG q7 pick\ttxt", "GOT 7 null"},
    };
    for (const auto& c : cases) expect_answer(c.line, c.answer, 15s);
}

TEST_F(Dialogs, TheBoxShowsItsLabels) {
    start();
    // Custom labels on both buttons; an ampersand stays an ampersand.
    ASSERT_TRUE(backend.send("DLG q1 confirm\tSure?\tReally\tYes\tNo"));
    HWND box = await_box();
    ASSERT_TRUE(box) << backend.output();
    EXPECT_EQ(text_of(box), "korvel-test");
    // The second argument follows the first after an empty line.
    EXPECT_EQ(item_text(box, message_text_id), "Sure?\n\nReally");
    EXPECT_EQ(item_text(box, IDOK), "Yes");
    EXPECT_EQ(item_text(box, IDCANCEL), "No");
    ASSERT_TRUE(click_button(box, IDCANCEL));
    EXPECT_EQ(backend.next_line(5s), "GOT 1 false");

    ASSERT_TRUE(backend.send("DLG q2 confirm\tSure?\t\ta&b"));
    box = await_box();
    ASSERT_TRUE(box) << backend.output();
    // Windows takes a single ampersand in a button's text as the mark of its access key, so the
    // text holds two and the button shows a&b. The second label is not given and falls back to
    // Cancel.
    EXPECT_EQ(item_text(box, IDOK), "a&&b");
    EXPECT_EQ(item_text(box, IDCANCEL), "Cancel");
    ASSERT_TRUE(click_button(box, IDOK));
    EXPECT_EQ(backend.next_line(5s), "GOT 2 true");
}

TEST_F(Dialogs, ALongLabelWidensTheBoxAboutItsCentre) {
    start();
    // Empty arguments: the title is both text and caption.
    ASSERT_TRUE(backend.send("DLG q1 alert"));
    HWND box = await_box();
    ASSERT_TRUE(box) << backend.output();
    EXPECT_EQ(text_of(box), "korvel-test");
    EXPECT_EQ(item_text(box, message_text_id), "korvel-test");
    // The size and place of the unwidened box, kept as the measure for the second one.
    RECT plain{};
    GetWindowRect(box, &plain);
    ASSERT_TRUE(click_button(box, IDOK));
    EXPECT_EQ(backend.next_line(5s), "GOT 1 true");
    // The first box must be gone before the next request, or await_box could find it again instead
    // of the new one.
    ASSERT_TRUE(await_gone(box, 5s));

    const std::string label(60, 'W');
    ASSERT_TRUE(backend.send("DLG q2 alert\t\t\t" + label));
    box = await_box();
    ASSERT_TRUE(box) << backend.output();
    EXPECT_EQ(item_text(box, IDOK), label);
    RECT wide{};
    GetWindowRect(box, &wide);
    EXPECT_GT(wide.right - wide.left, plain.right - plain.left + 100);
    // One pixel of tolerance, since an odd gain in width cannot be split evenly and the halves are
    // rounded.
    EXPECT_NEAR((wide.left + wide.right) / 2, (plain.left + plain.right) / 2, 1);
    EXPECT_EQ(wide.top, plain.top);
    // The button is as wide as its label needs and keeps equal margins on both sides.
    RECT client{};
    GetClientRect(box, &client);
    const RECT button = item_rect(box, IDOK);
    EXPECT_GT(button.right - button.left, 300);
    // Equal margins: in a client area 700 wide, a button from 100 to 600 leaves 100 on the left
    // and 700 - 600 = 100 on the right.
    EXPECT_EQ(button.left, client.right - button.right);
    // Read while the box is still open, because a window's properties go with it.
    EXPECT_NE(GetPropW(box, L"korvel.msgbox.width"), nullptr);
    ASSERT_TRUE(click_button(box, IDOK));
    EXPECT_EQ(backend.next_line(5s), "GOT 2 true");
}

TEST_F(Dialogs, AnAlertInsideAnOpenPromptAnswersBoth) {
    start();
    ASSERT_TRUE(backend.send("DLG q1 prompt\tName\tdef\tGo\tStop"));
    // Control 101 is the prompt's text field. An alert has none, so its presence tells the two
    // open dialogs apart here and in the second wait below.
    HWND prompt = await_box([](HWND d) { return has_item(d, 101); });
    ASSERT_TRUE(prompt) << backend.output();
    EXPECT_EQ(text_of(prompt), "korvel-test");
    EXPECT_EQ(item_text(prompt, 100), "Name");
    EXPECT_EQ(item_text(prompt, 101), "def");
    EXPECT_EQ(item_text(prompt, IDOK), "Go");
    EXPECT_EQ(item_text(prompt, IDCANCEL), "Stop");

    ASSERT_TRUE(backend.send("DLG q2 alert\tInner"));
    HWND alert = await_box([](HWND d) { return !has_item(d, 101); });
    ASSERT_TRUE(alert) << backend.output();
    EXPECT_EQ(item_text(alert, message_text_id), "Inner");
    ASSERT_TRUE(click_button(alert, IDOK));
    // The inner alert is answered while the prompt is still open, so GOT 2 comes before GOT 1:
    // answers follow the closing of the dialogs, not the order of requests.
    EXPECT_EQ(backend.next_line(5s), "GOT 2 true");

    ASSERT_TRUE(set_item_text(prompt, 101, "typed \"text\""));
    ASSERT_TRUE(click_button(prompt, IDOK));
    EXPECT_EQ(backend.next_line(5s), R"(GOT 1 "typed \"text\"")");
}

