// CHROME through the real launcher on the stand-in runtime: the main window's styles, client
// size and menu bar read back from this process, the page background as the stand-in reports
// it, and the debug line on standard error. Each command is followed by a round trip through
// the UI thread, after which its task has run.
#include <gtest/gtest.h>

#include <string>

#include "standin_launcher.h"

using namespace korvel_test;

namespace {

struct MainChrome : ::testing::Test {
    StandinLauncher l;
    HWND main = nullptr;
    int trips = 0;
    // A derived fixture can add to this in its constructor, which runs before SetUp passes it to
    // the launcher.
    EnvChanges env = {{"KORVEL_LAUNCHER_DEBUG", "1"}};
    void SetUp() override {
        ASSERT_TRUE(l.start("index.html", env));
        ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
        main = l.main_window();
        ASSERT_TRUE(main);
        // Without a menu the window would have no bar, and the checks that CHROME hides it would
        // prove nothing.
        send("MENUBEGIN\nMENU File\nITEM new\tNew\nMENUEND");
        ASSERT_TRUE(GetMenu(main)) << "the application menu is on the window";
    }
    void TearDown() override {
        l.backend.send("QUIT");
        EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
    }
    // The lines, then a round trip: the UI thread has run their tasks when it returns.
    void send(const std::string& lines) {
        ASSERT_TRUE(l.backend.send(lines));
        // SetUp's own call takes 1, so a test's first call sends RET q2 0 1 and waits for GOT 2 1.
        // A new number each time keeps an earlier answer from matching.
        const std::string id = std::to_string(++trips);
        ASSERT_TRUE(l.backend.send("RET q" + id + " 0 1"));
        ASSERT_EQ(l.backend.expect_line("^GOT " + id + " ", 10s), "GOT " + id + " 1") << l.backend.output();
    }
    LONG style() const { return GetWindowLongW(main, GWL_STYLE); }
    SIZE client() const { return client_size(main); }
    // Includes the menu bar, which Windows counts outside the client area.
    int frame_height() const { return outer_size(main).cy - client().cy; }
    // The first top-level window of the launcher with that class and title.
    HWND window_titled(const wchar_t* class_name, const wchar_t* title) {
        // 250 tries 20 ms apart: about 5 s before it gives up with null.
        for (int i = 0; i < 250; ++i) {
            HWND found = FindWindowExW(nullptr, nullptr, class_name, title);
            DWORD pid = 0;
            if (found) GetWindowThreadProcessId(found, &pid);
            // Another program may own a window with the same class and title, so the process id
            // has to match too.
            if (found && pid == l.backend.launcher().pid()) return found;
            Sleep(20);
        }
        return nullptr;
    }
    bool background(int value) {
        return l.host
            .await_call("put_DefaultBackgroundColor", 5s,
                        [&](const standin_json::Value& v) {
                            // Alpha is compared as well: 0 means fully transparent, 255 opaque
                            // white.
                            return v.integer("a") == value && v.integer("r") == value && v.integer("g") == value &&
                                   v.integer("b") == value;
                        })
            .has_value();
    }
};

}  // namespace

