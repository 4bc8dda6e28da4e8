// wire_fields.cpp: see wire_fields.h.
#include "launcher/core/wire_fields.h"

// Cuts argument text with bounds checks: the two view functions point into the caller's text,
// which must outlive their results, while tab_field returns a copy.
std::string_view rest_at(std::string_view text, size_t pos) {
    return pos < text.size() ? text.substr(pos) : std::string_view();
}

bool split_word(std::string_view text, size_t pos, std::string_view* word, std::string_view* rest) {
    const size_t blank = text.find(' ', pos);
    // Neither output is written when this returns false.
    if (blank == std::string_view::npos) return false;
    *word = text.substr(pos, blank - pos);
    *rest = text.substr(blank + 1);
    return true;
}

std::string tab_field(const std::vector<std::string>& fields, size_t k) {
    return k < fields.size() ? fields[k] : std::string();
}
