// Menu bars of a launcher on the stand-in runtime: a bar from MENUEND, items reached by their
// command ids (a fresh launcher's first is 1000), MENUUPD, MENURESET@, and a headless launcher.
#include <gtest/gtest.h>

#include "standin_launcher.h"

using namespace korvel_test;

namespace {

int outer_height(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r.bottom - r.top;
}

bool await_menu(HWND window, bool present, Ms timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while ((GetMenu(window) != nullptr) != present) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

const char* const file_bar[] = {"MENUBEGIN", "MENU &File", "ITEM save\tSave\tCtrl+s", "ITEM off\tOff\t\td",
                                "MENUEND"};

struct Bar : ::testing::Test {
    StandinLauncher l;
    HWND window = nullptr;
    int fence = 0;
    void SetUp() override {
        l.backend.ignore_prefix("WINSTATE ");   // a new window's state comes when it settles
        window = l.start_shown("https://app.example/");
        ASSERT_TRUE(window) << l.backend.output();
    }
    void TearDown() override {
        l.backend.send("QUIT");
        l.backend.wait_exit(10s);
    }
    void send_all(std::initializer_list<const char*> lines) {
        for (const char* line : lines) ASSERT_TRUE(l.backend.send(line));
    }
    // Everything the UI thread had before is done: skips what came first.
    void settle() {
        const std::string id = std::to_string(++fence);
        ASSERT_TRUE(l.backend.send("RET q" + id + " 0 1"));
        ASSERT_TRUE(l.backend.expect_line("^GOT " + id + " 1$"));
    }
    // A choice of that command id, then what the launcher said before the next fence. Tasks run
    // in batches on one wake-up, so a posted click may run after a fence that came later: the
    // click is sent and done before the fence goes out.
    std::vector<std::string> choose(uint32_t id, HWND to = nullptr) {
        settle();
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(to ? to : window, WM_COMMAND, MAKEWPARAM(id, 0), 0, SMTO_NORMAL, 5000, &ignored);
        const std::string n = std::to_string(++fence);
        l.backend.send("RET q" + n + " 0 1");
        std::vector<std::string> lines;
        while (auto line = l.backend.next_line()) {
            if (*line == "GOT " + n + " 1") break;
            lines.push_back(*line);
        }
        return lines;
    }
};

}  // namespace

TEST_F(Bar, ABarKeepsTheClientAreaAndItsItemsAnswerByCommandId) {
    ASSERT_EQ(client_size(window).cx, 800);
    ASSERT_EQ(client_size(window).cy, 600);
    const int before = outer_height(window);
    for (const char* line : file_bar) ASSERT_TRUE(l.backend.send(line));
    ASSERT_TRUE(await_menu(window, true));
    settle();
    EXPECT_EQ(client_size(window).cx, 800);
    EXPECT_EQ(client_size(window).cy, 600);
    EXPECT_GT(outer_height(window), before);

    EXPECT_EQ(choose(1000), (std::vector<std::string>{"MENU save"}));
    EXPECT_EQ(choose(1001), (std::vector<std::string>{}));   // disabled
    send_all({"MENUUPD off\t\t\t1"});
    EXPECT_EQ(choose(1001), (std::vector<std::string>{"MENU off"}));
    EXPECT_EQ(choose(1002), (std::vector<std::string>{}));   // no such command

    // Reset falls back to the app-wide bar, which is this one: rebuilt, with new ids.
    send_all({"MENURESET@main"});
    settle();
    EXPECT_EQ(choose(1000), (std::vector<std::string>{}));
    EXPECT_EQ(choose(1002), (std::vector<std::string>{"MENU save"}));
    // With an own bar and no app-wide one, reset takes the bar away; the client area stays.
    send_all({"MENUBEGIN@main", "MENU Own", "ITEM own", "MENUEND", "MENUBEGIN", "MENUEND"});
    settle();
    ASSERT_TRUE(GetMenu(window));
    EXPECT_EQ(choose(1004), (std::vector<std::string>{"MENU own"}));
    send_all({"MENURESET@main"});
    ASSERT_TRUE(await_menu(window, false));
    settle();
    EXPECT_EQ(client_size(window).cx, 800);
    EXPECT_EQ(client_size(window).cy, 600);
    EXPECT_EQ(outer_height(window), before);
    EXPECT_EQ(choose(1004), (std::vector<std::string>{}));   // its commands went with it
}

TEST_F(Bar, ANewMenuEndRebuildsWithNewIds) {
    for (const char* line : file_bar) ASSERT_TRUE(l.backend.send(line));
    send_all({"MENUBEGIN@main", "MENU &Edit", "ROLEITEM standard", "ITEM find\tFind", "MENUEND"});
    ASSERT_TRUE(await_menu(window, true));
    settle();
    // 1000 and 1001 went with the first bar; the six edit roles are 1002 to 1007, then find.
    EXPECT_EQ(choose(1000), (std::vector<std::string>{}));
    EXPECT_EQ(choose(1003), (std::vector<std::string>{}));   // a role: runs it, sends nothing
    EXPECT_EQ(choose(1008), (std::vector<std::string>{"MENU find"}));
    // An app-wide bar leaves the main window's own bar alone.
    for (const char* line : file_bar) ASSERT_TRUE(l.backend.send(line));
    settle();
    EXPECT_EQ(choose(1009), (std::vector<std::string>{}));
    EXPECT_EQ(choose(1008), (std::vector<std::string>{"MENU find"}));
}

TEST_F(Bar, SecondaryWindowsShowTheAppWideBarOrTheirOwn) {
    for (const char* line : file_bar) ASSERT_TRUE(l.backend.send(line));   // main: save 1000, off 1001
    ASSERT_TRUE(l.backend.send("WINOPEN w1\tpage.html\tW1\t400x300"));
    HWND w1 = await_window(l.backend.launcher().pid(), L"KorvelSecondary", 10s);
    ASSERT_TRUE(w1);
    settle();
    ASSERT_TRUE(GetMenu(w1));   // from its creation on
    EXPECT_EQ(client_size(w1).cx, 400);
    EXPECT_EQ(client_size(w1).cy, 300);
    EXPECT_EQ(choose(1002, w1), (std::vector<std::string>{"MENU save"}));

    send_all({"MENUBEGIN@w1", "MENU Win", "ITEM mine", "MENUEND"});   // 1004
    settle();
    EXPECT_EQ(choose(1004, w1), (std::vector<std::string>{"MENU mine"}));
    EXPECT_EQ(client_size(w1).cy, 300);
    for (const char* line : file_bar) ASSERT_TRUE(l.backend.send(line));   // main again: 1005, 1006
    settle();
    EXPECT_EQ(choose(1004, w1), (std::vector<std::string>{"MENU mine"}));   // left alone
    EXPECT_EQ(choose(1002, w1), (std::vector<std::string>{}));
    EXPECT_EQ(choose(1005), (std::vector<std::string>{"MENU save"}));

    // Field 12 "0" hides the bar; its commands exist all the same (1007 and 1008).
    ASSERT_TRUE(l.backend.send("WINOPEN w2\tpage.html\tW2\t400x300\t\t\t\t\t\t\t\t\t0"));
    settle();
    EXPECT_EQ(choose(1007), (std::vector<std::string>{"MENU save"}));   // any window finds the command

    // A closed window's commands go with it.
    send_all({"WINCLOSE w1"});
    ASSERT_TRUE(l.backend.expect_line("^WINCLOSED w1$"));
    EXPECT_EQ(choose(1004), (std::vector<std::string>{}));
}

TEST(MenuBarHeadless, MenuCommandsChangeNothingAndTheLauncherAnswers) {
    TestBackend backend;
    ASSERT_TRUE(backend.start_normal("index.html", {{"KORVEL_NO_MAIN_WINDOW", "1"}}));
    ASSERT_TRUE(backend.wait_connected());
    ASSERT_TRUE(backend.expect_line("^SYS theme (light|dark)$", 10s)) << backend.output();
    HWND host = await_window(backend.launcher().pid(), L"KorvelHost", 5s);
    ASSERT_TRUE(host);
    for (const char* line : file_bar) ASSERT_TRUE(backend.send(line));
    for (const char* line : {"MENUBEGIN@main", "MENU X", "ITEM x", "MENUEND", "MENUUPD save\tS\t1\t1",
                             "MENUUPD@main save\tS", "MENURESET@main", "RET q1 0 1"})
        ASSERT_TRUE(backend.send(line));
    EXPECT_EQ(backend.next_line(), "GOT 1 1");
    DWORD_PTR ignored = 0;   // the host has no bar to answer for
    SendMessageTimeoutW(host, WM_COMMAND, MAKEWPARAM(1000, 0), 0, SMTO_NORMAL, 5000, &ignored);
    ASSERT_TRUE(backend.send("RET q2 0 1"));
    EXPECT_EQ(backend.next_line(), "GOT 2 1");
    EXPECT_FALSE(GetMenu(host));
    ASSERT_TRUE(backend.send("QUIT"));
    EXPECT_EQ(backend.wait_exit(10s), 0u) << backend.output();
}
