// dialog_layout.h: what the dialogs compute without the system: button labels, the prompt's
// in-memory template, file-type patterns, the page dialog's caption, the relabelled message box's
// button geometry and the test hook's choice of button. Pure; dialogs.cpp shows them.
#pragma once
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

// The text with every '&' doubled, so it shows instead of marking a mnemonic; the default when
// the text is empty.
std::wstring button_label(std::string_view text, const std::wstring& fallback);

// ---- the prompt, built in memory as a dialog template of 16-bit words
void dlg_template_append_text(std::vector<WORD>& words, const std::wstring& text);
// Starts on a 4-byte boundary; WS_CHILD | WS_VISIBLE are always added to the style.
void dlg_template_add_item(std::vector<WORD>& words, DWORD style, short x, short y, short cx, short cy, WORD id,
                           WORD class_atom, const std::wstring& text);
inline constexpr WORD prompt_text_id = 100;
inline constexpr WORD prompt_edit_id = 101;
// Dialog units of a prompt button: 4 per character plus 12, between 50 and 108.
short prompt_button_width(const std::wstring& label);
// The whole template: title, a static text, an edit and the two buttons with these labels.
std::vector<WORD> prompt_template(const std::wstring& title, const std::wstring& ok_label,
                                  const std::wstring& cancel_label);

// ---- file dialogs
struct FilePatterns {
    std::wstring patterns;            // "*.pdf;*.txt"; empty when no extension was given
    std::wstring default_extension;   // the first one
};
// Extensions separated by ',', empty parts skipped.
FilePatterns file_patterns(std::string_view extensions);

// ---- page dialogs: the origin's host (with a port that is not the default) or the title for
// pages that have none (file pages, about:blank, opaque origins).
std::string dialog_caption(std::string_view uri, const std::string& title);

// ---- relabelled message boxes
// Which dialog item takes which label: IDOK the OK label and IDCANCEL the Cancel label; a box
// without IDOK gives its IDCANCEL the OK label.
struct RelabelSlot {
    int id;
    bool ok_label;
};
std::vector<RelabelSlot> relabel_slots(bool has_ok, bool has_cancel);

struct RelabelButton {
    RECT rect;        // client coordinates of the box
    int text_width;   // of its label in the box's font
};
struct RelabelLayout {
    bool move = false;          // false: the buttons fit as the system drew them
    int widen = 0;              // pixels the box grows by, half of it to the left
    std::vector<RECT> rects;    // the new button rectangles, in the given order
};
// Buttons in their order on the box (one or two); every button gets the widest label's width.
RelabelLayout relabel_layout(const std::vector<RelabelButton>& buttons, int client_width);

// ---- the test hook: the button it presses on a dialog, turn by turn. A dialog that is still
// there after two presses (the second for a press that came before the dialog was ready) is
// cancelled on its next turn and closed on the turns after, so that a dialog that refuses the
// press (a file dialog with nothing chosen) still ends.
struct AutoDialogTurn {
    HWND last = nullptr;   // the dialog of the previous turn
    int turns = 0;         // how many turns in a row it was there
};
// The item id to click, or 0 for WM_CLOSE.
int autodlg_choice(AutoDialogTurn& state, HWND dialog, bool accept, bool has_ok, bool has_cancel);
