// menu_images.cpp: item bitmaps on GDI+'s flat API; emoji through Direct2D and DirectWrite,
// loaded at run time so that a system without them still gets its items, without bitmaps.
#include "launcher/services/menus/menu_images.h"

#include <d2d1.h>
#include <dwrite.h>
#include <gdiplus.h>

#include "launcher/core/text.h"
#include "launcher/services/media/imaging.h"
#include "webview/detail/com.h"

using namespace Gdiplus;
using namespace Gdiplus::DllExports;
using webview::detail::ComGuard;

// Owns its bitmaps, which menu items share: one may be deleted only when no menu shows it any
// more. A null entry records a picture that could not be made.
std::map<std::string, HBITMAP> menu_bitmap_cache;

namespace {

ID2D1Factory* d2d_factory = nullptr;
IDWriteFactory* dwrite_factory = nullptr;
bool factories_tried = false;

using d2d_create_fn = HRESULT(WINAPI*)(D2D1_FACTORY_TYPE, REFIID, const D2D1_FACTORY_OPTIONS*, void**);
using dwrite_create_fn = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);

// Tries once per process and remembers a failure, so a system without the libraries does not load
// them again for each emoji. Both factories are needed; the libraries stay loaded because the
// factories live in them.
bool emoji_factories() {
    if (!factories_tried) {
        factories_tried = true;
        HMODULE d2d = LoadLibraryW(L"d2d1.dll");
        HMODULE dwrite = LoadLibraryW(L"dwrite.dll");
        auto d2d_create = d2d ? reinterpret_cast<d2d_create_fn>(GetProcAddress(d2d, "D2D1CreateFactory")) : nullptr;
        auto dwrite_create =
            dwrite ? reinterpret_cast<dwrite_create_fn>(GetProcAddress(dwrite, "DWriteCreateFactory")) : nullptr;
        if (d2d_create && dwrite_create) {
            void* factory = nullptr;
            if (SUCCEEDED(d2d_create(D2D1_FACTORY_TYPE_MULTI_THREADED, __uuidof(ID2D1Factory), nullptr, &factory)))
                d2d_factory = static_cast<ID2D1Factory*>(factory);
            IUnknown* text_factory = nullptr;
            if (SUCCEEDED(dwrite_create(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), &text_factory)))
                dwrite_factory = static_cast<IDWriteFactory*>(text_factory);
        }
    }
    return d2d_factory && dwrite_factory;
}

