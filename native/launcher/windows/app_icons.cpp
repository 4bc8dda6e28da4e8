// app_icons.cpp: the custom icons of APPICON.
#include "launcher/windows/app_icons.h"

#include "launcher/core/app_state.h"
#include "launcher/core/text.h"
#include "launcher/services/media/imaging.h"
#include "launcher/windows/window_registry.h"

// Turns an image file into icon handles, sends them to the windows and owns them until the next
// change. Given a path, appicon_task loads first and only then destroys the old pair, so a file
// that cannot be read leaves the current icons in place. When one image serves both sizes, the two
// globals hold the same handle.
HICON custom_icon_big = nullptr;
HICON custom_icon_small = nullptr;

namespace {

HICON load_icon(const std::wstring& path, int size_x, int size_y) {
    return static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, GetSystemMetrics(size_x),
                                         GetSystemMetrics(size_y), LR_LOADFROMFILE));
}

void send_icons(HWND window, HICON big, HICON small) {
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

}  // namespace

void destroy_window_icons() {
    if (custom_icon_big && custom_icon_big != app_icon) DestroyIcon(custom_icon_big);
    // custom_icon_big is destroyed but not yet cleared here, so a shared handle is recognised and
    // not destroyed twice.
    if (custom_icon_small && custom_icon_small != custom_icon_big && custom_icon_small != app_icon)
        DestroyIcon(custom_icon_small);
    custom_icon_big = custom_icon_small = nullptr;
}

void apply_app_icons(HICON big, HICON small) {
    if (main_hwnd) {
        send_icons(main_hwnd, big, small);
        return;
    }
    for (const auto& entry : window_registry)
        if (entry.second->window) send_icons(entry.second->window, big, small);
}

void appicon_task(webview_t, TextArg& record) {
    assert_ui_thread();
    if (record.text.empty()) {
        destroy_window_icons();
        apply_app_icons(app_icon, app_icon);
        return;
    }
    const std::wstring path = to_wide(record.text);
    // IMAGE_ICON loading accepts icon files; another image format fails here and goes to
    // icon_from_file below.
    if (HICON big = load_icon(path, SM_CXICON, SM_CYICON)) {
        HICON small = load_icon(path, SM_CXSMICON, SM_CYSMICON);
        destroy_window_icons();
        custom_icon_big = big;
        custom_icon_small = small ? small : big;
        apply_app_icons(custom_icon_big, custom_icon_small);
    } else if (HICON image = icon_from_file(record.text)) {
        destroy_window_icons();
        custom_icon_big = custom_icon_small = image;
        apply_app_icons(image, image);
    }
}
