// command_line.cpp: argument quoting by the rules CommandLineToArgvW undoes.
#include "launcher/core/command_line.h"

// Returns an argument unchanged when it is non-empty and has no blank, tab or quote, and otherwise
// wraps it in quotes.
std::wstring quote_arg(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            out += c;
            ++backslashes;
        } else if (c == L'"') {
            // One backslash before a quote becomes three: doubled, plus one that escapes the
            // quote.
            out.append(backslashes + 1, L'\\');
            out += c;
            backslashes = 0;
        } else {
            out += c;
            backslashes = 0;
        }
    }
    // Trailing backslashes are doubled, or the last would escape the closing quote.
    out.append(backslashes, L'\\');
    out += L'"';
    return out;
}
