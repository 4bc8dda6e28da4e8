// client_script_test.cpp: the embedded client script is exactly the source file.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <string>

#include "test_backend.h"

extern const char client_script_text[];
extern const std::size_t client_script_text_size;

namespace {

std::string read_file(const std::wstring& path) {
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char buf[8192];
    DWORD got = 0;
    while (ReadFile(file, buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
    CloseHandle(file);
    return bytes;
}

}  // namespace

TEST(ClientScript, EmbeddedConstantIsTheFileByteForByte) {
    std::string file = read_file(korvel_test::source_path("native/launcher/resources/client_script.js"));
    ASSERT_FALSE(file.empty());
    std::string embedded(client_script_text, client_script_text_size);
    EXPECT_EQ(embedded.size(), file.size());
    EXPECT_TRUE(embedded == file);
    // Terminated, and no NUL inside: a C string reader gets the whole script.
    EXPECT_EQ(client_script_text[client_script_text_size], '\0');
    EXPECT_EQ(std::string(client_script_text).size(), client_script_text_size);
}

TEST(ClientScript, IsPlainAsciiAndCallsItselfAtOnce) {
    std::string text(client_script_text, client_script_text_size);
    for (unsigned char c : text) ASSERT_LT(c, 0x80);
    // One arrow function called at once: nothing but window assignments leaks into the page.
    EXPECT_NE(text.find("(() => {"), std::string::npos);
    std::size_t end = text.find_last_not_of("\r\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(text.substr(end - 4, 5), "})();");
}