TEST_F(MainChrome, FramelessWithMinimizeOnlyKeepsTheClientSize) {
    const SIZE before = client();
    send("CHROME 0\tminimize");
    EXPECT_EQ(style() & WS_CAPTION, 0);
    EXPECT_EQ(style() & WS_MAXIMIZEBOX, 0);
    EXPECT_EQ(style() & (WS_SYSMENU | WS_MINIMIZEBOX), WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_EQ(client().cx, before.cx);
    EXPECT_EQ(client().cy, before.cy);
    EXPECT_FALSE(GetMenu(main)) << "no bar without a caption";
}

TEST_F(MainChrome, TransparencyHidesTheBarAndClearsTheBackground) {
    // Fields are separated by tabs. Two empty ones come first, so the 1 lands in the third,
    // transparency.
    send("CHROME \t\t1");
    EXPECT_FALSE(GetMenu(main));
    EXPECT_TRUE(background(0));
    send("CHROME \t\t0");
    EXPECT_TRUE(GetMenu(main)) << "the bar is back";
    EXPECT_TRUE(background(255));
    const std::string out = l.backend.output();
    // setbg is the result of setting the colour, not the colour itself, so it is 0 (S_OK) both
    // times.
    EXPECT_NE(out.find("dragdbg: chrome 'main' transparent=1 ctrl=1 setbg=0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("dragdbg: chrome 'main' transparent=0 ctrl=1 setbg=0\n"), std::string::npos) << out;
}

TEST_F(MainChrome, AnUnknownWindowChangesNothing) {
    const LONG before = style();
    const SIZE size = client();
    // Fills every field but the sixth, so a fallback to the main window would show in its style,
    // size or bar.
    send("CHROME@nowhere 0\tnone\t1\tnone\t1\t\t0");
    EXPECT_EQ(style(), before);
    EXPECT_EQ(client().cx, size.cx);
    EXPECT_EQ(client().cy, size.cy);
    EXPECT_TRUE(GetMenu(main));
    EXPECT_EQ(l.backend.output().find("chrome 'nowhere'"), std::string::npos);
}

TEST_F(MainChrome, ACaptionAfterSquareCornersIsWholeAgain) {
    const int framed = frame_height();
    send("CHROME \t\t\t\t1");
    EXPECT_EQ(style() & WS_CAPTION, 0);
    EXPECT_FALSE(GetMenu(main));
    send("CHROME 1");
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. Comparing with the whole mask fails if
    // only one of them came back.
    EXPECT_EQ(style() & WS_CAPTION, WS_CAPTION);
    EXPECT_TRUE(GetMenu(main));
    EXPECT_EQ(frame_height(), framed) << "caption, frame and bar are outside the client area again";
}

TEST_F(MainChrome, TheMenuBarFieldHidesAndShowsTheBar) {
    send("CHROME \t\t\t\t\t\t0");
    EXPECT_FALSE(GetMenu(main));
    send("CHROME \t\t\t\t\t\t1");
    EXPECT_TRUE(GetMenu(main));
}

TEST_F(MainChrome, OnASecondaryWindowOnlyItsStylesChange) {
    send("WINOPEN w1\tpage.html\tChromeSecond\t500x300");
    const HWND second = window_titled(L"KorvelSecondary", L"ChromeSecond");
    ASSERT_TRUE(second) << l.backend.output();
    const SIZE before = client_size(second);
    const LONG main_style = style();
    send("CHROME@w1 0\tclose");
    EXPECT_EQ(GetWindowLongW(second, GWL_STYLE) & WS_CAPTION, 0);
    EXPECT_EQ(GetWindowLongW(second, GWL_STYLE) & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), WS_SYSMENU);
    EXPECT_EQ(client_size(second).cx, before.cx);
    EXPECT_EQ(client_size(second).cy, before.cy);
    EXPECT_EQ(style(), main_style);
    EXPECT_TRUE(GetMenu(main));
}

struct RefusedController2 : MainChrome {
    RefusedController2() { env.emplace_back("WEBVIEW2_STANDIN_NO", "ICoreWebView2Controller2"); }
};

TEST_F(RefusedController2, TransparencyWithoutTheInterfaceReportsEFail) {
    send("CHROME \t\t1");
    EXPECT_FALSE(GetMenu(main)) << "the flag is set all the same";
    const std::string out = l.backend.output();
    // -2147467259 is 0x80004005 (E_FAIL) as a signed 32-bit number.
    EXPECT_NE(out.find("dragdbg: chrome 'main' transparent=1 ctrl=1 setbg=-2147467259\n"), std::string::npos) << out;
    EXPECT_TRUE(l.host.calls("put_DefaultBackgroundColor").empty());
}
