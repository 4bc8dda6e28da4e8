// standin_json.h: the little JSON of the stand-in runtime's page-host protocol (one object per
// line both ways). Shared by the stand-in DLL and the test-side page host; header only, since
// the DLL links nothing of the launcher.
#pragma once
#include "launcher/core/json_text.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace standin_json {

// Holds one parsed JSON value, with kind telling which of the other fields is meaningful. Text
// comes in through parse, which runs the recursive parse_value over the input; the helpers share
// one index that moves forward as text is consumed, and a false from any of them abandons the
// whole parse. Callers then read members through the typed getters, which return a fallback
// instead of failing. Object works the other way and builds a line of JSON by appending members to
// a string.
struct Value {
    enum Kind { null_value, boolean, number, string, array, object };
    Kind kind = null_value;
    bool flag = false;
    double num = 0;
    std::string text;                                   // string values, unescaped UTF-8
    std::vector<Value> items;                           // arrays
    std::vector<std::pair<std::string, Value>> members;  // objects, in order
    // Set for each successfully parsed value, nested ones included, without the surrounding white
    // space. A number keeps its original digits here even where num has rounded them.
    std::string raw;                                    // the value's own JSON text

    // Searches in order, so the first of two members with the same name wins. A value that is not
    // an object has no members and gives null. The pointer refers into this Value and must not
    // outlive it or a change to members.
    const Value* get(std::string_view key) const {
        for (const auto& [name, value] : members)
            if (name == key) return &value;
        return nullptr;
    }
    bool has(std::string_view key) const { return get(key) != nullptr; }
    // A missing member and one of another kind are treated alike: for {"a":1}, str("a") gives the
    // fallback, not "1". The other typed getters follow the same rule.
    std::string str(std::string_view key, std::string fallback = {}) const {
        const Value* v = get(key);
        return v && v->kind == string ? v->text : fallback;
    }
    double real(std::string_view key, double fallback = 0) const {
        const Value* v = get(key);
        return v && v->kind == number ? v->num : fallback;
    }
    // The number has already been through a double, so fractions are cut towards zero (2.9 gives
    // 2, -2.9 gives -2) and integers beyond 2^53 may have lost their low digits.
    std::int64_t integer(std::string_view key, std::int64_t fallback = 0) const {
        const Value* v = get(key);
        return v && v->kind == number ? static_cast<std::int64_t>(v->num) : fallback;
    }
    bool boolean_or(std::string_view key, bool fallback = false) const {
        const Value* v = get(key);
        return v && v->kind == boolean ? v->flag : fallback;
    }
};

namespace parse_detail {

inline void skip_space(std::string_view s, std::size_t& i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
}

// The lead byte tells the sequence length and each following byte carries six bits. For example,
// 0x20AC takes the three-byte branch and becomes E2 82 AC.
inline void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Needs four hex digits starting at i and takes i by value, so the caller has to step over them
// itself. On failure out may hold a partial value.
inline bool hex4(std::string_view s, std::size_t i, std::uint32_t& out) {
    if (i + 4 > s.size()) return false;
    out = 0;
    for (std::size_t k = i; k < i + 4; ++k) {
        char c = s[k];
        out <<= 4;
        if (c >= '0' && c <= '9') out |= c - '0';
        else if (c >= 'a' && c <= 'f') out |= c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') out |= c - 'A' + 10;
        else return false;
    }
    return true;
}

// Expects i on the opening quote and leaves it just past the closing one. Text is appended to out,
// so out should start empty; after a failure both i and out are left partway.
inline bool parse_string(std::string_view s, std::size_t& i, std::string& out) {
    if (i >= s.size() || s[i] != '"') return false;
    ++i;
    while (i < s.size()) {
        char c = s[i++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (i >= s.size()) return false;
        char e = s[i++];
        switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            std::uint32_t cp = 0;
            if (!hex4(s, i, cp)) return false;
            i += 4;
            if (cp >= 0xD800 && cp < 0xDC00 && i + 6 <= s.size() && s[i] == '\\' && s[i + 1] == 'u') {
                std::uint32_t low = 0;
                if (hex4(s, i + 2, low) && low >= 0xDC00 && low < 0xE000) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
            }
            append_utf8(out, cp);
            break;
        }
        default: return false;
        }
    }
    // The input ended before a closing quote.
    return false;
}

