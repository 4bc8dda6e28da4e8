// chrome.cpp: CHROME on the main window and on secondary and popup windows. Styles change with
// the client size kept; the DWM attributes are only asked for (systems without them ignore them).
#include "launcher/services/menus/chrome.h"

#include <dwmapi.h>

#include <string>

#include "launcher/core/app_state.h"
#include "launcher/services/data/drag_log.h"
#include "launcher/services/menus/menu_bar.h"
#include "launcher/services/menus/menu_model.h"
#include "launcher/windows/window_ops.h"
#include "launcher/windows/window_registry.h"
#include "webview/detail/com.h"
#include "webview/detail/webview2.h"

using webview::detail::ComGuard;

namespace {

HRESULT system_dwm_set_attribute(HWND window, DWORD attribute, const void* value, DWORD size) {
    return DwmSetWindowAttribute(window, attribute, value, size);
}

void set_dword_attribute(HWND window, DWORD attribute, DWORD value) {
    dwm_set_attribute(window, attribute, &value, sizeof value);
}

// The page background: fully transparent or opaque white. E_FAIL without a controller or
// without the interface that sets it.
HRESULT set_page_background(ICoreWebView2Controller* controller, bool transparent) {
    if (!controller) return E_FAIL;
    ComGuard<ICoreWebView2Controller2> controller2;
    if (FAILED(controller->QueryInterface(IID_ICoreWebView2Controller2, reinterpret_cast<void**>(controller2.out()))) ||
        !controller2)
        return E_FAIL;
    // One value serves for alpha and all three colours: 0 is fully transparent, 255 opaque white.
    // WebView2 takes no alpha between the two.
    const BYTE c = transparent ? 0 : 255;
    return controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{c, c, c, c});
}

}  // namespace

HRESULT (*dwm_set_attribute)(HWND window, DWORD attribute, const void* value, DWORD size) = system_dwm_set_attribute;

// Words are found as substrings, so the separator between them does not matter. "minimize,close"
// gives the system menu and the minimize button; a text with no known word gives no buttons.
CaptionButtons caption_buttons(std::string_view controls) {
    if (controls == "all") return {true, true, true};
    if (controls == "none") return {};
    const auto has = [&](std::string_view word) { return controls.find(word) != std::string_view::npos; };
    CaptionButtons out;
    out.minimize = has("minimize");
    out.maximize = has("maximize");
    // Windows draws the minimize and maximize boxes only beside a system menu, so asking for
    // either one brings the close button too.
    out.system_menu = has("close") || out.minimize || out.maximize;
    return out;
}

DWORD backdrop_type(std::string_view backdrop) {
    if (backdrop == "none") return backdrop_none;
    if (backdrop == "hud" || backdrop == "popover" || backdrop == "menu") return backdrop_transient;
    return backdrop_main_window;
}

// An empty field leaves its part of the window alone. The order counts: corners come after frame,
// so a record asking for both a caption and square corners ends without the caption, and the menu
// bar comes last because it depends on the results of the others.
void chrome_task(webview_t, ChromeRecord& record) {
    assert_ui_thread();
    const HWND window = window_hwnd(record.window);
    if (!window) return;
    const bool is_main = record.window.empty() || record.window == "main";

    if (!record.frame.empty()) {
        // Only "0" takes the caption away; any other non-empty value puts it back.
        const bool frameless = record.frame == "0";
        if (is_main) {
            main_frameless = frameless;
            // A caption asked for ends square-frameless too, or the window procedure would go on
            // cutting the caption area away.
            if (!frameless) main_square_frameless = false;
        }
        set_style_bits(window, WS_CAPTION, !frameless);
    }
    // Only the wish is stored here; refresh_menu_bar at the end acts on it.
    if (!record.menu_bar.empty())
        if (MenuModel* model = menu_model_of(window)) model->bar_visible = record.menu_bar == "1";
    if (!record.controls.empty()) {
        // All three bits are written each time, so a button that the field does not mention is
        // removed.
        const CaptionButtons buttons = caption_buttons(record.controls);
        set_style_bits(window, WS_SYSMENU, buttons.system_menu);
        set_style_bits(window, WS_MINIMIZEBOX, buttons.minimize);
        set_style_bits(window, WS_MAXIMIZEBOX, buttons.maximize);
    }
    if (!record.corners.empty()) {
        // Square corners also cost the window its caption. Any other value restores only the
        // default corners: the caption stays as it is until a frame field asks for it.
        const bool square = record.corners == "1";
        if (is_main) {
            main_square_frameless = square;
            if (square) main_frameless = true;
        }
        if (square) set_style_bits(window, WS_CAPTION, false);
        set_dword_attribute(window, DWMWA_WINDOW_CORNER_PREFERENCE, square ? corner_do_not_round : corner_default);
    }
    if (!record.transparent.empty()) {
        const bool transparent = record.transparent == "1";
        ICoreWebView2Controller* controller = nullptr;
        if (is_main) {
            // The flag is kept even when there is no controller to colour, because the menu bar
            // reads it: a transparent window shows no bar.
            main_transparent = transparent;
            controller = main_controller;
        } else if (WindowRec* rec = find_window(record.window)) {
            rec->transparent = transparent;
            controller = rec->controller;
        }
        // Without a controller this is E_FAIL, which the log shows as -2147467259. The failure
        // goes no further than the log.
        const HRESULT result = set_page_background(controller, transparent);
        drag_log("chrome '" + record.window + "' transparent=" + record.transparent +
                 " ctrl=" + (controller ? "1" : "0") + " setbg=" + std::to_string(static_cast<long>(result)));
    }
    if (!record.backdrop.empty())
        set_dword_attribute(window, DWMWA_SYSTEMBACKDROP_TYPE, backdrop_type(record.backdrop));
    // These four fields can change what decides whether a bar may show: the caption style, the
    // transparency and the visibility flag. Caption buttons and backdrop play no part in it, so
    // they cause no rebuild.
    if (!record.frame.empty() || !record.transparent.empty() || !record.corners.empty() || !record.menu_bar.empty())
        refresh_menu_bar(window);
}

void reset_chrome() { dwm_set_attribute = system_dwm_set_attribute; }
