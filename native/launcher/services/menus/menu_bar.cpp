// menu_bar.cpp: a window's bar rebuilt from its model, MENURESET@ and MENUUPD.
#include "launcher/services/menus/menu_bar.h"

#include "launcher/core/app_state.h"
#include "launcher/core/text.h"
#include "launcher/services/menus/menu_gate.h"
#include "launcher/services/menus/menu_images.h"
#include "launcher/services/menus/menu_model.h"
#include "launcher/windows/window_registry.h"

namespace {

// The caller owns the bar, and destroying it destroys the popups in it. Null means that there is
// nothing to show, either because the list is empty or because every entry was skipped.
HMENU build_bar(const std::vector<TopMenu>& menus, HWND window) {
    if (menus.empty()) return nullptr;
    HMENU bar = CreateMenu();
    bool edit_shown = false;
    for (const TopMenu& top : menus) {
        std::wstring title = to_wide(top.title);
        if (!top.role.empty()) {
            // Of the menus with a role, only the first "edit" one that has items is shown, under a
            // fixed title. With the roles "", "edit" and "window" the bar gets two popups.
            if (top.role != "edit" || top.items.empty() || edit_shown) continue;
            edit_shown = true;
            title = L"Edit";
        }
        HMENU popup = CreatePopupMenu();
        build_menu(popup, top.items, "menu", window);
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), title.c_str());
    }
    if (GetMenuItemCount(bar) == 0) {
        DestroyMenu(bar);
        return nullptr;
    }
    return bar;
}

// A bar needs its flag, a caption and an opaque page. A window that is neither the main one nor
// registered has no transparency flag, so the first two decide.
bool bar_may_show(HWND window, const MenuModel& model) {
    if (!model.bar_visible) return false;
    if ((GetWindowLongW(window, GWL_STYLE) & WS_CAPTION) == 0) return false;
    if (window == main_hwnd) return !main_transparent;
    for (const auto& entry : window_registry)
        if (entry.second->window == window) return !entry.second->transparent;
    return true;
}

int client_height(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return r.bottom - r.top;
}

// Sets the menu and grows or shrinks the window by what the client area lost or gained.
void attach(HWND window, HMENU menu) {
    // Equal handles mean no change, also when both are null. A new bar cannot share the old one's
    // handle, because refresh_menu_bar destroys the old bar only after this call.
    if (GetMenu(window) == menu) return;
    const int before = client_height(window);
    SetMenu(window, menu);
    // Makes Windows work out the frame again, so that the second measurement sees the new client
    // area.
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    DrawMenuBar(window);
    // A client height of 600 that falls to 580 under a new bar gives 20, and the window grows by
    // 20. Removing the bar gives -20 and shrinks it. Measuring also covers a bar that wraps onto a
    // second row.
    const int delta = before - client_height(window);
    // The size of a maximized or minimized window belongs to the system, and a full-screen window
    // must keep its size, so these let the client area change instead.
    if (delta == 0 || IsZoomed(window) || IsIconic(window)) return;
    if (window == main_hwnd && main_fullscreen) return;
    RECT outer{};
    GetWindowRect(window, &outer);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top + delta,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void apply_menu_reset(webview_t, TextArg& record) {
    HWND window = window_hwnd(record.text);
    MenuModel* model = menu_model_of(window);
    if (!model) return;
    model->menus.clear();
    // From here on the window shows app_menu again.
    model->own_menu = false;
    refresh_menu_bar(window);
}

// Changes the stored menus, so that the next rebuild of a bar keeps the update. Items already on
// screen are left to update_live_item.
void update_models(const MenuUpdate& update) {
    auto update_menus = [&](std::vector<TopMenu>& menus) {
        for (TopMenu& top : menus) update_menu_items(top.items, update);
    };
    // With a window named, only a menu of its own is changed; app_menu is shared with other
    // windows and stays as it is.
    if (!update.window.empty()) {
        MenuModel* model = menu_model_of(window_hwnd(update.window));
        if (model && model->own_menu) update_menus(model->menus);
        return;
    }
    update_menus(app_menu);
    for (HWND window : all_window_handles()) {
        MenuModel* model = menu_model_of(window);
        if (model && model->own_menu) update_menus(model->menus);
    }
}

// Works on the command record and the Windows menu together, field by field; an empty field
// changes nothing.
void update_live_item(MenuCommand& command, const MenuUpdate& update) {
    HMENU menu = command.owner;
    if (!update.label.empty()) {
        command.label = update.label;
        std::wstring text = to_wide(update.label);
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_STRING;
        // The structure wants a writable pointer, hence the local copy. Windows copies the text
        // during the call.
        info.dwTypeData = text.data();
        SetMenuItemInfoW(menu, command.command_id, FALSE, &info);
    }
    if (!update.checked.empty()) {
        command.checked = update.checked == "1";
        CheckMenuItem(menu, command.command_id, MF_BYCOMMAND | (command.checked ? MF_CHECKED : MF_UNCHECKED));
        // The checked state is part of the picture, so it has to be exchanged as well. A null
        // result leaves the item's present bitmap in place.
        if (HBITMAP bitmap = menu_item_bitmap(command.icon, command.checked)) {
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_BITMAP;
            info.hbmpItem = bitmap;
            SetMenuItemInfoW(menu, command.command_id, FALSE, &info);
        }
    }
    if (!update.enabled.empty()) {
        command.enabled = update.enabled == "1";
        EnableMenuItem(menu, command.command_id, MF_BYCOMMAND | (command.enabled ? MF_ENABLED : MF_GRAYED));
    }
    // Windows does not repaint a bar by itself after a change to its items.
    if (command.kind == "menu" && command.window) DrawMenuBar(command.window);
}

void apply_menu_update(webview_t, MenuUpdate& update) {
    HWND filter = nullptr;
    if (!update.window.empty()) {
        filter = window_hwnd(update.window);
        // A named window that does not exist drops the whole update. It must not turn into an
        // update of every window.
        if (!filter) return;
    }
    update_models(update);
    // The id need not be unique: the same app_menu item has a command for each window that shows
    // it, so the whole range is walked.
    auto [from, to] = menu_commands_by_id.equal_range(update.id);
    for (auto it = from; it != to; ++it)
        if (!filter || it->second->window == filter) update_live_item(*it->second, update);
}

}  // namespace

void refresh_menu_bar(HWND window) {
    assert_ui_thread();
    MenuModel* model = menu_model_of(window);
    if (!model) return;
    // Dropped before the new bar is built: commands are picked by kind and window, and the new bar
    // uses the same pair.
    drop_menu_commands("menu", window);
    HMENU bar = build_bar(model->own_menu ? model->menus : app_menu, window);
    HMENU previous = model->bar;
    // The model keeps the handle even when the bar may not show. Windows destroys only an attached
    // menu with its window, so a bar kept off has no other owner.
    model->bar = bar;
    attach(window, bar_may_show(window, *model) ? bar : nullptr);
    // Destroyed last, once attach() has taken it off the window.
    if (previous) DestroyMenu(previous);
}

// The record may be moved away to wait, so the caller must not read it after this call.
void menu_reset_task(webview_t engine, TextArg& record) { run_when_menus_down<apply_menu_reset>(engine, record); }

void menu_update_task(webview_t engine, MenuUpdate& record) { run_when_menus_down<apply_menu_update>(engine, record); }
