// DRAGOUT with real input on the stand-in runtime: the test holds the left button over the main
// window, the launcher's drag follows the moves, and the release lands on the main window's own
// drop target (through the stand-in's view window over it); Escape cancels. Serial: the mouse,
// the keyboard and the focus are the desktop's.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "desktop_input.h"
#include "standin_launcher.h"

using namespace korvel_test;

namespace {

// The wire's argument form: backslashes doubled.
std::string wire_arg(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

struct DragOut : ::testing::Test {
    StandinLauncher l;
    HWND main = nullptr;
    POINT centre{};
    bool held = false;
    std::vector<std::string> paths;   // real files, as the launcher reports them

    void SetUp() override {
        ASSERT_TRUE(l.start("https://app.example/index.html", {{"KORVEL_LAUNCHER_DEBUG", "1"}}));
        const int view = l.main_view();
        ASSERT_NE(view, 0);
        main = l.main_window();
        ASSERT_TRUE(main);
        ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
        ASSERT_TRUE(l.host.await_event("NavigationCompleted", 10s,
                                       [&](const auto& v) { return v.integer("view") == view; }));
        ASSERT_TRUE(eventually([&] {
            SetForegroundWindow(main);
            return GetForegroundWindow() == main;
        })) << "the main window did not come to the front";
        RECT client{};
        GetClientRect(main, &client);
        centre = {client.right / 2, client.bottom / 2};
        ClientToScreen(main, &centre);
        const std::wstring folder = temp_dir();
        for (const wchar_t* name : {L"\\one.txt", L"\\two files.txt"}) {
            const std::wstring file = folder + name;
            std::ofstream(file.c_str()) << "x";
            paths.push_back(to_utf8(file));
        }
    }
    void TearDown() override {
        if (held) send_mouse(MOUSEEVENTF_LEFTUP);
        l.backend.send("QUIT");
        EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
    }

    bool output_has(const std::string& text, Ms timeout = 5s) {
        return l.backend.launcher().wait_text(text, timeout);
    }
    // Holds the button over the window's middle, starts the drag and wiggles the mouse until the
    // main window's target has the files under it.
    void drag_over_main() {
        send_mouse(MOUSEEVENTF_MOVE, centre);
        // The stand-in's view window covers the client area; the drop passes up to the main window.
        const HWND under = WindowFromPoint(centre);
        ASSERT_TRUE(under == main || IsChild(main, under)) << "another window covers the main window";
        send_mouse(MOUSEEVENTF_LEFTDOWN);
        held = true;
        std::string line = "DRAGOUT x";
        for (const auto& p : paths) line += "\t" + wire_arg(p);
        ASSERT_TRUE(l.backend.send(line));
        ASSERT_TRUE(output_has("dragdbg: DoDragDrop: entering (2 file(s))\n")) << l.backend.output();
        const auto end = std::chrono::steady_clock::now() + 5s;
        for (int step = 0; l.backend.output().find("dragdbg: DropTarget::DragEnter, files=yes\n") == std::string::npos;
             ++step) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << l.backend.output();
            send_mouse(MOUSEEVENTF_MOVE, {centre.x + (step % 2 ? 6 : -6), centre.y + 3});
            std::this_thread::sleep_for(50ms);
        }
        send_mouse(MOUSEEVENTF_MOVE, centre);
    }
    int drop_lines() {
        int drops = 0;
        for (const auto& line : l.backend.all_lines()) drops += line.rfind("DROP ", 0) == 0;
        return drops;
    }
};

TEST_F(DragOut, AReleaseOverTheMainWindowDropsTheDraggedFiles) {
    drag_over_main();
    send_mouse(MOUSEEVENTF_LEFTUP);
    held = false;
    const std::string expected = "DROP [\"" + wire_arg(paths[0]) + "\",\"" + wire_arg(paths[1]) + "\"]";
    EXPECT_EQ(l.backend.expect_line("^DROP ", 10s), expected) << l.backend.output();
    EXPECT_TRUE(output_has("dragdbg: DoDragDrop: returned hr=0x40100 effect=1\n")) << l.backend.output();
}

TEST_F(DragOut, EscapeCancelsTheDragWithoutADrop) {
    drag_over_main();
    // Held until seen: the drag reads the key's state when it polls, every 100 ms at rest.
    send_keys({{VK_ESCAPE, false}});
    const bool cancelled = output_has("dragdbg: QueryContinueDrag: CANCEL (esc)\n");
    send_keys({{VK_ESCAPE, true}});
    EXPECT_TRUE(cancelled) << l.backend.output();
    EXPECT_TRUE(output_has("dragdbg: DoDragDrop: returned hr=0x40101 effect=0\n")) << l.backend.output();
    send_mouse(MOUSEEVENTF_LEFTUP);
    held = false;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(drop_lines(), 0) << l.backend.output();
}

}  // namespace