// Needs a fresh v, since members and items are appended to it. The outermost value has depth 0 and
// anything deeper than 64 is refused, which bounds the recursion on deeply nested input.
inline bool parse_value(std::string_view s, std::size_t& i, Value& v, int depth) {
    if (depth > 64) return false;
    skip_space(s, i);
    if (i >= s.size()) return false;
    const std::size_t start = i;
    char c = s[i];
    if (c == '{') {
        v.kind = Value::object;
        ++i;
        skip_space(s, i);
        // The empty object is accepted only here, before the loop. After a comma the loop insists
        // on another name, so {"a":1,} fails in parse_string.
        if (i < s.size() && s[i] == '}') {
            ++i;
        } else {
            for (;;) {
                skip_space(s, i);
                std::string name;
                if (!parse_string(s, i, name)) return false;
                skip_space(s, i);
                if (i >= s.size() || s[i] != ':') return false;
                ++i;
                Value member;
                if (!parse_value(s, i, member, depth + 1)) return false;
                v.members.emplace_back(std::move(name), std::move(member));
                skip_space(s, i);
                if (i < s.size() && s[i] == ',') { ++i; continue; }
                if (i < s.size() && s[i] == '}') { ++i; break; }
                return false;
            }
        }
    } else if (c == '[') {
        v.kind = Value::array;
        ++i;
        skip_space(s, i);
        // As with objects, only an immediately closed array may be empty: in [1,] the recursive
        // call meets the bracket and fails.
        if (i < s.size() && s[i] == ']') {
            ++i;
        } else {
            for (;;) {
                Value item;
                if (!parse_value(s, i, item, depth + 1)) return false;
                v.items.push_back(std::move(item));
                skip_space(s, i);
                if (i < s.size() && s[i] == ',') { ++i; continue; }
                if (i < s.size() && s[i] == ']') { ++i; break; }
                return false;
            }
        }
    } else if (c == '"') {
        v.kind = Value::string;
        if (!parse_string(s, i, v.text)) return false;
    } else if (s.substr(i, 4) == "true") {
        // substr shortens itself at the end of the input, so a cut-off word simply does not match.
        // Letters after the word are not checked here: in [truex] the array loop rejects the x.
        v.kind = Value::boolean, v.flag = true, i += 4;
    } else if (s.substr(i, 5) == "false") {
        v.kind = Value::boolean, v.flag = false, i += 5;
    } else if (s.substr(i, 4) == "null") {
        v.kind = Value::null_value, i += 4;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
        // Collects every character a number could contain and leaves the judgement to strtod. With
        // 1-2 the whole run is taken, strtod stops at the minus sign, and the leftover text makes
        // the parse fail.
        std::size_t j = i + 1;
        while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == '.' || s[j] == 'e' || s[j] == 'E' ||
                                s[j] == '+' || s[j] == '-'))
            ++j;
        // strtod needs a terminated string, which a view into the line does not provide.
        std::string digits(s.substr(i, j - i));
        char* end = nullptr;
        v.kind = Value::number;
        v.num = std::strtod(digits.c_str(), &end);
        if (!end || *end) return false;
        i = j;
    } else {
        return false;
    }
    v.raw.assign(s.substr(start, i - start));
    return true;
}

}  // namespace parse_detail

// The whole text must be one value with optional white space around it: an empty text or {}
// followed by more text gives nullopt. A partly filled Value never reaches the caller.
inline std::optional<Value> parse(std::string_view text) {
    Value v;
    std::size_t i = 0;
    if (!parse_detail::parse_value(text, i, v, 0)) return std::nullopt;
    parse_detail::skip_space(text, i);
    if (i != text.size()) return std::nullopt;
    return v;
}

// A JSON string literal of UTF-8 text; control characters as \u00xx (the launcher's own).
inline std::string quote(std::string_view text) { return json_quote(text); }

// Builds one object: Object().add("call", "Navigate").add("view", 1).text()
class Object {
public:
    // The other add overloads end up here. The json argument is inserted as it stands, so it must
    // already be valid JSON; only the name is quoted. A length above 1 means a member follows the
    // opening brace, so a comma is needed.
    Object& raw(std::string_view name, std::string_view json) {
        out_ += out_.size() > 1 ? "," : "";
        out_ += quote(name);
        out_ += ':';
        out_ += json;
        return *this;
    }
    Object& add(std::string_view name, std::string_view value) { return raw(name, quote(value)); }
    // Without this overload a string literal would convert to bool in preference to string_view or
    // std::string, and "Navigate" would be written as true.
    Object& add(std::string_view name, const char* value) { return raw(name, quote(value)); }
    Object& add(std::string_view name, const std::string& value) { return raw(name, quote(value)); }
    Object& add(std::string_view name, bool value) { return raw(name, value ? "true" : "false"); }
    Object& add(std::string_view name, int value) { return raw(name, std::to_string(value)); }
    Object& add(std::string_view name, long value) { return raw(name, std::to_string(value)); }
    Object& add(std::string_view name, long long value) { return raw(name, std::to_string(value)); }
    Object& add(std::string_view name, unsigned value) { return raw(name, std::to_string(value)); }
    Object& add(std::string_view name, unsigned long value) { return raw(name, std::to_string(value)); }
    Object& add(std::string_view name, unsigned long long value) { return raw(name, std::to_string(value)); }
    // Seventeen significant digits are enough to read the same finite double back, at the price of
    // longer text: 0.1 is written as 0.10000000000000001.
    Object& add(std::string_view name, double value) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.17g", value);
        return raw(name, buf);
    }
    // The closing brace goes on the returned copy, so members can still be added afterwards. With
    // none added the result is {}.
    std::string text() const { return out_ + "}"; }

private:
    std::string out_ = "{";
};

}  // namespace standin_json
