// main_window.cpp: main_window_proc. Unhandled messages, and most handled ones, go on to the
// procedure it replaced (the engine's, or DefWindowProcW for the host window).
#include "launcher/core/main_window.h"

#include <cmath>
#include <string>

#include "launcher/core/app_state.h"
#include "launcher/core/messages.h"
#include "launcher/core/ui_handover.h"
#include "launcher/core/wire.h"
#include "launcher/services/data/clipboard.h"
#include "launcher/services/keyboard/keyboard.h"
#include "launcher/services/menus/menu_gate.h"
#include "launcher/services/menus/menu_model.h"
#include "launcher/services/menus/tray.h"
#include "launcher/services/shell/notifications.h"
#include "launcher/services/shell/theme.h"
#include "launcher/windows/window_events.h"
#include "launcher/windows/window_ops.h"
#include "launcher/windows/window_registry.h"
#include "webview/detail/webview2.h"

// Handles the main window's messages and turns them into wire lines, timers, and show, hide or
// resize calls. The procedure at the end picks a helper for each message; a helper that settles
// the message makes it return at once, and the rest falls through to chain. Size and DPI helpers
// call chain themselves, because they need values from before it and adjust the outcome after it.
// The sleep flag and the remembered DPI values link messages that arrive separately.
bool system_asleep = false;

// A sleep flag left set would swallow the next "SYS sleep", and an old DPI entry could be applied
// to a later window with the same handle value.
void reset_main_window() {
    system_asleep = false;
    dpi_before_change.clear();
}

namespace {

// Until a previous procedure is recorded, messages get the system's default handling.
// CallWindowProcW is used because a procedure obtained by subclassing may be a handle rather than
// a plain function address.
LRESULT chain(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (!previous_main_proc) return DefWindowProcW(window, message, wparam, lparam);
    return CallWindowProcW(previous_main_proc, window, message, wparam, lparam);
}

// The null test keeps a null window from matching while main_hwnd is itself null.
bool is_main(HWND window) { return window && window == main_hwnd; }

void display_changed(HWND window) {
    // Setting a timer again under the same id restarts it, so a burst of changes ends in one "SYS
    // screens". The rescue below does not wait for it.
    SetTimer(window, timer_screens, screens_debounce_ms, nullptr);
    if (!rescue_enabled) return;
    if (IsWindowVisible(window)) rescue_offscreen(window);
    for (const auto& entry : window_registry)
        if (entry.second->window && IsWindowVisible(entry.second->window)) rescue_offscreen(entry.second->window);
}

// True when the close is refused (the window stays, possibly hidden).
bool keep_on_close(HWND window) {
    if (headless) return true;
    if (!hide_on_close) return false;
    // Hiding needs something else to be present: accessory mode, a tray icon or another visible
    // window. With none of them the close goes through although hide_on_close is set.
    bool hide = accessory_mode || tray_icon_shown;
    for (auto it = window_registry.begin(); !hide && it != window_registry.end(); ++it)
        hide = it->second->window && IsWindowVisible(it->second->window);
    if (hide) ShowWindow(window, SW_HIDE);
    return hide;
}

bool hide_instead_of_minimize(HWND window, WPARAM command) {
    // Windows uses the low four bits of the command itself, so they are masked off: 0xF022 becomes
    // 0xF020, which is SC_MINIMIZE.
    if ((command & 0xFFF0) != SC_MINIMIZE || !is_main(window) || !off_taskbar) return false;
    ShowWindow(window, SW_HIDE);
    return true;
}

bool timer_fired(HWND window, UINT_PTR id) {
    switch (id) {
    case timer_screens:
        // A window timer repeats until it is killed. The screens and deferred-show timers are
        // one-shot for that reason; the clipboard poll keeps running.
        KillTimer(window, timer_screens);
        send_line("SYS screens");
        return true;
    case timer_deferred_show:
        KillTimer(window, timer_deferred_show);
        if (deferred_show && main_hwnd) {
            deferred_show = false;
            ShowWindow(main_hwnd, SW_SHOW);
            SetForegroundWindow(main_hwnd);
        }
        return true;
    case timer_clipboard_poll:
        clipboard_poll();
        return true;
    }
    // An unknown id is left to the previous procedure, which may have timers of its own.
    return false;
}

void power_event(WPARAM event) {
    if (event == PBT_APMSUSPEND) {
        if (system_asleep) return;
        system_asleep = true;
        send_line("SYS sleep");
    } else if (event == PBT_APMRESUMESUSPEND || event == PBT_APMRESUMEAUTOMATIC) {
        // One wake can bring both resume events; the flag lets only the first send a line, and
        // only after a suspend was seen.
        if (!system_asleep) return;
        system_asleep = false;
        send_line("SYS wake");
    }
}

// Only the caption and the top frame go: left, right and bottom stay as the frame computed them.
LRESULT frameless_calc_size(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // With a zero wparam, lparam points to a plain RECT, so the cast below would be wrong.
    if (!wparam || !(main_frameless || main_square_frameless)) return chain(window, message, wparam, lparam);
    auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
    // Taken before chain, which overwrites this rectangle with the client area.
    LONG top = params->rgrc[0].top;
    const LRESULT result = chain(window, message, wparam, lparam);
    // A maximized window reaches past the screen edge by its frame. With metrics of 4 and 4, a top
    // of -8 becomes 0.
    if (IsZoomed(window)) top += GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    params->rgrc[0].top = top;
    return result;
}

// Windows scales the whole window on a DPI change; keep the client area's size instead.
LRESULT dpi_changed(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto entry = dpi_before_change.find(window);
    // Without an entry from WM_GETDPISCALEDSIZE the old DPI is unknown, and the default handling
    // stands. An entry is used once.
    if (entry == dpi_before_change.end()) return chain(window, message, wparam, lparam);
    const int old_dpi = entry->second;
    dpi_before_change.erase(entry);
    RECT client{};
    // Measured before chain, which may already resize the window.
    GetClientRect(window, &client);
    const LRESULT result = chain(window, message, wparam, lparam);
    const int new_dpi = HIWORD(wparam);
    if (new_dpi == 0 || old_dpi == 0 || IsZoomed(window)) return result;
    // From 96 to 144 DPI the factor is 1.5, so a client area of 800 by 600 becomes 1200 by 900.
    const double f = static_cast<double>(new_dpi) / old_dpi;
    set_client_size(window, static_cast<int>(std::lround((client.right - client.left) * f)),
                    static_cast<int>(std::lround((client.bottom - client.top) * f)));
    return result;
}

void tray_callback(UINT event) {
    if (event == NIN_BALLOONUSERCLICK)
        balloon_clicked();
    else
        tray_event(event);
}

}  // namespace

