// taskbar.cpp: progress, overlay badge and flashing of the main window's taskbar button, and the
// hidden owner that keeps the window off the taskbar.
#include "launcher/services/shell/taskbar.h"

#include <cmath>
#include <cstring>

#include "launcher/core/app_state.h"
#include "launcher/core/text.h"

// Drives the main window's taskbar button through one shell object: progress, an overlay icon
// drawn with GDI and flashing, plus the owner window that takes the button away. The progress and
// badge tasks fetch the object through the taskbar_list pointer and return when it or main_hwnd is
// null; flashing needs main_hwnd alone. A badge goes from text to a shortened string, a 32-bit
// bitmap and an icon, which set_overlay keeps in badge_icon until the next one replaces it.
HWND taskbar_owner_hwnd = nullptr;

namespace {

HICON badge_icon = nullptr;   // the overlay shown now

// The static's initialiser runs once, so a failure is kept too: later calls return null without
// trying again. COM must already be initialised on the thread at the first call.
ITaskbarList3* shell_taskbar_list() {
    static ITaskbarList3* const list = [] {
        ITaskbarList3* made = nullptr;
        if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                    reinterpret_cast<void**>(&made))) ||
            !made)
            return static_cast<ITaskbarList3*>(nullptr);
        if (FAILED(made->HrInit())) {
            made->Release();
            return static_cast<ITaskbarList3*>(nullptr);
        }
        return made;
    }();
    return list;
}

BOOL system_flash_window(FLASHWINFO* info) { return FlashWindowEx(info); }

// Takes ownership of icon, which is destroyed when a later call replaces it. Null removes the
// overlay and leaves badge_icon null.
void set_overlay(ITaskbarList3* list, HICON icon) {
    list->SetOverlayIcon(main_hwnd, icon, icon ? L"badge" : nullptr);
    if (badge_icon) DestroyIcon(badge_icon);
    badge_icon = icon;
}

