// Sizes at 150 % scaling (the 144-dpi prefix): SIZE and "minsize" are device-independent, the
// minimum holds for the user's resize but not for SIZE, "pxsize" is physical.
#include <gtest/gtest.h>


#include "standin_launcher.h"

using namespace korvel_test;

namespace {

bool client_is(HWND window, LONG width, LONG height) {
    RECT r{};
    GetClientRect(window, &r);
    return r.right - r.left == width && r.bottom - r.top == height;
}

}  // namespace

TEST(WindowOpsDpi144, SizesInDipsMinimumForTheUserPixelsWhenAsked) {
    StandinLauncher l;
    ASSERT_TRUE(l.start("https://app.example/"));
    ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
    HWND window = l.main_window();
    ASSERT_TRUE(window);
    ASSERT_EQ(GetDpiForWindow(window), 144u);

    ASSERT_TRUE(l.backend.send("SIZE 500 400"));
    EXPECT_TRUE(eventually([&] { return client_is(window, 750, 600); }));

    ASSERT_TRUE(l.backend.send("WINOP minsize 400x300"));
    ASSERT_TRUE(l.backend.send("TITLE@main done"));
    ASSERT_TRUE(eventually([&] { return window_text(window) == L"done"; }));
    // A resize from outside, as the user's would be: held at the minimum for the whole window.
    SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT r{};
    GetWindowRect(window, &r);
    EXPECT_EQ(r.right - r.left, 600);
    EXPECT_EQ(r.bottom - r.top, 450);

    ASSERT_TRUE(l.backend.send("SIZE 300 200"));
    EXPECT_TRUE(eventually([&] { return client_is(window, 450, 300); }));
    ASSERT_TRUE(l.backend.send("WINOP pxsize 640 480"));
    EXPECT_TRUE(eventually([&] { return client_is(window, 640, 480); }));

    ASSERT_TRUE(l.backend.send("QUIT"));
    EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
}
