// The block builder's state between lines: what survives an END, what a BEGIN throws away, and
// that posted records do not share anything with the builder.
#include "launcher/core/menu_builder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reduces a level to its ids, so one comparison checks both which items it holds and their order.
std::vector<std::string> ids(const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& it : items) out.push_back(it.id);
    return out;
}

TEST(MenuBuilder, FoldingClosesEveryOpenSubmenuLikeItsSubends) {
    // Both builders get the same five lines, leaving s1, s2 and s3 open. One is then folded in a
    // single call and the other gets three SUBENDs, and the two trees must match.
    MenuBuilder folded, closed;
    for (MenuBuilder* b : {&folded, &closed}) {
        block_item(*b, "ITEM top");
        block_sub(*b, "SUB s1");
        block_sub(*b, "SUB s2");
        block_item(*b, "ITEM deep");
        block_sub(*b, "SUB s3");
    }
    fold_submenus(folded);
    for (int n = 0; n < 3; ++n) block_sub_end(closed);
    ASSERT_EQ(folded.levels.size(), 1u);
    EXPECT_TRUE(folded.pending_subs.empty());
    const auto& root = folded.levels[0];
    ASSERT_EQ(ids(root), (std::vector<std::string>{"top", "s1"}));
    ASSERT_EQ(ids(root[1].children), std::vector<std::string>{"s2"});
    EXPECT_EQ(ids(root[1].children[0].children), (std::vector<std::string>{"deep", "s3"}));
    EXPECT_EQ(ids(closed.levels[0]), ids(root));
    EXPECT_EQ(ids(closed.levels[0][1].children[0].children), (std::vector<std::string>{"deep", "s3"}));
}

// SUBs without SUBEND nest only to the deepest level allowed; what comes below it stays in that
// level, in order, and the SUBENDs of the flattened SUBs close nothing.
TEST(MenuBuilder, SubmenusNestOnlySoDeep) {
    MenuBuilder b;
    // The three SUBs past the limit open no level, so the stack stops at the root plus
    // max_submenu_depth levels, however many SUBs follow.
    for (size_t n = 0; n < max_submenu_depth + 3; ++n) block_sub(b, "SUB s" + std::to_string(n));
    block_item(b, "ITEM deep");
    block_sub_end(b);   // of a flattened SUB
    block_item(b, "ITEM after");
    EXPECT_EQ(b.levels.size(), max_submenu_depth + 1);
    // Two of these use up the remaining flattened SUBs and the third closes the deepest real one.
    // That drops one level, so "below" lands beside the SUB that was just closed.
    for (int n = 0; n < 3; ++n) block_sub_end(b);
    block_item(b, "ITEM below");
    EXPECT_EQ(b.levels.size(), max_submenu_depth);
    EXPECT_EQ(ids(b.levels.back()), (std::vector<std::string>{"s" + std::to_string(max_submenu_depth - 1), "below"}));

    const std::vector<MenuItem> items = finish_items(b);
    const MenuItem* deepest = &items.at(0);
    size_t depth = 1;
    // Follows first children down from s0, counting it as depth 1, and stops at the submenu whose
    // first child is the plain item "deep".
    while (!deepest->children.empty() && !deepest->children[0].children.empty()) {
        deepest = &deepest->children[0];
        ++depth;
    }
    EXPECT_EQ(depth, max_submenu_depth);
    EXPECT_EQ(ids(deepest->children), (std::vector<std::string>{"deep", "after"}));
    EXPECT_EQ(b.flattened_subs, 0u);
}

TEST(MenuBuilder, PostedRecordsAreCopiesAndTheBarStaysInTheBuilder) {
    MenuBuilder b;
    menu_begin(b, "MENUBEGIN@w2");
    menu_title(b, "MENU File");
    block_item(b, "ITEM a");
    const MenuBarRecord first = menu_end(b);
    EXPECT_FALSE(b.menu_open);
    EXPECT_EQ(b.window, "w2");
    ASSERT_EQ(b.top_menus.size(), 1u);

    // Edits the builder's own menu after the record was returned. Had the two shared storage, the
    // title check on the record below would see "changed".
    b.top_menus[0].title = "changed";
    menu_begin(b, "MENUBEGIN");
    EXPECT_TRUE(b.top_menus.empty());
    ASSERT_EQ(first.menus.size(), 1u);
    EXPECT_EQ(first.window, "w2");
    EXPECT_EQ(first.menus[0].title, "File");
    EXPECT_EQ(ids(first.menus[0].items), std::vector<std::string>{"a"});
}

TEST(MenuBuilder, BlockFlagsAreIndependentButShareOneStack) {
    MenuBuilder b;
    menu_begin(b, "MENUBEGIN");
    menu_title(b, "MENU File");
    block_item(b, "ITEM m");
    // TRAYBEGIN clears the stack of levels both kinds of block build on, but leaves menu_open set.
    // MENUEND therefore still returns the File menu below, without the item "m" collected before
    // the tray began.
    tray_begin(b, "TRAYBEGIN T");
    EXPECT_TRUE(b.menu_open);
    EXPECT_TRUE(b.tray_open);
    EXPECT_TRUE(b.levels[0].empty());   // the menu's unfinished item is gone
    block_item(b, "ITEM t");
    const TrayRecord tray = tray_end(b);
    EXPECT_FALSE(b.tray_open);
    EXPECT_TRUE(b.menu_open);
    EXPECT_EQ(ids(tray.items), std::vector<std::string>{"t"});
    const MenuBarRecord bar = menu_end(b);
    ASSERT_EQ(bar.menus.size(), 1u);
    EXPECT_TRUE(bar.menus[0].items.empty());
}

}  // namespace
