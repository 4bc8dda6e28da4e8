// The one read of the app theme, on a private HKEY_CURRENT_USER.
#include "webview/detail/system_theme.h"

#include <gtest/gtest.h>

#include "user_registry.h"

using namespace korvel_test;
using webview::detail::system_dark_mode;

namespace {
constexpr wchar_t personalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
}

TEST(SystemTheme, DarkOnlyWhenAppsUseLightThemeIsZero) {
    PrivateUserHive hive;
    ASSERT_TRUE(hive.active());
    EXPECT_FALSE(system_dark_mode()) << "no key: light";
    ASSERT_TRUE(hive.set(personalize, L"Other", REG_DWORD, {0, 0, 0, 0}));
    EXPECT_FALSE(system_dark_mode()) << "no value: light";

    struct Case { DWORD type; std::vector<BYTE> data; bool dark; };
    const Case cases[] = {
        {REG_DWORD, {0, 0, 0, 0}, true},
        {REG_DWORD, {1, 0, 0, 0}, false},
        {REG_DWORD, {0, 1, 0, 0}, false},
        {REG_QWORD, {0, 0, 0, 0, 1, 0, 0, 0}, true},   // only the first 32 bits count
        {REG_BINARY, {0, 0}, false},                   // too short to say
        {REG_BINARY, {}, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(hive.set(personalize, L"AppsUseLightTheme", c.type, c.data));
        EXPECT_EQ(system_dark_mode(), c.dark) << "type " << c.type << ", " << c.data.size() << " bytes";
    }
}
