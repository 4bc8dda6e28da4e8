// clipboard.cpp: CLIPWRITE and the clipboard watcher.
// The watcher polls the sequence number on a host-window timer: no thread of its own, and
// nothing is read from the clipboard on a tick.
#include "launcher/services/data/clipboard.h"

#include <shellapi.h>
#include <shlobj.h>
#include <wincrypt.h>
#include <gdiplus.h>

#include <cstdio>
#include <cstring>

#include "launcher/core/app_state.h"
#include "launcher/core/messages.h"
#include "launcher/core/system_entry.h"
#include "launcher/core/text.h"
#include "launcher/core/ui_handover.h"
#include "launcher/core/wire.h"
#include "launcher/services/media/imaging.h"

// Puts an image, text, HTML and files on the clipboard in one open-and-close session, and reports
// later changes as CLIPCHANGE lines. The write task empties the clipboard, lets a helper for each
// format build a movable memory block and hand it over, then closes and records the resulting
// sequence number in own_clipboard_seq. The watch task stores the current number in clipboard_seq
// as a baseline and starts a timer; the poll compares against that baseline and marks a number
// equal to own_clipboard_seq as our own change. Both numbers are plain globals without a lock.
uint32_t clipboard_seq = 0;
uint32_t own_clipboard_seq = 0;

void reset_clipboard() {
    clipboard_seq = 0;
    own_clipboard_seq = 0;
}

bool open_clipboard(HWND owner) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        // The first attempt does not wait, so ten failures cost nine waits, about 90 ms during
        // which the calling thread is blocked.
        if (attempt) Sleep(10);
        if (OpenClipboard(owner)) return true;
    }
    return false;
}

namespace {

// A movable block holding these bytes; null when it cannot be had.
HGLOBAL global_copy(const void* bytes, size_t size) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory) return nullptr;
    void* target = GlobalLock(memory);
    if (!target) {
        GlobalFree(memory);
        return nullptr;
    }
    std::memcpy(target, bytes, size);
    GlobalUnlock(memory);
    return memory;
}

// SetClipboardData owns the memory once it succeeds: free it only when the call fails.
void set_clipboard_block(UINT format, HGLOBAL memory) {
    // The null check matters: SetClipboardData takes a null handle as delayed rendering, a promise
    // to supply the data later.
    if (memory && !SetClipboardData(format, memory)) GlobalFree(memory);
}

// A GDI+ bitmap of the image field: a file path, a data: URL or bare base64; null when none.
Gdiplus::GpBitmap* decode_image(const std::string& image) {
    using namespace Gdiplus::DllExports;
    Gdiplus::GpBitmap* bitmap = nullptr;
    const std::wstring path = to_wide(image);
    // An existing file settles the matter: if GDI+ cannot load it the result is null, with no
    // second try as base64.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (GdipCreateBitmapFromFile(path.c_str(), &bitmap) != Gdiplus::Ok) bitmap = nullptr;
        return bitmap;
    }
    std::string text = image;
    if (image.rfind("data:", 0) == 0) {
        // Only what follows the first comma is decoded. The media type before it is ignored, since
        // GDI+ recognizes the format from the bytes.
        const size_t comma = image.find(',');
        text = comma == std::string::npos ? std::string() : image.substr(comma + 1);
    }
    using decode_fn = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, BYTE*, DWORD*, DWORD*, DWORD*);
    static const auto decode = system_entry<decode_fn>(L"crypt32.dll", "CryptStringToBinaryA");
    DWORD size = 0;
    // Without a buffer the call only reports the decoded size; the second call, with the same text
    // and flags, fills the block.
    if (!decode || !decode(text.c_str(), 0, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr) || !size)
        return nullptr;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory) return nullptr;
    void* bytes = GlobalLock(memory);
    const bool decoded =
        bytes && decode(text.c_str(), 0, CRYPT_STRING_BASE64, static_cast<BYTE*>(bytes), &size, nullptr, nullptr);
    if (bytes) GlobalUnlock(memory);
    IStream* stream = nullptr;
    // TRUE makes the stream own the block, so it is freed by hand only while no stream exists;
    // after that the last Release frees it.
    if (!decoded || FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
        GlobalFree(memory);
        return nullptr;
    }
    if (GdipCreateBitmapFromStream(stream, &bitmap) != Gdiplus::Ok) bitmap = nullptr;
    stream->Release();
    return bitmap;
}

