// menu_model.cpp: the command registry, the menus built from item lists, MENUEND.
#include "launcher/services/menus/menu_model.h"

#include "launcher/core/app_state.h"
#include "launcher/core/text.h"
#include "launcher/services/data/state_queries.h"
#include "launcher/services/menus/menu_bar.h"
#include "launcher/services/menus/menu_gate.h"
#include "launcher/services/menus/menu_images.h"
#include "launcher/windows/window_registry.h"

// Builds native menus from item lists and keeps a registry through which each created command can
// be found again. menu_commands owns the entries; the by-id and in-order maps hold pointers into
// it, so all three must change together, through register_command and unlist. build_menu walks a
// list recursively, registering each command before appending its native item. When a menu record
// ends, apply_menu_end stores the new lists in one window's model or in app_menu and refreshes the
// bars concerned.
std::map<uint32_t, MenuCommand> menu_commands;
// The pointers stay valid while other commands come and go, because a std::map does not move its
// nodes. They dangle once their own entry is erased, so unlist has to come first.
std::multimap<std::string, MenuCommand*> menu_commands_by_id;
std::map<uint64_t, MenuCommand*> menu_commands_in_order;
uint32_t next_command_id = first_command_id;
MenuModel main_menu_model;
std::vector<TopMenu> app_menu;

namespace {

uint64_t created_count = 0;

constexpr EditRole edit_role_table[] = {
    {"undo", "Undo", "Ctrl+Z"},   {"redo", "Redo", "Ctrl+Y"},   {"cut", "Cut", "Ctrl+X"},
    {"copy", "Copy", "Ctrl+C"},   {"paste", "Paste", "Ctrl+V"}, {"selectAll", "Select All", "Ctrl+A"},
};
constexpr const char* standard_edit_roles[] = {"undo", "redo", "-", "cut", "copy", "paste", "selectAll"};

// 65535 - 1000 + 1 = 64536 ids.
constexpr size_t id_range = last_command_id - first_command_id + 1;

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }


// Registers a command under a fresh id; null when no id is free.
MenuCommand* register_command(MenuCommand command) {
    const auto id = take_command_id();
    if (!id) return nullptr;
    command.command_id = *id;
    // The number only grows between resets, so it still tells the order after ids have wrapped
    // from 65535 to 1000.
    command.created = ++created_count;
    MenuCommand& kept = menu_commands.emplace(*id, std::move(command)).first->second;
    // Role items have no item id and stay out of this index. Equal keys in a multimap keep
    // insertion order, which is what makes the first match the earliest.
    if (!kept.item_id.empty()) menu_commands_by_id.emplace(kept.item_id, &kept);
    menu_commands_in_order.emplace(kept.created, &kept);
    return &kept;
}

// Removes the command from both indexes; call it before erasing the command from menu_commands,
// since it reads item_id and created from that entry.
void unlist(MenuCommand& command) {
    auto [from, to] = menu_commands_by_id.equal_range(command.item_id);
    for (auto it = from; it != to; ++it) {
        // Several commands may share an item id, so the pointer decides which entry goes.
        if (it->second != &command) continue;
        menu_commands_by_id.erase(it);
        break;
    }
    menu_commands_in_order.erase(command.created);
}

void set_item_bitmap(HMENU menu, UINT item, bool by_position, HBITMAP bitmap) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    // With only MIIM_BITMAP in the mask, the item's text, id and state are left as they are.
    info.fMask = MIIM_BITMAP;
    info.hbmpItem = bitmap;
    SetMenuItemInfoW(menu, item, by_position ? TRUE : FALSE, &info);
}

std::wstring item_text(const MenuItem& item) { return to_wide(item.label.empty() ? item.id : item.label); }

