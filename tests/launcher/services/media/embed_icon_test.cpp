// The icon tool in this process: the group directory's bytes, PNG lengths taken from the stream
// when the memory block is larger, and a size that cannot be made leaving the program untouched.
#include "launcher/services/media/embed_icon.h"

#include <gtest/gtest.h>
#include <io.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "launcher/core/text.h"
#include "launcher/services/media/imaging.h"
#include "test_backend.h"
#include "test_images.h"

using namespace korvel_test;

namespace {

// Binary mode keeps every byte as stored, which the before and after comparison of the program
// needs. A file that cannot be opened reads as an empty string.
std::string read_file(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a call writes to standard error.
template <class F>
std::string stderr_of(F&& run) {
    const std::wstring path = temp_dir() + L"\\stderr.txt";
    // Text already buffered must go to the old target before descriptor 2 is redirected, or it
    // would be counted as output of the call.
    fflush(stderr);
    const int saved = _dup(2);
    // Opened as binary, and _dup2 carries that mode to descriptor 2, so a newline stays one byte
    // in the captured text.
    FILE* file = _wfopen(path.c_str(), L"wb");
    _dup2(_fileno(file), 2);
    run();
    // Flushed while descriptor 2 still points at the file; after the restore, buffered text would
    // miss the capture.
    fflush(stderr);
    _dup2(saved, 2);
    _close(saved);
    fclose(file);
    return read_file(path);
}

// A stream normally owns its block, so code that gets one from this hook has no reason to free it.
// The padded copies are kept here for TearDown to free.
std::vector<HGLOBAL> blocks;
// A block 1000 bytes longer than the stream's, the extra bytes not PNG.
HRESULT padded_block(IStream* stream, HGLOBAL* memory) {
    HGLOBAL real = nullptr;
    if (FAILED(GetHGlobalFromStream(stream, &real))) return E_FAIL;
    const SIZE_T size = GlobalSize(real);
    HGLOBAL big = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size + 1000);
    memcpy(GlobalLock(big), GlobalLock(real), size);
    GlobalUnlock(real);
    GlobalUnlock(big);
    blocks.push_back(big);
    *memory = big;
    return S_OK;
}
HRESULT no_block(IStream*, HGLOBAL*) { return E_OUTOFMEMORY; }

struct EmbedIcon : ::testing::Test {
    std::wstring folder = temp_dir();
    std::wstring exe = folder + L"\\program.exe";
    std::wstring png = folder + L"\\icon.png";
    void SetUp() override {
        ASSERT_TRUE(copy_versioned_program(exe));
        ASSERT_TRUE(write_test_png(png, 100, 50));   // wide: each icon is stretched square
    }
    void TearDown() override {
        // Puts back the real stream hook, which is global and would otherwise carry over into the
        // next test.
        reset_imaging();
        for (HGLOBAL b : blocks) GlobalFree(b);
        blocks.clear();
    }
};

}  // namespace

TEST(IconGroupDirectory, ListsSevenPngImagesWith256AsZero) {
    // The arguments are the seven images' byte lengths. The result is a 6-byte header and seven
    // 14-byte entries: 6 + 7 * 14 = 104. Two lengths have different bytes in each used place, so a
    // wrong byte order shows.
    const std::vector<uint8_t> dir = icon_group_directory({1, 2, 3, 0x10203, 5, 6, 0xA0B0C0D});
    ASSERT_EQ(dir.size(), 104u);
    // Three little-endian words: reserved 0, type 1 for icons, and a count of 7.
    EXPECT_EQ(std::vector<uint8_t>(dir.begin(), dir.begin() + 6), (std::vector<uint8_t>{0, 0, 1, 0, 7, 0}));
    // Width and height have one byte each, so 256 does not fit and is written as 0.
    const int widths[] = {16, 24, 32, 48, 64, 128, 0};
    for (int i = 0; i < 7; ++i) {
        const uint8_t* e = dir.data() + 6 + 14 * i;
        EXPECT_EQ(e[0], widths[i]);
        EXPECT_EQ(e[1], widths[i]);
        EXPECT_EQ(e[2], 0);
        EXPECT_EQ(e[3], 0);
        EXPECT_EQ(e[4] | e[5] << 8, 1);    // planes
        EXPECT_EQ(e[6] | e[7] << 8, 32);   // bits
        EXPECT_EQ(e[12] | e[13] << 8, i + 1);
    }
    // The length sits 8 bytes into an entry, so the fourth is at 6 + 42 + 8 = 56, where 0x10203 is
    // stored lowest byte first.
    const uint8_t* fourth = dir.data() + 6 + 14 * 3 + 8;
    EXPECT_EQ(std::vector<uint8_t>(fourth, fourth + 4), (std::vector<uint8_t>{0x03, 0x02, 0x01, 0x00}));
    const uint8_t* last = dir.data() + 6 + 14 * 6 + 8;
    EXPECT_EQ(std::vector<uint8_t>(last, last + 4), (std::vector<uint8_t>{0x0D, 0x0C, 0x0B, 0x0A}));
}

TEST_F(EmbedIcon, ImagesAreAsLongAsTheirPngEvenWhenTheBlockIsLonger) {
    hglobal_from_stream = padded_block;
    ASSERT_EQ(embed_icon(to_utf8(exe), to_utf8(png)), 0);
    // Loaded as data, the program's resources can be read without running any of its code.
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    ASSERT_NE(group, nullptr);
    const auto* dir = static_cast<const uint8_t*>(LockResource(LoadResource(module, group)));
    for (int i = 1; i <= 7; ++i) {
        HRSRC icon = FindResourceW(module, MAKEINTRESOURCEW(i), RT_ICON);
        ASSERT_NE(icon, nullptr) << i;
        // Icon ids start at 1 but entries at 0, so icon 1 is described at offset 6 and icon 7 at
        // offset 90.
        const uint8_t* e = dir + 6 + 14 * (i - 1);
        // The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an
        // int.
        const DWORD listed = e[8] | e[9] << 8 | e[10] << 16 | static_cast<DWORD>(e[11]) << 24;
        // Equal lengths alone prove little, since both would agree if the 1000 padding bytes had
        // been counted in each. The check of the image's last bytes rules that out.
        EXPECT_EQ(SizeofResource(module, icon), listed) << i;
        const auto* data = static_cast<const char*>(LockResource(LoadResource(module, icon)));
        // The image ends with its IEND chunk (its type and CRC), not with padding.
        EXPECT_EQ(std::string(data + listed - 8, 8), std::string("IEND\xae\x42\x60\x82", 8)) << i;
    }
    FreeLibrary(module);
}

TEST_F(EmbedIcon, ASizeThatCannotBeMadeLeavesTheProgramAsItWas) {
    hglobal_from_stream = no_block;
    const std::string before = read_file(exe);
    int result = -1;
    const std::string err = stderr_of([&] { result = embed_icon(to_utf8(exe), to_utf8(png)); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(err, "embed-icon: resource update failed\n");
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole programs.
    EXPECT_TRUE(read_file(exe) == before);
}
