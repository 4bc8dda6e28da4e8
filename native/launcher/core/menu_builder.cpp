// menu_builder.cpp: the block grammar of menus, the tray menu and the context menu.
// Fields are taken byte for byte: block lines are never unescaped.
#include "launcher/core/menu_builder.h"

#include "launcher/core/wire.h"
#include "launcher/core/wire_fields.h"

// Lines of a menu bar, tray or context block grow one tree in levels: items go to the last level,
// SUB opens a deeper one, and SUBEND moves it into its parent as a submenu's children. The three
// kinds share that tree, so each begin call clears it and each end call takes it through
// finish_items. The menu bar repeats this per top menu: a new title or role first commits the
// items gathered for the one before.
MenuBuilder menu_builder;

bool any_block_open(const MenuBuilder& b) { return b.menu_open || b.tray_open || b.context_open; }

// Drops whatever was gathered, open submenus included, and leaves one empty root level, so that
// levels.back() and levels.front() stay valid.
void reset_levels(MenuBuilder& b) {
    b.levels.assign(1, {});
    b.pending_subs.clear();
    b.flattened_subs = 0;
}

// Closes the innermost submenu into its parent level.
static void close_sub(MenuBuilder& b) {
    // Needs an open submenu: levels holds one entry more than pending_subs. The child level must
    // be popped before the push, because only then is levels.back() the parent.
    MenuItem sub = std::move(b.pending_subs.back());
    b.pending_subs.pop_back();
    sub.children = std::move(b.levels.back());
    b.levels.pop_back();
    b.levels.back().push_back(std::move(sub));
}

void fold_submenus(MenuBuilder& b) {
    while (b.levels.size() > 1) close_sub(b);
    b.flattened_subs = 0;
}

// Submenus still open are closed first, so a block that lacks SUBENDs keeps their items.
std::vector<MenuItem> finish_items(MenuBuilder& b) {
    fold_submenus(b);
    std::vector<MenuItem> items = std::move(b.levels.front());
    reset_levels(b);
    return items;
}

void commit_top_menu(MenuBuilder& b) {
    if (b.top_menus.empty()) {
        reset_levels(b);   // items before the first MENU or MENUROLE are discarded
        return;
    }
    b.top_menus.back().items = finish_items(b);
}

void menu_begin(MenuBuilder& b, std::string_view line) {
    b.window = std::string(rest_at(line, 10));
    b.top_menus.clear();
    fold_submenus(b);
    reset_levels(b);
    b.menu_open = true;
}

void menu_title(MenuBuilder& b, std::string_view line) {
    commit_top_menu(b);
    b.top_menus.push_back(TopMenu{std::string(rest_at(line, 5)), {}, {}});
    reset_levels(b);
}

void menu_role(MenuBuilder& b, std::string_view line) {
    commit_top_menu(b);
    b.top_menus.push_back(TopMenu{{}, {}, std::string(rest_at(line, 9))});
    reset_levels(b);
}

void block_item(MenuBuilder& b, std::string_view line) {
    const auto f = split_tabs(rest_at(line, 5));
    MenuItem item;
    item.id = f[0];
    item.label = f.size() < 2 ? item.id : f[1];
    item.accelerator = tab_field(f, 2);
    const std::string flags = tab_field(f, 3);
    item.checked = flags.find('c') != std::string::npos;
    item.disabled = flags.find('d') != std::string::npos;
    item.icon = tab_field(f, 4);
    b.levels.back().push_back(std::move(item));
}

void block_separator(MenuBuilder& b) {
    MenuItem item;
    item.separator = true;
    b.levels.back().push_back(std::move(item));
}

void block_role_item(MenuBuilder& b, std::string_view line) {
    MenuItem item;
    item.role = std::string(rest_at(line, 9));
    b.levels.back().push_back(std::move(item));
}

void block_sub(MenuBuilder& b, std::string_view line) {
    // levels counts the root too: 64 nested SUBs make 65 levels, and the 65th SUB is only counted.
    if (b.levels.size() > max_submenu_depth) {
        ++b.flattened_subs;
        return;
    }
    const auto f = split_tabs(rest_at(line, 4));
    MenuItem sub;
    sub.id = f[0];
    sub.label = f.size() < 2 ? sub.id : f[1];
    sub.icon = tab_field(f, 2);
    b.pending_subs.push_back(std::move(sub));
    b.levels.emplace_back();
}

void block_sub_end(MenuBuilder& b) {
    // Flattened SUBs are the innermost ones, so their SUBENDs come first. After 66 SUBs, two
    // SUBENDs lower the count and the third closes a level. A stray SUBEND at the root does
    // nothing.
    if (b.flattened_subs > 0)
        --b.flattened_subs;
    else if (b.levels.size() > 1)
        close_sub(b);
}

MenuBarRecord menu_end(MenuBuilder& b) {
    commit_top_menu(b);
    b.menu_open = false;
    return MenuBarRecord{b.window, b.top_menus};
}

void tray_begin(MenuBuilder& b, std::string_view line) {
    b.staged_tray = TrayRecord{};
    // The fields start after "TRAYBEGIN" and one separator, 10 characters; a bare line keeps the
    // default record.
    if (line.size() > 10) {
        const auto f = split_tabs(line.substr(10));
        b.staged_tray.title = f[0];
        b.staged_tray.icon = tab_field(f, 1);
        b.staged_tray.tooltip = tab_field(f, 3);
        b.staged_tray.left_click_event = tab_field(f, 4) == "1";
    }
    fold_submenus(b);
    reset_levels(b);
    b.tray_open = true;
}

TrayRecord tray_end(MenuBuilder& b) {
    b.staged_tray.items = finish_items(b);
    b.tray_open = false;
    return b.staged_tray;
}

TrayRecord tray_remove() {
    TrayRecord rec;
    rec.remove = true;
    return rec;
}

void context_begin(MenuBuilder& b) {
    fold_submenus(b);
    reset_levels(b);
    b.context_open = true;
}

ContextMenuRecord context_end(MenuBuilder& b) {
    b.context_open = false;
    // The flag tells a block without items from CTXCLEAR, which passes false.
    return ContextMenuRecord{finish_items(b), true};
}

ContextMenuRecord context_clear() { return ContextMenuRecord{{}, false}; }
