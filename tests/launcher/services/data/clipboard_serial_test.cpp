// CLIPWRITE and GET "clipboard" on the real clipboard of the wineserver, read back format by
// format; another program holds the clipboard for a moment in the retry case.
#include "launcher/services/data/clipboard.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <wincrypt.h>
#include <gdiplus.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "launcher/core/app_state.h"
#include "launcher/core/json_text.h"
#include "launcher/core/text.h"
#include "launcher/services/data/clipboard_contents.h"
#include "launcher/services/data/state_queries.h"
#include "launcher/services/media/imaging.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

// Source rows of the test image, ARGB; the DIB holds them bottom row first.
constexpr uint32_t pixels[2][3] = {{0xFFFF0000, 0xFF00FF00, 0xFF0000FF}, {0xFFFFFFFF, 0xFF000000, 0x80112233}};

// Copies the whole memory block of a format, or returns nothing if the clipboard cannot be opened
// or lacks it. GlobalSize may exceed the size that was asked for, so callers compare only the
// leading bytes. The handle belongs to the clipboard: it is unlocked but not freed, and the copy
// is made before CloseClipboard.
std::vector<uint8_t> read_format(UINT format) {
    std::vector<uint8_t> out;
    if (!OpenClipboard(nullptr)) return out;
    if (HANDLE handle = GetClipboardData(format)) {
        if (const void* data = GlobalLock(handle)) {
            out.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + GlobalSize(handle));
            GlobalUnlock(handle);
        }
    }
    CloseClipboard();
    return out;
}

bool has_format(UINT format) { return IsClipboardFormatAvailable(format); }

// Saves the 3 by 2 test image as pic.png in the folder and returns its path, or an empty path if
// GDI+, the encoder or the save fails.
std::wstring write_png(const std::wstring& folder) {
    using namespace Gdiplus::DllExports;
    const std::wstring path = folder + L"\\pic.png";
    if (!gdiplus_running() || !png_encoder()) return {};
    Gdiplus::GpBitmap* bitmap = nullptr;
    // The stride of 12 is 3 pixels of 4 bytes. The bitmap works on the array in place, hence the
    // const_cast, and the array must outlive it.
    GdipCreateBitmapFromScan0(3, 2, 12, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(const_cast<uint32_t*>(&pixels[0][0])),
                              &bitmap);
    if (!bitmap) return {};
    const bool saved = GdipSaveImageToFile(bitmap, path.c_str(), &png_encoder_clsid, nullptr) == Gdiplus::Ok;
    GdipDisposeImage(bitmap);
    return saved ? path : std::wstring();
}

std::string base64_of(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    DWORD size = 0;
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    // The first call, without a buffer, yields the size including the terminator. The second
    // stores the length without it, so the resize cuts off the trailing NUL.
    CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), flags, nullptr, &size);
    std::string text(size, '\0');
    CryptBinaryToStringA(bytes.data(), static_cast<DWORD>(bytes.size()), flags, text.data(), &size);
    text.resize(size);
    return text;
}

struct Clipboard : ::testing::Test {
    HWND window = nullptr;
    std::wstring folder = temp_dir();
    void SetUp() override {
        // A message-only window is never shown, yet it is a real window handle for host_hwnd.
        window = CreateWindowExW(0, L"STATIC", L"clip", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        ASSERT_TRUE(window);
        host_hwnd = window;
    }
    void TearDown() override {
        DestroyWindow(window);
        reset_app_state();
        reset_clipboard();
        reset_clipboard_contents();
    }
    // Tests fill the spec by position: text, HTML, image, fallback text, file paths.
    void write(ClipWriteSpec spec) { clipboard_write_task(nullptr, spec); }
};

}  // namespace