// A bottom-up 32-bit BI_RGB DIB of the locked pixels; null when it is too large or cannot be had.
HGLOBAL dib_from_pixels(const Gdiplus::BitmapData& pixels) {
    const std::optional<size_t> size = dib_block_size(pixels.Width, pixels.Height);
    if (!size) return nullptr;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, *size);
    if (!memory) return nullptr;
    auto* target = static_cast<uint8_t*>(GlobalLock(memory));
    if (!target) {
        GlobalFree(memory);
        return nullptr;
    }
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = static_cast<LONG>(pixels.Width);
    // A positive height marks the DIB as bottom-up, which is why the copy below reverses the rows.
    header.biHeight = static_cast<LONG>(pixels.Height);
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    std::memcpy(target, &header, sizeof header);
    const size_t row = size_t{pixels.Width} * 4;
    const auto* source = static_cast<const uint8_t*>(pixels.Scan0);
    // With a height of 3, source row 0 lands in target row 2 and source row 2 in target row 0. The
    // source advances by Stride, which is signed and may differ from the row size; the target rows
    // are packed, as 4-byte pixels need no padding.
    for (size_t i = 0; i < pixels.Height; ++i)
        std::memcpy(target + sizeof header + (pixels.Height - 1 - i) * row, source + static_cast<ptrdiff_t>(i) * pixels.Stride,
                    row);
    GlobalUnlock(memory);
    return memory;
}

void write_image(const std::string& image) {
    using namespace Gdiplus::DllExports;
    if (image.empty() || !gdiplus_running()) return;
    Gdiplus::GpBitmap* bitmap = decode_image(image);
    if (!bitmap) return;
    UINT width = 0, height = 0;
    GdipGetImageWidth(bitmap, &width);
    GdipGetImageHeight(bitmap, &height);
    const Gdiplus::GpRect all(0, 0, static_cast<INT>(width), static_cast<INT>(height));
    Gdiplus::BitmapData pixels{};
    // Locking as 32bppARGB makes GDI+ convert other pixel formats, so dib_from_pixels can count on
    // 4 bytes per pixel.
    if (GdipBitmapLockBits(bitmap, &all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &pixels) == Gdiplus::Ok) {
        HGLOBAL dib = dib_from_pixels(pixels);
        // The DIB is a full copy, so the pixels can be released before it is handed over. A null
        // DIB is ignored by set_clipboard_block.
        GdipBitmapUnlockBits(bitmap, &pixels);
        set_clipboard_block(CF_DIB, dib);
    }
    GdipDisposeImage(bitmap);
}

void write_text(const ClipWriteSpec& spec) {
    const std::string& text = spec.text.empty() ? spec.fallback_text : spec.text;
    if (text.empty()) return;
    const std::wstring wide = to_wide(text);
    // The size is in bytes and includes the closing NUL that the format requires: a two-character
    // text takes (2 + 1) x 2 = 6.
    set_clipboard_block(CF_UNICODETEXT, global_copy(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t)));
}

void write_html(const std::string& html) {
    if (html.empty()) return;
    const std::string document = html_clipboard_document(html);
    // Registering the same name again yields the same format number, so the reader in
    // clipboard_contents.cpp finds this block.
    set_clipboard_block(RegisterClipboardFormatW(L"HTML Format"), global_copy(document.c_str(), document.size() + 1));
}

void write_files(const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    const std::vector<uint8_t> block = drop_files_block(paths);
    set_clipboard_block(CF_HDROP, global_copy(block.data(), block.size()));
}

}  // namespace

