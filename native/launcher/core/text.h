// text.h: the launcher's UTF-8/UTF-16 conversions, JSON quoting and file URLs.
// The engine layer keeps its own strict pair; everything else converts here.
#pragma once
#include <string>
#include <string_view>

// Invalid sequences become U+FFFD instead of failing the whole text.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);

// A JSON string literal, quotes included; bytes >= 0x20 pass unchanged (UTF-8 is not checked).
std::string json_quote(std::string_view text);

// "file:///" plus the path with '/' separators, unreserved bytes kept, the rest %XX.
std::string to_file_url(std::string_view path);
