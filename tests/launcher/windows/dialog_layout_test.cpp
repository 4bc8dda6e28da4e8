// The dialogs' pure parts: labels, the prompt's template words, file patterns, the page caption,
// the relabelled box's geometry and the test hook's turns.
#include "launcher/windows/dialog_layout.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// RECT is a plain C struct without an equality of its own. Templates such as EXPECT_EQ would not
// find this one in the unnamed namespace, so rectangles are compared inside EXPECT_TRUE.
bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The form a string has in a dialog template: its UTF-16 units and a zero, so "OK" takes three
// words.
std::vector<WORD> text_words(const wchar_t* text) {
    std::vector<WORD> out(text, text + wcslen(text));
    out.push_back(0);
    return out;
}

}  // namespace

// In a button's text a single ampersand underlines the next character and is not shown itself; two
// of them show one. The fallback is used only when the text is empty.
TEST(ButtonLabel, DoublesAmpersandsOrFallsBack) {
    const struct {
        const char* text;
        const wchar_t* fallback;
        const wchar_t* label;
    } cases[] = {
        {"", L"OK", L"OK"},
        {"", L"", L""},
        {"Yes", L"OK", L"Yes"},
        {"a&b", L"", L"a&&b"},
        {"&&", L"", L"&&&&"},
        {"\xC3\x9C" "ber", L"", L"\u00DCber"},
    };
    for (const auto& c : cases) EXPECT_EQ(button_label(c.text, c.fallback), c.label) << c.text;
}

TEST(PromptTemplate, WordsOfTheDefaultPrompt) {
    // The header: two words each of style and extended style, low word first, then 4 items, the
    // place and size in dialog units, and a zero each for no menu and the standard dialog class.
    std::vector<WORD> expected = {0x08C0, 0x80C8, 0, 0, 4, 0, 0, 240, 78, 0, 0};
    auto append = [&](std::initializer_list<WORD> words) { expected.insert(expected.end(), words); };
    auto text = [&](const wchar_t* t) {
        auto w = text_words(t);
        expected.insert(expected.end(), w.begin(), w.end());
    };
    text(L"korvel");
    // The point size and the font's name follow the title because the style has DS_SETFONT, the
    // 0x40 in 0x08C0.
    append({9});
    text(L"Segoe UI");
    // 28 words so far: the first item starts on a 4-byte boundary without padding.
    append({0x0000, 0x5000, 0, 0, 8, 8, 224, 18, 100, 0xFFFF, 0x0082, 0, 0});
    // An item has 13 words here, so the next would start at word 41. One zero moves it to 42, a
    // 4-byte boundary.
    append({0});   // padding
    // 0xFFFF says that a class number follows instead of a name: 0x0082 is a static text, 0x0081
    // an edit box and 0x0080 a button. The last two zeros are an empty text and no creation data.
    append({0x0080, 0x5081, 0, 0, 8, 30, 224, 13, 101, 0xFFFF, 0x0081, 0, 0});
    append({0});
    append({0x0001, 0x5001, 0, 0, 128, 56, 50, 14, 1, 0xFFFF, 0x0080});
    text(L"OK");
    // The creation data of the OK button, none. The next zero is padding: 56 words before the
    // item, 11 fixed ones, 3 for the text and this one make 71, which is odd.
    append({0});
    append({0});
    append({0x0000, 0x5001, 0, 0, 182, 56, 50, 14, 2, 0xFFFF, 0x0080});
    text(L"Cancel");
    // No creation data again. The template ends here at 91 words, and no padding follows the last
    // item.
    append({0});
    EXPECT_EQ(prompt_template(L"korvel", L"OK", L"Cancel"), expected);
}

