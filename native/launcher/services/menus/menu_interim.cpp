// menu_interim.cpp: see menu_interim.h.
#include "launcher/services/menus/menu_interim.h"

#include <cctype>

#include "launcher/core/text.h"

// Holds the registry behind menu clicks and the gate that delays menu changes. build_menu turns an
// item list into native Win32 items and stores a MenuCommand under the id of each command item, so
// the id that a click yields leads back to the item; drop_menu_commands removes such entries by
// kind and window. Separately, the gate counts holds while menus are open: run_through_menu_gate
// queues jobs during a hold, and the last close_menu_gate_hold posts drain_gate to run them in
// arrival order.
std::map<uint32_t, MenuCommand> menu_commands;

namespace {

uint32_t next_command_id = 1000;
int gate_holds = 0;
std::deque<std::function<void()>> waiting;

constexpr EditRole edit_roles[] = {
    {"undo", "Undo", "Ctrl+Z"},   {"redo", "Redo", "Ctrl+Y"},   {"cut", "Cut", "Ctrl+X"},
    {"copy", "Copy", "Ctrl+C"},   {"paste", "Paste", "Ctrl+V"}, {"selectAll", "Select All", "Ctrl+A"},
};

// Ids fit WM_COMMAND's 16 bits and never land on a live command; 0 when none is free.
uint32_t take_command_id() {
    // One try for each id from 1000 to 65535. The counter moves on even past ids in use, so after
    // 65535 it returns to 1000 and a freed id is not handed out again at once.
    for (uint32_t tried = 1000; tried <= 0xFFFF; ++tried) {
        const uint32_t id = next_command_id;
        next_command_id = id >= 0xFFFF ? 1000 : id + 1;
        if (!menu_commands.count(id)) return id;
    }
    return 0;
}

// Strips known modifier names from the front, in any letter case. Ctrl, Cmd, Meta and Super are
// dropped without a flag, because the displayed shortcut always starts with Ctrl. An unknown name
// ends the loop and stays in the key: "Foo+K" is kept whole.
void parse_accelerator(std::string key, std::string* out, bool* alt, bool* shift) {
    *alt = *shift = false;
    while (true) {
        const size_t plus = key.find('+');
        // A plus at position 0 is the key itself: "Ctrl++" loses "Ctrl+" and leaves "+".
        if (plus == std::string::npos || plus == 0) break;
        std::string token = key.substr(0, plus);
        for (char& c : token) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (token == "alt" || token == "opt" || token == "option")
            *alt = true;
        else if (token == "shift")
            *shift = true;
        else if (token != "ctrl" && token != "control" && token != "cmd" && token != "command" && token != "meta" &&
                 token != "super")
            break;
        key.erase(0, plus + 1);
    }
    // A single capital letter implies Shift, so "Ctrl+K" sets the flag and "Ctrl+k" does not.
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') *shift = true;
    *out = key;
}

uint32_t add_command(MenuCommand command) {
    command.command_id = take_command_id();
    if (command.command_id) menu_commands[command.command_id] = command;
    return command.command_id;
}

void append_role(HMENU menu, const std::string& role, const std::string& kind, HWND window) {
    if (role == "standard") {
        for (const char* r : {"undo", "redo", "-", "cut", "copy", "paste", "selectAll"}) {
            if (r[0] == '-')
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            else
                append_role(menu, r, kind, window);
        }
        return;
    }
    const EditRole* entry = find_edit_role(role);
    // An unknown role adds nothing to the menu.
    if (!entry) return;
    MenuCommand command;
    command.owner = menu;
    command.label = entry->label;
    command.kind = kind;
    command.window = window;
    command.role = role;
    if (const uint32_t id = add_command(command))
        AppendMenuW(menu, MF_STRING, id, to_wide(std::string(entry->label) + "\t" + entry->accelerator).c_str());
}

void drain_gate(webview_t) {
    // The hold count is read again before each job, since a job may itself open a menu. The job
    // leaves the queue before it runs, so it can add to or clear the queue.
    while (gate_holds == 0 && !waiting.empty()) {
        auto job = std::move(waiting.front());
        waiting.pop_front();
        job();
    }
}

}  // namespace

const EditRole* find_edit_role(const std::string& role) {
    for (const EditRole& entry : edit_roles)
        if (role == entry.role) return &entry;
    return nullptr;
}

void build_menu(HMENU menu, const std::vector<MenuItem>& items, const std::string& kind, HWND window) {
    for (const MenuItem& item : items) {
        const std::string label = item.label.empty() ? item.id : item.label;
        // A role wins over a separator, and a separator over children, when an item sets several.
        if (!item.role.empty()) {
            if (kind != "tray") append_role(menu, item.role, kind, window);
        } else if (item.separator) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        } else if (!item.children.empty()) {
            HMENU sub = CreatePopupMenu();
            build_menu(sub, item.children, kind, window);
            AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), to_wide(label).c_str());
        } else {
            MenuCommand command;
            bool alt = false, shift = false;
            parse_accelerator(item.accelerator, &command.key, &alt, &shift);
            command.owner = menu;
            command.item_id = item.id;
            command.label = label;
            command.kind = kind;
            command.checked = item.checked;
            command.enabled = !item.disabled;
            command.modifiers = static_cast<uint16_t>((shift ? 0x100 : 0) | (alt ? 1 : 0));
            command.window = window;
            command.icon = item.icon;
            std::string text = label;
            if (!item.accelerator.empty() && !command.key.empty()) {
                std::string key = command.key;
                key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
                text += "\tCtrl+" + std::string(alt ? "Alt+" : "") + (shift ? "Shift+" : "") + key;
            }
            const uint32_t id = add_command(command);
            // With no free id the item is left out, as its click could not be traced back.
            if (!id) continue;
            AppendMenuW(menu, MF_STRING | (item.checked ? MF_CHECKED : 0) | (item.disabled ? MF_GRAYED : 0), id,
                        to_wide(text).c_str());
        }
    }
}

void drop_menu_commands(const std::string& kind, HWND window) {
    for (auto it = menu_commands.begin(); it != menu_commands.end();) {
        if (it->second.kind == kind && (!window || it->second.window == window))
            it = menu_commands.erase(it);
        else
            ++it;
    }
}

void open_menu_gate_hold() { ++gate_holds; }

void close_menu_gate_hold() {
    // Only the release that brings the count to zero posts the drain; a surplus release is
    // ignored.
    if (gate_holds > 0 && --gate_holds == 0 && !waiting.empty()) post_task<drain_gate>();
}

void run_through_menu_gate(std::function<void()> job) {
    // The queue must be empty too: between the last release and the posted drain, a new job would
    // otherwise overtake those already waiting.
    if (gate_holds == 0 && waiting.empty()) return job();
    waiting.push_back(std::move(job));
}

void reset_menu_interim() {
    menu_commands.clear();
    next_command_id = 1000;
    gate_holds = 0;
    waiting.clear();
}