// A 32-bit top-down DIB section; its pixels through bits.
HBITMAP dib_section(int width, int height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height puts the top row first, the order that GDI+ expects with a positive
    // stride. At 32 bits a row needs no padding, so the stride is 4 * width.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // The pixel memory belongs to the bitmap and goes with it, so bits must not be used after
    // DeleteObject.
    return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

D2D1_COLOR_F d2d_colour(int system_colour) {
    const COLORREF c = GetSysColor(system_colour);
    return {GetRValue(c) / 255.0f, GetGValue(c) / 255.0f, GetBValue(c) / 255.0f, 1.0f};
}

ARGB argb(int system_colour) {
    const COLORREF c = GetSysColor(system_colour);
    // COLORREF keeps red in the lowest byte, GDI+ keeps blue there, so the channels change places.
    // Red 0, green 120, blue 215 is 0x00D77800 as a COLORREF and becomes 0xFF0078D7.
    return 0xFF000000u + GetRValue(c) * 65536u + GetGValue(c) * 256u + GetBValue(c);
}

// The emoji drawn into a fresh s by s DIB; null when any step fails.
HBITMAP render_emoji(const std::wstring& text, int s, void** bits) {
    // On success the caller owns the bitmap, and bits points at its pixels. Both factories must
    // exist, so emoji_factories() has to be true first.
    HBITMAP dib = dib_section(s, s, bits);
    if (!dib) return nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, dib);
    ComGuard<ID2D1DCRenderTarget> target;
    ComGuard<IDWriteTextFormat> format;
    ComGuard<ID2D1SolidColorBrush> brush;
    // Premultiplied BGRA is the layout that draw_bitmap later reads as PARGB, so the pixels need
    // no conversion.
    const D2D1_RENDER_TARGET_PROPERTIES props = {
        D2D1_RENDER_TARGET_TYPE_DEFAULT, {DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED},
        0, 0, D2D1_RENDER_TARGET_USAGE_NONE, D2D1_FEATURE_LEVEL_DEFAULT};
    const RECT area{0, 0, s, s};
    // Each step runs only when the one before it worked, since BindDC needs the target that the
    // first call makes. The font size is 0.8 of the box, 12.8 for a 16 pixel icon, which leaves a
    // margin around the glyph.
    bool ok = SUCCEEDED(d2d_factory->CreateDCRenderTarget(&props, target.out())) &&
              SUCCEEDED(target->BindDC(dc, &area)) &&
              SUCCEEDED(dwrite_factory->CreateTextFormat(L"Segoe UI Emoji", nullptr, DWRITE_FONT_WEIGHT_NORMAL,
                                                         DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL,
                                                         0.8f * s, L"", format.out()));
    if (ok) {
        format->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_CENTER);
        format->SetParagraphAlignment(DWRITE_PARAGRAPH_ALIGNMENT_CENTER);
        format->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
        // Colours only the glyphs that have no colour layers of their own.
        const D2D1_COLOR_F colour = d2d_colour(COLOR_MENUTEXT);
        ok = SUCCEEDED(target->CreateSolidColorBrush(&colour, nullptr, brush.out()));
    }
    if (ok) {
        // ClearType needs an opaque background to blend with, and this one is transparent.
        target->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
        target->BeginDraw();
        const D2D1_COLOR_F clear = {0, 0, 0, 0};
        target->Clear(&clear);
        const D2D1_RECT_F box = {0, 0, static_cast<float>(s), static_cast<float>(s)};
        target->DrawText(text.c_str(), static_cast<UINT32>(text.size()), format.get(), &box, brush.get(),
                         D2D1_DRAW_TEXT_OPTIONS_ENABLE_COLOR_FONT, DWRITE_MEASURING_MODE_NATURAL);
        // The drawing calls return nothing; their errors come out here.
        ok = SUCCEEDED(target->EndDraw(nullptr, nullptr));
    }
    // The target is bound to the DC, so it is let go before the DC is deleted.
    brush.reset();
    format.reset();
    target.reset();
    // GDI may still hold batched work, and the caller reads the pixels directly from memory.
    GdiFlush();
    // A bitmap cannot be deleted while it is selected into a DC.
    SelectObject(dc, old);
    DeleteDC(dc);
    if (ok) return dib;
    DeleteObject(dib);
    return nullptr;
}

// A tick on a disc in the lower right corner. For a 16 by 16 icon V is 9.92, W about 0.89 and d
// about 9.03: the disc runs from 6.08 to 15.11, and the ring behind it from 5.19 to 16, one W
// wider on each side.
void draw_badge(GpGraphics* graphics, int width, int s) {
    const float K = static_cast<float>(width), S = static_cast<float>(s);
    const float V = 0.62f * S, W = 0.09f * V, d = V - W;
    GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
    GpSolidFill* ring = nullptr;
    // The menu's own background colour, so the ring looks like a gap between the picture and the
    // disc.
    GdipCreateSolidFill(argb(COLOR_MENU), &ring);
    GdipFillEllipse(graphics, ring, K - V - W, S - V - W, V + W, V + W);
    GdipDeleteBrush(ring);
    GpSolidFill* disc = nullptr;
    GdipCreateSolidFill(argb(COLOR_HIGHLIGHT), &disc);
    GdipFillEllipse(graphics, disc, K - V, S - V, d, d);
    GdipDeleteBrush(disc);
    GpPen* pen = nullptr;
    GdipCreatePen1(0xFFFFFFFF, 0.13f * V, UnitWorld, &pen);
    GdipSetPenStartCap(pen, LineCapRound);
    GdipSetPenEndCap(pen, LineCapRound);
    GdipSetPenLineJoin(pen, LineJoinRound);
    // The corners of the tick as fractions of the disc's diameter. For the 16 pixel icon the first
    // one lands at about 8.52, 10.77.
    const float ab[3][2] = {{0.27f, 0.52f}, {0.43f, 0.68f}, {0.74f, 0.34f}};
    PointF tick[3];
    for (int i = 0; i < 3; ++i) tick[i] = PointF(K - V + ab[i][0] * d, S - V + ab[i][1] * d);
    GdipDrawLines(graphics, pen, tick, 3);
    GdipDeletePen(pen);
}

