// Sizing at 144 dpi. The runner starts this suite in a copy of the Wine prefix whose
// HKCU\Control Panel\Desktop LogPixels is 144 (Wine fixes the system DPI per prefix).
#include "engine_driver_run.h"

using namespace korvel_test;

TEST(Win32EngineAt144Dpi, SizeIsInDeviceIndependentPixels) {
    DriverFolder folder;
    const DriverOutput got = folder.run({"size", "800", "600"});
    EXPECT_EQ(got["create"], "0") << got.text;
    ASSERT_EQ(got["dpi"], "144") << "not started in the 144-dpi prefix\n" << got.text;
    EXPECT_EQ(got["set_size"], "0");
    EXPECT_EQ(got["client"], "1200x900");
}
