// json.h: the engine's JSON helpers: string literals for page scripts, and a scanner that
// reads one member of a page message without a general parser.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace webview::detail {

// A JSON (and JavaScript) string literal of UTF-8 text; quoted adds the quotation marks.
std::string json_escape(std::string_view text, bool quoted = true);

// Where a value's text sits inside the scanned input.
struct json_span {
    std::size_t start;
    std::size_t length;
};

// With a key (key_length_or_index > 0 bytes at key): the value of that member of the top-level
// structure. Without (key null): the depth-1 item number key_length_or_index. Validates as it
// goes and stops where the wanted value ends; nothing when it fails or the text ends first.
std::optional<json_span> json_scan(const char* text, std::size_t length, const char* key,
                                   std::ptrdiff_t key_length_or_index);

// The member key of the top-level object (or, for an empty key, element index of the array);
// strings come back unescaped, anything else as written. Empty when nothing is found, and for
// a string with an escape the engine does not decode (\u included).
std::string json_value_of(std::string_view text, std::string_view key, int index = 0);

}  // namespace webview::detail
