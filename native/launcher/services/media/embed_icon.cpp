// embed_icon.cpp: the icon tool. Every image is made before the executable is opened, so a
// failure leaves the file as it was.
#include "launcher/services/media/embed_icon.h"

#include <windows.h>
#include <objidl.h>   // GDI+ needs PROPID, which the lean Windows headers leave out
#include <gdiplus.h>

#include <cstdio>

#include "launcher/core/text.h"
#include "launcher/services/media/imaging.h"
#include "webview/detail/com.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;
using webview::detail::ComGuard;

namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}

// The source stretched to size by size (its aspect ratio not kept), as PNG bytes.
bool png_at_size(GpImage* source, int size, std::vector<uint8_t>* out) {
    GpBitmap* canvas = nullptr;
    if (GdipCreateBitmapFromScan0(size, size, 0, PixelFormat32bppARGB, nullptr, &canvas) != Ok || !canvas) return false;
    bool made = false;
    GpGraphics* graphics = nullptr;
    if (GdipGetImageGraphicsContext(canvas, &graphics) == Ok && graphics) {
        GdipSetInterpolationMode(graphics, InterpolationModeHighQualityBicubic);
        if (GdipDrawImageRectI(graphics, source, 0, 0, size, size) == Ok) {
            ComGuard<IStream> stream;
            if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, stream.out())) && stream &&
                GdipSaveImageToStream(canvas, stream.get(), &png_encoder_clsid, nullptr) == Ok)
                made = stream_bytes(stream.get(), out);
        }
        GdipDeleteGraphics(graphics);
    }
    GdipDisposeImage(canvas);
    return made;
}

int update_failed() {
    fputs("embed-icon: resource update failed\n", stderr);
    return 1;
}

}  // namespace

std::vector<uint8_t> icon_group_directory(const std::array<uint32_t, 7>& png_bytes) {
    std::vector<uint8_t> dir;
    put16(dir, 0);   // reserved
    put16(dir, 1);   // icons
    put16(dir, static_cast<uint16_t>(icon_sizes.size()));
    for (size_t i = 0; i < icon_sizes.size(); ++i) {
        const auto edge = static_cast<uint8_t>(icon_sizes[i] % 256);   // 256 is written as 0
        dir.push_back(edge);
        dir.push_back(edge);
        dir.push_back(0);   // colour count
        dir.push_back(0);   // reserved
        put16(dir, 1);      // planes
        put16(dir, 32);     // bits per pixel
        put32(dir, png_bytes[i]);
        put16(dir, static_cast<uint16_t>(i + 1));   // the RT_ICON id
    }
    return dir;
}

int embed_icon(const std::string& exe, const std::string& png) {
    if (!gdiplus_running() || !png_encoder()) return 1;
    GpBitmap* source = nullptr;
    if (GdipCreateBitmapFromFile(to_wide(png).c_str(), &source) != Ok || !source) {
        fprintf(stderr, "embed-icon: cannot read %s\n", png.c_str());
        return 1;
    }
    std::array<std::vector<uint8_t>, 7> images;
    bool all_made = true;
    for (size_t i = 0; i < icon_sizes.size() && all_made; ++i) all_made = png_at_size(source, icon_sizes[i], &images[i]);
    GdipDisposeImage(source);
    // An image left empty would be listed with no data: a broken icon.
    if (!all_made) return update_failed();

    HANDLE update = BeginUpdateResourceW(to_wide(exe).c_str(), FALSE);
    if (!update) {
        fprintf(stderr, "embed-icon: cannot open %s for update\n", exe.c_str());
        return 1;
    }
    std::array<uint32_t, 7> counts{};
    bool written = true;
    for (size_t i = 0; i < images.size() && written; ++i) {
        counts[i] = static_cast<uint32_t>(images[i].size());
        written = UpdateResourceW(update, RT_ICON, MAKEINTRESOURCEW(i + 1), 0, images[i].data(), counts[i]) != 0;
    }
    if (written) {
        std::vector<uint8_t> dir = icon_group_directory(counts);
        written = UpdateResourceW(update, RT_GROUP_ICON, MAKEINTRESOURCEW(1), 0, dir.data(),
                                  static_cast<DWORD>(dir.size())) != 0;
    }
    if (!written) {
        EndUpdateResourceW(update, TRUE);
        return update_failed();
    }
    return EndUpdateResourceW(update, FALSE) ? 0 : update_failed();
}
