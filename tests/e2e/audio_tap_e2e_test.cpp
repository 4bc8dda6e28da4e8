// AUDIOTAP in a prefix without a playback device: each capture fails with its message.
#include <gtest/gtest.h>

#include "test_backend.h"

using namespace korvel_test;

// Takes one headless launcher through a failed capture, an unknown scope, a stop and a second
// failed capture, so that each request meets the state the one before it left, and expects exit
// code 0 at the end.
TEST(AudioTapE2E, WithoutAPlaybackDeviceEveryTapFailsAndQuitStillExits) {
    const std::string no_device = R"({"ok":false,"code":"failed","message":"no default render device"})";
    TestBackend backend;
    ASSERT_TRUE(backend.start_normal("about:blank", {{"KORVEL_NO_MAIN_WINDOW", "1"}}));
    ASSERT_TRUE(backend.wait_connected());
    ASSERT_TRUE(backend.send("AUDIOTAP a1"));
    EXPECT_EQ(backend.expect_line("^GOT .*", 20s), "GOT a1 " + no_device);
    ASSERT_TRUE(backend.send("AUDIOTAP a2 window"));
    EXPECT_EQ(backend.expect_line("^GOT .*"), R"(GOT a2 {"ok":false,"code":"unsupported","message":"unknown audioTap scope"})");
    // Both requests so far were refused, so the stop has nothing to end and must write no line.
    ASSERT_TRUE(backend.send("AUDIOTAP STOP"));
    EXPECT_TRUE(backend.quiet_for(300ms));
    ASSERT_TRUE(backend.send("AUDIOTAP a3 app\t0\t40"));
    EXPECT_EQ(backend.expect_line("^GOT .*", 10s), "GOT a3 " + no_device);
    ASSERT_TRUE(backend.send("QUIT"));
    EXPECT_EQ(backend.wait_exit(), 0u);
}
