// accel_handler.cpp: AccelHandler.
#include "launcher/services/keyboard/accel_handler.h"

#include "launcher/core/app_state.h"
#include "launcher/core/wire.h"
#include "launcher/services/menus/menu_interim.h"
#include "launcher/windows/window_registry.h"

namespace {

// Looked up at each key press and not stored, so the handler keeps no pointer to a webview. Null
// when the window is not registered.
ICoreWebView2* webview_of(const std::string& window) {
    if (window.empty() || window == "main") return main_webview;
    WindowRec* rec = find_window(window);
    return rec ? rec->webview : nullptr;
}

// The first matching menu-bar command of the window, in creation order.
const MenuCommand* menu_shortcut(HWND window, char key, bool alt, bool shift) {
    for (const auto& [id, command] : menu_commands) {
        // Tray and context commands are skipped by kind. Keys with longer names, such as function
        // keys, can't match because the caller handles a single letter or digit.
        if (command.kind != "menu" || command.window != window || command.key.size() != 1) continue;
        // The low byte of modifiers stands for Alt and the bits above it for Shift: 0x0100 needs
        // Shift without Alt. Both have to agree exactly, so Ctrl+Shift+S does not trigger an item
        // for Ctrl+S.
        if (((command.modifiers & 0xFF) != 0) != alt || ((command.modifiers >> 8) != 0) != shift) continue;
        char own = command.key[0];
        if (own >= 'A' && own <= 'Z') own = static_cast<char>(own - 'A' + 'a');
        if (own == key) return &command;
    }
    return nullptr;
}

}  // namespace

HRESULT STDMETHODCALLTYPE AccelHandler::Invoke(ICoreWebView2Controller*,
                                               ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    if (!args) return S_OK;
    COREWEBVIEW2_KEY_EVENT_KIND kind{};
    // Key-up and system key events go on to the page, so one press isn't handled again on release.
    if (FAILED(args->get_KeyEventKind(&kind)) || kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN) return S_OK;
    UINT key = 0;
    if (FAILED(args->get_VirtualKey(&key))) return S_OK;
    if (key == VK_F12 && debug_enabled) {
        args->put_Handled(TRUE);
        if (ICoreWebView2* webview = webview_of(window_)) webview->OpenDevToolsWindow();
        return S_OK;
    }
    // Ctrl is required here and so is not compared again in menu_shortcut.
    if (!down(VK_CONTROL)) return S_OK;
    const bool alt = down(VK_MENU);
    const bool shift = down(VK_SHIFT);
    char letter = 0;
    // Virtual keys for letters and digits equal their ASCII capitals and digits. Letters become
    // lower case, the form menu_shortcut compares with.
    if (key >= 'A' && key <= 'Z')
        letter = static_cast<char>(key - 'A' + 'a');
    else if (key >= '0' && key <= '9')
        letter = static_cast<char>(key);
    else
        return S_OK;
    HWND window = window_hwnd(window_);
    if (!window) return S_OK;
    if (const MenuCommand* command = menu_shortcut(window, letter, alt, shift)) {
        // A disabled item still consumes the key: the page does not see it, and no MENU line is
        // sent.
        args->put_Handled(TRUE);
        if (command->enabled) send_line("MENU " + command->item_id);
    }
    return S_OK;
}

ICoreWebView2AcceleratorKeyPressedEventHandler* new_accel_handler(const std::string& window) {
    return new AccelHandler(window);
}
