// dialog_layout.cpp: the dialogs' pure parts (see the header).
#include "launcher/windows/dialog_layout.h"

#include <algorithm>

#include "launcher/core/text.h"
#include "webview/detail/url_origin.h"

// Does the dialogs' text work and arithmetic on plain values. prompt_template fills one vector
// from front to back, the header first and then four items; its helpers append to the end, so the
// order of the calls is the binary layout. relabel_layout works on rectangles already measured by
// its caller. The functions keep no state of their own: the count that autodlg_choice needs lives
// in the caller's AutoDialogTurn.
std::wstring button_label(std::string_view text, const std::wstring& fallback) {
    if (text.empty()) return fallback;
    std::wstring out;
    for (wchar_t c : to_wide(text)) {
        out += c;
        if (c == L'&') out += L'&';
    }
    return out;
}

void dlg_template_append_text(std::vector<WORD>& words, const std::wstring& text) {
    // Template strings are UTF-16 and end in a zero word, so an empty text is that single word.
    for (wchar_t c : text) words.push_back(static_cast<WORD>(c));
    words.push_back(0);
}

namespace {

void push_dword(std::vector<WORD>& words, DWORD value) {
    // Low word first, as a DWORD lies in memory on Windows.
    words.push_back(LOWORD(value));
    words.push_back(HIWORD(value));
}

}  // namespace

void dlg_template_add_item(std::vector<WORD>& words, DWORD style, short x, short y, short cx, short cy, WORD id,
                           WORD class_atom, const std::wstring& text) {
    // An odd number of words ends 2 bytes off the 4-byte boundary, so 37 words are padded to 38.
    // Without the padding the system would read the item from the wrong place.
    if (words.size() % 2) words.push_back(0);
    push_dword(words, style | WS_CHILD | WS_VISIBLE);
    push_dword(words, 0);
    for (short v : {x, y, cx, cy}) words.push_back(static_cast<WORD>(v));
    words.push_back(id);
    // 0xFFFF says that the next word is a class atom and not the start of a class name.
    words.push_back(0xFFFF);
    words.push_back(class_atom);
    dlg_template_append_text(words, text);
    words.push_back(0);   // no creation data
}

short prompt_button_width(const std::wstring& label) {
    const size_t width = 4 * label.size() + 12;
    // Clamped before the cast, so a long label cannot overflow the short. 5 characters give 32,
    // raised to 50; 15 give 72; 30 give 132, cut to 108.
    return static_cast<short>(std::clamp<size_t>(width, 50, 108));
}

std::vector<WORD> prompt_template(const std::wstring& title, const std::wstring& ok_label,
                                  const std::wstring& cancel_label) {
    constexpr WORD button = 0x0080, edit = 0x0081, label = 0x0082;
    std::vector<WORD> words;
    push_dword(words, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER);
    push_dword(words, 0);
    // The item count, which must match the number of dlg_template_add_item calls below.
    words.push_back(4);
    for (WORD v : {0, 0, 240, 78}) words.push_back(v);
    words.push_back(0);   // no menu
    words.push_back(0);   // the default class
    dlg_template_append_text(words, title);
    // DS_SETFONT in the style makes the point size and face name mandatory here, between the title
    // and the first item.
    words.push_back(9);
    dlg_template_append_text(words, L"Segoe UI");
    const short ok_width = prompt_button_width(ok_label);
    const short cancel_width = prompt_button_width(cancel_label);
    dlg_template_add_item(words, 0, 8, 8, 224, 18, prompt_text_id, label, L"");
    dlg_template_add_item(words, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 8, 30, 224, 13, prompt_edit_id, edit, L"");
    // Placed from the right: Cancel ends at 232, level with the edit, and OK ends 4 units before
    // it. With both 50 wide, OK spans 128 to 178 and Cancel 182 to 232.
    dlg_template_add_item(words, BS_DEFPUSHBUTTON | WS_TABSTOP, static_cast<short>(228 - ok_width - cancel_width), 56,
                          ok_width, 14, IDOK, button, ok_label);
    dlg_template_add_item(words, WS_TABSTOP, static_cast<short>(232 - cancel_width), 56, cancel_width, 14, IDCANCEL,
                          button, cancel_label);
    return words;
}

FilePatterns file_patterns(std::string_view extensions) {
    FilePatterns out;
    size_t start = 0;
    // start may equal the size, for an empty list or after a trailing comma; substr then gives an
    // empty part, which is skipped. "pdf,,txt" gives "*.pdf;*.txt" with the default pdf.
    while (start <= extensions.size()) {
        size_t end = extensions.find(',', start);
        if (end == std::string_view::npos) end = extensions.size();
        const std::wstring part = to_wide(extensions.substr(start, end - start));
        if (!part.empty()) {
            if (!out.patterns.empty()) out.patterns += L';';
            out.patterns += L"*." + part;
            if (out.default_extension.empty()) out.default_extension = part;
        }
        start = end + 1;
    }
    return out;
}

std::string dialog_caption(std::string_view uri, const std::string& title) {
    const std::string origin = webview::detail::url_origin(uri);
    const size_t mark = origin.find("://");
    // An origin with nothing after the "://" has no host to show, so it gets the title too.
    if (mark == std::string::npos || mark + 3 >= origin.size()) return title;
    return origin.substr(mark + 3);
}

std::vector<RelabelSlot> relabel_slots(bool has_ok, bool has_cancel) {
    std::vector<RelabelSlot> slots;
    if (has_ok) slots.push_back({IDOK, true});
    if (has_cancel) slots.push_back({IDCANCEL, !has_ok});
    return slots;
}

RelabelLayout relabel_layout(const std::vector<RelabelButton>& buttons, int client_width) {
    RelabelLayout out;
    if (buttons.empty()) return out;
    int widest = 0;
    for (const auto& b : buttons) widest = std::max(widest, b.text_width);
    const int width = widest + 24;
    const RECT& first = buttons.front().rect;
    if (first.right - first.left >= width) return out;
    const int count = static_cast<int>(buttons.size());
    const int gap = count > 1 ? buttons[1].rect.left - first.right : 0;
    const int last_right = buttons.back().rect.right;
    const int margin = client_width - last_right;
    // The row keeps its right edge and grows to the left. Take buttons at 100-175 and 185-260, a
    // client width of 272 and a widest text of 96: width is 120, gap 10, margin 12 and left 10.
    // That is under the margin, so the box widens by 2 and the buttons go to 12-132 and 142-262.
    int left = last_right - count * width - gap;
    if (left < margin) {
        out.widen = margin - left;
        left = margin;
    }
    out.move = true;
    for (const auto& b : buttons) {
        out.rects.push_back(RECT{left, b.rect.top, left + width, b.rect.bottom});
        left += width + gap;
    }
    return out;
}

int autodlg_choice(AutoDialogTurn& state, HWND dialog, bool accept, bool has_ok, bool has_cancel) {
    // A dialog's first turn counts as 0, so turns 0 and 1 press the chosen button, turn 2 cancels
    // and turn 3 onwards closes.
    state.turns = dialog == state.last ? state.turns + 1 : 0;
    state.last = dialog;
    if (state.turns >= 3) return 0;
    if (state.turns == 2) return has_cancel ? IDCANCEL : 0;
    // A box with only one of the two buttons gets that one whichever way accept points; with
    // neither, the result is 0.
    if (accept) return has_ok ? IDOK : has_cancel ? IDCANCEL : 0;
    return has_cancel ? IDCANCEL : has_ok ? IDOK : 0;
}
