// AUTH where Wine registers no UserConsentVerifier: every request answers false, once.
#include <gtest/gtest.h>

#include "test_backend.h"

using namespace korvel_test;

// Both requests go out before an answer is read, and the answers are expected in the order of
// sending. The second request carries no prompt text. The quiet spell at the end would expose a
// repeated answer.
TEST(HelloE2E, WithoutTheVerifierClassEveryAuthAnswersFalseOnce) {
    TestBackend backend;
    ASSERT_TRUE(backend.start_normal("about:blank", {{"KORVEL_NO_MAIN_WINDOW", "1"}}));
    ASSERT_TRUE(backend.wait_connected());
    ASSERT_TRUE(backend.send("AUTH q1 please"));
    ASSERT_TRUE(backend.send("AUTH q2"));
    EXPECT_EQ(backend.expect_line("^GOT .*", 20s), R"(GOT q1 {"ok":false})");
    EXPECT_EQ(backend.expect_line("^GOT .*"), R"(GOT q2 {"ok":false})");
    EXPECT_TRUE(backend.quiet_for(300ms));
}
