// Keeping a real window off the taskbar through the hidden owner, shown and hidden. Serial: the
// windows shown and hidden here move the focus of whatever else runs.
#include <gtest/gtest.h>

#include "launcher/core/app_state.h"
#include "launcher/services/shell/taskbar.h"
#include "plain_window.h"

using korvel_test::PlainWindow;

namespace {

// The window is a member, so it outlives TearDown: main_hwnd is reset before the window it names
// is destroyed.
struct Taskbar : ::testing::Test {
    PlainWindow main{WS_OVERLAPPEDWINDOW};
    void SetUp() override {
        ASSERT_TRUE(main.window);
        main_hwnd = main.window;
    }
    void TearDown() override { reset_app_state(); }
};

}  // namespace

// Passing false gives the window a hidden owner and sets off_taskbar; passing true removes the
// owner and clears the flag. A window with an owner gets no taskbar button by default.
TEST_F(Taskbar, OffTheTaskbarThroughAHiddenOwnerKeepingVisibility) {
    // For a top-level window this slot holds the owner, not a parent.
    auto owner = [&](HWND w) { return reinterpret_cast<HWND>(GetWindowLongPtrW(w, GWLP_HWNDPARENT)); };
    set_skip_taskbar(false);
    ASSERT_TRUE(taskbar_owner_hwnd);
    wchar_t name[64] = {};
    GetClassNameW(owner(main.window), name, 64);
    EXPECT_STREQ(name, L"KorvelTaskbarOwner");
    EXPECT_FALSE(IsWindowVisible(taskbar_owner_hwnd));
    EXPECT_TRUE(off_taskbar);
    EXPECT_TRUE(IsWindowVisible(main.window)) << "a shown window stays shown";
    set_skip_taskbar(true);
    EXPECT_EQ(owner(main.window), nullptr);
    EXPECT_FALSE(off_taskbar);
    EXPECT_TRUE(IsWindowVisible(main.window));

    const HWND first_owner = taskbar_owner_hwnd;
    // The second argument creates the window hidden. Changing its owner must not show it, in
    // either direction.
    PlainWindow hidden(WS_OVERLAPPEDWINDOW, false);
    main_hwnd = hidden.window;
    set_skip_taskbar(false);
    // Bringing the first window back did not destroy the owner, so the second window is given the
    // same one.
    EXPECT_EQ(taskbar_owner_hwnd, first_owner) << "one owner for the process";
    EXPECT_EQ(owner(hidden.window), first_owner);
    EXPECT_FALSE(IsWindowVisible(hidden.window)) << "a hidden window is only re-owned";
    set_skip_taskbar(true);
    EXPECT_EQ(owner(hidden.window), nullptr);
    EXPECT_FALSE(IsWindowVisible(hidden.window));

    main_hwnd = nullptr;   // headless: only the flag
    set_skip_taskbar(false);
    EXPECT_TRUE(off_taskbar);
}
