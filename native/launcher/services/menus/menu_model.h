// menu_model.h: the menu state of the windows, the Win32 menus built from item lists, and the
// registry of every native item created, through which clicks, accelerators, updates and state
// queries find an item again. UI thread only.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"
#include "launcher/services/menus/window_menu.h"

// One created native item.
struct MenuCommand {
    uint32_t command_id = 0;
    HMENU owner = nullptr;   // the menu the item was appended to
    std::string item_id;     // empty for role items
    std::string label;       // without the accelerator suffix
    std::string kind;        // "menu", "tray" or "ctx"
    bool checked = false;
    bool enabled = true;
    std::string key;         // of the parsed accelerator
    uint16_t modifiers = 0;  // high byte Shift, low byte Alt (Ctrl is implied)
    HWND window = nullptr;   // the window whose bar holds it; null for tray and context items
    std::string role;
    std::string icon;
    uint64_t created = 0;    // creation order: ids wrap, so ascending ids are not that order
};

// Owns the commands, by command id.
extern std::map<uint32_t, MenuCommand> menu_commands;
// Every command with an item id, under that id in creation order (not owning).
extern std::multimap<std::string, MenuCommand*> menu_commands_by_id;
// Every command in creation order (not owning): walks that mean "the earliest" use this.
extern std::map<uint64_t, MenuCommand*> menu_commands_in_order;

// WM_COMMAND carries 16 bits: ids run from first_command_id to last_command_id, the counter
// wrapping to the first and skipping ids still in use.
constexpr uint32_t first_command_id = 1000;
constexpr uint32_t last_command_id = 0xFFFF;
extern uint32_t next_command_id;
// The next free id (the counter moves past it); none when every id is live.
std::optional<uint32_t> take_command_id();

extern MenuModel main_menu_model;
extern std::vector<TopMenu> app_menu;

// The model of a window: main_menu_model for the main window, else its WindowRec's; null for
// any other window.
MenuModel* menu_model_of(HWND window);

struct EditRole {
    const char* role;
    const char* label;
    const char* accelerator;
};
// The known edit roles; null for any other text (matched exactly).
const EditRole* find_edit_role(std::string_view role);

struct MenuAccelerator {
    std::string key;
    bool alt = false;
    bool shift = false;
};
MenuAccelerator parse_menu_accelerator(std::string_view text);
// The suffix an item shows after its label: a tab, "Ctrl+", modifiers and the key; empty when
// the text or its key is empty.
std::wstring accelerator_suffix(std::string_view text);

// Appends the items to the menu, recursively, registering a command for every command item.
void build_menu(HMENU menu, const std::vector<MenuItem>& items, const std::string& kind, HWND window);
void append_role_items(HMENU menu, const std::string& role, const std::string& kind, HWND window);
// Frees every command of that kind and window (null: every window). The native items stay.
void drop_menu_commands(const std::string& kind, HWND window);
// One MENUUPD on a list and all its levels; true when an item matched.
bool update_menu_items(std::vector<MenuItem>& items, const MenuUpdate& update);

// The earliest live command with that item id (of that window, when the filter is not null).
const MenuCommand* first_menu_command(const std::string& item_id, HWND filter);

// MENUEND.
void menu_end_task(webview_t engine, MenuBarRecord& record);

// Tests: no commands, empty models, the counter at its start (the menus themselves stay).
void reset_menu_model();
