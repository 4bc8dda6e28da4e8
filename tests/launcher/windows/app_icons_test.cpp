// APPICON on a real window of this thread standing in for the main window: an .ico file sets
// both sizes, no path gives the application icon back.
#include "launcher/windows/app_icons.h"

#include <gtest/gtest.h>

#include "launcher/core/app_state.h"
#include "launcher/core/text.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

// A 32x32 icon file of one colour.
std::wstring write_icon_file() {
    const std::wstring path = temp_dir() + L"\\app.ico";
    std::string bytes;
    auto put = [&](uint32_t v, int size) {
        for (int i = 0; i < size; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const uint32_t pixels = 32 * 32 * 4, mask = 32 * 4, image = 40 + pixels + mask;
    put(0, 2), put(1, 2), put(1, 2);   // the directory: one image
    put(32, 1), put(32, 1), put(0, 1), put(0, 1), put(1, 2), put(32, 2), put(image, 4), put(22, 4);
    put(40, 4), put(32, 4), put(64, 4), put(1, 2), put(32, 2), put(0, 4), put(pixels + mask, 4);
    put(0, 4), put(0, 4), put(0, 4), put(0, 4);
    for (uint32_t i = 0; i < 32 * 32; ++i) put(0xFF2080E0, 4);
    bytes += std::string(mask, '\0');
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return path;
}

HICON icon_of(HWND window, WPARAM kind) {
    return reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, kind, 0));
}

}  // namespace

TEST(AppIcons, IcoFileSetsBothSizesNoPathRestoresTheAppIcon) {
    HWND window = CreateWindowExW(0, L"STATIC", L"main", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(window);
    main_hwnd = window;
    TextArg ico{to_utf8(write_icon_file())};
    appicon_task(nullptr, ico);
    ASSERT_TRUE(custom_icon_big);
    EXPECT_EQ(icon_of(window, ICON_BIG), custom_icon_big);
    EXPECT_EQ(icon_of(window, ICON_SMALL), custom_icon_small);
    EXPECT_NE(custom_icon_small, custom_icon_big);

    TextArg missing{"C:\\no\\such.ico"};   // neither an icon nor an image: nothing changes
    appicon_task(nullptr, missing);
    EXPECT_EQ(icon_of(window, ICON_BIG), custom_icon_big);

    TextArg none{""};
    appicon_task(nullptr, none);
    EXPECT_EQ(custom_icon_big, nullptr);
    EXPECT_EQ(icon_of(window, ICON_BIG), nullptr);   // no application icon: the default again
    EXPECT_EQ(icon_of(window, ICON_SMALL), nullptr);
    DestroyWindow(window);
    reset_app_state();
}
