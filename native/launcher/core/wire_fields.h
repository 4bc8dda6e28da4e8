// wire_fields.h: taking the arguments of a command line apart, for the dispatcher's parses, the
// block grammar and the tasks that split their own argument text. Positions count bytes.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// The text from pos on; empty when pos is at or past the end.
std::string_view rest_at(std::string_view text, size_t pos);

// The word from pos to the next blank, and everything after that blank; false without a blank.
bool split_word(std::string_view text, size_t pos, std::string_view* word, std::string_view* rest);

// Field k of a split_tabs result; empty when there are not that many fields.
std::string tab_field(const std::vector<std::string>& fields, size_t k);
