// menu_model.h: the part of the menu model that the tray, the context menu and the keyboard use:
// the registry of created items, build_menu (without item images) and the edit roles; the menu
// model proper takes this file over. UI thread only.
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

struct MenuCommand {
    uint32_t command_id = 0;
    HMENU owner = nullptr;
    std::string item_id;
    std::string label;
    std::string kind;   // "menu", "tray" or "ctx"
    bool checked = false;
    bool enabled = true;
    std::string key;
    uint16_t modifiers = 0;   // low byte Alt, high byte Shift
    HWND window = nullptr;
    std::string role;
    std::string icon;
    uint64_t created = 0;   // creation order: ids wrap, so ascending ids are not that order
};
extern std::map<uint32_t, MenuCommand> menu_commands;
// Every command in creation order (not owning).
extern std::map<uint64_t, MenuCommand*> menu_commands_in_order;

struct EditRole {
    const char* role;
    const char* label;
    const char* accelerator;
};
const EditRole* find_edit_role(std::string_view role);

void build_menu(HMENU menu, const std::vector<MenuItem>& items, const std::string& kind, HWND window);
// Every command of the kind; a null window means every window.
void drop_menu_commands(const std::string& kind, HWND window);

void reset_menu_model();
