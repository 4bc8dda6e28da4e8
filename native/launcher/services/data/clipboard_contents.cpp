// clipboard_contents.cpp: the "clipboard" state query. Clipboard blocks come from other
// programs and need not hold the terminators their formats promise: each is read within
// GlobalSize.
#include "launcher/services/data/clipboard_contents.h"

#include <shellapi.h>
#include <shlobj.h>
#include <gdiplus.h>

#include <cstring>

#include "launcher/core/app_state.h"
#include "launcher/core/json_text.h"
#include "launcher/core/text.h"
#include "launcher/services/data/clipboard.h"
#include "launcher/services/media/imaging.h"

// Answers the clipboard query with one JSON object, gathered in a single open-and-close session.
// The file list is tried first, then the bitmap, then text and HTML, and each step fills its part
// of a Contents record whose defaults already suit the answer. Memory blocks go through
// read_block, which locks them and passes on their size so that the parsers can stay within it.
// The bitmap is saved as a PNG instead, and last_clipboard_image remembers that file so that
// repeated queries on unchanged content reuse it.
std::wstring last_clipboard_image;

void reset_clipboard_contents() { last_clipboard_image.clear(); }

std::string block_text(const void* data, size_t bytes) {
    const auto* units = static_cast<const wchar_t*>(data);
    // An odd last byte is ignored: 7 bytes give 3 units.
    const size_t limit = bytes / sizeof(wchar_t);
    size_t n = 0;
    while (n < limit && units[n]) ++n;
    return to_utf8(std::wstring_view(units, n));
}