// Loads or renders a source picture, then scales it into a new DIB as high as a small icon. The
// result belongs to the caller, here the cache.
HBITMAP draw_bitmap(const std::string& spec, bool checked) {
    const int s = GetSystemMetrics(SM_CYSMICON);
    if (!gdiplus_running()) return nullptr;
    GpBitmap* source = nullptr;
    HBITMAP emoji = nullptr;
    GpStatus status = GenericError;
    if (spec.rfind("emoji:", 0) == 0) {
        if (!emoji_factories() || s <= 0) return nullptr;
        void* bits = nullptr;
        emoji = render_emoji(to_wide(spec.substr(6)), s, &bits);
        if (!emoji) return nullptr;
        // GDI+ uses the DIB's memory without copying it, so emoji has to outlive source.
        status = GdipCreateBitmapFromScan0(s, s, 4 * s, PixelFormat32bppPARGB, static_cast<BYTE*>(bits), &source);
    } else {
        status = GdipCreateBitmapFromFile(to_wide(spec).c_str(), &source);
    }
    UINT source_width = 0, source_height = 0;
    if (status == Ok) {
        GdipGetImageWidth(source, &source_width);
        GdipGetImageHeight(source, &source_height);
    }
    HBITMAP out = nullptr;
    // The height is the divisor below, so a picture without one yields no bitmap.
    if (status == Ok && source_height != 0 && s > 0) {
        // Keeps the proportions and rounds to the nearest pixel: 100 by 48 at height 16 gives 33.
        // A picture 1 wide and 100 high would round to 0, so it is held at 1.
        int width = static_cast<int>(static_cast<double>(source_width) * s / source_height + 0.5);
        if (width < 1) width = 1;
        void* bits = nullptr;
        out = dib_section(width, s, &bits);
        GpBitmap* target = nullptr;
        GpGraphics* graphics = nullptr;
        // The target lies over the DIB's own pixels, so drawing into it fills out directly and
        // nothing is copied back.
        if (out && GdipCreateBitmapFromScan0(width, s, 4 * width, PixelFormat32bppPARGB, static_cast<BYTE*>(bits),
                                             &target) == Ok &&
            GdipGetImageGraphicsContext(target, &graphics) == Ok) {
            GdipSetInterpolationMode(graphics, InterpolationModeHighQualityBicubic);
            GdipSetPixelOffsetMode(graphics, PixelOffsetModeHighQuality);
            GdipDrawImageRectI(graphics, source, 0, 0, width, s);
            if (checked) draw_badge(graphics, width, s);
        }
        // Released in reverse order of creation, the graphics before the image it draws on.
        if (graphics) GdipDeleteGraphics(graphics);
        if (target) GdipDisposeImage(target);
    }
    // Source goes first, because for an emoji it still points into that bitmap's pixels.
    if (source) GdipDisposeImage(source);
    if (emoji) DeleteObject(emoji);
    return out;
}

}  // namespace

// The bitmap stays the cache's; callers must not delete it. An empty spec and the "sf:" kind have
// no picture here and take no cache entry.
HBITMAP menu_item_bitmap(const std::string& spec, bool checked) {
    if (spec.empty() || spec.rfind("sf:", 0) == 0) return nullptr;
    // The badge is drawn into the pixels, so both states need their own entry. A Windows file name
    // cannot contain a line break, so the suffix cannot match another file's key.
    const std::string key = checked ? spec + "\n checked" : spec;
    const auto cached = menu_bitmap_cache.find(key);
    if (cached != menu_bitmap_cache.end()) return cached->second;
    HBITMAP bitmap = draw_bitmap(spec, checked);
    // Failures are stored too, so a missing file is not opened again for each menu. It also means
    // that a file created later is not noticed while its entry remains.
    menu_bitmap_cache.emplace(key, bitmap);
    return bitmap;
}
