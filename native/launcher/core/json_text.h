// json_text.h: JSON as text, for the lines and scripts the launcher builds by concatenation:
// the one quoting function, and the check that a text is one JSON array, which needs no values
// built. The engine layer keeps its own JSON helpers.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// A JSON string literal, quotes included; bytes >= 0x20 pass unchanged (UTF-8 is not checked).
std::string json_quote(std::string_view text);

// The position of the first byte at or after i that is not a JSON blank (space, tab, CR, LF).
size_t json_skip_blanks(std::string_view text, size_t i);

// The whole text is one JSON array, blanks around it allowed; *close is its final ']', and
// *first_end (when asked for) the position just after its first element, npos when it has
// none. Any depth of nesting is accepted without a deep stack: the sender decides how deep it
// goes.
bool json_array_text(std::string_view text, size_t* close, size_t* first_end = nullptr);