std::optional<std::string> block_html_fragment(const void* data, size_t bytes) {
    const auto* chars = static_cast<const char*>(data);
    const size_t length = strnlen(chars, bytes);
    const std::string_view text(chars, length);
    const size_t start_key = text.find("StartFragment:");
    const size_t end_key = text.find("EndFragment:");
    if (start_key == std::string_view::npos || end_key == std::string_view::npos) return std::nullopt;
    // 14 and 12 are the lengths of the two keys, so parsing starts right after each colon.
    const int64_t start = atoi_clamped(text.substr(start_key + 14));
    const int64_t end = atoi_clamped(text.substr(end_key + 12));
    // Offsets count from the start of the block and are checked before the casts to size_t. 137
    // and 145 in a text of 177 bytes select 8 bytes; equal offsets, an empty fragment, give none.
    if (start < 0 || start >= end || end > static_cast<int64_t>(length)) return std::nullopt;
    // Other programs' HTML need not be UTF-8; the GOT line must stay valid JSON.
    return valid_utf8(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

bool drop_list_intact(const void* data, size_t bytes) {
    if (bytes < sizeof(DROPFILES)) return false;
    DROPFILES header;
    std::memcpy(&header, data, sizeof header);
    // Keeps the subtraction below from wrapping and leaves at least one byte of list.
    if (header.pFiles < sizeof header || header.pFiles >= bytes) return false;
    const auto* list = static_cast<const uint8_t*>(data) + header.pFiles;
    const size_t size = bytes - header.pFiles;
    const size_t unit = header.fWide ? 2 : 1;
    // The list ends at the first empty name: a NUL right after another NUL (or at the start).
    bool after_nul = true;
    // In a wide list the units "a", NUL, NUL return true at the third. A list cut off after its
    // first NUL runs out of units and is refused.
    for (size_t i = 0; i + unit <= size; i += unit) {
        const bool nul = unit == 2 ? (list[i] == 0 && list[i + 1] == 0) : list[i] == 0;
        if (nul && after_nul) return true;
        after_nul = nul;
    }
    return false;
}

namespace {

// The locked block of a clipboard format, held for one reader.
template <class Read>
bool read_block(UINT format, Read&& read) {
    // The clipboard must already be open. On each false return the reader has not been called, so
    // the caller's defaults stand.
    if (!IsClipboardFormatAvailable(format)) return false;
    HANDLE handle = GetClipboardData(format);
    if (!handle) return false;
    const void* data = GlobalLock(handle);
    if (!data) return false;
    read(handle, data, GlobalSize(handle));
    // The handle still belongs to the clipboard, so it is unlocked but not freed.
    GlobalUnlock(handle);
    return true;
}

std::string drop_paths_json(HDROP drop) {
    std::string out = "[";
    // The index 0xFFFFFFFF asks for the number of files. DragQueryFileW is given no block size, so
    // the caller runs drop_list_intact first.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // Each length first: a fixed buffer would cut long paths.
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        // The returned length leaves out the NUL: a path of 4 characters needs a buffer of 5 and
        // is cut back to 4.
        path.resize(DragQueryFileW(drop, i, path.data(), length + 1));
        if (i) out += ',';
        out += json_quote(to_utf8(path));
    }
    return out + "]";
}

// Apart from kind, the members hold finished JSON that is pasted into the answer as it stands, so
// strings must be quoted before they are stored here.
struct Contents {
    const char* kind = "empty";
    std::string text = "null";
    std::string html = "null";
    std::string paths = "[]";
    std::string image = "null";
    std::string image_size = "null";
};

// The clipboard's bitmap as korvel-clip-<pid>-<seq>.png in the temporary folder: written once
// per sequence number, the previous file deleted when a new one is written.
void read_image(Contents& c, uint32_t seq) {
    using namespace Gdiplus::DllExports;
    if (!IsClipboardFormatAvailable(CF_BITMAP) || !gdiplus_running() || !png_encoder()) return;
    auto* handle = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
    Gdiplus::GpBitmap* image = nullptr;
    if (!handle || GdipCreateBitmapFromHBITMAP(handle, nullptr, &image) != Gdiplus::Ok) return;
    wchar_t folder[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, folder);
    // For a buffer that is too small GetTempPathW returns the size it needs, so a large result is
    // a failure too.
    if (n > 0 && n < MAX_PATH) {
        const std::wstring path = std::wstring(folder) + L"korvel-clip-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(seq) + L".png";
        // The name contains the sequence number, so an equal name means unchanged content; the
        // attribute check notices a file deleted since.
        bool ready = path == last_clipboard_image && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
        if (!ready) {
            if (!last_clipboard_image.empty() && last_clipboard_image != path) DeleteFileW(last_clipboard_image.c_str());
            ready = GdipSaveImageToFile(image, path.c_str(), &png_encoder_clsid, nullptr) == Gdiplus::Ok;
        }
        // The kind becomes "image" only with a file to point to. After a failed save it stays
        // "empty", and text can still claim it.
        if (ready) {
            last_clipboard_image = path;
            UINT width = 0, height = 0;
            if (GdipGetImageWidth(image, &width) != Gdiplus::Ok) width = 0;
            if (GdipGetImageHeight(image, &height) != Gdiplus::Ok) height = 0;
            c.image = json_quote(to_utf8(path));
            c.image_size = R"({"width":)" + std::to_string(width) + R"(,"height":)" + std::to_string(height) + "}";
            c.kind = "image";
        }
    }
    GdipDisposeImage(image);
}

}  // namespace

std::string clipboard_contents_json() {
    const uint32_t seq = GetClipboardSequenceNumber();
    const std::string count = std::to_string(seq);
    // A clipboard that stays busy is answered with these two members only.
    if (!open_clipboard(host_hwnd)) return R"({"kind":"empty","changeCount":)" + count + "}";
    Contents c;
    read_block(CF_HDROP, [&](HANDLE handle, const void* data, size_t bytes) {
        if (drop_list_intact(data, bytes)) c.paths = drop_paths_json(static_cast<HDROP>(handle));
        c.kind = "files";
    });
    // Files win over an image and an image over text; no PNG is written beside a file list. Text
    // and HTML are filled in whatever the kind, and HTML alone leaves it "empty".
    if (std::strcmp(c.kind, "empty") == 0) read_image(c, seq);
    read_block(CF_UNICODETEXT, [&](HANDLE, const void* data, size_t bytes) {
        c.text = json_quote(block_text(data, bytes));
        if (std::strcmp(c.kind, "empty") == 0) c.kind = "text";
    });
    read_block(RegisterClipboardFormatW(L"HTML Format"), [&](HANDLE, const void* data, size_t bytes) {
        if (auto fragment = block_html_fragment(data, bytes)) c.html = json_quote(*fragment);
    });
    // The record holds copies by now, so other programs need not wait while the answer is put
    // together.
    CloseClipboard();
    return std::string(R"({"kind":")") + c.kind + R"(","changeCount":)" + count + R"(,"text":)" + c.text +
           R"(,"html":)" + c.html + R"(,"paths":)" + c.paths + R"(,"image":)" + c.image + R"(,"imageSize":)" +
           c.image_size + R"(,"color":null,"concealed":false,"sourceApp":null,"sourceURL":null})";
}
