// capture.cpp: CAPTURE and THUMB.
#include "launcher/services/media/capture.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/core/json_text.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "launcher/services/media/imaging.h"
#include "webview/detail/com.h"

using webview::detail::ComGuard;

namespace {

// CAPTUREBLT: layered windows are part of the picture.
constexpr DWORD capture_rop = SRCCOPY | CAPTUREBLT;

// The shell keeps the aspect ratio within the square, so the bitmap can be smaller than size on
// one side.
HRESULT factory_image(IShellItemImageFactory* factory, SIZE size, HBITMAP* bitmap) {
    return factory->GetImage(size, SIIGBF_RESIZETOFIT, bitmap);
}

// The path is quoted through json_quote because its backslashes would break the JSON.
void reply_png(const std::string& id, const std::string& path, uint32_t width, uint32_t height) {
    send_reply(id, "{\"ok\":true,\"path\":" + json_quote(path) + ",\"width\":" + std::to_string(width) +
                       ",\"height\":" + std::to_string(height) + "}");
}

}  // namespace

HRESULT (*thumb_image)(IShellItemImageFactory*, SIZE, HBITMAP*) = factory_image;

void reset_capture() { thumb_image = factory_image; }

BOOL CALLBACK collect_capture_monitor_proc(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
    // TRUE keeps the enumeration going; FALSE would end it at this monitor.
    return TRUE;
}

void capture_task(webview_t, TaskRequest& record) {
    const std::string& id = record.first;
    // The number is an index into the order in which EnumDisplayMonitors reports the monitors,
    // from 0. Text that is no number reads as 0, the first one.
    const int n = std::atoi(record.second.c_str());
    std::vector<HMONITOR> monitors;
    EnumDisplayMonitors(nullptr, nullptr, collect_capture_monitor_proc, reinterpret_cast<LPARAM>(&monitors));
    // The sign is tested before the cast, which would turn a negative number into a huge one. An
    // empty list refuses every number.
    if (n < 0 || static_cast<size_t>(n) >= monitors.size()) {
        reply_error(id, "no such display");
        return;
    }
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is filled in.
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitors[n], &info)) {
        reply_error(id, "capture failed");
        return;
    }
    // Virtual-screen coordinates, negative for a monitor left of or above the primary one: left
    // -1920 and right 0 give a width of 1920. The screen DC uses the same coordinates, so left and
    // top serve as the source origin.
    const RECT& r = info.rcMonitor;
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    // Made from the screen DC, as a new memory DC holds a monochrome bitmap and would yield a
    // monochrome picture.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    std::string path;
    uint32_t width = 0, height = 0;
    if (memory && bitmap) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, capture_rop);
        // The bitmap must be out of the DC before GDI+ reads it, and before DeleteObject, which
        // fails on a selected bitmap.
        SelectObject(memory, previous);
        path = save_bitmap_png(bitmap, &width, &height);
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // An empty path stands for any failure since GetDC, whether in making the DC or bitmap or in
    // saving the PNG.
    if (path.empty())
        reply_error(id, "capture failed");
    else
        reply_png(id, path, width, height);
}

void thumb_task(webview_t, TaskRequest& record) {
    const std::string& id = record.first;
    const std::vector<std::string> fields = split_tabs(record.second);
    const std::string path = fields.empty() ? std::string() : unescape_arg(fields[0]);
    int edge = fields.size() > 1 ? std::atoi(fields[1].c_str()) : 0;
    if (edge < 1) edge = 256;

    // Only a name that exists goes to the shell's parser, which has crashed on some that name
    // nothing; those have no thumbnail anyway.
    const std::wstring wide = to_wide(path);
    ComGuard<IShellItemImageFactory> factory;
    // The order matters: the attribute check short-circuits, so the parser is not reached for a
    // missing name.
    if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES ||
        FAILED(SHCreateItemFromParsingName(wide.c_str(), nullptr, IID_IShellItemImageFactory,
                                           reinterpret_cast<void**>(factory.out()))) ||
        !factory) {
        reply_error(id, "no thumbnail");
        return;
    }
    HBITMAP bitmap = nullptr;
    std::string png;
    uint32_t width = 0, height = 0;
    if (SUCCEEDED(thumb_image(factory.get(), SIZE{edge, edge}, &bitmap)) && bitmap) {
        png = save_bitmap_png(bitmap, nullptr, nullptr);
        BITMAP shape{};   // the reply gives the size the shell made
        if (GetObjectW(bitmap, sizeof shape, &shape)) width = shape.bmWidth, height = shape.bmHeight;
        // The bitmap from GetImage belongs to the caller, so it is freed whether or not the PNG
        // was saved.
        DeleteObject(bitmap);
    }
    // Reached with an empty png both when the shell gave no image and when saving failed; the two
    // get the same reply.
    if (png.empty())
        reply_error(id, "no thumbnail");
    else
        reply_png(id, png, width, height);
}
