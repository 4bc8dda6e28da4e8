// VOICES, SAY and SAYSTOP against Wine's SAPI: one voice, and a voice that cannot speak.
#include <gtest/gtest.h>

#include "test_backend.h"

using namespace korvel_test;

// Sends the speech commands to a launcher without a main window and compares the replies whole.
// The failed SAY must still be answered under its own id, with an error in place of a result.
TEST(SpeechE2E, WineVoiceIsListedAndItsFailedSpeechIsReported) {
    TestBackend backend;
    ASSERT_TRUE(backend.start_normal("about:blank", {{"KORVEL_NO_MAIN_WINDOW", "1"}}));
    ASSERT_TRUE(backend.wait_connected());
    // SAYSTOP with nothing being spoken must draw no reply; a GOT line from it would be taken for
    // the answer to VOICES.
    ASSERT_TRUE(backend.send("SAYSTOP"));
    ASSERT_TRUE(backend.send("VOICES v1"));
    EXPECT_EQ(backend.expect_line("^GOT .*", 20s),
              R"(GOT v1 {"ok":true,"voices":[{"id":"Wine Default Voice","name":"","lang":"","quality":"default"}]})");
    ASSERT_TRUE(backend.send("SAY s1 hello\tWine Default Voice\t0.75"));
    EXPECT_EQ(backend.expect_line("^GOT .*", 10s), R"(GOT s1 {"ok":false,"error":"speech unavailable"})");
    ASSERT_TRUE(backend.send("SAYSTOP"));
    EXPECT_TRUE(backend.quiet_for(300ms));
    ASSERT_TRUE(backend.send("QUIT"));
    EXPECT_EQ(backend.wait_exit(), 0u);
}
