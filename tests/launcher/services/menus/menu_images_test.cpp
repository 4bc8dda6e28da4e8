// Item bitmaps: sizes from the source's aspect, one handle per cache key, the badge in the
// corner, the specs that give none, an emoji, and bitmaps set on the items that name them.
#include "launcher/services/menus/menu_images.h"

#include <gtest/gtest.h>

#include "launcher/services/menus/menu_model.h"
#include "menu_reading.h"
#include "test_images.h"

using namespace korvel_test;

namespace {

struct Bits {
    int width = 0, height = 0, bpp = 0;
    const uint32_t* pixels = nullptr;
    explicit Bits(HBITMAP bitmap) {
        DIBSECTION dib{};
        if (!bitmap || GetObjectW(bitmap, sizeof dib, &dib) != sizeof dib) return;
        width = dib.dsBm.bmWidth;
        height = dib.dsBm.bmHeight;
        bpp = dib.dsBm.bmBitsPixel;
        pixels = static_cast<const uint32_t*>(dib.dsBm.bmBits);   // top-down
    }
    uint32_t at(int x, int y) const { return pixels[y * width + x]; }
};

struct Images : ::testing::Test {
    std::wstring png = temp_dir() + L"\\wide.png";
    void SetUp() override { ASSERT_TRUE(write_test_png(png, 64, 32)); }
    void TearDown() override {
        DeleteFileW(png.c_str());
        reset_menu_model();
    }
};

}  // namespace

TEST_F(Images, AnImageBecomesSmallIconHighKeepingItsAspectAndIsCachedPerKey) {
    const int s = GetSystemMetrics(SM_CYSMICON);
    const std::string spec = to_utf8(png);
    HBITMAP plain = menu_item_bitmap(spec, false);
    const Bits b(plain);
    ASSERT_TRUE(b.pixels);
    EXPECT_EQ(b.width, 2 * s);
    EXPECT_EQ(b.height, s);
    EXPECT_EQ(b.bpp, 32);
    EXPECT_EQ(menu_item_bitmap(spec, false), plain);
    HBITMAP badged = menu_item_bitmap(spec, true);
    EXPECT_NE(badged, plain);
    EXPECT_EQ(menu_item_bitmap(spec, true), badged);
    EXPECT_EQ(menu_bitmap_cache.count(spec + "\n checked"), 1u);

    // The disc's middle lies in the bottom-right corner: only the badged bitmap differs there.
    const Bits c(badged);
    ASSERT_TRUE(c.pixels);
    const float V = 0.62f * s, d = V - 0.09f * V;
    const int x = static_cast<int>(c.width - V + 0.15f * d), y = static_cast<int>(s - V + 0.15f * d);
    EXPECT_NE(c.at(x, y), b.at(x, y));
    EXPECT_EQ(c.at(1, 1), b.at(1, 1));   // the top-left stays the image
    EXPECT_EQ(c.at(x, y) >> 24, 0xFFu);  // opaque
}

TEST_F(Images, SpecsWithoutABitmapAndAnEmoji) {
    EXPECT_EQ(menu_item_bitmap("", false), nullptr);
    EXPECT_EQ(menu_item_bitmap("sf:star", true), nullptr);
    EXPECT_EQ(menu_bitmap_cache.count(""), 0u);   // not even cached
    EXPECT_EQ(menu_bitmap_cache.count("sf:star\n checked"), 0u);
    const std::string missing = to_utf8(temp_dir() + L"\\no-such-image.png");
    EXPECT_EQ(menu_item_bitmap(missing, false), nullptr);
    ASSERT_EQ(menu_bitmap_cache.count(missing), 1u);   // a failure stays one
    EXPECT_EQ(menu_bitmap_cache[missing], nullptr);
    // Under Wine an emoji draws blank, but the bitmap is made, s by s.
    const int s = GetSystemMetrics(SM_CYSMICON);
    const Bits e(menu_item_bitmap("emoji:\xF0\x9F\x93\x81", false));
    ASSERT_TRUE(e.pixels);
    EXPECT_EQ(e.width, s);
    EXPECT_EQ(e.height, s);
}

TEST_F(Images, ItemsAndSubmenusShowTheirBitmaps) {
    MenuItem item = command_item("pic", "Pic");
    item.icon = to_utf8(png);
    item.checked = true;
    MenuItem sub = command_item("sub", "Sub");
    sub.icon = to_utf8(png);
    sub.children = {command_item("in")};
    MenuItem none = command_item("none");
    none.icon = "sf:doc";
    HMENU m = CreatePopupMenu();
    build_menu(m, {item, sub, none}, "ctx", nullptr);
    EXPECT_EQ(item_bitmap(m, first_command_id, false), menu_item_bitmap(item.icon, true));
    EXPECT_EQ(item_bitmap(m, 1, true), menu_item_bitmap(sub.icon, false));   // by position, unbadged
    EXPECT_EQ(item_bitmap(m, 2, true), nullptr);
    DestroyMenu(m);
}
