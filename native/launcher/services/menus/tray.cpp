// tray.cpp: the tray icon, its menu and its callback.
#include "launcher/services/menus/tray.h"

#include <objidl.h>   // GDI+ needs PROPID, which the lean Windows headers leave out
#include <gdiplus.h>

#include <memory>

#include "launcher/core/app_state.h"
#include "launcher/core/messages.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "launcher/services/media/images.h"
#include "launcher/services/media/imaging.h"
#include "launcher/services/menus/menu_interim.h"
#include "launcher/services/menus/popup_menus.h"

// Keeps one notification-area icon in step with the latest tray record and turns mouse events on
// it into a menu or a TRAYCLICK line. tray_task rebuilds the menu, icon and tip and hands them to
// the shell through tray_icon_data. That data is kept so on_taskbar_created can add the icon again
// after the taskbar is recreated. tray_icon_wanted records that an icon should exist,
// tray_icon_shown that the shell accepted it.
HMENU tray_menu = nullptr;
bool tray_left_click_event = false;
bool tray_icon_shown = false;
bool tray_icon_wanted = false;
HICON tray_icon_handle = nullptr;
NOTIFYICONDATAW tray_icon_data{};
BOOL (*notify_icon)(DWORD, NOTIFYICONDATAW*) = Shell_NotifyIconW;

void reset_tray() {
    if (tray_menu) DestroyMenu(tray_menu);
    tray_menu = nullptr;
    tray_left_click_event = false;
    tray_icon_shown = false;
    tray_icon_wanted = false;
    tray_icon_handle = nullptr;
    tray_icon_data = NOTIFYICONDATAW{};
    notify_icon = Shell_NotifyIconW;
}

namespace {

constexpr DWORD notify_icon_data_size = 976;

// The shell identifies the icon by hWnd and uID together, so adding, modifying and deleting must
// all use this same pair.
void fresh_icon_data() {
    tray_icon_data = NOTIFYICONDATAW{};
    tray_icon_data.cbSize = notify_icon_data_size;
    tray_icon_data.hWnd = host_hwnd;
    tray_icon_data.uID = 1;
}

HICON stock_icon() { return LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION)); }

// Empty specs, "sf:" specs and images that fail to load fall back to the stock application icon.
HICON icon_for(const std::string& spec) {
    HICON icon = nullptr;
    if (spec.rfind("emoji:", 0) == 0)
        icon = emoji_icon(spec.substr(6));
    else if (!spec.empty() && spec.rfind("sf:", 0) != 0)
        icon = icon_from_file(spec);
    return icon ? icon : stock_icon();
}

bool light_taskbar() {
    DWORD value = 0, size = sizeof value;
    // A missing or unreadable value counts as a dark taskbar.
    return RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                        L"SystemUsesLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS &&
           value == 1;
}

void remove_icon() {
    if (tray_icon_shown) {
        fresh_icon_data();
        notify_icon(NIM_DELETE, &tray_icon_data);
        tray_icon_shown = false;
    }
    // Cleared even if no icon was shown, so that a recreated taskbar does not bring it back.
    tray_icon_wanted = false;
    if (tray_menu) {
        drop_menu_commands("tray", nullptr);
        DestroyMenu(tray_menu);
        tray_menu = nullptr;
    }
}

}  // namespace

std::wstring tray_tip(const TrayRecord& record) {
    // The first non-empty text wins: tooltip, then title, then the app title.
    const std::string& text = !record.tooltip.empty() ? record.tooltip : !record.title.empty() ? record.title : app_title;
    std::wstring tip = to_wide(text);
    // szTip has room for 128 characters; 127 leave one for the terminating null.
    if (tip.size() > 127) tip.resize(127);
    return tip;
}

