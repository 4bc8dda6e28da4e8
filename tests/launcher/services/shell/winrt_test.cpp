// The Windows Runtime entry points: Wine's combase has all five.
#include "launcher/services/shell/winrt.h"

#include <gtest/gtest.h>

TEST(Winrt, LoadsAllFiveEntryPointsOnceAndTheyWork) {
    reset_winrt();
    // -1 is the state before a load was tried and 1 the state after it worked.
    ASSERT_EQ(winrt_state, -1);
    ASSERT_TRUE(load_winrt());
    EXPECT_EQ(winrt_state, 1);
    ASSERT_TRUE(winrt.RoInitialize && winrt.RoGetActivationFactory && winrt.WindowsCreateString && winrt.WindowsDeleteString &&
                winrt.WindowsGetStringRawBuffer);
    HSTRING text = nullptr;
    // The length counts UTF-16 units without the terminator.
    ASSERT_EQ(winrt.WindowsCreateString(L"korvel", 6, &text), S_OK);
    UINT32 length = 0;
    EXPECT_EQ(std::wstring(winrt.WindowsGetStringRawBuffer(text, &length)), L"korvel");
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(winrt.WindowsDeleteString(text), S_OK);
    reset_winrt();
}

TEST(Winrt, HstringToUtf8GivesTheTextOrNothing) {
    reset_winrt();
    ASSERT_TRUE(load_winrt());
    // A null HSTRING is the Windows Runtime's way to write the empty string, so it is valid input.
    // Creating a string of length 0 gives null too, so nothing has to be deleted below.
    EXPECT_EQ(hstring_to_utf8(nullptr), "");
    HSTRING empty = nullptr;
    ASSERT_EQ(winrt.WindowsCreateString(L"", 0, &empty), S_OK);
    EXPECT_EQ(hstring_to_utf8(empty), "");
    {
        // The inner block ends the life of this string before reset_winrt. The emoji is two UTF-16
        // units and becomes four UTF-8 bytes.
        HText text(L"caf\u00e9 \U0001F600");
        ASSERT_NE(text.get(), nullptr);
        EXPECT_EQ(hstring_to_utf8(text.get()), "caf\xC3\xA9 \xF0\x9F\x98\x80");
        EXPECT_EQ(hstring_to_utf8(text.get()), "caf\xC3\xA9 \xF0\x9F\x98\x80") << "the caller still owns it";
    }
    reset_winrt();
}
