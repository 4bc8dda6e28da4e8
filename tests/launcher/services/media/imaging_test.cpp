// The imaging layer: PNGs of GDI bitmaps under fresh names, icons from image files, the encoder
// looked up once, and stream lengths that do not trust the memory block's size.
#include "launcher/services/media/imaging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/core/text.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

struct Imaging : ::testing::Test {
    void TearDown() override { reset_imaging(); }
};

bool exists(const std::string& path) { return GetFileAttributesW(to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string read_file(const std::string& path) {
    std::ifstream in(std::filesystem::path(to_wide(path)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A width by height bitmap of one colour.
HBITMAP solid_bitmap(int width, int height, COLORREF colour) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HBRUSH brush = CreateSolidBrush(colour);
    RECT all{0, 0, width, height};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    SelectObject(dc, old);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

// Names that the test hands out instead of the system: these, in turn, then 0.
std::vector<std::wstring> scripted_names;
size_t next_name = 0;
UINT scripted_temp_name(LPCWSTR, LPCWSTR, UINT, LPWSTR name) {
    if (next_name >= scripted_names.size()) return 0;
    lstrcpyW(name, scripted_names[next_name++].c_str());
    CloseHandle(CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));   // as the system does
    return 1;
}

int lookups = 0;
int no_encoders(UINT* count, UINT* bytes) {
    ++lookups;
    *count = *bytes = 0;
    return 0;   // Ok, and an empty list
}

std::vector<HGLOBAL> big_blocks;
// The stream's bytes in a block far larger than what was written, as GlobalSize may report.
HRESULT larger_block(IStream* stream, HGLOBAL* memory) {
    HGLOBAL real = nullptr;
    if (FAILED(GetHGlobalFromStream(stream, &real))) return E_FAIL;
    const SIZE_T size = GlobalSize(real);
    HGLOBAL big = GlobalAlloc(GMEM_MOVEABLE, size + 4096);
    auto* to = static_cast<char*>(GlobalLock(big));
    memcpy(to, GlobalLock(real), size);
    memset(to + size, 'X', 4096);
    GlobalUnlock(real);
    GlobalUnlock(big);
    big_blocks.push_back(big);
    *memory = big;
    return S_OK;
}

}  // namespace

TEST_F(Imaging, BitmapBecomesAFreshTemporaryPngAndThatPngAnIcon) {
    HBITMAP bitmap = solid_bitmap(30, 20, RGB(0, 128, 255));
    uint32_t w = 0, h = 0;
    const std::string first = save_bitmap_png(bitmap, &w, &h);
    const std::string second = save_bitmap_png(bitmap, &w, &h);
    DeleteObject(bitmap);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(w, 30u);
    EXPECT_EQ(h, 20u);
    EXPECT_NE(first, second);
    EXPECT_TRUE(exists(first) && exists(second));
    const std::string name = to_utf8(std::wstring(wcsrchr(to_wide(first).c_str(), L'\\') + 1));
    EXPECT_TRUE(name.rfind("kvp", 0) == 0 && name.size() > 8 && name.substr(name.size() - 8) == ".tmp.png") << name;
    EXPECT_EQ(read_file(first).substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_FALSE(exists(first.substr(0, first.size() - 4)));   // the .tmp the name came from is gone

    HICON icon = icon_from_file(first);
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP shape{};
    GetObjectW(info.hbmColor, sizeof shape, &shape);
    EXPECT_EQ(shape.bmWidth, 30);
    EXPECT_EQ(shape.bmHeight, 20);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);

    const std::wstring text = temp_dir() + L"\\not-an-image.png";
    std::ofstream(std::filesystem::path(text)) << "plain text, no image";
    EXPECT_EQ(icon_from_file(to_utf8(text)), nullptr);
    EXPECT_EQ(icon_from_file(to_utf8(temp_dir() + L"\\missing.png")), nullptr);
}

TEST_F(Imaging, ANameWhosePngStillExistsIsPassedOverAndKeptTaken) {
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring a = std::wstring(folder) + L"kvpF0A.tmp", b = std::wstring(folder) + L"kvpF0B.tmp";
    for (const auto& n : {a, b}) DeleteFileW(n.c_str()), DeleteFileW((n + L".png").c_str());
    scripted_names = {a, a, a, b};   // the clock hands out A again while its PNG is held
    next_name = 0;
    temp_file_name = scripted_temp_name;

    HBITMAP bitmap = solid_bitmap(4, 4, RGB(255, 0, 0));
    uint32_t w = 0, h = 0;
    EXPECT_EQ(save_bitmap_png(bitmap, &w, &h), to_utf8(a + L".png"));
    EXPECT_EQ(save_bitmap_png(bitmap, &w, &h), to_utf8(b + L".png"));
    EXPECT_EQ(next_name, 4u);
    EXPECT_TRUE(exists(to_utf8(a + L".png")) && exists(to_utf8(b + L".png")));
    EXPECT_TRUE(exists(to_utf8(a)));    // kept, so the system skips that number
    EXPECT_FALSE(exists(to_utf8(b)));

    // No name at all is a failure, not a PNG at "\x00.png"; the sizes stay untouched.
    w = h = 99;
    EXPECT_EQ(save_bitmap_png(bitmap, &w, &h), "");
    EXPECT_EQ(w, 99u);
    DeleteObject(bitmap);
}

TEST_F(Imaging, EncoderIsLookedUpOnceAndAFailureIsRemembered) {
    lookups = 0;
    image_encoders_size = no_encoders;
    ASSERT_TRUE(gdiplus_running());
    EXPECT_FALSE(png_encoder());
    EXPECT_FALSE(png_encoder());
    EXPECT_EQ(lookups, 1);
    HBITMAP bitmap = solid_bitmap(2, 2, RGB(0, 0, 0));
    EXPECT_EQ(save_bitmap_png(bitmap, nullptr, nullptr), "");
    EXPECT_EQ(lookups, 1);

    reset_imaging();
    EXPECT_TRUE(png_encoder());
    EXPECT_TRUE(png_encoder());
    EXPECT_FALSE(save_bitmap_png(bitmap, nullptr, nullptr).empty());
    DeleteObject(bitmap);
}

TEST_F(Imaging, StreamBytesAreWhatWasWrittenWhateverTheBlockSize) {
    hglobal_from_stream = larger_block;
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    ULONG written = 0;
    stream->Write("0123456789", 10, &written);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(stream_bytes(stream, &bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
    ASSERT_FALSE(big_blocks.empty());
    EXPECT_GT(GlobalSize(big_blocks.back()), 4096u);
    stream->Release();

    // An empty stream gives nothing to copy.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    EXPECT_FALSE(stream_bytes(stream, &bytes));
    stream->Release();
    for (HGLOBAL b : big_blocks) GlobalFree(b);
    big_blocks.clear();
}
