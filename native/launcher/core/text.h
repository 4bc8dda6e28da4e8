// text.h: the launcher's UTF-8/UTF-16 conversions, file URLs and number reading (JSON quoting
// is in json_text.h). The engine layer keeps its own strict pair; everything else converts here.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Invalid sequences become U+FFFD instead of failing the whole text.
std::wstring to_wide(std::string_view utf8);
// The text with every ill-formed UTF-8 sequence replaced by U+FFFD; the bytes around it stay.
std::string valid_utf8(std::string_view text);
std::string to_utf8(std::wstring_view utf16);

// The text with A-Z made a-z; other bytes, UTF-8 included, unchanged.
std::string ascii_lower(std::string_view text);
// What follows the last '\\' or '/' of a path: the whole text when it has neither.
std::string_view last_path_part(std::string_view path);

// "http://" or "https://", case-sensitive: a web address rather than a file path.
bool is_url_target(std::string_view target);
// "file:///" plus the path with '/' separators, unreserved bytes kept, the rest %XX.
std::string to_file_url(std::string_view path);

// A decimal number as atoi reads it (leading blanks, a sign, the digits up to the first other
// byte; 0 without digits), held at the 32-bit limits instead of wrapping round: a failure status
// of 2^32 must not read as 0.
int32_t atoi_clamped(std::string_view text);
// The same, 64 bits wide.
int64_t atoll_clamped(std::string_view text);
// Two such numbers as scanf's "%d<separator>%d" reads them; a blank separator matches any run
// of blanks. Only the numbers found are stored; gives how many (0, 1 or 2).
int scan_int_pair(std::string_view text, char separator, int32_t* first, int32_t* second);