// Also the secondary windows' WM_COMMAND: true for a menu-bar command, consumed even when disabled.
bool menu_bar_command(WPARAM wparam) {
    const auto found = menu_commands.find(LOWORD(wparam));
    if (found == menu_commands.end() || found->second.kind != "menu") return false;
    const MenuCommand& command = found->second;
    // A command with a role runs it and sends no MENU line; enabled is consulted only for commands
    // without one.
    if (!command.role.empty())
        run_edit_role(command.role);
    else if (command.enabled)
        send_line("MENU " + command.item_id);
    return true;
}

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_MOVE:
    case WM_ENTERSIZEMOVE:
    case WM_EXITSIZEMOVE:
        if (is_main(window)) on_geometry_message(window, message);
        break;
    case WM_SIZE:
        // WM_SIZE says nothing about activation, so -1 is passed where WM_ACTIVATE gives 1 or 0.
        emit_winstate(window, -1);
        if (is_main(window)) emit_wingeom(window);
        break;
    case WM_ACTIVATE:
        emit_winstate(window, LOWORD(wparam) != WA_INACTIVE ? 1 : 0);
        break;
    case WM_SETFOCUS:
        // The keyboard focus belongs in the page, not on the frame around it.
        if (main_controller) main_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        break;
    case WM_CLOSE:
        // Returning here keeps the message from the default handling, which would destroy the
        // window.
        if (keep_on_close(window)) return 0;
        break;
    case WM_SETTINGCHANGE:
        // Shares the timer of WM_DISPLAYCHANGE, so a change that raises both messages is reported
        // once.
        if (wparam == SPI_SETWORKAREA) SetTimer(window, timer_screens, screens_debounce_ms, nullptr);
        check_theme_change();
        break;
    case WM_GETMINMAXINFO: {
        // The chain goes first so that its values cannot overwrite the minimum size applied
        // afterwards.
        const LRESULT result = chain(window, message, wparam, lparam);
        apply_min_track_size(window, reinterpret_cast<MINMAXINFO*>(lparam), main_min_size.width,
                             main_min_size.height);
        return result;
    }
    case WM_DISPLAYCHANGE:
        display_changed(window);
        break;
    case WM_NCCALCSIZE:
        return frameless_calc_size(window, message, wparam, lparam);
    case WM_COMMAND:
        if (menu_bar_command(wparam)) return 0;
        break;
    case WM_ENTERMENULOOP:
    case WM_EXITMENULOOP:
        track_menu_loop(message);
        break;
    case WM_SYSCOMMAND:
        if (hide_instead_of_minimize(window, wparam)) return 0;
        break;
    case WM_TIMER:
        if (timer_fired(window, wparam)) return 0;
        break;
    case WM_POWERBROADCAST:
        power_event(wparam);
        break;
    case WM_DPICHANGED:
        return dpi_changed(window, message, wparam, lparam);
    case WM_GETDPISCALEDSIZE:
        // Sent before WM_DPICHANGED, while the window still has its old scale; a scale of 1.5 is
        // stored as 144.
        dpi_before_change[window] = static_cast<int>(std::lround(window_scale(window) * 96));
        break;
    case WM_HOTKEY:
        hotkey_pressed(wparam);
        return 0;
    case msg_tray_callback:
        tray_callback(LOWORD(lparam));
        return 0;
    case msg_host_task:
        run_host_tasks();
        return 0;
    }
    // This message number is obtained at run time, so it cannot be a case label. It is still
    // passed on.
    if (message == taskbar_created_message()) on_taskbar_created();
    return chain(window, message, wparam, lparam);
}
