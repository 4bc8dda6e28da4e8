// The theme lines to the backend, with the theme set on a private HKEY_CURRENT_USER.
#include "launcher/services/shell/theme.h"

#include <gtest/gtest.h>

#include "launcher/core/wire.h"
#include "test_backend.h"
#include "user_registry.h"

using namespace korvel_test;

namespace {

constexpr wchar_t personalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The private hive is checked before the backend is connected, so the theme is not read from or
// written to the real user's settings.
struct Theme : ::testing::Test {
    TestBackend backend;
    PrivateUserHive hive;
    void SetUp() override {
        ASSERT_TRUE(hive.active());
        ASSERT_TRUE(connect_pipe(backend.pipe_name()));
        ASSERT_TRUE(backend.wait_connected());
    }
    void TearDown() override {
        reset_theme();
        reset_wire();
    }
    // The value is the reverse of the parameter: 0 in AppsUseLightTheme means dark.
    void set_dark(bool dark) { ASSERT_TRUE(hive.set_dword(personalize, L"AppsUseLightTheme", dark ? 0 : 1)); }
};

}  // namespace

TEST_F(Theme, EmitSendsTheThemeWhateverWasSentBefore) {
    set_dark(true);
    emit_theme();
    // The theme is the same as before, yet a second line goes out, unlike with check_theme_change.
    emit_theme();
    EXPECT_TRUE(last_theme_dark);
    set_dark(false);
    emit_theme();
    EXPECT_FALSE(last_theme_dark);
    for (const char* line : {"SYS theme dark", "SYS theme dark", "SYS theme light"}) EXPECT_EQ(backend.next_line(), line);
}

TEST_F(Theme, SettingsChangesReportOnlyATurnOfTheTheme) {
    set_dark(false);
    // This sets the theme that the later checks compare with.
    emit_theme();
    EXPECT_EQ(backend.next_line(), "SYS theme light");
    check_theme_change();   // another setting changed: nothing
    set_dark(true);
    check_theme_change();
    check_theme_change();
    ASSERT_TRUE(hive.remove_value(personalize, L"AppsUseLightTheme"));   // no value reads as light
    check_theme_change();
    EXPECT_EQ(backend.next_line(), "SYS theme dark");
    EXPECT_EQ(backend.next_line(), "SYS theme light");
    // Four checks gave two lines, one for each turn. Waiting for silence shows that the other two
    // checks sent nothing late.
    EXPECT_TRUE(backend.quiet_for(100ms));
    EXPECT_FALSE(last_theme_dark);
}
