// CLIPWATCH, CLIPWRITE and GET through a headless launcher (no engine needed), with another
// program writing the clipboard too.
#include <gtest/gtest.h>

#include "test_backend.h"

using namespace korvel_test;

namespace {

// Runs a windowless launcher for each test and talks to it in lines, while a helper process plays
// the other program that writes the clipboard. One test follows the change notices from the start
// of a watch to its stop, the other compares the answers to GET queries. SetUp waits for the theme
// line before a test sends its first command, and the helper has exited before its write counts as
// done.
struct HeadlessClipboard : ::testing::Test {
    TestBackend backend;
    void SetUp() override {
        ASSERT_TRUE(backend.start_normal("index.html", {{"KORVEL_NO_MAIN_WINDOW", "1"}}));
        ASSERT_TRUE(backend.wait_connected());
        ASSERT_TRUE(backend.expect_line("^SYS theme (light|dark)$", 10s)) << backend.output();
    }
    void TearDown() override {
        backend.send("QUIT");
        backend.wait_exit(10s);
    }
    void other_program_writes(const std::string& text) {
        Child writer;
        ASSERT_TRUE(writer.start(helper_exe("clipboard_helper"), {"write", text}));
        ASSERT_EQ(writer.wait(10s), 0u);
    }
    std::string get(const std::string& id, const std::string& query) {
        backend.send("GET " + id + " " + query);
        auto line = backend.expect_line("^GOT " + id + " ", 5s);
        return line ? line->substr(5 + id.size()) : "<none>";
    }
};

}  // namespace

TEST_F(HeadlessClipboard, WatchReportsOwnAndOtherChangesUntilStopped) {
    other_program_writes("before the watch");
    ASSERT_TRUE(backend.send("CLIPWATCH 50"));
    EXPECT_TRUE(backend.quiet_for(300ms)) << "a change before CLIPWATCH is not reported";

    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(backend.send("CLIPWRITE one"));
    // The last field is 1 for the launcher's own write and 0 for another program's.
    const auto own = backend.expect_line(R"(^CLIPCHANGE \d+ 1$)", 2s);
    ASSERT_TRUE(own) << backend.output();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 200ms);

    other_program_writes("from elsewhere");
    const auto other = backend.expect_line(R"(^CLIPCHANGE \d+ 0$)", 2s);
    ASSERT_TRUE(other);
    // "CLIPCHANGE " is 11 characters long, and stoul stops at the blank after the count.
    EXPECT_GT(std::stoul(other->substr(11)), std::stoul(own->substr(11)));

    ASSERT_TRUE(backend.send("CLIPWATCH 0"));
    EXPECT_TRUE(get("s", "clipboard:count").rfind(R"({"changeCount":)", 0) == 0);   // the stop has run
    other_program_writes("after the stop");
    ASSERT_TRUE(backend.send("CLIPWRITE two"));
    EXPECT_TRUE(backend.quiet_for(400ms));
}

TEST_F(HeadlessClipboard, GetAnswersEachQuery) {
    // Each path separator goes over the wire as two backslashes, is stored as one, and appears as
    // two again in the JSON answer.
    ASSERT_TRUE(backend.send("CLIPWRITE one\t<b>frag</b>\t\t\tC:\\\\a\\\\one.txt\tC:\\\\b\\\\two.txt"));
    const std::string count = get("c", "clipboard:count");
    ASSERT_TRUE(std::regex_match(count, std::regex(R"(\{"changeCount":\d+\})"))) << count;
    // The prefix {"changeCount": has 15 characters and the closing brace is one more:
    // {"changeCount":42} has 18, which leaves 2 digits.
    const std::string n = count.substr(15, count.size() - 16);
    // The clipboard holds text, HTML and files at once, and the kind is files. The count must
    // equal the one just read, as reading changes nothing.
    EXPECT_EQ(get("g1", "clipboard"),
              R"({"kind":"files","changeCount":)" + n +
                  R"(,"text":"one","html":"<b>frag</b>","paths":["C:\\a\\one.txt","C:\\b\\two.txt"],"image":null,)"
                  R"("imageSize":null,"color":null,"concealed":false,"sourceApp":null,"sourceURL":null})");

    const std::pair<const char*, const char*> exact[] = {
        {"windows", "[]"},   {"win", "null"},     {"win:nosuch", "null"}, {"battery", "null"},
        {"traypos", "null"}, {"item", "null"},    {"item:x", R"({"exists":false})"},
    };
    int k = 0;
    for (const auto& [query, answer] : exact) EXPECT_EQ(get("q" + std::to_string(k++), query), answer) << query;
    EXPECT_TRUE(std::regex_match(get("i", "idle"), std::regex(R"(\{"seconds":\d+\.\d{3}\})")));
    const std::string mouse = get("m", "mouse");
    EXPECT_TRUE(std::regex_match(mouse, std::regex(R"(\{"x":-?\d+,"y":-?\d+,"window":\{"x":-?\d+,"y":-?\d+,)"
                                                   R"("inside":(true|false)\},"screen":\{"id":0,"x":0,"y":0,)"
                                                   R"("width":1280,"height":1024,"scale":1\.00\}\})")))
        << mouse;
    // A GET without a blank after its id is dropped, and the next one is still answered.
    ASSERT_TRUE(backend.send("GET lonely"));
    EXPECT_EQ(get("z", "nonsense"), "null");
}
