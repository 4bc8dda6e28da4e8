// The launcher as a pipe client: connection attempts, HELLO first, the end of the pipe.
#include <gtest/gtest.h>

#include "test_backend.h"

using namespace korvel_test;

// Headless: no webview is needed to speak the wire.
const EnvChanges headless = {{"KORVEL_NO_MAIN_WINDOW", "1"}};

TEST(WireE2E, HelloComesFirstAndTheEndOfThePipeEndsTheLauncher) {
    TestBackend backend;
    EnvChanges env = headless;
    env.push_back({"KORVEL_PIPE_TOKEN", "tok-123"});
    ASSERT_TRUE(backend.start_normal("about:blank", env));
    ASSERT_TRUE(backend.wait_connected());
    // next_line, not expect_line: any line before HELLO fails the test. The token comes from the
    // environment variable set above.
    EXPECT_EQ(backend.next_line(10s), "HELLO tok-123");
    // No QUIT is sent, so only the end of the pipe can make the launcher leave with code 0.
    backend.close_pipe();
    EXPECT_EQ(backend.wait_exit(20s), 0u) << backend.output();
}

TEST(WireE2E, LinesAreFramedWhateverTheWritesLookLike) {
    TestBackend backend;
    ASSERT_TRUE(backend.start_normal("about:blank", headless));
    ASSERT_TRUE(backend.wait_connected());
    ASSERT_TRUE(backend.expect_line("^SYS theme ", 10s));
    const std::string reply = " {\"ok\":false,\"error\":\"unsupported on windows\"}";
    backend.send_raw("OSA 1 a\nOSA 2 b\n");   // two lines in one write
    backend.send_raw("OS");                   // one line over three writes
    // The pauses give the launcher time to read each piece by itself; without them the three
    // writes could arrive together and prove nothing about joining.
    Sleep(50);
    backend.send_raw("A 3 ");
    Sleep(50);
    backend.send_raw("c\n");
    EXPECT_EQ(backend.next_line(), "GOT 1" + reply);
    EXPECT_EQ(backend.next_line(), "GOT 2" + reply);
    EXPECT_EQ(backend.next_line(), "GOT 3" + reply);
    backend.send("QUIT");
    EXPECT_EQ(backend.wait_exit(20s), 0u) << backend.output();
}

TEST(WireE2E, MissingPipeGivesUpAfterFiftyAttempts) {
    // Nothing serves this name, so no attempt can succeed.
    const std::string pipe = unique_pipe_name("missing");
    Child launcher;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(launcher.start(launcher_exe(), {"about:blank", pipe}));
    EXPECT_EQ(launcher.wait(30s), 1u);
    const auto took = std::chrono::steady_clock::now() - start;
    // 50 attempts at 100 ms make about 5 s; the lower bound of 4 s leaves slack for timing, and
    // the upper one allows for a slow machine.
    EXPECT_GE(took, 4s);   // 50 attempts, 100 ms apart
    EXPECT_LT(took, 20s);
    EXPECT_NE(launcher.output().find("launcher: cannot connect to " + pipe + "\n"), std::string::npos)
        << launcher.output();
}
