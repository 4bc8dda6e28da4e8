// menu_reading.h: reads back real HMENUs of this process: texts, ids, states, bitmaps.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "launcher/core/records.h"
#include "launcher/core/text.h"

namespace korvel_test {

// Turns a menu into lines of text that a test can compare as a whole, and builds the MenuItem
// records to make menus from. menu_lines goes through the items by position and takes each caption
// from menu_text, which cuts it at 255 characters.
inline std::string menu_text(HMENU menu, UINT position) {
    wchar_t text[256] = {};
    GetMenuStringW(menu, position, text, 256, MF_BYPOSITION);
    return to_utf8(text);
}

// One line per item: "-" for a separator, else the text, "[c]" checked, "[g]" grayed, ">" a submenu.
inline std::vector<std::string> menu_lines(HMENU menu) {
    std::vector<std::string> out;
    // The count is -1 for an invalid handle, so the result is then simply empty.
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        const UINT state = GetMenuState(menu, i, MF_BYPOSITION);
        if (state & MF_SEPARATOR) {
            out.push_back("-");
            continue;
        }
        std::string line = menu_text(menu, i);
        // The marks come in a fixed order: a checked and grayed "Mute" reads "Mute[c][g]".
        if (state & MF_CHECKED) line += "[c]";
        if (state & MF_GRAYED) line += "[g]";
        if (GetSubMenu(menu, i)) line += ">";
        out.push_back(line);
    }
    return out;
}

inline HBITMAP item_bitmap(HMENU menu, UINT item, bool by_position) {
    // Zeroed, so a failed lookup returns null, just like an item without a bitmap.
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_BITMAP;
    GetMenuItemInfoW(menu, item, by_position, &info);
    return info.hbmpItem;
}

inline MenuItem command_item(const std::string& id, const std::string& label = "", const std::string& accel = "") {
    MenuItem item;
    item.id = id;
    item.label = label;
    item.accelerator = accel;
    return item;
}

inline MenuItem role_item(const std::string& role) {
    MenuItem item;
    item.role = role;
    return item;
}

inline MenuItem separator_item() {
    MenuItem item;
    item.separator = true;
    return item;
}

}  // namespace korvel_test
