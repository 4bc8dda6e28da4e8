// json.cpp: string literals and the single-pass member scanner used on page messages.
#include "webview/detail/json/json.h"

#include <cassert>
#include <cstring>

namespace webview::detail {

namespace {

// The two-character escape of a byte, or 0 when it has none.
char short_escape(unsigned char c) {
    switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case 0x08: return 'b';
    case 0x09: return 't';
    case 0x0A: return 'n';
    case 0x0C: return 'f';
    case 0x0D: return 'r';
    default: return 0;
    }
}

}  // namespace

// Works in two passes: the first adds up the exact output size, the second writes. Both must sort
// bytes the same way, or the assert at the end fails. Bytes from 0x80 up are copied unchanged, so
// UTF-8 sequences stay whole.
std::string json_escape(std::string_view text, bool quoted) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t required_length = quoted ? 2 : 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (short_escape(c)) required_length += 2;
        else if (c < 0x20) required_length += 6;
        else required_length += 1;
    }
    std::string result;
    result.reserve(required_length);
    if (quoted) result += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (const char e = short_escape(c)) {
            result += '\\';
            result += e;
        } else if (c < 0x20) {
            result += "\\u00";
            result += hex[c >> 4];
            result += hex[c & 0xF];
        } else {
            result += ch;
        }
    }
    if (quoted) result += '"';
    assert(required_length == result.size());
    return result;
}

// A state machine over the bytes: st tells what the current byte belongs to and depth counts the
// open brackets. Items are noticed at depth 1 only, so a nested object or array counts as one item
// and its inner keys can't match. The returned span points into text and includes a string's
// quotation marks.
std::optional<json_span> json_scan(const char* text, std::size_t length, const char* key,
                                   std::ptrdiff_t key_length_or_index) {
    enum class state { value, literal, string, escape, continuation };
    const bool by_key = key != nullptr && key_length_or_index > 0;
    const std::size_t key_length = by_key ? static_cast<std::size_t>(key_length_or_index) : 0;
    // Without a key the number is an item index, and no item has a negative one.
    if (!by_key && key_length_or_index < 0) return std::nullopt;

    // With a key the counter alternates keys and values: 1 = next item is a key candidate,
    // 0 = next item is the wanted value, 2 = skip the candidate's value.
    std::ptrdiff_t counter = by_key ? 1 : key_length_or_index;
    state st = state::value;
    int expected = 0;  // continuation bytes still due
    int depth = 0;
    bool in_wanted = false, in_candidate = false;
    std::size_t item_start = 0;

    // Called at depth 1 only.
    auto item_begins = [&](std::size_t at) {
        // The order of tests matters: 0 has to be seen before anything is counted down. In index
        // mode, index 2 passes over two items (2 to 1, 1 to 0) and the third is wanted.
        if (counter == 0) {
            in_wanted = true;
        } else if (by_key && counter == 1) {
            in_candidate = true;
        } else {
            --counter;
        }
        item_start = at;
    };
    // end is one past the item's last byte; true when the wanted value is complete.
    auto item_ends = [&](std::size_t end) {
        if (in_wanted) return true;
        if (in_candidate) {
            in_candidate = false;
            const std::size_t n = end - item_start;
            // n >= 2 keeps n - 2 from wrapping around. The raw bytes are compared, so a key
            // spelled with escapes in the text does not match its plain form.
            const bool match = n >= 2 && text[item_start] == '"' && n - 2 == key_length &&
                               std::memcmp(text + item_start + 1, key, key_length) == 0;
            // Key method in {"id":"7","method":"add"}: "id" fails and sets 2, "7" counts it down
            // to 1, "method" matches and sets 0, and "add" is then the wanted value.
            counter = match ? 0 : 2;
        }
        return false;
    };

    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        switch (st) {
        case state::literal:
            // A literal has no closing mark of its own; the byte after it ends it. The item
            // therefore stops at i, not i + 1, and the same byte must still reach the value state,
            // where a closing bracket lowers depth.
            if (c == ' ' || c == ',' || c == ':' || c == ']' || c == '}') {
                st = state::value;
                if (depth == 1 && item_ends(i)) return json_span{item_start, i - item_start};
                break;  // falls through to the value state below for this byte
            }
            if (c == '"') {
                st = state::value;
                if (depth == 1 && item_ends(i + 1)) return json_span{item_start, i + 1 - item_start};
                continue;
            }
            if (c == '\\') {
                st = state::escape;
                continue;
            }
            if (c >= 0x21 && c <= 0x7E) continue;
            return std::nullopt;
        case state::string:
            if (c == '"') {
                st = state::value;
                if (depth == 1 && item_ends(i + 1)) return json_span{item_start, i + 1 - item_start};
            } else if (c == '\\') {
                st = state::escape;
            } else if (c >= 0xC0 && c <= 0xDF) {
                // The lead byte tells how many continuation bytes must follow: 0xE2 sets expected
                // to 2, and the string state returns after two bytes in 0x80 to 0xBF.
                st = state::continuation, expected = 1;
            } else if (c >= 0xE0 && c <= 0xEF) {
                st = state::continuation, expected = 2;
            } else if (c >= 0xF0 && c <= 0xF6) {
                st = state::continuation, expected = 3;
            } else if (c < 0x20 || (c >= 0x80 && c <= 0xBF)) {
                // Control bytes and stray continuation bytes; DEL is an ordinary character
                // (JSON.stringify leaves it unescaped).
                return std::nullopt;
            }
            continue;
        case state::escape:
            if (std::strchr("\"\\/bfnrtu", c) == nullptr || c == 0) return std::nullopt;
            st = state::string;
            continue;
        case state::continuation:
            if (c < 0x80 || c > 0xBF) return std::nullopt;
            if (--expected == 0) st = state::string;
            continue;
        case state::value:
            break;
        }

        // value state (also the byte that ended a literal)
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ':') continue;
        if (c == '"') {
            if (depth == 1) item_begins(i);
            st = state::string;
        } else if (c == '{' || c == '[') {
            if (depth == 1) item_begins(i);
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
            // depth is lowered first: a nested value that closes brings it back to 1 and ends as
            // an item with its bracket included. The outermost bracket brings it to 0 and ends no
            // item.
            if (depth == 1 && item_ends(i + 1)) return json_span{item_start, i + 1 - item_start};
        } else if (c == 't' || c == 'f' || c == 'n' || c == '-' || (c >= '0' && c <= '9')) {
            if (depth == 1) item_begins(i);
            st = state::literal;
        } else {
            return std::nullopt;
        }
    }
    // The text ran out before the wanted value was complete: the key is absent, the index lies
    // past the last item, or the input was cut short.
    return std::nullopt;
}

std::string json_value_of(std::string_view text, std::string_view key, int index) {
    // The key travels with its own length, so the view needs no terminating zero.
    const auto span = key.empty() ? json_scan(text.data(), text.size(), nullptr, index)
                                  : json_scan(text.data(), text.size(), key.data(),
                                              static_cast<std::ptrdiff_t>(key.size()));
    if (!span) return {};
    const std::string_view value = text.substr(span->start, span->length);
    // A span is at least one byte long, so front() is valid. One that starts with a quotation mark
    // also ends with one, which makes taking off two bytes below valid.
    if (value.front() != '"') return std::string(value);

    const std::string_view inner = value.substr(1, value.size() - 2);
    std::string out;
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // Keeps the read of the escaped character inside inner.
        if (++i == inner.size()) return {};
        switch (inner[i]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        default: return {};  // \u and anything else: the engine does not decode them
        }
    }
    return out;
}

}  // namespace webview::detail