// Nine characters need 4 * 9 + 12 = 48 and are raised to 50, ten need 52, and 24 reach the limit
// of 108 exactly.
TEST(PromptTemplate, ButtonWidthsAndPlaces) {
    // Dialog units: 4 per character plus 12, held between 50 and 108.
    const struct {
        const wchar_t* label;
        short width;
    } widths[] = {{L"", 50}, {L"OK", 50}, {L"Abcdefghi", 50}, {L"Abcdefghij", 52}, {L"Continue anyway", 72},
                  {L"Abcdefghijklmnopqrstuvwx", 108}, {L"Abcdefghijklmnopqrstuvwxyz0123456789", 108}};
    for (const auto& w : widths) EXPECT_EQ(prompt_button_width(w.label), w.width) << w.label;

    // Each button's x, y, cx, cy and id, found in the words; Cancel ends at 232, OK 4 before it.
    const struct {
        const wchar_t* ok;
        const wchar_t* cancel;
        WORD ok_x, ok_cx, cancel_x, cancel_cx;
    } places[] = {
        {L"Continue anyway", L"No", 106, 72, 182, 50},
        {L"Go", L"Abcdefghijklmnopqrstuvwxyz", 70, 50, 124, 108},
    };
    for (const auto& p : places) {
        const auto words = prompt_template(L"t", p.ok, p.cancel);
        // The words from x to the class number. Searching for the whole run finds the item without
        // counting through the texts before it, whose lengths vary.
        const std::vector<WORD> ok = {p.ok_x, 56, p.ok_cx, 14, 1, 0xFFFF, 0x0080};
        const std::vector<WORD> cancel = {p.cancel_x, 56, p.cancel_cx, 14, 2, 0xFFFF, 0x0080};
        const auto ok_at = std::search(words.begin(), words.end(), ok.begin(), ok.end());
        const auto cancel_at = std::search(words.begin(), words.end(), cancel.begin(), cancel.end());
        ASSERT_NE(ok_at, words.end()) << p.ok;
        ASSERT_NE(cancel_at, words.end()) << p.cancel;
        // Items begin on 4-byte boundaries: style, extended style, then x.
        EXPECT_EQ((ok_at - words.begin() - 4) % 2, 0);
        EXPECT_EQ((cancel_at - words.begin() - 4) % 2, 0);
    }
}

// The default extension is the first part that isn't empty, without its dot; with no such part
// both results are empty.
TEST(FilePatterns, SplitsAtCommasAndSkipsEmptyParts) {
    const struct {
        const char* extensions;
        const wchar_t* patterns;
        const wchar_t* default_extension;
    } cases[] = {
        {"pdf,,txt", L"*.pdf;*.txt", L"pdf"},
        {"", L"", L""},
        {",", L"", L""},
        {",txt,", L"*.txt", L"txt"},
        {"png", L"*.png", L"png"},
    };
    for (const auto& c : cases) {
        const FilePatterns p = file_patterns(c.extensions);
        EXPECT_EQ(p.patterns, c.patterns) << c.extensions;
        EXPECT_EQ(p.default_extension, c.default_extension) << c.extensions;
    }
}

// The port is shown unless it is the scheme's own, 443 for https and 80 for http. The user name
// and password before the @ are dropped, the case of the host is kept, and an address without a
// host gives the title.
TEST(DialogCaption, HostAndPortOrTheTitle) {
    const struct {
        const char* uri;
        const char* caption;
    } cases[] = {
        {"https://u:p@h.example:8443/", "h.example:8443"},
        {"https://h.example:443/x?y", "h.example"},
        {"http://h.example:80/", "h.example"},
        {"http://H.example:8080/a", "H.example:8080"},
        {"file:///C:/app/index.html", "App"},
        {"about:blank", "App"},
        {"data:text/html,hi", "App"},
        {"", "App"},
    };
    for (const auto& c : cases) EXPECT_EQ(dialog_caption(c.uri, "App"), c.caption) << c.uri;
}

