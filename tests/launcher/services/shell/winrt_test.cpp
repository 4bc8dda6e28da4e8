// The Windows Runtime entry points: Wine's combase has all five.
#include "launcher/services/shell/winrt.h"

#include <gtest/gtest.h>

TEST(Winrt, LoadsAllFiveEntryPointsOnceAndTheyWork) {
    reset_winrt();
    ASSERT_EQ(winrt_state, -1);
    ASSERT_TRUE(load_winrt());
    EXPECT_EQ(winrt_state, 1);
    ASSERT_TRUE(winrt.RoInitialize && winrt.RoGetActivationFactory && winrt.WindowsCreateString && winrt.WindowsDeleteString &&
                winrt.WindowsGetStringRawBuffer);
    HSTRING text = nullptr;
    ASSERT_EQ(winrt.WindowsCreateString(L"korvel", 6, &text), S_OK);
    UINT32 length = 0;
    EXPECT_EQ(std::wstring(winrt.WindowsGetStringRawBuffer(text, &length)), L"korvel");
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(winrt.WindowsDeleteString(text), S_OK);
    reset_winrt();
}
