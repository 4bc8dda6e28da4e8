// popup_menus.cpp: show_popup_menu, the context-menu tasks and CtxHandler.
#include "launcher/services/menus/popup_menus.h"

#include "launcher/core/app_state.h"
#include "launcher/core/wire.h"
#include "launcher/services/keyboard/keyboard.h"
#include "launcher/services/menus/menu_interim.h"
#include "launcher/windows/window_registry.h"

// Shows free-standing popup menus and reports what the user picked. context_menu_task replaces the
// single custom context menu, and CtxHandler opens it when a page asks for one. show_popup_menu
// blocks until the menu closes, looks the chosen id up in menu_commands, then runs an edit role or
// sends a line with the item id.
HMENU context_menu = nullptr;
bool context_menu_handler_installed = false;
BOOL (*track_popup_menu)(HMENU, UINT, int, int, int, HWND, const RECT*) = TrackPopupMenu;

void reset_popup_menus() {
    if (context_menu) DestroyMenu(context_menu);
    context_menu = nullptr;
    context_menu_handler_installed = false;
    track_popup_menu = TrackPopupMenu;
}

void show_popup_menu(HMENU menu, const std::string& name, HWND owner) {
    if (!menu) return;
    if (!owner) owner = host_hwnd;
    POINT at{};
    GetCursorPos(&at);
    // The owner has to be in the foreground, or the menu would not close when the user clicks
    // elsewhere; the WM_NULL posted afterwards belongs to the same Win32 routine.
    SetForegroundWindow(owner);
    open_menu_gate_hold();
    // TPM_RETURNCMD makes the call return the chosen id instead of posting WM_COMMAND; 0 means
    // nothing was chosen.
    const UINT chosen = static_cast<UINT>(
        track_popup_menu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    if (chosen) {
        // The gate is still held here, so gated tasks cannot have replaced the commands of the
        // menu shown.
        const auto found = menu_commands.find(chosen);
        if (found != menu_commands.end()) {
            const MenuCommand& command = found->second;
            if (!command.role.empty())
                run_edit_role(command.role);
            else if (command.enabled)
                send_line(name + " " + command.item_id);
        }
    }
    // Tasks that waited run against the menu the user saw only after its choice was reported.
    close_menu_gate_hold();
}

void context_menu_task(webview_t, ContextMenuRecord& record) {
    // The commands name the old menu as owner, so they go along with it. An unset or empty record
    // then leaves no custom menu.
    drop_menu_commands("ctx", nullptr);
    if (context_menu) DestroyMenu(context_menu);
    context_menu = nullptr;
    if (!record.set || record.items.empty()) return;
    context_menu = CreatePopupMenu();
    build_menu(context_menu, record.items, "ctx", nullptr);
}

void default_menus_task(webview_t, bool suppress) {
    // Once the handler is installed it decides for each request, so the setting is left alone.
    if (context_menu_handler_installed || !main_webview) return;
    ICoreWebView2Settings* settings = nullptr;
    if (FAILED(main_webview->get_Settings(&settings)) || !settings) return;
    settings->put_AreDefaultContextMenusEnabled(suppress ? FALSE : TRUE);
    settings->Release();
}

HRESULT STDMETHODCALLTYPE CtxHandler::Invoke(ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
    // A custom menu takes precedence over suppression. With neither, the request stays unhandled
    // and WebView2 shows its own menu.
    if (context_menu) {
        if (args) args->put_Handled(TRUE);
        // The window that was clicked, so that it stays in front and an edit role reaches its page.
        HWND owner = window_hwnd(window_);
        show_popup_menu(context_menu, "CTX", owner ? owner : host_hwnd);
    } else if (context_menu_suppressed.load()) {
        if (args) args->put_Handled(TRUE);
    }
    return S_OK;
}

ICoreWebView2ContextMenuRequestedEventHandler* new_ctx_handler(const std::string& window) {
    return new CtxHandler(window);
}