TEST_F(Clipboard, EveryFormatReadsBackAsWritten) {
    const std::wstring png = write_png(folder);
    ASSERT_FALSE(png.empty());
    write({"one", "0123456789", to_utf8(png), "", {"C:\\a\\one.txt", "C:\\b\\two.txt"}});
    EXPECT_EQ(own_clipboard_seq, GetClipboardSequenceNumber()) << "read after CloseClipboard";

    const auto text = read_format(CF_UNICODETEXT);
    ASSERT_GE(text.size(), 8u);
    // "one" with its terminator is 4 units of 2 bytes, hence the 8 bytes above. The explicit
    // length keeps the NUL in the comparison.
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(text.data()), 4), std::wstring(L"one\0", 4));

    const std::string expected_html = html_clipboard_document("0123456789");
    const auto html = read_format(RegisterClipboardFormatW(L"HTML Format"));
    ASSERT_GE(html.size(), expected_html.size() + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(html.data()), expected_html.size() + 1),
              expected_html + std::string(1, '\0'));
    // The offsets count bytes from the start of the document: the header takes 105, 32 more lead
    // to the fragment at 137, its 10 characters end at 147, and another 32 reach the end at 179.
    // These fixed numbers check html_clipboard_document itself, which the comparison above takes
    // as given.
    EXPECT_NE(expected_html.find("StartHTML:0000000105\r\nEndHTML:0000000179\r\nStartFragment:0000000137\r\n"
                                 "EndFragment:0000000147"),
              std::string::npos);

    const auto dib = read_format(CF_DIB);
    // A 40-byte header and 3 x 2 pixels of 4 bytes, 24 in all; rows of 32-bit pixels need no
    // padding.
    ASSERT_GE(dib.size(), 40u + 24);
    BITMAPINFOHEADER header;
    std::memcpy(&header, dib.data(), sizeof header);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 3);
    EXPECT_EQ(header.biHeight, 2) << "positive: bottom-up";
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(header.biSizeImage, 0u);
    uint32_t rows[2][3];
    std::memcpy(rows, dib.data() + 40, sizeof rows);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(rows[0][x], pixels[1][x]) << "the last source row comes first";
        EXPECT_EQ(rows[1][x], pixels[0][x]);
    }

    const auto drop = read_format(CF_HDROP);
    // The expected bytes come from drop_files_block, so this shows that its block reaches the
    // clipboard unchanged, not that its layout is right.
    const auto expected_drop = drop_files_block({"C:\\a\\one.txt", "C:\\b\\two.txt"});
    ASSERT_GE(drop.size(), expected_drop.size());
    EXPECT_TRUE(std::equal(expected_drop.begin(), expected_drop.end(), drop.begin()));
}

TEST_F(Clipboard, ImageFromFileDataUrlAndBase64AlikeAndABadImageLeavesTheRest) {
    const std::wstring png = write_png(folder);
    ASSERT_FALSE(png.empty());
    write({"", "", to_utf8(png), "", {}});
    const auto from_file = read_format(CF_DIB);
    ASSERT_FALSE(from_file.empty());
    const std::string base64 = base64_of(png);
    // The media type in the data URL plays no part: "image/anything" gives the same DIB as the
    // bare base64 and as the file.
    for (const std::string& image : {"data:image/anything;base64," + base64, base64}) {
        write({"", "", image, "", {}});
        EXPECT_EQ(read_format(CF_DIB), from_file) << image.substr(0, 30);
    }
    // Four ways to fail: text that is not base64, base64 that holds no image, a data URL without a
    // comma and data, and a missing file. Each write also has to remove the formats of the one
    // before, or the DIB from above would still be found.
    for (const char* bad : {"not an image at all!", "aGVsbG8gd29ybGQ=", "data:image/png;base64", "C:\\no\\such.png"}) {
        write({"t", "<i>h</i>", bad, "", {"C:\\f"}});
        EXPECT_FALSE(has_format(CF_DIB)) << bad;
        EXPECT_TRUE(has_format(CF_UNICODETEXT)) << bad;
        EXPECT_TRUE(has_format(RegisterClipboardFormatW(L"HTML Format"))) << bad;
        EXPECT_TRUE(has_format(CF_HDROP)) << bad;
    }
}

TEST_F(Clipboard, TextOrElseTheFallbackAndAnEmptyWriteClears) {
    struct Case {
        const char* text;
        const char* fallback;
        const wchar_t* written;   // null: no text format
    };
    // The fallback counts only when the text is empty, so "a" wins over "b". In the third case the
    // first two bytes form one valid character, and the stray 0xFF becomes U+FFFD instead of
    // spoiling the text.
    const Case cases[] = {{"a", "b", L"a"}, {"", "b", L"b"}, {"\xC3\xA9\xFF", "", L"\u00e9\ufffd"}, {"", "", nullptr}};
    for (const Case& c : cases) {
        write({c.text, "", "", c.fallback, {}});
        if (!c.written) {
            EXPECT_FALSE(has_format(CF_UNICODETEXT));
            continue;
        }
        const auto text = read_format(CF_UNICODETEXT);
        EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(text.data())), c.written);
    }
    // The last case wrote nothing, so the clipboard is empty here. The answer still names every
    // key and carries the current change number.
    const std::string empty = state_query("clipboard");
    EXPECT_EQ(empty, R"({"kind":"empty","changeCount":)" + std::to_string(GetClipboardSequenceNumber()) +
                         R"(,"text":null,"html":null,"paths":[],"image":null,"imageSize":null,"color":null,)"
                         R"("concealed":false,"sourceApp":null,"sourceURL":null})");
}

