// menu_builder.h: the reader thread's state for MENUBEGIN, TRAYBEGIN and CTXBEGIN blocks.
// Blocks are gathered here line by line; only finished deep copies go to the UI thread.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/records.h"

struct MenuBuilder {
    // Independent flags: opening one block does not close the others.
    bool menu_open = false;
    bool tray_open = false;
    bool context_open = false;
    std::string window;              // of the last MENUBEGIN; empty for the app-wide bar
    std::vector<TopMenu> top_menus;
    // Shared by all three block kinds; never empty. The last level receives new items.
    std::vector<std::vector<MenuItem>> levels{1};
    std::vector<MenuItem> pending_subs;   // one per open SUB, in the order opened
    // SUBs past the deepest level allowed: their items stay in that level and their SUBENDs
    // close nothing. Menus are trees that are copied and freed recursively, so a backend that
    // never sends SUBEND must not be able to nest them without bound.
    size_t flattened_subs = 0;
    TrayRecord staged_tray;
};

// The most submenu levels below a block's root.
constexpr size_t max_submenu_depth = 64;

// The pipe reader's builder; no other thread touches it.
extern MenuBuilder menu_builder;

bool any_block_open(const MenuBuilder& b);

void reset_levels(MenuBuilder& b);
void fold_submenus(MenuBuilder& b);
std::vector<MenuItem> finish_items(MenuBuilder& b);
void commit_top_menu(MenuBuilder& b);

// The block lines, each given the whole line. The dispatcher decides which lines reach them.
void menu_begin(MenuBuilder& b, std::string_view line);
void menu_title(MenuBuilder& b, std::string_view line);   // "MENU "
void menu_role(MenuBuilder& b, std::string_view line);    // "MENUROLE "
void block_item(MenuBuilder& b, std::string_view line);   // "ITEM "
void block_separator(MenuBuilder& b);                     // "SEP"
void block_role_item(MenuBuilder& b, std::string_view line);   // "ROLEITEM "
void block_sub(MenuBuilder& b, std::string_view line);    // "SUB "
void block_sub_end(MenuBuilder& b);                       // "SUBEND"
MenuBarRecord menu_end(MenuBuilder& b);                   // "MENUEND"
void tray_begin(MenuBuilder& b, std::string_view line);   // "TRAYBEGIN"
TrayRecord tray_end(MenuBuilder& b);                      // "TRAYEND"
TrayRecord tray_remove();                                 // "TRAYREMOVE"
void context_begin(MenuBuilder& b);                       // "CTXBEGIN"
ContextMenuRecord context_end(MenuBuilder& b);            // "CTXEND"
ContextMenuRecord context_clear();                        // "CTXCLEAR"
