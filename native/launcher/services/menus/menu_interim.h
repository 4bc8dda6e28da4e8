// menu_interim.h: the least of the menu model that the tray, the context menu and the keyboard
// need (the command registry, build_menu without item images, the edit roles, the gate for
// menu-changing tasks), until the menu model proper replaces this file. UI thread only.
#pragma once
#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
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
};
extern std::map<uint32_t, MenuCommand> menu_commands;

struct EditRole {
    const char* role;
    const char* label;
    const char* accelerator;
};
const EditRole* find_edit_role(const std::string& role);

void build_menu(HMENU menu, const std::vector<MenuItem>& items, const std::string& kind, HWND window);
// Every command of the kind; a null window means every window.
void drop_menu_commands(const std::string& kind, HWND window);

// While a menu is open, tasks that change menus wait and then run in arrival order.
void open_menu_gate_hold();
void close_menu_gate_hold();   // the waiting tasks are posted again
void run_through_menu_gate(std::function<void()> job);
template <auto Body>
void gated(webview_t engine, task_record_t<Body>& record) {
    run_through_menu_gate([engine, kept = std::move(record)]() mutable { Body(engine, kept); });
}

void reset_menu_interim();
