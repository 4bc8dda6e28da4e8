// "--embed-icon" on a copy of a small program with a version resource: seven square PNG icons
// and their group, the version left alone, the program still running; bad input leaves the
// program byte for byte as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "launcher/core/text.h"
#include "launcher/services/media/imaging.h"
#include "test_backend.h"
#include "test_images.h"

using namespace korvel_test;

namespace {

// Binary mode matters here: the bytes of a program are compared before and after the tool runs,
// and text mode would translate line ends. A file that cannot be opened reads as an empty string.
std::string read_file(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// PNG stores its numbers with the high byte first: 00 00 01 00 gives 256. The casts keep a byte of
// 0x80 or more from being sign-extended into the higher bits.
uint32_t be32(const char* p) {
    return static_cast<uint8_t>(p[0]) << 24 | static_cast<uint8_t>(p[1]) << 16 | static_cast<uint8_t>(p[2]) << 8 |
           static_cast<uint8_t>(p[3]);
}

// Returns a copy, since the locked pointer leads into the mapped module and is dead after
// FreeLibrary. A resource that is not there gives an empty string.
std::string resource(HMODULE module, LPCWSTR type, int id) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!found) return {};
    return std::string(static_cast<const char*>(LockResource(LoadResource(module, found))), SizeofResource(module, found));
}

// The paths build on folder, so folder has to stay declared before them.
struct EmbedIconTool : ::testing::Test {
    std::wstring folder = temp_dir();
    std::wstring exe = folder + L"\\program.exe";
    std::wstring png = folder + L"\\wide.png";
    void SetUp() override {
        ASSERT_TRUE(copy_versioned_program(exe));
        ASSERT_TRUE(write_test_png(png, 100, 50));   // wide: each icon is stretched square
    }
    // Exit code and standard error of the launcher's icon tool.
    std::pair<DWORD, std::string> tool(const std::wstring& target, const std::wstring& image) {
        // 99 means the tool did not start and 98 that it did not end within 60 s; both differ from
        // the 0 and 1 the tests expect.
        Child child;
        if (!child.start(launcher_exe(), {"--embed-icon", to_utf8(target), to_utf8(image)})) return {99, "not started"};
        const auto code = child.wait(60s);
        return {code.value_or(98), child.output()};
    }
};

}  // namespace

TEST_F(EmbedIconTool, WritesSevenSquarePngIconsAndTheirGroup) {
    // Mapped as data, so none of the program's code runs; released again before the tool rewrites
    // the file.
    HMODULE before = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const std::string version = resource(before, RT_VERSION, 1);
    FreeLibrary(before);
    ASSERT_FALSE(version.empty());

    auto [code, err] = tool(exe, png);
    ASSERT_EQ(code, 0u) << err;
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    const std::string group = resource(module, RT_GROUP_ICON, 1);
    // A 6-byte header and seven entries of 14 bytes: 6 + 7 * 14 = 104.
    ASSERT_EQ(group.size(), 104u);
    EXPECT_EQ(static_cast<uint8_t>(group[4]), 7);
    // An entry has one byte for the width, so 256 is written as 0.
    const int widths[] = {16, 24, 32, 48, 64, 128, 0};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i + 1);
        const char* e = group.data() + 6 + 14 * i;
        EXPECT_EQ(static_cast<uint8_t>(e[0]), widths[i]);
        // The image's size in bytes, low byte first, at offset 8 of the entry.
        const uint32_t listed = static_cast<uint8_t>(e[8]) | static_cast<uint8_t>(e[9]) << 8 |
                                static_cast<uint8_t>(e[10]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(e[11])) << 24;
        const std::string image = resource(module, RT_ICON, i + 1);
        EXPECT_EQ(image.size(), listed);
        // The reads below reach up to byte 23.
        ASSERT_GT(image.size(), 24u);
        EXPECT_EQ(image.substr(1, 3), "PNG");
        const uint32_t edge = widths[i] ? widths[i] : 256;
        EXPECT_EQ(be32(image.data() + 16), edge);   // the IHDR width and height: square
        EXPECT_EQ(be32(image.data() + 20), edge);
    }
    EXPECT_EQ(resource(module, RT_VERSION, 1), version);
    FreeLibrary(module);

    Child copy;
    ASSERT_TRUE(copy.start(exe, {}));
    EXPECT_EQ(copy.wait(30s), 0u);
    EXPECT_NE(copy.output().find("versioned program ran"), std::string::npos);
}

TEST_F(EmbedIconTool, BadInputChangesNothing) {
    const std::wstring text = folder + L"\\notes.png";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // tool starts.
    std::ofstream(std::filesystem::path(text)) << "not an image at all";
    const std::string before = read_file(exe);
    auto [code, err] = tool(exe, text);
    EXPECT_EQ(code, 1u);
    EXPECT_NE(err.find("embed-icon: cannot read " + to_utf8(text) + "\n"), std::string::npos) << err;
    // Compared inside EXPECT_TRUE so that a failure does not print two whole programs.
    EXPECT_TRUE(read_file(exe) == before);

    const std::wstring missing = folder + L"\\missing.exe";
    std::tie(code, err) = tool(missing, png);
    EXPECT_EQ(code, 1u);
    EXPECT_NE(err.find("embed-icon: cannot open " + to_utf8(missing) + " for update\n"), std::string::npos) << err;
}
