// toast_xml.h: the texts of a notification: the toast document, with its buttons read from the
// backend's JSON actions, and the balloon's text. Plain functions, no system calls.
#pragma once
#include <string>
#include <string_view>

#include "launcher/core/records.h"

// &, <, >, " and ' as entities; every other byte unchanged.
std::string xml_escape(std::string_view text);

// The string value of a key of the object's own level: the key counts only outside strings,
// outside nested objects and arrays, and followed by a colon. Escapes \n, \r and \t are
// decoded, any other escaped byte stands for itself (\u is not decoded); a string the text
// ends inside is taken as far as it goes. False when the key is missing or its value is no
// string.
bool json_string_field(std::string_view object, std::string_view key, std::string* out);

// The toast's <input> and <action> elements for the actions text.
struct ToastActions {
    std::string inputs;
    std::string actions;
};
ToastActions toast_actions(std::string_view actions_json);

// The whole toast document for a NOTIFY record.
std::string toast_document(const NotifySpec& note);

// The balloon's text: the subtitle on a line of its own before the body.
std::string balloon_text(const NotifySpec& note);
