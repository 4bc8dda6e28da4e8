// The commands this platform does not offer, answered by the launcher at once over the pipe.
#include <gtest/gtest.h>

#include "test_backend.h"

using namespace korvel_test;

// Sends a batch of commands this platform lacks and compares the replies one by one, in the order
// the commands were sent.
TEST(UnsupportedE2E, EachAnswersItsIdWithTheExactReply) {
    const std::string unsupported = R"({"ok":false,"error":"unsupported on windows"})";
    ASSERT_EQ(unsupported.size(), 45u);
    const std::string status = R"({"status":"unsupported"})";
    // The id is repeated as it came, even when empty: "OCR " is answered with two blanks after
    // GOT.
    const std::pair<std::string, std::string> exchanges[] = {
        {"OSA 1 tell application \"Finder\"", "GOT 1 " + unsupported},
        {"OCR 2", "GOT 2 " + unsupported},
        {"RECORD 3 start", "GOT 3 " + unsupported},
        {"WINCTRL 4 list", "GOT 4 " + unsupported},
        {"PICKCOLOR 5", "GOT 5 " + unsupported},
        {"SPOTLIGHT 6 index", "GOT 6 " + unsupported},
        {"OCR ", "GOT  " + unsupported},
        {"AI available 7", "GOT 7 " + status},
        {"AI summarize 8 a text", R"(GOT 8 {"ok":false,"error":"not built in"})"},
        {"LOGIN 9", "GOT 9 " + status},
    };

    TestBackend backend;
    ASSERT_TRUE(backend.start_normal("about:blank", {{"KORVEL_NO_MAIN_WINDOW", "1"}}));
    ASSERT_TRUE(backend.wait_connected());
    // Dropped without a reply: AI needs a blank after its operation.
    ASSERT_TRUE(backend.send("AI available"));
    for (const auto& [line, reply] : exchanges) ASSERT_TRUE(backend.send(line));
    // The first GOT line must belong to the first exchange, so a reply to the dropped "AI
    // available" would shift the sequence and fail here.
    for (const auto& [line, reply] : exchanges) {
        auto got = backend.expect_line("^GOT .*", 10s);
        ASSERT_TRUE(got) << "no reply to " << line << "\n" << backend.output();
        EXPECT_EQ(*got, reply) << "for " << line;
    }
    // Catches a second reply to any of the ids, which the loop above would not read.
    EXPECT_TRUE(backend.quiet_for(300ms));
}