std::string html_clipboard_document(std::string_view fragment) {
    static constexpr char head[] = "<html><body><!--StartFragment-->";
    static constexpr char tail[] = "<!--EndFragment--></body></html>";
    // The exact length of the header written below: 13 + 22 + 20 + 26 + 24 bytes. Offsets are
    // padded to ten digits so that the length does not depend on their values; a change to the
    // format string must change this number too.
    constexpr size_t header_size = 105;
    // An 8-byte fragment starts at 105 + 32 = 137 and ends at 145, and the document ends at 145 +
    // 32 = 177.
    const size_t start_fragment = header_size + sizeof head - 1;
    const size_t end_fragment = start_fragment + fragment.size();
    const size_t end_html = end_fragment + sizeof tail - 1;
    char header[160];
    std::snprintf(header, sizeof header,
                  "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%010zu\r\nEndFragment:%010zu\r\n",
                  header_size, end_html, start_fragment, end_fragment);
    std::string document = header;
    document += head;
    document += fragment;
    document += tail;
    return document;
}

std::vector<uint8_t> drop_files_block(const std::vector<std::string>& paths) {
    std::wstring list;
    for (const std::string& path : paths) {
        list += to_wide(path);
        list += L'\0';
    }
    // Two paths of 4 characters make 5 + 5 + 1 = 11 units, so the block takes 20 + 22 = 42 bytes.
    list += L'\0';
    DROPFILES header{};
    header.pFiles = sizeof header;
    header.fWide = TRUE;
    std::vector<uint8_t> block(sizeof header + list.size() * sizeof(wchar_t));
    std::memcpy(block.data(), &header, sizeof header);
    std::memcpy(block.data() + sizeof header, list.data(), list.size() * sizeof(wchar_t));
    return block;
}

std::optional<size_t> dib_block_size(uint64_t width, uint64_t height) {
    // 64-bit arithmetic: W x H x 4 of a large image wraps in 32 bits and the row copy overruns.
    if (width > dib_size_cap || height > dib_size_cap) return std::nullopt;
    // Both sides are at most 2^28 here, so the product cannot wrap. 8192 x 8192 needs 268435456
    // bytes plus the header and is refused, as the header counts toward the cap.
    const uint64_t size = sizeof(BITMAPINFOHEADER) + width * height * 4;
    if (size > dib_size_cap) return std::nullopt;
    return static_cast<size_t>(size);
}

void clipboard_write_task(webview_t, ClipWriteSpec& record) {
    // When the clipboard stays busy, its content and own_clipboard_seq are left as they were.
    if (!open_clipboard(host_hwnd)) return;
    // This also makes host_hwnd the owner, which SetClipboardData needs. If no format can be
    // written, the clipboard stays empty.
    EmptyClipboard();
    write_image(record.image);
    write_text(record);
    write_html(record.html);
    write_files(record.files);
    CloseClipboard();
    // CloseClipboard moves the number itself, so it is read only after it.
    own_clipboard_seq = GetClipboardSequenceNumber();
}

void clipboard_watch_task(webview_t, int32_t interval_ms) {
    if (interval_ms <= 0) {
        KillTimer(host_hwnd, timer_clipboard_poll);
        return;
    }
    // The baseline is taken before the timer starts. SetTimer with the same window and id replaces
    // a running timer instead of adding a second.
    clipboard_seq = GetClipboardSequenceNumber();
    SetTimer(host_hwnd, timer_clipboard_poll, static_cast<UINT>(interval_ms), nullptr);
}

void clipboard_poll() {
    const uint32_t sequence = GetClipboardSequenceNumber();
    // Several changes between two ticks are reported as one line. If our write ended at 42, the
    // next tick sends "CLIPCHANGE 42 1"; if another program has moved the number to 43 by then, it
    // sends "CLIPCHANGE 43 0".
    if (sequence == clipboard_seq) return;
    clipboard_seq = sequence;
    send_line("CLIPCHANGE " + std::to_string(sequence) + (sequence == own_clipboard_seq ? " 1" : " 0"));
}
