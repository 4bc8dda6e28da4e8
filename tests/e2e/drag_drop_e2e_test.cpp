// Drops into the launcher on the stand-in runtime: "korvel-drop" messages with their additional
// objects from the main and a secondary window, refused pages, a runtime without Args2, the
// action file, and DRAGOUT with the button up.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "standin_launcher.h"

using namespace korvel_test;

namespace {

// Sends web messages with attached objects as a page would, and checks which become DROP lines for
// the backend and which leave only a dragdbg trace in the launcher's output. open() comes first in
// a test and returns once the main view has finished its first navigation. drops_after() then
// counts the DROP lines of the whole run, to show that a message was answered once or not at all.
// The last test goes the other way and follows DRAGOUT through its traces.
const char* const start_url = "https://app.example/index.html";
// Two of the four objects carry a file. The null and the blob are passed over, and the two paths
// keep their order in the expected line.
const char* const mixed_objects = R"([{"file":"C:\\a\\x.txt"},null,{"kind":"blob"},{"file":"C:\\b.txt"}])";
const char* const expected_drop = R"(DROP ["C:\\a\\x.txt","C:\\b.txt"])";

bool is_view(const standin_json::Value& v, int view) { return v.integer("view") == view; }

// The source stands for the address of the sending page, on which the launcher decides. raw() puts
// the objects in as a JSON array, not as a quoted string.
standin_json::Object drop_message(int view, const std::string& source) {
    return standin_json::Object()
        .add("do", "message")
        .add("view", view)
        .add("text", "korvel-drop")
        .add("source", source)
        .raw("objects", mixed_objects);
}

// The launcher's "dragdbg: " lines, in order.
std::vector<std::string> drag_traces(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        // Lines may end in CR LF, and a leftover CR would break the exact comparisons of the
        // traces.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("dragdbg: ", 0) == 0) lines.push_back(line);
    }
    return lines;
}

struct DragDrop : ::testing::Test {
    StandinLauncher l;
    int main = 0;

    void open(EnvChanges env = {}) {
        env.emplace_back("KORVEL_LAUNCHER_DEBUG", "");
        ASSERT_TRUE(l.start(start_url, std::move(env)));
        main = l.main_view();
        ASSERT_NE(main, 0);
        ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
        // Filtered by view, so that the end of another view's navigation does not count.
        ASSERT_TRUE(l.host.await_event("NavigationCompleted", 10s, [&](const auto& v) { return is_view(v, main); }));
    }
    void TearDown() override {
        l.backend.send("QUIT");
        EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
    }
    // The DROP lines so far, after a wait; window state lines may come meanwhile.
    int drops_after(Ms time) {
        std::this_thread::sleep_for(time);
        int drops = 0;
        // Adds 1 for each line that starts with "DROP ". Lines already read by expect_line count
        // too, so the expected numbers grow through a test.
        for (const auto& line : l.backend.all_lines()) drops += line.rfind("DROP ", 0) == 0;
        return drops;
    }
    bool output_has(const std::string& text, Ms timeout = 5s) {
        return l.backend.launcher().wait_text(text, timeout);
    }
};

TEST_F(DragDrop, OwnPagesOfEachWindowDropTheirFilesOthersAreRefused) {
    open();
    ASSERT_TRUE(l.host.send(drop_message(main, "https://app.example/index.html")));
    EXPECT_EQ(l.backend.expect_line("^DROP "), expected_drop);

    ASSERT_TRUE(l.host.send(drop_message(main, "https://other.example/")));
    // The trace names the origin alone: the source's closing slash is gone.
    EXPECT_TRUE(output_has("dragdbg: drop-in: refused from https://other.example\n")) << l.backend.output();
    EXPECT_EQ(drops_after(500ms), 1);

    ASSERT_TRUE(l.backend.send("WINOPEN w1\tpage.html\tW1\t400x300"));
    const auto created = l.host.await_call("CreateCoreWebView2Controller", 10s);
    ASSERT_TRUE(created);
    // The new window's view number is known only from the creation of its controller, and the
    // message has to be addressed to it.
    const int view = static_cast<int>(created->value.integer("view"));
    ASSERT_TRUE(l.host.await_event("NavigationCompleted", 10s, [&](const auto& v) { return is_view(v, view); }));
    ASSERT_TRUE(l.host.send(drop_message(view, "")));   // its own file page
    EXPECT_EQ(l.backend.expect_line("^DROP "), expected_drop);
    // The main window's handler does not answer a message of the secondary webview.
    EXPECT_EQ(drops_after(500ms), 2);
}

TEST_F(DragDrop, WithoutArgs2TheDropIsTracedAndNothingSent) {
    open({{"WEBVIEW2_STANDIN_NO", "WebMessageReceivedEventArgs2"}});
    // The source is the launcher's own start page, so a refused origin cannot be why nothing is
    // sent.
    ASSERT_TRUE(l.host.send(drop_message(main, start_url)));
    EXPECT_TRUE(output_has("dragdbg: drop-in: Args2 unavailable (runtime too old)\n")) << l.backend.output();
    EXPECT_EQ(drops_after(500ms), 0);
}

TEST_F(DragDrop, TheActionFilePlaysAfterTheFirstNavigation) {
    const std::wstring file = temp_dir() + L"\\actions.txt";
    {
        std::ofstream out(file.c_str());
        out << R"({"do":"message","after_ms":300,"text":"korvel-drop","source":"https://app.example/","objects":)"
            << mixed_objects << "}\n";
    }
    open({{"WEBVIEW2_STANDIN_ACTIONS", to_utf8(file)}});
    EXPECT_EQ(l.backend.expect_line("^DROP ", 10s), expected_drop);
}

TEST_F(DragDrop, DragoutWithTheButtonUpTracesStartAttachAndAbort) {
    open();
    ASSERT_TRUE(l.backend.send("DRAGOUT x\tC:\\\\a.txt"));
    ASSERT_TRUE(output_has("dragdbg: ABORT: button already up before DoDragDrop\n")) << l.backend.output();
    // Leaves time for traces after the abort, so that the count of three also proves that nothing
    // follows it.
    std::this_thread::sleep_for(300ms);
    const auto traces = drag_traces(l.backend.output());
    ASSERT_EQ(traces.size(), 3u) << l.backend.output();
    EXPECT_EQ(traces[0], "dragdbg: thread start, button=UP");
    // Attaching the input may or may not succeed on a given desktop, so either result is accepted,
    // but the trace must be there.
    EXPECT_TRUE(traces[1] == "dragdbg: input attach: ok" || traces[1] == "dragdbg: input attach: no") << traces[1];
    EXPECT_EQ(traces[2], "dragdbg: ABORT: button already up before DoDragDrop");
}

}  // namespace
