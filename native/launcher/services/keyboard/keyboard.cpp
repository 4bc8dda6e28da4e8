// keyboard.cpp: the combination parser, hotkeys, keystrokes and edit roles.
#include "launcher/services/keyboard/keyboard.h"

#include <cstdio>
#include <unordered_map>

#include "launcher/core/app_state.h"
#include "launcher/core/json_text.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "launcher/services/menus/menu_model.h"

// Live registrations, from the id given to RegisterHotKey to the hotkey's name. hotkey_pressed
// finds the name by id; hotkey_task finds the ids by name.
std::map<int, std::string> hotkeys;
int next_hotkey_id = 1;
// Calls go through these two pointers so that a test can replace them; reset_keyboard puts the
// system functions back.
UINT (*send_input)(UINT, INPUT*, int) = SendInput;
BOOL (*register_hotkey)(HWND, int, UINT, UINT) = RegisterHotKey;

void reset_keyboard() {
    hotkeys.clear();
    next_hotkey_id = 1;
    send_input = SendInput;
    register_hotkey = RegisterHotKey;
}

namespace {


// Names to virtual key codes for keys of more than one character. Letters, digits and F1 to F24
// are worked out in key_to_vk before this table is asked.
const std::unordered_map<std::string, uint16_t>& key_name_table() {
    static const std::unordered_map<std::string, uint16_t> table = {
        {"enter", 13},     {"return", 13},      {"tab", 9},         {"space", 32},       {"esc", 27},
        {"escape", 27},    {"backspace", 8},    {"forwarddelete", 46}, {"up", 38},       {"down", 40},
        {"left", 37},      {"right", 39},       {"home", 36},       {"end", 35},         {"pageup", 33},
        {"pagedown", 34},  {"comma", 188},      {"period", 190},    {"minus", 189},      {"equal", 187},
        {"slash", 191},    {"semicolon", 186},  {"quote", 222},     {"backslash", 220},  {"grave", 192},
        {"bracketleft", 219}, {"bracketright", 221},
    };
    return table;
}

// Registers the combination and returns an empty string on success, with the new id in *id.
// Otherwise the text is the reason sent to the requester, and the caller must not store the id.
std::string hotkey_error(const std::string& combination, int* id) {
    std::vector<WORD> modifiers;
    WORD key = 0;
    UINT bits = 0;
    if (!resolve_hotkey(combination, &modifiers, &key, &bits)) return "needs exactly one known key plus modifiers";
    // Ids wrap within what the system takes, never onto a live registration.
    *id = 0;
    // The loop ends after one full round, so with every id taken *id stays 0. Example: with ids 1
    // and 2 live, the counter at 1 and last_hotkey_id above 3, it passes over 1 and 2, takes 3 and
    // leaves the counter at 4.
    for (int tried = 0; tried < last_hotkey_id && *id == 0; ++tried) {
        const int candidate = next_hotkey_id;
        next_hotkey_id = candidate >= last_hotkey_id ? 1 : candidate + 1;
        if (!hotkeys.count(candidate)) *id = candidate;
    }
    // MOD_NOREPEAT keeps a held key from sending the hotkey again and again. It is added here and
    // not in resolve_hotkey, whose bits describe the combination alone.
    if (*id == 0 || !register_hotkey(host_hwnd, *id, bits | MOD_NOREPEAT, key))
        return "the system refused it (another app may hold it)";
    return {};
}

}  // namespace

// Expects a lower-case token, as parse_hotkey_spec passes it; an unknown one comes back unchanged.
// "delete" means backspace here, and the other delete key is reached as "forwarddelete".
std::string key_alias(std::string_view token) {
    static const std::unordered_map<std::string_view, std::string_view> aliases = {
        {"enter", "return"},   {"esc", "escape"},        {"delete", "backspace"}, {"del", "backspace"},
        {"apostrophe", "quote"}, {"'", "quote"},         {"equals", "equal"},     {"=", "equal"},
        {"backtick", "grave"}, {"`", "grave"},           {"pgup", "pageup"},      {"pgdn", "pagedown"},
        {",", "comma"},        {"-", "minus"},           {".", "period"},         {"/", "slash"},
        {";", "semicolon"},    {"[", "bracketleft"},     {"\\", "backslash"},     {"]", "bracketright"},
    };
    const auto found = aliases.find(token);
    return std::string(found == aliases.end() ? token : found->second);
}

