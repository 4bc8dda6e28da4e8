// THUMB's edge rule and replies, with the shell's image factory replaced (Wine's gives 1x1 for
// everything); CAPTURE's display numbers against the system's monitor list.
#include "launcher/services/media/capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "../standin/standin_json.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

std::vector<SIZE> asked;
// The picture is 5 by 7 whatever size is asked for, so a reply that repeated the requested edge as
// its width or height would fail the test.
HRESULT recording_image(IShellItemImageFactory*, SIZE size, HBITMAP* bitmap) {
    asked.push_back(size);
    *bitmap = CreateBitmap(5, 7, 1, 32, nullptr);   // the shell made a 5 by 7 picture
    return S_OK;
}
HRESULT no_image(IShellItemImageFactory*, SIZE, HBITMAP*) { return E_FAIL; }

struct Capture : ::testing::Test {
    TestBackend backend;
    std::wstring file = temp_dir() + L"\\movie file.txt";
    void SetUp() override {
        // The pipe must be joined at both ends before a task runs, because reply() reads the
        // task's answer from the backend's end.
        ASSERT_TRUE(connect_pipe(backend.pipe_name()));
        ASSERT_TRUE(backend.wait_connected());
        std::ofstream(std::filesystem::path(file)) << "some content";
        asked.clear();
    }
    void TearDown() override {
        reset_capture();
        reset_wire();
    }
    // Runs the task directly with a null webview, then takes one line from the pipe. A missing
    // line becomes "(no reply)", which fails the caller's comparison with a readable message
    // instead of throwing on an empty optional.
    std::string reply(void (*task)(webview_t, TaskRequest&), const std::string& id, const std::string& arg) {
        TaskRequest record{id, arg, ""};
        task(nullptr, record);
        return backend.next_line().value_or("(no reply)");
    }
};

}  // namespace

TEST_F(Capture, ThumbAsksFor256UnlessAnEdgeOfOneOrMoreIsGiven) {
    thumb_image = recording_image;
    // The path travels escaped: each backslash doubled.
    std::string escaped;
    for (char c : to_utf8(file)) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    const struct {
        std::string arg;
        // Zero, a negative number and a missing field all give 256. 1 is the smallest edge that is
        // kept, and 96 passes through unchanged.
        int edge;
    } cases[] = {{escaped + "\t0", 256}, {escaped + "\t-5", 256}, {escaped, 256}, {escaped + "\t1", 1}, {escaped + "\t96", 96}};
    for (const auto& c : cases) {
        const std::string line = reply(thumb_task, "t", c.arg);
        // rfind with position 0 matches only at the start of the line. The prefix is six
        // characters long, so substr(6) leaves just the JSON.
        ASSERT_EQ(line.rfind("GOT t ", 0), 0u) << line;
        auto v = standin_json::parse(line.substr(6));
        ASSERT_TRUE(v) << line;
        EXPECT_TRUE(v->boolean_or("ok")) << line;
        EXPECT_EQ(v->integer("width"), 5) << line;
        EXPECT_EQ(v->integer("height"), 7) << line;
        EXPECT_NE(GetFileAttributesW(to_wide(v->str("path")).c_str()), INVALID_FILE_ATTRIBUTES) << line;
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back().cx, c.edge) << c.arg;
        EXPECT_EQ(asked.back().cy, c.edge) << c.arg;
    }
    // One request for each of the five cases: the same file at the same edge of 256 is asked for
    // again, not answered from an earlier picture.
    EXPECT_EQ(asked.size(), 5u);
}

TEST_F(Capture, ThumbWithoutAFileOrAPictureAnswersNoThumbnail) {
    thumb_image = recording_image;
    EXPECT_EQ(reply(thumb_task, "m", to_utf8(temp_dir() + L"\\missing.bin") + "\t64"),
              R"(GOT m {"ok":false,"error":"no thumbnail"})");
    EXPECT_TRUE(asked.empty());   // no factory, no picture asked for
    // This file exists, so here the failure comes from the image call and not from the path.
    thumb_image = no_image;
    EXPECT_EQ(reply(thumb_task, "n", to_utf8(file)), R"(GOT n {"ok":false,"error":"no thumbnail"})");
    // A name that names nothing, on which the shell's parser crashed (found by the wire fuzzer).
    const std::string crashed =
        "/|\xfa\x96\xc2/\x92|\xca\xc6\xa3T2\xa7M\x15\x18JM$\x8d\xc3\x88Z\xcc\xfeGb\x17\xd4S\x04 ad\x19s\xb4x\xdf\x91";
    EXPECT_EQ(reply(thumb_task, "p", crashed), R"(GOT p {"ok":false,"error":"no thumbnail"})");
}

TEST_F(Capture, DisplayNumbersOutsideTheMonitorListAnswerNoSuchDisplay) {
    std::vector<HMONITOR> monitors;
    EnumDisplayMonitors(nullptr, nullptr, collect_capture_monitor_proc, reinterpret_cast<LPARAM>(&monitors));
    ASSERT_GE(monitors.size(), 1u);
    // Displays count from 0, so the list's size is the first number past its end: with two
    // monitors, 2 is refused while 0 and 1 exist.
    for (const std::string n : {std::to_string(monitors.size()), std::string("-1"), std::string("99")})
        EXPECT_EQ(reply(capture_task, "c", n), R"(GOT c {"ok":false,"error":"no such display"})") << n;
    const std::string line = reply(capture_task, "c0", "0");
    EXPECT_EQ(line.rfind(R"(GOT c0 {"ok":true,"path":")", 0), 0u) << line;
}
