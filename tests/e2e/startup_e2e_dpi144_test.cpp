// Start-up at 150 % scaling (a prefix whose system DPI is 144): the size argument is in
// device-independent pixels, so the client area gets 1.5 times as many physical pixels (a size
// that still fits the test screen, which caps windows at its own size).
#include <gtest/gtest.h>

#include "standin_launcher.h"

using namespace korvel_test;

TEST(StartupDpi144, ClientAreaIsTheRequestedSizeInDips) {
    StandinLauncher l;
    ASSERT_TRUE(l.start("https://app.example/", {}, "korvel-test", "800x600"));
    ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
    HWND window = l.main_window();
    ASSERT_TRUE(window);
    ASSERT_EQ(GetDpiForWindow(window), 144u);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right - client.left, 1200);
    EXPECT_EQ(client.bottom - client.top, 900);
    ASSERT_TRUE(l.backend.send("QUIT"));
    EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
}
