// toast_xml.cpp: the actions text is the backend's, so the scanning below never trusts its
// shape: stray braces, nesting and unterminated strings give fewer buttons, never a failure.
#include "launcher/services/shell/toast_xml.h"

#include <vector>

#include "launcher/core/wire.h"

namespace {

// Builds notification texts by joining strings, and reads the actions with small scanners instead
// of a JSON parser. toast_document escapes title, body and subtitle, then hands the actions text
// to toast_actions, which cuts out the top-level objects and reads the fields of each. Field
// lookups go through value_after_key; it and top_level_objects step over strings with string_end,
// so braces inside a string do not count. The objects are views into the caller's text.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The end of the string whose opening quote is at open: its closing quote, or the text's end.
size_t string_end(std::string_view text, size_t open) {
    // A backslash skips two characters, so an escaped quote does not end the string.
    size_t i = open + 1;
    while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2 : 1;
    // A backslash as the last character carries i one past the end, so the result is held to the
    // text's size.
    return i < text.size() ? i : text.size();
}

// The position just after the colon of the key at the object's own level, or npos. The own
// level is inside the outer braces when the text starts with one, else the top of the text.
size_t value_after_key(std::string_view object, std::string_view key) {
    size_t first = 0;
    while (first < object.size() && blank(object[first])) ++first;
    // The keys of an object in braces are met at depth 1, those of bare text at depth 0.
    const int own = first < object.size() && object[first] == '{' ? 1 : 0;
    int depth = 0;
    for (size_t i = first; i < object.size(); ++i) {
        const char c = object[i];
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '"') {
            const size_t close = string_end(object, i);
            const std::string_view name = object.substr(i + 1, close - i - 1);
            size_t after = close + 1;
            while (after < object.size() && blank(object[after])) ++after;
            // The colon tells a key from a value: in {"title":"id","id":"7"} the first "id" is
            // followed by a comma, so the search goes on to the second.
            if (depth == own && name == key && after < object.size() && object[after] == ':') return after + 1;
            i = close;
        }
    }
    return std::string_view::npos;
}

size_t skip_blanks_and_tabs(std::string_view text, size_t i) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return i;
}

// Each top-level {...} of the text; a "}" with no object open is ignored.
std::vector<std::string_view> top_level_objects(std::string_view text) {
    std::vector<std::string_view> objects;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = string_end(text, i);
        } else if (c == '{') {
            // Only the brace that takes the depth from 0 to 1 sets start, so nested objects stay
            // part of the outer one. An object that is never closed is not added.
            if (depth++ == 0) start = i;
        } else if (c == '}' && depth > 0) {
            if (--depth == 0) objects.push_back(text.substr(start, i - start + 1));
        }
    }
    return objects;
}

bool reply_flag(std::string_view object) {
    const size_t value = value_after_key(object, "reply");
    if (value == std::string_view::npos) return false;
    // value is at most the object's size, which substr accepts. A quoted "true" does not match,
    // because its first character is the quote.
    return object.substr(skip_blanks_and_tabs(object, value), 4) == "true";
}

std::string text_element(std::string_view text) { return "<text>" + xml_escape(text) + "</text>"; }

}  // namespace

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Each input character is replaced once, so the & of an entity just written is not escaped
    // again.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

bool json_string_field(std::string_view object, std::string_view key, std::string* out) {
    const size_t value = value_after_key(object, key);
    // *out is written only on success; toast_actions relies on this for a missing placeholder,
    // which stays empty.
    if (value == std::string_view::npos) return false;
    const size_t open = skip_blanks_and_tabs(object, value);
    if (open >= object.size() || object[open] != '"') return false;
    const size_t close = string_end(object, open);
    *out = unescape_arg(object.substr(open + 1, close - open - 1));
    return true;
}

ToastActions toast_actions(std::string_view actions_json) {
    ToastActions out;
    for (const std::string_view object : top_level_objects(actions_json)) {
        std::string id, caption;
        // A button without an id is left out, as its arguments could not name it; one without a
        // title shows its id.
        if (!json_string_field(object, "id", &id)) continue;
        if (!json_string_field(object, "title", &caption)) caption = id;
        // The id is escaped together with its prefix, so a quote in it cannot end the attribute.
        // The id "ok" gives the arguments "action:ok".
        const std::string head = "<action content=\"" + xml_escape(caption) + "\" arguments=\"" + xml_escape("action:" + id) + "\"";
        if (!reply_flag(object)) {
            out.actions += head + "/>";
            continue;
        }
        // One input serves all reply buttons: the first of them supplies the placeholder, and each
        // refers to the input by the id "reply".
        if (out.inputs.empty()) {
            std::string placeholder;
            json_string_field(object, "placeholder", &placeholder);
            out.inputs = "<input id=\"reply\" type=\"text\" placeHolderContent=\"" + xml_escape(placeholder) + "\"/>";
        }
        out.actions += head + " hint-inputId=\"reply\"/>";
    }
    return out;
}

std::string toast_document(const NotifySpec& note) {
    // The title element is written even when empty, the body and subtitle only when they hold
    // text.
    std::string xml = "<toast><visual><binding template=\"ToastGeneric\">" + text_element(note.title);
    if (!note.body.empty()) xml += text_element(note.body);
    if (!note.subtitle.empty()) xml += text_element(note.subtitle);
    xml += "</binding></visual>";
    if (!note.actions.empty()) {
        const ToastActions parsed = toast_actions(note.actions);
        // Actions text that yields no button adds no element at all.
        if (!parsed.inputs.empty() || !parsed.actions.empty()) xml += "<actions>" + parsed.inputs + parsed.actions + "</actions>";
    }
    if (!note.sound) xml += "<audio silent=\"true\"/>";
    return xml + "</toast>";
}

std::string balloon_text(const NotifySpec& note) {
    return note.subtitle.empty() ? note.body : note.subtitle + "\n" + note.body;
}
