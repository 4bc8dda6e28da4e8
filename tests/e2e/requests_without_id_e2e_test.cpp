// A request without its id cannot be answered: nothing may come back.
#include <gtest/gtest.h>

#include "test_backend.h"

using namespace korvel_test;

TEST(RequestsWithoutId, NothingIsAnswered) {
    TestBackend backend;
    ASSERT_TRUE(backend.start_normal("index.html", {{"KORVEL_NO_MAIN_WINDOW", "1"}}));
    ASSERT_TRUE(backend.wait_connected());
    // The theme line is taken first, so that it cannot break the silence checked below.
    ASSERT_TRUE(backend.expect_line("^SYS theme (light|dark)$", 10s)) << backend.output();

    // Two spaces leave the id empty here; the next line carries one word after its command.
    ASSERT_TRUE(backend.send("HKREG  save\tctrl+s"));
    ASSERT_TRUE(backend.send("HKUNREG save"));
    EXPECT_TRUE(backend.quiet_for(500ms));

    ASSERT_TRUE(backend.send("QUIT"));
    EXPECT_EQ(backend.wait_exit(10s), 0u) << backend.output();
}
