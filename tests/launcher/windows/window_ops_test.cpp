// Client-area sizing on real windows of this thread, framed and with a menu bar.
#include "launcher/windows/window_ops.h"

#include <gtest/gtest.h>

namespace {

struct TestWindow {
    HWND window = nullptr;
    HMENU menu = nullptr;
    explicit TestWindow(DWORD style, bool with_menu = false) {
        WNDCLASSW cls{};
        cls.lpfnWndProc = DefWindowProcW;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = L"WindowOpsTest";
        RegisterClassW(&cls);
        if (with_menu) {
            menu = CreateMenu();
            AppendMenuW(menu, MF_STRING, 1, L"File");
        }
        window = CreateWindowExW(0, cls.lpszClassName, L"test", style, 40, 40, 300, 200, nullptr, menu,
                                 cls.hInstance, nullptr);
    }
    ~TestWindow() {
        if (window) DestroyWindow(window);   // takes the menu along
    }
    SIZE client() const {
        RECT r{};
        GetClientRect(window, &r);
        return SIZE{r.right - r.left, r.bottom - r.top};
    }
    RECT outer() const {
        RECT r{};
        GetWindowRect(window, &r);
        return r;
    }
};

}  // namespace

TEST(SetClientSize, GivesTheClientAreaExactlyThatSize) {
    struct Case { const char* what; DWORD style; bool menu; };
    const Case cases[] = {
        {"framed", WS_OVERLAPPEDWINDOW, false},
        {"with a menu bar", WS_OVERLAPPEDWINDOW, true},
        {"no frame", WS_POPUP, false},
    };
    for (const auto& c : cases) {
        TestWindow w(c.style, c.menu);
        ASSERT_TRUE(w.window) << c.what;
        ShowWindow(w.window, SW_SHOWNA);
        const RECT before = w.outer();
        set_client_size(w.window, 517, 283);
        EXPECT_EQ(w.client().cx, 517) << c.what;
        EXPECT_EQ(w.client().cy, 283) << c.what;
        EXPECT_EQ(w.outer().left, before.left) << c.what << ": the window does not move";
        EXPECT_EQ(w.outer().top, before.top) << c.what;
    }
}

TEST(SetClientSize, OuterSizeOnlyWhenTheClientDiffers) {
    TestWindow w(WS_OVERLAPPEDWINDOW);
    ASSERT_TRUE(w.window);
    const SIZE client = w.client();
    const RECT outer = w.outer();
    SIZE size{};
    EXPECT_FALSE(outer_size_for_client(w.window, client.cx, client.cy, &size));
    ASSERT_TRUE(outer_size_for_client(w.window, client.cx + 10, client.cy - 20, &size));
    EXPECT_EQ(size.cx, outer.right - outer.left + 10);
    EXPECT_EQ(size.cy, outer.bottom - outer.top - 20);
    // Sizes beyond any screen neither wrap round nor go negative.
    ASSERT_TRUE(outer_size_for_client(w.window, INT32_MAX, -100000, &size));
    EXPECT_EQ(size.cx, INT32_MAX);
    EXPECT_EQ(size.cy, 0);
    EXPECT_FALSE(outer_size_for_client(nullptr, 10, 10, &size)) << "no window: nothing to measure";
}
