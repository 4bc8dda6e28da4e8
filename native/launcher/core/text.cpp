// text.cpp: conversions and quoting shared by every part of the launcher.
#include "launcher/core/text.h"

#include <windows.h>

#include <algorithm>
#include <limits>

// Converts and parses text without throwing away a whole input for one bad part. valid_utf8 copies
// well-formed sequences and puts U+FFFD in place of broken ones; to_wide falls back on it when the
// strict system conversion refuses the text. The path helpers work on plain bytes, and the number
// functions share read_int, which clamps at the type's limits and reports where it stopped so that
// scan_int_pair can carry on from there.
std::string valid_utf8(std::string_view text) {
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += text[i++];
            continue;
        }
        // Continuation bytes due, and the range of the first one (it excludes overlong forms,
        // surrogates and code points past U+10FFFF).
        int due = 0;
        unsigned char low = 0x80, high = 0xBF;
        // A lead that matches no branch, such as a stray 0x80, an overlong 0xC0 or 0xF5, leaves
        // due at 0 and is replaced on its own.
        if (lead >= 0xC2 && lead <= 0xDF) due = 1;
        else if (lead == 0xE0) due = 2, low = 0xA0;
        else if (lead == 0xED) due = 2, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF) due = 2;
        else if (lead == 0xF0) due = 3, low = 0x90;
        else if (lead == 0xF4) due = 3, high = 0x8F;
        else if (lead >= 0xF1 && lead <= 0xF3) due = 3;
        size_t end = i + 1;
        int got = 0;
        // Stops at the first byte that does not fit, without consuming it. E2 82 41 gives one
        // U+FFFD for E2 82, and the loop resumes at 41, so the "A" survives.
        for (; got < due && end < text.size(); ++got, ++end) {
            const auto next = static_cast<unsigned char>(text[end]);
            if (next < (got ? 0x80 : low) || next > (got ? 0xBF : high)) break;
        }
        if (due > 0 && got == due)
            out.append(text.substr(i, end - i));
        else
            out += replacement;   // one for the lead and the continuations that fitted it
        i = end;
    }
    return out;
}

std::wstring to_wide(std::string_view text) {
    if (text.empty()) return {};
    // Valid text converts as it is. Anything else is repaired here first, so that a bad byte
    // never takes the bytes after it along, whatever the system's converter does.
    std::string repaired;
    // May later point into repaired, which is therefore declared outside the if and lives until
    // the last conversion.
    std::string_view utf8 = text;
    // With an explicit length the system counts no terminator and converts embedded nulls like
    // other characters. The strict flag makes bad input fail here, so only such text pays for the
    // repair.
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) {
        repaired = valid_utf8(text);
        utf8 = repaired;
        n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    }
    if (n <= 0) return {};
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string to_utf8(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    // Unpaired surrogates do not fail the call: without flags, Windows turns them into U+FFFD.
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                      nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // A plain range test keeps the locale out of it.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The result points into the caller's text and must not outlive it. A path that ends in a
// separator gives an empty part.
std::string_view last_path_part(std::string_view path) {
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

bool is_url_target(std::string_view target) {
    return target.starts_with("http://") || target.starts_with("https://");
}

std::string to_file_url(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    // '%', '#' and '?' are left out on purpose: unescaped, they would change how the URL is
    // parsed. "50% #1.html" becomes "50%25%20%231.html".
    static constexpr std::string_view kept = "/:-._~!$&'()*+,;=@";
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    std::string out = "file:///";
    std::string_view rest = p;
    if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    for (const char ch : rest) {
        // Unsigned, because a negative char would give a negative index into hex.
        const auto c = static_cast<unsigned char>(ch);
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum || kept.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

namespace {

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Reads a number at i, skipping blanks first; false (i unchanged) without digits. The value
// is held at Int's limits.
template <class Int>
bool read_int(std::string_view text, size_t& i, Int* value) {
    // Works on a copy, so a failed read leaves i and the value alone; parse_start_args depends on
    // that to keep its defaults.
    size_t at = i;
    while (at < text.size() && is_blank(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
    uint64_t magnitude = 0;
    // A minus sign allows one more: 2147483648 for 32 bits. For "-0" the subtraction below wraps
    // to -1, and the result is still 0.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<Int>::max()) + (negative ? 1 : 0);
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const auto digit = static_cast<uint64_t>(text[at] - '0');
        // Tested before multiplying, so nothing overflows. For 2147483648, the last step compares
        // 214748364 with (2147483647 - 8) / 10 = 214748363 and settles on the limit, where further
        // digits keep it.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    // -(m - 1) - 1 reaches the lowest value without passing through an overflow.
    *value = negative ? static_cast<Int>(-static_cast<Int>(magnitude - 1) - 1) : static_cast<Int>(magnitude);
    i = at;
    return true;
}

}  // namespace

int32_t atoi_clamped(std::string_view text) {
    size_t i = 0;
    int32_t value = 0;
    return read_int(text, i, &value) ? value : 0;
}

int64_t atoll_clamped(std::string_view text) {
    size_t i = 0;
    int64_t value = 0;
    return read_int(text, i, &value) ? value : 0;
}

int scan_int_pair(std::string_view text, char separator, int32_t* first, int32_t* second) {
    size_t i = 0;
    if (!read_int(text, i, first)) return 0;
    // The separator must follow the first number directly, but blanks may come after it: "960x
    // 640" gives 2, "960 x640" gives 1. A blank separator needs no test, as read_int skips blanks
    // itself.
    if (separator != ' ') {
        if (i >= text.size() || text[i] != separator) return 1;
        ++i;
    }
    return read_int(text, i, second) ? 2 : 1;
}