TEST_F(Clipboard, GetReadsFilesTextAndHtmlAndLongPathsWhole) {
    // 3 + 297 makes 300 characters, more than MAX_PATH (260), so a buffer of that size would cut
    // the path short.
    const std::string long_path = "C:\\" + std::string(297, 'p');
    write({"some \"text\"", "<b>frag</b>", "", "", {"C:\\a\\one.txt", long_path}});
    const std::string seq = std::to_string(GetClipboardSequenceNumber());
    // Files decide the kind even though text and HTML are there too, and those are still reported.
    // The HTML comes back as the bare fragment, without the header and wrapping added on writing.
    EXPECT_EQ(state_query("clipboard"),
              R"({"kind":"files","changeCount":)" + seq +
                  R"(,"text":"some \"text\"","html":"<b>frag</b>","paths":["C:\\a\\one.txt","C:\\)" +
                  std::string(297, 'p') +
                  R"("],"image":null,"imageSize":null,"color":null,"concealed":false,"sourceApp":null,"sourceURL":null})");
    EXPECT_EQ(state_query("clipboard:count"), R"({"changeCount":)" + seq + "}");
    write({"only text", "", "", "", {}});
    EXPECT_EQ(state_query("clipboard").substr(0, 9), R"({"kind":")" );
    EXPECT_NE(state_query("clipboard").find(R"("kind":"text")"), std::string::npos);
}

TEST_F(Clipboard, AnImageIsSavedOncePerChangeAndTheOldFileGoes) {
    const std::wstring png = write_png(folder);
    ASSERT_FALSE(png.empty());
    write({"", "", to_utf8(png), "", {}});
    ASSERT_TRUE(has_format(CF_BITMAP)) << "synthesised from our CF_DIB";
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Builds the expected name from the process id and the change number. GetTempPathW ends its
    // result with a backslash, so none is added.
    const auto name_for = [&](uint32_t seq) {
        return std::wstring(temp) + L"korvel-clip-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(seq) + L".png";
    };
    // Taken before the query: reading the clipboard does not change the number, so the file name
    // can be predicted.
    const uint32_t first_seq = GetClipboardSequenceNumber();
    const std::wstring first = name_for(first_seq);
    const std::string answer = state_query("clipboard");
    EXPECT_EQ(answer, R"({"kind":"image","changeCount":)" + std::to_string(first_seq) +
                          R"(,"text":null,"html":null,"paths":[],"image":)" + json_quote(to_utf8(first)) +
                          R"(,"imageSize":{"width":3,"height":2},"color":null,"concealed":false,"sourceApp":null,"sourceURL":null})");
    EXPECT_NE(GetFileAttributesW(first.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(last_clipboard_image, first);
    EXPECT_EQ(state_query("clipboard"), answer) << "the same number names the same file";

    // The same picture again still counts as a change, so it gets a new number and with it a new
    // file.
    write({"", "", to_utf8(png), "", {}});
    const std::wstring second = name_for(GetClipboardSequenceNumber());
    ASSERT_NE(second, first);
    // The query, not the write, saves the new file and deletes the old one, so it has to run
    // before the two file checks.
    EXPECT_NE(state_query("clipboard").find(R"("kind":"image")"), std::string::npos);
    EXPECT_NE(GetFileAttributesW(second.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(first.c_str()), INVALID_FILE_ATTRIBUTES) << "the old file is deleted";
    // No later query replaces this second file, so the test removes it.
    DeleteFileW(second.c_str());
}

TEST_F(Clipboard, AClipboardHeldForAMomentIsWaitedFor) {
    // Round 0 tries the write and round 1 the read, which finds the text left by round 0.
    for (int round = 0; round < 2; ++round) {
        Child holder;
        ASSERT_TRUE(holder.start(helper_exe("clipboard_helper"), {"hold", "50"}));
        // Goes on only once the helper reports that it holds the clipboard; otherwise the call
        // below might get in first and test nothing.
        ASSERT_TRUE(holder.wait_output(std::regex("held"), 10s));
        if (round == 0) {
            write({"after the hold", "", "", "", {}});
        } else {
            EXPECT_NE(state_query("clipboard").find(R"("kind":"text","changeCount")"), std::string::npos);
        }
        EXPECT_EQ(holder.wait(10s), 0u);
    }
    // Read after both helpers have exited, this shows that the delayed write took effect and that
    // the query left the text in place.
    const auto text = read_format(CF_UNICODETEXT);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(text.data())), L"after the hold");
}
