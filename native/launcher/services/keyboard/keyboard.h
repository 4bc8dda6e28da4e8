// keyboard.h: key combinations (ctrl+shift+k, super+space) and what uses them: global hotkeys
// (HKREG, HKUNREG, HOTKEY), synthetic keystrokes (KEYSTROKE) and the edit roles of menu items.
// Here "super" and "win" are the Windows key and "cmd", "command" and "meta" are Ctrl, unlike in
// menu accelerators. UI thread only.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"

struct HotkeySpec {
    bool cmd = false;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    std::string key;   // canonical name; empty when not valid
    bool win = false;
    bool valid = false;   // exactly one key token and no empty token
};

HotkeySpec parse_hotkey_spec(std::string_view text);
std::string key_alias(std::string_view token);   // token lower-cased already
bool key_to_vk(std::string_view name, uint16_t* code);
// Modifier virtual keys in press order, the key's code and the RegisterHotKey bits (may be null).
bool resolve_hotkey(std::string_view text, std::vector<WORD>* modifiers, WORD* key, UINT* bits);
// Modifiers down, the key down and up, the modifiers up in reverse order.
std::vector<INPUT> key_sequence(const std::vector<WORD>& modifiers, WORD key);

// Registered hotkeys: id -> name. Ids run from 1 to last_hotkey_id, then wrap, skipping live ones.
extern std::map<int, std::string> hotkeys;
extern int next_hotkey_id;
constexpr int last_hotkey_id = 0xBFFF;   // the highest id an application may register

void hotkey_task(webview_t engine, TaskRequest& record);   // {name, combination, id}
void keystroke_task(webview_t engine, TextPair& record);   // {id, combination}
// WM_HOTKEY on the host window.
void hotkey_pressed(WPARAM id);
// A role item of any menu: its Ctrl accelerator, typed into whatever has the focus.
void run_edit_role(const std::string& role);

// Seams for tests: the system calls, the real ones by default.
extern UINT (*send_input)(UINT count, INPUT* inputs, int size);
extern BOOL (*register_hotkey)(HWND window, int id, UINT modifiers, UINT key);

// Tests: the state above back to its start values.
void reset_keyboard();