void append_command(HMENU menu, const MenuItem& item, const std::string& kind, HWND window) {
    const MenuAccelerator accel = parse_menu_accelerator(item.accelerator);
    MenuCommand command;
    command.owner = menu;
    command.item_id = item.id;
    command.label = item.label.empty() ? item.id : item.label;
    command.kind = kind;
    command.checked = item.checked;
    command.enabled = !item.disabled;
    command.key = accel.key;
    // Shift is 0x100 and Alt is 1, so Shift with Alt gives 0x101. Ctrl has no bit.
    command.modifiers = static_cast<uint16_t>((accel.shift ? 0x100 : 0) | (accel.alt ? 1 : 0));
    command.window = window;
    command.icon = item.icon;
    // Registration comes first because the native item needs the command id it returns.
    const MenuCommand* kept = register_command(std::move(command));
    if (!kept) return;   // every id is live: the item is left out
    const std::wstring text = item_text(item) + accelerator_suffix(item.accelerator);
    UINT flags = MF_STRING;
    if (item.checked) flags |= MF_CHECKED;
    if (item.disabled) flags |= MF_GRAYED;
    AppendMenuW(menu, flags, kept->command_id, text.c_str());
    if (HBITMAP bitmap = menu_item_bitmap(item.icon, item.checked))
        set_item_bitmap(menu, kept->command_id, false, bitmap);
}

}  // namespace

std::optional<uint32_t> take_command_id() {
    // Spares a scan of the whole range when it is full. The count is a valid test because every
    // key in the map came from this function.
    if (menu_commands.size() >= id_range) return std::nullopt;
    for (size_t tries = 0; tries < id_range; ++tries) {
        const uint32_t id = next_command_id;
        // The counter advances before the id is tested, so ids in use are stepped over: with 1000
        // and 1001 live and the counter at 1000, the call returns 1002 and leaves 1003.
        next_command_id = id >= last_command_id ? first_command_id : id + 1;
        if (!menu_commands.count(id)) return id;
    }
    return std::nullopt;
}

MenuModel* menu_model_of(HWND window) {
    // Without this, a null handle could match a window that has not been created yet.
    if (!window) return nullptr;
    if (window == main_hwnd) return &main_menu_model;
    for (auto& entry : window_registry)
        if (entry.second->window == window) return &entry.second->menu;
    return nullptr;
}

const EditRole* find_edit_role(std::string_view role) {
    for (const EditRole& entry : edit_role_table)
        if (role == entry.role) return &entry;
    return nullptr;
}

// Takes modifiers off the front until none is left or a name is unknown: "Cmd+Shift+p" gives key
// "p" with shift set. Ctrl and its equivalents leave no flag, since Ctrl is implied.
MenuAccelerator parse_menu_accelerator(std::string_view text) {
    MenuAccelerator out;
    std::string_view key = text;
    for (;;) {
        const size_t plus = key.find('+');
        // A leading plus is the key, so "Ctrl++" yields "+".
        if (plus == std::string_view::npos || plus == 0) break;
        const std::string token = ascii_lower(key.substr(0, plus));
        if (token == "alt" || token == "opt" || token == "option")
            out.alt = true;
        else if (token == "shift")
            out.shift = true;
        else if (token != "ctrl" && token != "control" && token != "cmd" && token != "command" && token != "meta" &&
                 token != "super")
            break;
        key.remove_prefix(plus + 1);
    }
    // "Ctrl+P" therefore means Ctrl+Shift+P, while "Ctrl+p" has no Shift.
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') out.shift = true;
    out.key = std::string(key);
    return out;
}

std::wstring accelerator_suffix(std::string_view text) {
    if (text.empty()) return L"";
    const MenuAccelerator accel = parse_menu_accelerator(text);
    if (accel.key.empty()) return L"";
    std::string suffix = "\tCtrl+";
    if (accel.alt) suffix += "Alt+";
    if (accel.shift) suffix += "Shift+";
    // Only the first character is raised, for display: "shift+enter" becomes a tab and
    // "Ctrl+Shift+Enter". The stored key keeps its case.
    suffix += ascii_upper(accel.key[0]);
    suffix += accel.key.substr(1);
    return to_wide(suffix);
}

void build_menu(HMENU menu, const std::vector<MenuItem>& items, const std::string& kind, HWND window) {
    for (const MenuItem& item : items) {
        if (!item.role.empty()) {
            // Edit roles are skipped in the tray menu.
            if (kind != "tray") append_role_items(menu, item.role, kind, window);
        } else if (item.separator) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        } else if (!item.children.empty()) {
            HMENU submenu = CreatePopupMenu();
            build_menu(submenu, item.children, kind, window);
            // Once attached, the submenu belongs to its parent: DestroyMenu on the parent destroys
            // it too.
            AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), item_text(item).c_str());
            // A submenu item has no command id, so its bitmap is set by position, the last one:
            // with 3 items in the menu that is index 2.
            if (HBITMAP bitmap = menu_item_bitmap(item.icon, false))
                set_item_bitmap(menu, static_cast<UINT>(GetMenuItemCount(menu) - 1), true, bitmap);
        } else {
            append_command(menu, item, kind, window);
        }
    }
}