// Splits at each plus sign and sorts the tokens into modifiers and a key, in any order.
// "Shift+Ctrl+PgUp" gives ctrl, shift and the key "pageup".
HotkeySpec parse_hotkey_spec(std::string_view text) {
    HotkeySpec spec;
    bool empty_token = false;
    int keys = 0;
    size_t start = 0;
    while (true) {
        const size_t plus = text.find('+', start);
        // When no plus is left, npos as the length takes the rest of the text. An empty text still
        // gives one empty token and is therefore invalid.
        const std::string token = ascii_lower(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
        if (token.empty())
            empty_token = true;
        else if (token == "cmd" || token == "command" || token == "meta")
            spec.cmd = true;
        else if (token == "control" || token == "ctrl")
            spec.ctrl = true;
        else if (token == "alt" || token == "opt" || token == "option")
            spec.alt = true;
        else if (token == "shift")
            spec.shift = true;
        else if (token == "win" || token == "super")
            spec.win = true;
        else {
            spec.key = key_alias(token);
            ++keys;
        }
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    // Modifiers alone, two keys, or a stray plus are refused. "ctrl++" splits into "ctrl" and two
    // empty tokens, so a plus sign can't be written as the key.
    spec.valid = keys == 1 && !empty_token;
    if (!spec.valid) spec.key.clear();
    return spec;
}

// Tries a single character, then F1 to F24, then the name table. *code is written only when the
// result is true.
bool key_to_vk(std::string_view name_text, uint16_t* code) {
    const std::string name = ascii_lower(name_text);
    if (name.size() == 1) {
        const char c = name[0];
        if (c >= 'a' && c <= 'z') return *code = static_cast<uint16_t>(c - 'a' + 'A'), true;
        if (c >= '0' && c <= '9') return *code = static_cast<uint16_t>(c), true;
        // Punctuation depends on the active keyboard layout, so the system is asked; -1 means that
        // no key of the layout types this character.
        const SHORT scan = VkKeyScanW(static_cast<unsigned char>(c));
        if (scan == -1) return false;
        *code = static_cast<uint16_t>(scan & 0xFF);
        return true;
    }
    // The length limit keeps number to two digits, and names such as "forwarddelete" go on to the
    // table.
    if (name.size() <= 3 && name[0] == 'f' && name.size() >= 2) {
        int number = 0;
        bool digits = true;
        for (size_t i = 1; i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9') digits = false;
            number = number * 10 + (name[i] - '0');
        }
        // F1 is 112 and F24 is 135, hence 111 plus the number. "f0" and "f25" fall through to the
        // table and fail there.
        if (digits && number >= 1 && number <= 24) return *code = static_cast<uint16_t>(111 + number), true;
    }
    const auto& table = key_name_table();
    const auto found = table.find(name);
    if (found == table.end()) return false;
    *code = found->second;
    return true;
}

// Gives a combination in two forms: modifiers as virtual keys for key_sequence, and as MOD_ bits
// for RegisterHotKey. bits may be null when only keystrokes are needed.
bool resolve_hotkey(std::string_view text, std::vector<WORD>* modifiers, WORD* key, UINT* bits) {
    modifiers->clear();
    *key = 0;
    if (bits) *bits = 0;
    const HotkeySpec spec = parse_hotkey_spec(text);
    if (!spec.valid) return false;
    UINT mod = 0;
    // cmd and ctrl both become Control. The shared condition adds it once even if the text names
    // both, so the key isn't pressed twice.
    if (spec.cmd || spec.ctrl) modifiers->push_back(VK_CONTROL), mod |= MOD_CONTROL;
    if (spec.alt) modifiers->push_back(VK_MENU), mod |= MOD_ALT;
    if (spec.shift) modifiers->push_back(VK_SHIFT), mod |= MOD_SHIFT;
    if (spec.win) modifiers->push_back(VK_LWIN), mod |= MOD_WIN;
    if (bits) *bits = mod;
    uint16_t code = 0;
    // The modifiers are already filled in when an unknown key fails here, so callers have to check
    // the result before using them.
    if (!key_to_vk(spec.key, &code) || code == 0) return false;
    *key = code;
    return true;
}

// Presses the modifiers in order, then the key, and releases in reverse. Ctrl+Shift+A gives six
// events: Ctrl down, Shift down, A down, A up, Shift up, Ctrl up.
std::vector<INPUT> key_sequence(const std::vector<WORD>& modifiers, WORD key) {
    auto event = [](WORD vk, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        return input;
    };
    std::vector<INPUT> out;
    for (WORD vk : modifiers) out.push_back(event(vk, false));
    out.push_back(event(key, false));
    out.push_back(event(key, true));
    // Each modifier pressed above needs its release, or the system would go on treating it as
    // held.
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) out.push_back(event(*it, true));
    return out;
}

// Sets, replaces or removes the hotkey of a name. An empty combination removes it, and an empty
// request id means that nobody waits for a reply.
void hotkey_task(webview_t, TaskRequest& record) {
    const std::string& name = record.first;
    const std::string& combination = record.second;
    const std::string& request = record.third;
    // The old registration goes first, so that the same combination can be registered again under
    // this name. If the new one is then refused, the name is left without a hotkey.
    for (auto it = hotkeys.begin(); it != hotkeys.end();) {
        if (it->second == name) {
            UnregisterHotKey(host_hwnd, it->first);
            // erase returns the next entry; advancing the erased iterator would be invalid.
            it = hotkeys.erase(it);
        } else {
            ++it;
        }
    }
    if (combination.empty()) {
        if (!request.empty()) send_reply(request, "{\"ok\":true}");
        return;
    }
    int id = 0;
    const std::string error = hotkey_error(combination, &id);
    if (error.empty()) {
        // Stored only after the system accepted the id, so the map lists no hotkey that was
        // refused.
        hotkeys[id] = name;
    } else {
        std::fprintf(stderr, "korvel: hotkey \"%s\" not registered: %s\n", name.c_str(), error.c_str());
        std::fflush(stderr);
    }
    if (request.empty()) return;
    send_reply(request, error.empty() ? "{\"ok\":true}" : "{\"ok\":false,\"error\":" + json_quote(error) + "}");
}

// An id that is no longer in the map is ignored, which covers a press still queued when its hotkey
// was removed.
void hotkey_pressed(WPARAM id) {
    const auto found = hotkeys.find(static_cast<int>(id));
    if (found != hotkeys.end()) send_line("HOTKEY " + found->second);
}

void keystroke_task(webview_t, TextPair& record) {
    std::vector<WORD> modifiers;
    WORD key = 0;
    bool ok = false;
    if (resolve_hotkey(record.second, &modifiers, &key, nullptr)) {
        std::vector<INPUT> inputs = key_sequence(modifiers, key);
        // SendInput returns how many events it inserted; fewer than requested means that input was
        // blocked, and the reply says ok false.
        ok = send_input(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size();
    }
    send_line("GOT " + record.first + (ok ? " {\"ok\":true,\"trusted\":true}" : " {\"ok\":false,\"trusted\":true}"));
}

// Performs an edit command by typing its accelerator, so it acts on whatever has the keyboard
// focus. Unknown roles and accelerators that don't resolve do nothing.
void run_edit_role(const std::string& role) {
    const EditRole* entry = find_edit_role(role);
    if (!entry) return;
    std::vector<WORD> modifiers;
    WORD key = 0;
    if (!resolve_hotkey(entry->accelerator, &modifiers, &key, nullptr)) return;
    std::vector<INPUT> inputs = key_sequence(modifiers, key);
    send_input(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}
