// The theme lines of the real launcher, normal and headless, with this prefix's own
// AppsUseLightTheme changed through the registry and WM_SETTINGCHANGE sent to the launcher's
// window only. Serial: every launcher of the prefix reads that value; it is restored afterwards.
#include <gtest/gtest.h>

#include <optional>

#include "launcher_windows.h"
#include "standin_launcher.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

constexpr wchar_t personalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t light_value[] = L"AppsUseLightTheme";

std::optional<DWORD> read_light() {
    DWORD value = 0, size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, personalize, light_value, RRF_RT_DWORD, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return value;
}
void write_light(std::optional<DWORD> value) {
    if (!value) {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, personalize, light_value);
        return;
    }
    const DWORD v = *value;
    RegSetKeyValueW(HKEY_CURRENT_USER, personalize, light_value, REG_DWORD, &v, sizeof v);
}

struct ThemeChange : ::testing::Test {
    std::optional<DWORD> before = read_light();
    void SetUp() override { write_light(std::nullopt); }   // as in a fresh prefix: light
    void TearDown() override { write_light(before); }

    // Dark once for one settings change, nothing for the next, light again when it turns back.
    void expect_turns(TestBackend& backend, HWND window) {
        ASSERT_TRUE(window);
        auto settings_changed = [&] {
            DWORD_PTR result = 0;
            SendMessageTimeoutW(window, WM_SETTINGCHANGE, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
        };
        settings_changed();   // nothing changed yet
        write_light(0);
        settings_changed();
        EXPECT_EQ(backend.next_line(5s), "SYS theme dark");
        settings_changed();
        EXPECT_TRUE(backend.quiet_for(500ms)) << "a repeat says nothing";
        write_light(1);
        settings_changed();
        EXPECT_EQ(backend.next_line(5s), "SYS theme light");
        EXPECT_TRUE(backend.quiet_for(300ms));
    }
};

}  // namespace

TEST_F(ThemeChange, NormalModeReportsLightAtStartAndEachTurn) {
    StandinLauncher l;
    ASSERT_TRUE(l.start("index.html"));
    ASSERT_EQ(l.backend.expect_line("^SYS theme ", 30s), "SYS theme light") << l.backend.output();
    expect_turns(l.backend, l.main_window());
    ASSERT_TRUE(l.backend.send("QUIT"));
    EXPECT_EQ(l.backend.wait_exit(10s), 0u);
}

TEST_F(ThemeChange, HeadlessModeReportsLightAtStartAndEachTurn) {
    TestBackend backend;
    ASSERT_TRUE(backend.start_normal("index.html", {{"KORVEL_NO_MAIN_WINDOW", "1"}}));
    ASSERT_TRUE(backend.wait_connected());
    ASSERT_EQ(backend.expect_line("^SYS theme ", 10s), "SYS theme light") << backend.output();
    expect_turns(backend, await_window(backend.launcher().pid(), L"KorvelHost", 5s));
    ASSERT_TRUE(backend.send("QUIT"));
    EXPECT_EQ(backend.wait_exit(10s), 0u);
}

TEST_F(ThemeChange, StartsDarkWhenTheSystemIsDark) {
    write_light(0);
    TestBackend backend;
    ASSERT_TRUE(backend.start_normal("index.html", {{"KORVEL_NO_MAIN_WINDOW", "1"}}));
    ASSERT_TRUE(backend.wait_connected());
    EXPECT_EQ(backend.expect_line("^SYS theme ", 10s), "SYS theme dark") << backend.output();
    ASSERT_TRUE(backend.send("QUIT"));
    EXPECT_EQ(backend.wait_exit(10s), 0u);
}