void append_role_items(HMENU menu, const std::string& role, const std::string& kind, HWND window) {
    if (role == "standard") {
        // "standard" expands into the whole edit group by calling this function once for each
        // role.
        for (const char* entry : standard_edit_roles) {
            if (std::string_view(entry) == "-")
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            else
                append_role_items(menu, entry, kind, window);
        }
        return;
    }
    const EditRole* known = find_edit_role(role);
    if (!known) return;
    MenuCommand command;
    command.owner = menu;
    command.label = known->label;
    command.kind = kind;
    command.window = window;
    command.role = role;
    const MenuCommand* kept = register_command(std::move(command));
    if (!kept) return;
    const std::wstring text = to_wide(std::string(known->label) + "\t" + known->accelerator);
    AppendMenuW(menu, MF_STRING, kept->command_id, text.c_str());
}

void drop_menu_commands(const std::string& kind, HWND window) {
    for (auto it = menu_commands.begin(); it != menu_commands.end();) {
        MenuCommand& command = it->second;
        // A null window matches every window; otherwise both kind and window must agree.
        if (command.kind != kind || (window && command.window != window)) {
            ++it;
            continue;
        }
        unlist(command);
        it = menu_commands.erase(it);
    }
}

// Changes the item list only, not native menus or registered commands. It goes on after a match,
// so duplicates of the id on any level are updated as well.
bool update_menu_items(std::vector<MenuItem>& items, const MenuUpdate& update) {
    bool matched = false;
    for (MenuItem& item : items) {
        if (item.id == update.id) {
            matched = true;
            // An empty field means no change, so a label cannot be cleared this way.
            if (!update.label.empty()) item.label = update.label;
            if (!update.checked.empty()) item.checked = update.checked == "1";
            // The record says enabled but the item stores disabled: "1" clears the flag and other
            // text sets it.
            if (!update.enabled.empty()) item.disabled = update.enabled != "1";
        }
        if (update_menu_items(item.children, update)) matched = true;
    }
    return matched;
}

const MenuCommand* first_menu_command(const std::string& item_id, HWND filter) {
    auto [from, to] = menu_commands_by_id.equal_range(item_id);
    // The range is in creation order, so the first hit is the earliest. The pointer holds only
    // until that command is dropped.
    for (auto it = from; it != to; ++it)
        if (!filter || it->second->window == filter) return it->second;
    return nullptr;
}

std::optional<MenuItemState> find_menu_item(const std::string& item_id, HWND filter) {
    const MenuCommand* command = first_menu_command(item_id, filter);
    if (!command) return std::nullopt;
    return MenuItemState{command->label, command->checked, command->enabled};
}

namespace {

void apply_menu_end(webview_t, MenuBarRecord& record) {
    if (!record.window.empty()) {
        HWND window = window_hwnd(record.window);
        MenuModel* model = menu_model_of(window);
        // A window without a model is ignored and the record's menus are discarded.
        if (!model) return;
        model->menus = std::move(record.menus);
        // From now on, changes to the app-wide menu no longer refresh this window's bar.
        model->own_menu = true;
        refresh_menu_bar(window);
        return;
    }
    // No window name means the app-wide menu: it is stored once, then each window without a menu
    // of its own is refreshed.
    app_menu = std::move(record.menus);
    for (HWND window : all_window_handles()) {
        const MenuModel* model = menu_model_of(window);
        if (model && !model->own_menu) refresh_menu_bar(window);
    }
}

}  // namespace

void menu_end_task(webview_t engine, MenuBarRecord& record) { run_when_menus_down<apply_menu_end>(engine, record); }

void reset_menu_model() {
    menu_commands.clear();
    menu_commands_by_id.clear();
    menu_commands_in_order.clear();
    next_command_id = first_command_id;
    created_count = 0;
    main_menu_model = MenuModel{};
    app_menu.clear();
}