TEST(RelabelSlots, OneButtonBoxWithoutOkGivesCancelTheOkLabel) {
    const struct {
        bool has_ok, has_cancel;
        std::vector<std::pair<int, bool>> slots;   // id, takes the OK label
    } cases[] = {
        {true, true, {{IDOK, true}, {IDCANCEL, false}}},
        {true, false, {{IDOK, true}}},
        {false, true, {{IDCANCEL, true}}},
        {false, false, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<int, bool>> got;
        // The order counts too: OK comes before Cancel.
        for (const auto& s : relabel_slots(c.has_ok, c.has_cancel)) got.emplace_back(s.id, s.ok_label);
        EXPECT_EQ(got, c.slots) << c.has_ok << c.has_cancel;
    }
}

// All buttons get the same width, the largest number beside a rectangle plus 24, and nothing moves
// if the present width is enough: 40 + 24 = 64 fits in 75. The gap and the right margin are kept.
// With 60 the width is 84, so the buttons start at 310 - 84 - 10 - 84 = 132.
TEST(RelabelLayout, MovesAndWidensAboutTheCentre) {
    const struct {
        const char* name;
        std::vector<RelabelButton> buttons;
        int client_width;
        bool move;
        // How much wider the client area must become when the row no longer fits. With 200 the two
        // buttons are 224 wide and need 224 + 10 + 224 = 458, with margins of 20 on both sides
        // 498, so a box of 300 grows by 198.
        int widen;
        std::vector<RECT> rects;
    } cases[] = {
        {"labels that fit", {{{100, 50, 175, 73}, 20}, {{185, 50, 260, 73}, 40}}, 300, false, 0, {}},
        {"no buttons", {}, 300, false, 0, {}},
        {"wider, room to the left",
         {{{150, 50, 225, 73}, 60}, {{235, 50, 310, 73}, 30}},
         400,
         true,
         0,
         {{132, 50, 216, 73}, {226, 50, 310, 73}}},
        {"two buttons widen the box",
         {{{120, 50, 195, 73}, 200}, {{205, 50, 280, 73}, 10}},
         300,
         true,
         198,
         {{20, 50, 244, 73}, {254, 50, 478, 73}}},
        // A one-button box: no gap, the right margin kept on both sides.
        {"one button widens the box", {{{200, 50, 275, 73}, 400}}, 300, true, 174, {{25, 50, 449, 73}}},
        {"one button just wide enough", {{{200, 50, 275, 73}, 51}}, 300, false, 0, {}},
    };
    for (const auto& c : cases) {
        const RelabelLayout got = relabel_layout(c.buttons, c.client_width);
        EXPECT_EQ(got.move, c.move) << c.name;
        EXPECT_EQ(got.widen, c.widen) << c.name;
        ASSERT_EQ(got.rects.size(), c.rects.size()) << c.name;
        for (size_t i = 0; i < c.rects.size(); ++i) EXPECT_TRUE(got.rects[i] == c.rects[i]) << c.name << " " << i;
        if (got.widen > 0) {
            // After widening, the margins left and right of the buttons are the same.
            const int new_width = c.client_width + got.widen;
            EXPECT_EQ(got.rects.front().left, new_width - got.rects.back().right) << c.name;
        }
    }
}

// The wanted button is pressed twice, then Cancel if there is one, and from then on the dialog is
// sent WM_CLOSE. If the wanted button is missing, the other one takes its place.
TEST(AutoDialog, PressesTwiceThenCancelsThenClosesADialogThatStays) {
    // No such windows exist; the handles only serve to tell one dialog from another.
    HWND a = reinterpret_cast<HWND>(0x100), b = reinterpret_cast<HWND>(0x200);
    const struct {
        const char* name;
        bool accept;
        std::vector<std::pair<HWND, int>> turns;   // dialog seen, item pressed (0: WM_CLOSE)
        bool has_ok = true, has_cancel = true;
    } cases[] = {
        {"accept, each dialog goes", true, {{a, IDOK}, {b, IDOK}, {a, IDOK}}},
        {"accept, a dialog that stays", true, {{a, IDOK}, {a, IDOK}, {a, IDCANCEL}, {a, 0}, {a, 0}, {b, IDOK}}},
        {"cancel", false, {{a, IDCANCEL}, {b, IDCANCEL}}},
        {"cancel, a dialog that stays", false, {{a, IDCANCEL}, {a, IDCANCEL}, {a, IDCANCEL}, {a, 0}}},
        {"accept, only Cancel", true, {{a, IDCANCEL}, {a, IDCANCEL}, {a, IDCANCEL}, {a, 0}}, false, true},
        {"cancel, only OK", false, {{a, IDOK}, {a, IDOK}, {a, 0}}, true, false},
        {"no buttons", true, {{a, 0}, {a, 0}, {a, 0}}, false, false},
    };
    for (const auto& c : cases) {
        // One state for the whole case, since the choice depends on how often the same dialog was
        // seen in a row. Another dialog starts the count again, which is why a gets IDOK once more
        // after b.
        AutoDialogTurn state;
        int n = 0;
        for (const auto& [dialog, pressed] : c.turns)
            EXPECT_EQ(autodlg_choice(state, dialog, c.accept, c.has_ok, c.has_cancel), pressed) << c.name << " " << n++;
    }
}
