/*
 * Pins down quote_arg twice: against exact spellings, then by a round trip in which the quoted
 * arguments, joined by blanks, must come back from CommandLineToArgvW unchanged.
 */
#include "launcher/core/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring> split(const std::wstring& command_line) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(command_line.c_str(), &count);
    std::vector<std::wstring> out;
    // A failed split gives an empty list, which the caller's size check reports.
    if (!wide) return out;
    for (int i = 0; i < count; ++i) out.emplace_back(wide[i]);
    // The pointer array and its strings are one allocation, so this single call frees both, after
    // the copies are made.
    LocalFree(wide);
    return out;
}

}  // namespace

TEST(QuoteArg, QuotesOnlyWhatNeedsIt) {
    struct Case { std::wstring in, out; };
    const Case cases[] = {
        {L"abc", L"abc"},
        {L"C:\\dir\\x.exe", L"C:\\dir\\x.exe"},       // backslashes alone need nothing
        {L"trail\\", L"trail\\"},
        {L"a b", L"\"a b\""},
        {L"", L"\"\""},
        {L"a\tb", L"\"a\tb\""},
        {L"dir name\\", L"\"dir name\\\\\""},          // trailing backslash doubled before the quote
        {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},          // two backslashes and a quote: five and the quote
        {L"\"", L"\"\\\"\""},
        {L"a\\b c", L"\"a\\b c\""},                    // inner backslashes stay single
    };
    for (const auto& c : cases) EXPECT_EQ(quote_arg(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(QuoteArg, CommandLineToArgvWSplitsItBack) {
    // Two backslashes ending a text with blanks become four before the closing quote, and split
    // back to two.
    const std::vector<std::wstring> args = {
        L"plain", L"", L"two words", L"tab\tin", L"quote\"in", L"\"", L"\"\"", L"ends\\",
        L"ends in space\\", L"ends in two\\\\", L"\\\\server\\share\\a b\\", L"x\\\"y z",
        L"\u00e9t\u00e9 \u4e2d", L"  ", L"a\\\\\\\"b",
    };
    // The first word is parsed by simpler rules, without backslash escapes, so a plain name fills
    // it.
    std::wstring command = L"prog";
    for (const auto& a : args) command += L" " + quote_arg(a);
    std::vector<std::wstring> back = split(command);
    // Must stop the test on a mismatch, since the loop reads back[i + 1].
    ASSERT_EQ(back.size(), args.size() + 1);
    for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(back[i + 1], args[i]) << testing::PrintToString(args[i]);
}
