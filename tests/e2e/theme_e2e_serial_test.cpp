// The user's app theme as the launcher follows it: the title bar of the main window and the
// "SYS theme" lines, at start and when Windows announces a change of colours. The theme is the
// prefix's own setting (HKCU, read by the launcher), so this suite runs alone.
#include <gtest/gtest.h>

#include <optional>

#include "standin_launcher.h"

using namespace korvel_test;

namespace {

constexpr wchar_t personalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Sets AppsUseLightTheme for the whole prefix and puts the old value back at the end.
struct PrefixTheme {
    std::optional<DWORD> old;
    PrefixTheme() {
        DWORD value = 0, size = sizeof value;
        if (RegGetValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value,
                         &size) == ERROR_SUCCESS)
            old = value;
    }
    ~PrefixTheme() {
        if (old)
            set_light(*old);
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme");
    }
    static bool set_light(DWORD light) {
        return RegSetKeyValueW(HKEY_CURRENT_USER, personalize, L"AppsUseLightTheme", REG_DWORD, &light,
                               sizeof light) == ERROR_SUCCESS;
    }
};

INT_PTR title_bar(HWND window) { return reinterpret_cast<INT_PTR>(GetPropW(window, L"standin.dark_title_bar")); }
constexpr INT_PTR light_bar = 1, dark_bar = 2;

void announce_colours(HWND window) {
    SendMessageW(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
}

// The launcher with the stand-in's dwmapi.dll beside it, which it then loads instead of Wine's.
bool start_with_recording_dwm(StandinLauncher& l) {
    if (!l.prepare() || !copy_file(standin_dwmapi_dll(), l.folder + L"\\dwmapi.dll")) return false;
    char overrides[512] = {};
    GetEnvironmentVariableA("WINEDLLOVERRIDES", overrides, sizeof overrides);
    return l.start("https://app.example/", {{"WINEDLLOVERRIDES", std::string(overrides) + ";dwmapi=n"}});
}

}  // namespace

// Started in either theme, then turned to the other and back. Light is set explicitly on the
// bar, never left as it was.
TEST(ThemeE2E, TitleBarAndSysLinesFollowTheAppTheme) {
    PrefixTheme theme;
    for (const DWORD light : {0u, 1u}) {
        const auto line = [](DWORD l) { return std::string(l ? "SYS theme light" : "SYS theme dark"); };
        const auto bar = [](DWORD l) { return l ? light_bar : dark_bar; };
        SCOPED_TRACE(line(light));
        ASSERT_TRUE(PrefixTheme::set_light(light));
        StandinLauncher l;
        ASSERT_TRUE(start_with_recording_dwm(l));
        EXPECT_EQ(l.backend.expect_line("^SYS theme ", 30s), line(light)) << l.backend.output();
        HWND window = l.main_window();
        ASSERT_TRUE(window);
        EXPECT_EQ(title_bar(window), bar(light));

        // Another setting changed, or the colours without a turn of the theme: no line.
        SendMessageW(window, WM_SETTINGCHANGE, SPI_SETMOUSESPEED, 0);
        announce_colours(window);
        EXPECT_TRUE(l.backend.quiet_for(300ms));
        EXPECT_EQ(title_bar(window), bar(light));

        for (const DWORD next : {1 - light, light}) {
            ASSERT_TRUE(PrefixTheme::set_light(next));
            announce_colours(window);
            EXPECT_EQ(l.backend.next_line(), line(next));
            EXPECT_EQ(title_bar(window), bar(next));
        }
        EXPECT_TRUE(l.backend.quiet_for(200ms));
        ASSERT_TRUE(l.backend.send("QUIT"));
        EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
    }
}