HICON emoji_icon(const std::string& emoji) {
    if (!gdiplus_running() && !gdiplus_start()) return nullptr;
    using namespace Gdiplus;
    Bitmap bitmap(32, 32, PixelFormat32bppARGB);
    Graphics graphics(&bitmap);
    graphics.SetTextRenderingHint(TextRenderingHintAntiAlias);
    FontFamily family(L"Segoe UI Emoji");
    Font font(&family, 22.0f, FontStyleRegular, UnitPixel);
    // If the font cannot be made, null is returned and icon_for uses the stock icon.
    if (font.GetLastStatus() != Ok) return nullptr;
    // Black on a light taskbar, white otherwise, so that the glyph stands out.
    SolidBrush brush(Color(light_taskbar() ? 0xFF000000 : 0xFFFFFFFF));
    StringFormat format;
    format.SetAlignment(StringAlignmentCenter);
    format.SetLineAlignment(StringAlignmentCenter);
    const std::wstring text = to_wide(emoji);
    graphics.DrawString(text.c_str(), -1, &font, RectF(0, 0, 32, 32), &format, &brush);
    HICON icon = nullptr;
    // GetHICON creates a new icon that the caller has to destroy.
    if (bitmap.GetHICON(&icon) != Ok) return nullptr;
    return icon;
}

void tray_task(webview_t, TrayRecord& record) {
    if (record.remove) return remove_icon();
    // Registered commands must go before their menu is destroyed. The menu is rebuilt from scratch
    // on each record, and a record without items leaves none.
    drop_menu_commands("tray", nullptr);
    if (tray_menu) DestroyMenu(tray_menu);
    tray_menu = nullptr;
    if (!record.items.empty()) {
        tray_menu = CreatePopupMenu();
        build_menu(tray_menu, record.items, "tray", nullptr);
    }
    tray_left_click_event = record.left_click_event;
    HICON icon = icon_for(record.icon);
    if (tray_icon_handle && tray_icon_handle != icon) DestroyIcon(tray_icon_handle);
    tray_icon_handle = icon;
    fresh_icon_data();
    tray_icon_data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    tray_icon_data.uCallbackMessage = msg_tray_callback;
    tray_icon_data.hIcon = icon;
    const std::wstring tip = tray_tip(record);
    // copy adds no terminator; the null comes from fresh_icon_data having zeroed the structure.
    tip.copy(tray_icon_data.szTip, tip.size());
    // Set before the shell is asked, so an icon it refuses now is tried again when the taskbar is
    // recreated.
    tray_icon_wanted = true;
    // The icon counts only once the shell took it: a failed modify means it has lost it.
    bool done = tray_icon_shown && notify_icon(NIM_MODIFY, &tray_icon_data);
    // Runs both for a first icon and after a failed modify.
    if (!done) done = notify_icon(NIM_ADD, &tray_icon_data);
    tray_icon_shown = done;
}

// A right click opens the menu if there is one. A left click does so only when the record did not
// ask for left-click events; otherwise it sends TRAYCLICK. Other events are ignored.
void tray_event(UINT event) {
    switch (event) {
    case WM_CONTEXTMENU:
    case WM_RBUTTONUP:
        if (tray_menu)
            show_popup_menu(tray_menu, "TRAY");
        else
            send_line("TRAYCLICK");
        break;
    case WM_LBUTTONUP:
        if (tray_menu && !tray_left_click_event)
            show_popup_menu(tray_menu, "TRAY");
        else
            send_line("TRAYCLICK");
        break;
    }
}

UINT taskbar_created_message() {
    // Windows returns the same number for this name in every process, and the shell broadcasts it
    // when it creates the taskbar. One registration is enough.
    static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return message;
}

void on_taskbar_created() {
    if (!tray_icon_wanted && !tray_icon_shown) return;
    // The last icon data again, without a balloon that was shown long ago.
    NOTIFYICONDATAW data = tray_icon_data;
    // Cleared in the copy only; tray_icon_data keeps its flags.
    data.uFlags &= ~static_cast<UINT>(NIF_INFO);
    tray_icon_shown = notify_icon(NIM_ADD, &data) != FALSE;
}
