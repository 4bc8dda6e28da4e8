// The registry's lookups, its reset, and the scale of a window.
#include "launcher/windows/window_registry.h"

#include <gtest/gtest.h>

#include "launcher/core/app_state.h"

// Checks that a lookup matches whole ids and gives null otherwise, that iteration follows byte
// order, that a reset empties the registry, and that a window's scale is its DPI over 96. Both
// tests work on process-wide state, the registry and host_hwnd, and clear it at their end.
TEST(WindowRegistry, FindsOnlyRegisteredIdsInIdOrder) {
    // Not inserted in byte order, so the order checked below has to come from the container.
    for (const char* id : {"w10", "w2", "w1"}) window_registry[id] = new WindowRec;
    window_registry["w2"]->start_url = "two";
    EXPECT_EQ(find_window("w2")->start_url, "two");
    EXPECT_EQ(find_window("main"), nullptr);
    EXPECT_EQ(find_window(""), nullptr);
    EXPECT_EQ(find_window("w"), nullptr);
    std::string order;
    for (const auto& entry : window_registry) order += entry.first + " ";
    EXPECT_EQ(order, "w1 w10 w2 ");   // byte order, a shorter prefix first
    reset_window_registry();
    EXPECT_TRUE(window_registry.empty());
    EXPECT_EQ(find_window("w2"), nullptr);
}

TEST(WindowScale, TheWindowsDpiOverNinetySix) {
    WNDCLASSW cls{};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"WindowScaleTest";
    RegisterClassW(&cls);
    HWND window = CreateWindowExW(0, cls.lpszClassName, L"t", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  cls.hInstance, nullptr);
    ASSERT_TRUE(window);
    const UINT dpi = GetDpiForWindow(window);
    ASSERT_NE(dpi, 0u);
    EXPECT_DOUBLE_EQ(window_scale(window), dpi / 96.0);
    host_hwnd = window;
    EXPECT_DOUBLE_EQ(window_scale(nullptr), dpi / 96.0) << "null means the host window";
    // Cleared before the window goes, so the global doesn't keep a dead handle.
    host_hwnd = nullptr;
    DestroyWindow(window);
    EXPECT_DOUBLE_EQ(window_scale(window), 1.0) << "a window that is gone has no DPI";
    reset_app_state();
}
