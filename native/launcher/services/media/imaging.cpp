// imaging.cpp: the shared imaging calls, on GDI+'s flat API.
#include "launcher/services/media/imaging.h"

#include <gdiplus.h>

#include <cstring>

#include "launcher/core/text.h"
#include "launcher/core/ui_handover.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

ULONG_PTR gdiplus_token = 0;
CLSID png_encoder_clsid{};

namespace {

enum class Lookup { not_yet, found, not_found };
Lookup encoder_state = Lookup::not_yet;

int system_encoders_size(UINT* count, UINT* bytes) { return GdipGetImageEncodersSize(count, bytes); }

// GetTempFileNameW numbers from the clock and checks only the .tmp name: a number freed by an
// earlier capture can come back while its .png is still the backend's.
constexpr int name_attempts = 64;

}  // namespace

UINT (*temp_file_name)(LPCWSTR, LPCWSTR, UINT, LPWSTR) = GetTempFileNameW;
int (*image_encoders_size)(UINT*, UINT*) = system_encoders_size;
HRESULT (*hglobal_from_stream)(IStream*, HGLOBAL*) = GetHGlobalFromStream;

bool gdiplus_start() {
    assert_ui_thread();
    GdiplusStartupInput input;   // version 1, no debug callback, nothing suppressed
    return GdiplusStartup(&gdiplus_token, &input, nullptr) == Ok;
}

bool gdiplus_running() { return gdiplus_token != 0 || gdiplus_start(); }

bool png_encoder() {
    if (encoder_state != Lookup::not_yet) return encoder_state == Lookup::found;
    encoder_state = Lookup::not_found;
    UINT count = 0, bytes = 0;
    if (image_encoders_size(&count, &bytes) != Ok || bytes == 0) return false;
    std::vector<uint8_t> buffer(bytes);
    auto* codecs = reinterpret_cast<ImageCodecInfo*>(buffer.data());
    if (GdipGetImageEncoders(count, bytes, codecs) != Ok) return false;
    for (UINT i = 0; i < count; ++i) {
        if (codecs[i].MimeType && wcscmp(codecs[i].MimeType, L"image/png") == 0) {
            png_encoder_clsid = codecs[i].Clsid;
            encoder_state = Lookup::found;
            return true;
        }
    }
    return false;
}

namespace {

// A fresh <temp>\kvpXXXX.tmp.png that names no file yet; empty when none can be had.
std::wstring fresh_png_name() {
    wchar_t folder[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, folder);
    if (n == 0 || n >= MAX_PATH) return {};
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        wchar_t name[MAX_PATH];
        if (temp_file_name(folder, L"kvp", 0, name) == 0) return {};
        std::wstring png = std::wstring(name) + L".png";
        // Taken: the .tmp stays, so that its number is not handed out again.
        if (GetFileAttributesW(png.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        DeleteFileW(name);
        return png;
    }
    return {};
}

}  // namespace

std::string save_bitmap_png(HBITMAP bitmap, uint32_t* width, uint32_t* height) {
    if (!gdiplus_running() || !png_encoder()) return {};
    GpBitmap* image = nullptr;
    if (GdipCreateBitmapFromHBITMAP(bitmap, nullptr, &image) != Ok || !image) return {};
    const std::wstring png = fresh_png_name();
    const bool saved = !png.empty() && GdipSaveImageToFile(image, png.c_str(), &png_encoder_clsid, nullptr) == Ok;
    UINT w = 0, h = 0;
    if (GdipGetImageWidth(image, &w) != Ok) w = 0;
    if (GdipGetImageHeight(image, &h) != Ok) h = 0;
    GdipDisposeImage(image);
    if (!saved) return {};
    if (width) *width = w;
    if (height) *height = h;
    return to_utf8(png);
}

HICON icon_from_file(const std::string& path) {
    if (!gdiplus_running()) return nullptr;
    GpBitmap* image = nullptr;
    HICON icon = nullptr;
    if (GdipCreateBitmapFromFile(to_wide(path).c_str(), &image) == Ok && image) {
        if (GdipCreateHICONFromBitmap(image, &icon) != Ok) icon = nullptr;
    }
    if (image) GdipDisposeImage(image);
    return icon;
}

bool stream_bytes(IStream* stream, std::vector<uint8_t>* out) {
    // The block behind the stream can be larger than what was written: its size is no length.
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return false;
    HGLOBAL memory = nullptr;
    if (FAILED(hglobal_from_stream(stream, &memory)) || !memory) return false;
    const SIZE_T length = static_cast<SIZE_T>(stat.cbSize.QuadPart);
    if (length == 0 || length > GlobalSize(memory)) return false;
    const void* bytes = GlobalLock(memory);
    if (!bytes) return false;
    out->assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
    GlobalUnlock(memory);
    return true;
}

void reset_imaging() {
    encoder_state = Lookup::not_yet;
    png_encoder_clsid = CLSID{};
    temp_file_name = GetTempFileNameW;
    image_encoders_size = system_encoders_size;
    hglobal_from_stream = GetHGlobalFromStream;
}
