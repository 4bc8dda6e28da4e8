// Requests whose services this build does not have yet: each is answered at once, exactly once,
// so that neither the backend nor a page promise waits for ever.
#include <gtest/gtest.h>

#include <map>

#include "test_backend.h"

using namespace korvel_test;

namespace {

const char* const not_built = R"({"ok":false,"error":"not built yet"})";

}  // namespace

TEST(UnbuiltRequests, EachIdIsAnsweredOnceAtOnce) {
    TestBackend backend;
    ASSERT_TRUE(backend.start_normal("index.html", {{"KORVEL_NO_MAIN_WINDOW", "1"}}));
    ASSERT_TRUE(backend.wait_connected());
    ASSERT_TRUE(backend.expect_line("^SYS theme (light|dark)$", 10s)) << backend.output();

    const struct {
        const char* line;
        const char* id;
        const char* reply;
    } cases[] = {
        {"DLG d1 open\tPick a file", "d1", not_built},
    };
    for (const auto& c : cases) ASSERT_TRUE(backend.send(c.line));
    // Without a request id nothing may be answered.
    ASSERT_TRUE(backend.send("HKREG  save\tctrl+s"));
    ASSERT_TRUE(backend.send("HKUNREG save"));

    std::map<std::string, int> answers;
    for (size_t n = 0; n < std::size(cases); ++n) {
        const auto line = backend.next_line(5s);
        ASSERT_TRUE(line) << n << " answers only\n" << backend.output();
        ++answers[*line];
    }
    EXPECT_TRUE(backend.quiet_for(500ms));
    for (const auto& c : cases)
        EXPECT_EQ(answers[std::string("GOT ") + c.id + " " + c.reply], 1) << c.line;

    ASSERT_TRUE(backend.send("QUIT"));
    EXPECT_EQ(backend.wait_exit(10s), 0u) << backend.output();
}