// Re-owns the main window; a visible one is hidden around the change so the shell sees it.
void set_main_owner(HWND owner) {
    if (IsWindowVisible(main_hwnd)) {
        ShowWindow(main_hwnd, SW_HIDE);
        SetWindowLongPtrW(main_hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
        // SW_SHOWNA shows the window in its current size and position without activating it.
        ShowWindow(main_hwnd, SW_SHOWNA);
    } else {
        SetWindowLongPtrW(main_hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    }
}

}  // namespace

ITaskbarList3* (*taskbar_list)() = shell_taskbar_list;
BOOL (*flash_window)(FLASHWINFO* info) = system_flash_window;

// ---- PROGRESS

std::optional<uint64_t> progress_completed(double fraction) {
    // NaN is neither negative nor comparable: it removes the bar like a negative value.
    if (std::isnan(fraction) || fraction < 0) return std::nullopt;
    // Held to 1.0 before the cast, since infinity or a huge value would not fit the integer. The
    // cast truncates: 0.4567 gives 456, and 1.7 gives 1000.
    return static_cast<uint64_t>((fraction < 1.0 ? fraction : 1.0) * 1000);
}

void progress_task(webview_t, double fraction) {
    ITaskbarList3* list = taskbar_list();
    if (!list || !main_hwnd) return;
    const auto completed = progress_completed(fraction);
    if (!completed) {
        list->SetProgressState(main_hwnd, TBPF_NOPROGRESS);
        return;
    }
    list->SetProgressState(main_hwnd, TBPF_NORMAL);
    list->SetProgressValue(main_hwnd, *completed, 1000);
}

// ---- BADGE

std::wstring badge_text(const std::string& text) {
    std::wstring wide = to_wide(text);
    return wide.size() > 2 ? std::wstring(1, L'\x2022') : wide;
}

// A negative lfHeight asks GDI for a character height instead of a cell height. At size 16 one
// unit gives -(112 / 10) = -11 and two give -(80 / 10) = -8.
int badge_font_height(int size, size_t units) { return -(size * (units == 1 ? 7 : 5) / 10); }

int badge_size() {
    const int size = GetSystemMetrics(SM_CXSMICON);
    return size > 0 ? size : 16;
}

BadgeBitmap draw_badge(const std::wstring& text, int size) {
    BadgeBitmap out;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;   // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(nullptr, screen);
        return out;
    }
    auto* pixels = static_cast<uint32_t*>(bits);
    // Every pixel starts at zero, which the loop at the end turns into transparency unless GDI has
    // drawn a colour there.
    memset(pixels, 0, static_cast<size_t>(size) * size * 4);
    // The previous objects are kept and selected back before the new ones are deleted: a GDI
    // object must not be deleted while a device context has it selected.
    HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(badge_colour);
    HPEN pen = CreatePen(PS_SOLID, 1, badge_colour);
    HGDIOBJ old_brush = SelectObject(dc, brush);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    Ellipse(dc, 0, 0, size, size);

    LOGFONTW font_spec{};
    font_spec.lfWeight = FW_BOLD;
    font_spec.lfHeight = badge_font_height(size, text.size());
    wcscpy(font_spec.lfFaceName, L"Segoe UI");
    HFONT font = CreateFontIndirectW(&font_spec);
    HGDIOBJ old_font = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    RECT area{0, 0, size, size};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
    SelectObject(dc, old_font);
    DeleteObject(font);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
    SelectObject(dc, old_brush);
    DeleteObject(brush);
    // GDI may batch its drawing; the flush completes it before the pixels are read straight from
    // the bitmap's memory.
    GdiFlush();
    // The alpha byte is set by hand, as GDI drawing does not supply it: a disc pixel 0x00D64541
    // becomes 0xFFD64541, and a black one becomes 0.
    for (int i = 0; i < size * size; ++i)
        pixels[i] = (pixels[i] & 0xFFFFFF) ? (pixels[i] & 0xFFFFFF) | 0xFF000000u : 0;
    SelectObject(dc, old_bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    // The bitmap outlives the device context and passes to the caller; pixels can be read only
    // until that bitmap is deleted.
    out.bitmap = bitmap;
    out.pixels = pixels;
    out.size = size;
    return out;
}

HICON badge_icon_for(const std::string& text) {
    const BadgeBitmap drawn = draw_badge(badge_text(text), badge_size());
    if (!drawn.bitmap) return nullptr;
    HBITMAP mask = CreateBitmap(drawn.size, drawn.size, 1, 1, nullptr);
    ICONINFO icon_info{};
    icon_info.fIcon = TRUE;
    icon_info.hbmColor = drawn.bitmap;
    icon_info.hbmMask = mask;
    // The system copies both bitmaps into the icon, so they are deleted here whether or not it was
    // made.
    HICON icon = CreateIconIndirect(&icon_info);
    DeleteObject(drawn.bitmap);
    if (mask) DeleteObject(mask);
    return icon;
}

void badge_task(webview_t, TextArg& record) {
    ITaskbarList3* list = taskbar_list();
    if (!list || !main_hwnd) return;
    // An icon that could not be made arrives as null as well, so a failed drawing removes the old
    // badge.
    set_overlay(list, record.text.empty() ? nullptr : badge_icon_for(record.text));
}

// ---- ATTENTION

FLASHWINFO flash_info(HWND window, int32_t count) {
    FLASHWINFO info{};
    info.cbSize = sizeof info;
    info.hwnd = window;
    info.dwFlags = count != 0 ? FLASHW_ALL | FLASHW_TIMER : FLASHW_ALL | FLASHW_TIMERNOFG;
    info.uCount = count != 0 ? 20 : 3;
    info.dwTimeout = 0;
    return info;
}

void flash_task(webview_t, int32_t count) {
    if (!main_hwnd) return;
    FLASHWINFO info = flash_info(main_hwnd, count);
    flash_window(&info);
}

// ---- off the taskbar

void set_skip_taskbar(bool on_taskbar) {
    if (on_taskbar) {
        off_taskbar = false;
        set_main_owner(nullptr);
        return;
    }
    // The shell gives an owned window no taskbar button unless it has WS_EX_APPWINDOW, and this
    // owner, never shown, has none either. It is made at the first need and reused.
    if (!taskbar_owner_hwnd) {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW owner_class{};
        owner_class.lpfnWndProc = DefWindowProcW;
        owner_class.hInstance = instance;
        owner_class.lpszClassName = L"KorvelTaskbarOwner";
        RegisterClassW(&owner_class);
        taskbar_owner_hwnd =
            CreateWindowExW(0, L"KorvelTaskbarOwner", L"", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
        if (!taskbar_owner_hwnd) return;   // the next call tries again
    }
    // Reached only with an owner in hand, so a failed creation leaves the flag and the main
    // window's owner as they were.
    off_taskbar = true;
    set_main_owner(taskbar_owner_hwnd);
}

// The owner window and off_taskbar stay as they are, and a taskbar object already made stays
// cached in shell_taskbar_list.
void reset_taskbar() {
    if (badge_icon) DestroyIcon(badge_icon);
    badge_icon = nullptr;
    taskbar_list = shell_taskbar_list;
    flash_window = system_flash_window;
}
