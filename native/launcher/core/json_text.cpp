// json_text.cpp: quoting, and the array check of page-call parameters.
#include "launcher/core/json_text.h"

#include <vector>

// Writes JSON string literals and checks whether a text is one JSON array, reading bytes in place
// and building no values. The scanners take the index by reference and leave it just after what
// they accepted; json_array_text calls them from one loop and keeps its own stack of open
// brackets, so nesting costs heap memory rather than call depth.
std::string json_quote(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char ch : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, pass the test below
        // 0x20 and index hex out of range; the cast prevents that.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

namespace {

bool json_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool scan_string(std::string_view s, size_t& i) {
    ++i;   // the opening quote
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
            ++i;
            return true;
        }
        // A raw control byte, a line feed included, is not allowed inside a JSON literal; it has
        // to be escaped.
        if (c < 0x20) return false;
        if (c != '\\') {
            ++i;
            continue;
        }
        if (++i >= s.size()) return false;
        if (s[i] == 'u') {
            for (size_t k = 1; k <= 4; ++k)
                if (i + k >= s.size() || !is_hex(s[i + k])) return false;
            // i stands on the u, so five steps pass it and its four hex digits.
            i += 5;
            continue;
        }
        if (std::string_view("\"\\/bfnrt").find(s[i]) == std::string_view::npos) return false;
        ++i;
    }
    return false;
}

bool scan_digits(std::string_view s, size_t& i) {
    const size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i > start;
}

bool scan_number(std::string_view s, size_t& i) {
    if (s[i] == '-') ++i;
    // A leading zero is the whole integer part: in "[01]" the number ends after the 0, and the
    // caller's loop then refuses the 1.
    if (i < s.size() && s[i] == '0') {
        ++i;
    } else if (!scan_digits(s, i)) {
        return false;
    }
    if (i < s.size() && s[i] == '.' && !scan_digits(s, ++i)) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!scan_digits(s, i)) return false;
    }
    return true;
}

bool scan_word(std::string_view s, size_t& i, std::string_view word) {
    // On a mismatch i stays put, which lets the caller try one word after another at the same
    // place.
    if (s.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
}

// After '{' or ',' in an object: blanks, a key and its colon.
bool scan_key(std::string_view s, size_t& i) {
    i = json_skip_blanks(s, i);
    if (i >= s.size() || s[i] != '"' || !scan_string(s, i)) return false;
    i = json_skip_blanks(s, i);
    if (i >= s.size() || s[i] != ':') return false;
    ++i;
    return true;
}

}  // namespace

size_t json_skip_blanks(std::string_view s, size_t i) {
    while (i < s.size() && json_blank(s[i])) ++i;
    return i;
}

bool json_array_text(std::string_view s, size_t* close, size_t* first_end) {
    size_t i = json_skip_blanks(s, 0);
    if (i >= s.size() || s[i] != '[') return false;
    std::vector<char> open;
    bool want_value = true;
    size_t first = std::string_view::npos;
    // A value just ended at i; one directly in the outer array may be its first element.
    auto ended = [&] {
        if (open.size() == 1 && first == std::string_view::npos) first = i;
    };
    for (;;) {
        i = json_skip_blanks(s, i);
        if (i >= s.size()) return false;
        const char c = s[i];
        if (want_value) {
            if (c == '[' || c == '{') {
                open.push_back(c);
                i = json_skip_blanks(s, i + 1);
                // An empty container has to be closed here, because the value state refuses a
                // closing bracket; that is also how "[1,]" fails.
                if (i < s.size() && s[i] == (c == '[' ? ']' : '}')) {
                    ++i;
                    open.pop_back();
                    want_value = false;
                    if (open.empty()) break;
                    ended();
                    continue;
                }
                // The first key and its colon are consumed at once, so the loop goes on wanting a
                // value, as in an array.
                if (c == '{' && !scan_key(s, i)) return false;
                continue;
            }
            bool ok = false;
            if (c == '"') {
                ok = scan_string(s, i);
            } else if (c == '-' || is_digit(c)) {
                ok = scan_number(s, i);
            } else {
                ok = scan_word(s, i, "true") || scan_word(s, i, "false") || scan_word(s, i, "null");
            }
            if (!ok) return false;
            want_value = false;
            ended();
            continue;
        }
        // The stack cannot be empty here: both places that pop leave the loop when the outer array
        // closes.
        const char top = open.back();
        if (c == ',') {
            ++i;
            if (top == '{' && !scan_key(s, i)) return false;
            want_value = true;
            continue;
        }
        if (c != (top == '[' ? ']' : '}')) return false;
        ++i;
        open.pop_back();
        if (open.empty()) break;
        ended();
    }
    *close = i - 1;
    // For "[12, 3]" this gives 3, and *close is 6. Both are set before the test for trailing text,
    // so they may be written even when the result is false.
    if (first_end) *first_end = first;
    return json_skip_blanks(s, i) == s.size();
}
