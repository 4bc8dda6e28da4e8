// NOTIFY through the real launcher without a main window under Wine, which registers no toast
// class: every notification is a balloon from the tray icon. The shell's tray is shared, hence
// serial. The test posts the balloon click the shell would send.
#include <gtest/gtest.h>

#include "launcher_windows.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

constexpr UINT tray_callback = WM_APP + 2;

// A request answered on the UI thread after every task posted before it: the click the test
// posts then comes after the notification.
void fence(TestBackend& backend, const std::string& id) {
    ASSERT_TRUE(backend.send("POWER " + id + " off"));
    ASSERT_TRUE(backend.expect_line("^GOT " + id + " .*", 5s));
}

}  // namespace

TEST(NotificationsE2E, BalloonsAddTheTrayIconOnceAndReportTheirClicks) {
    TestBackend backend;
    ASSERT_TRUE(backend.start_normal("index.html", {{"KORVEL_NO_MAIN_WINDOW", "1"}}));
    ASSERT_TRUE(backend.wait_connected());
    ASSERT_TRUE(backend.expect_line("^SYS theme (light|dark)$", 10s)) << backend.output();
    const HWND host = await_window(backend.launcher().pid(), L"KorvelHost", 5s);
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(tray_icon_exists(host));

    ASSERT_TRUE(backend.send("NOTIFY n1\tHi\tBody\t\t1"));
    fence(backend, "f1");
    EXPECT_TRUE(await_tray_icon(host, true, 5s)) << "no tray icon for the balloon";
    PostMessageW(host, tray_callback, 1, NIN_BALLOONUSERCLICK);
    EXPECT_EQ(backend.expect_line("^NOTIFY.*"), "NOTIFYCLICK n1");

    ASSERT_TRUE(backend.send("NOTIFY n2\tAgain\tBody\tSub"));
    fence(backend, "f2");
    PostMessageW(host, tray_callback, 1, NIN_BALLOONUSERCLICK);
    EXPECT_EQ(backend.expect_line("^NOTIFY.*"), "NOTIFYCLICK n2");
    EXPECT_TRUE(tray_icon_exists(host));

    ASSERT_TRUE(backend.send("QUIT"));
    EXPECT_EQ(backend.wait_exit(), 0u);
    EXPECT_FALSE(tray_icon_exists(host)) << "the icon outlived the launcher";
    for (const std::string& line : backend.all_lines())
        if (line.rfind("GOT f", 0) != 0) EXPECT_NE(line.rfind("GOT ", 0), 0u) << "a reply to NOTIFY: " << line;
}
