// The screen model at 150 % scaling (the 144-dpi prefix): the layout in device-independent
// pixels, the work area and the physical pixels of the one 1280x1024 monitor.
#include "launcher/windows/screens.h"

#include <gtest/gtest.h>

TEST(ScreensDpi144, ThisMachinesOneMonitorAtOnePointFive) {
    EXPECT_EQ(screens_json(),
              R"([{"id":0,"uid":"\\\\?\\DISPLAY#Default_Monitor#0000&0000#{E6F07B5F-EE97-4A90-B076-33F57BF4EAA7}",)"
              R"("name":"Display1","x":0,"y":0,"width":853,"height":683,)"
              R"("visible":{"x":0,"y":0,"width":853,"height":683},"scale":1.50,"primary":true,"internal":false,)"
              R"("pixels":{"width":1280,"height":1024,"visible":{"x":0,"y":0,"width":1280,"height":1024}}}])");
    const PhysicalPoint p = dip_to_physical(100, 50);
    EXPECT_EQ(p.point.x, 150);
    EXPECT_EQ(p.point.y, 75);
    EXPECT_DOUBLE_EQ(p.scale, 1.5);
}
