// GET "win" of the main window of a launcher on the stand-in runtime: the member text whole.
#include <gtest/gtest.h>

#include "standin_launcher.h"

using namespace korvel_test;

// Compares the whole reply to GET win with a text built from the window's real position, so an
// added, missing or reordered member fails. The window is measured after the theme line and before
// the query, and must not move in between. A second query checks that the main window is the one
// listed.
TEST(StateQueriesStandin, WinDescribesTheMainWindow) {
    StandinLauncher launcher;
    ASSERT_TRUE(launcher.start("index.html")) << launcher.backend.output();
    HWND main = launcher.main_window();
    ASSERT_TRUE(main);
    ASSERT_TRUE(launcher.backend.expect_line("^SYS theme (light|dark)$", 30s)) << launcher.backend.output();
    RECT w{};
    GetWindowRect(main, &w);
    // Whether the window gets the focus depends on the desktop, so it is read instead of assumed.
    const bool focused = GetForegroundWindow() == main;
    ASSERT_TRUE(launcher.backend.send("GET g3 win"));
    const auto line = launcher.backend.expect_line("^GOT g3 ", 10s);
    ASSERT_TRUE(line);
    const auto n = [](long v) { return std::to_string(v); };
    // The content size is fixed at 800 by 600, while the outer size comes from the window
    // rectangle and includes the frame. At scale 1.00 on a screen that starts at 0,0, the global,
    // local and pixel positions are the same numbers.
    EXPECT_EQ(*line, "GOT g3 " R"({"x":)" + n(w.left) + R"(,"y":)" + n(w.top) +
                         R"(,"width":800,"height":600,"outer":{"width":)" + n(w.right - w.left) + R"(,"height":)" +
                         n(w.bottom - w.top) + R"(},"fullscreen":false,"minimized":false,"visible":true,"focused":)" +
                         (focused ? "true" : "false") +
                         R"(,"alwaysOnTop":false,"resizable":true,"clickThrough":false,"level":"normal",)"
                         R"("allSpaces":false,"chrome":{"frame":true,"windowControls":["close","minimize","maximize"],)"
                         R"("transparent":false,"vibrancy":null,"squareCorners":false,"acceptsFirstMouse":true},)"
                         R"("screen":{"width":1280,"height":1024,"scale":1.00},"screenId":0,"local":{"x":)" +
                         n(w.left) + R"(,"y":)" + n(w.top) + R"(},"pixels":{"x":)" + n(w.left) + R"(,"y":)" + n(w.top) +
                         R"(,"width":800,"height":600}})");
    ASSERT_TRUE(launcher.backend.send("GET g4 windows"));
    EXPECT_EQ(launcher.backend.expect_line("^GOT g4 ", 10s), R"(GOT g4 ["main"])");
    launcher.backend.send("QUIT");
    EXPECT_EQ(launcher.backend.wait_exit(20s), 0u) << launcher.backend.output();
}
