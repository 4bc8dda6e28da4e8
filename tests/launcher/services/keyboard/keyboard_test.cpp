// The combination grammar, the key sequences, hotkey ids and the replies of HKREG and
// KEYSTROKE, with the system calls replaced; this process is connected to a backend.
#include "launcher/services/keyboard/keyboard.h"

#include <gtest/gtest.h>

#include "launcher/core/app_state.h"
#include "launcher/core/wire.h"
#include "launcher/services/menus/menu_model.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

// One combination and what it resolves to. In rows with ok false the last three fields are
// placeholders that are never compared.
struct Resolved {
    const char* text;
    bool ok;
    // Expected in the fixed order Control, Alt, Shift, Win, whatever order the text has:
    // "win+alt+option+opt+5" gives VK_MENU and then VK_LWIN, with the repeated names for Alt
    // counted once.
    std::vector<WORD> modifiers;
    WORD key;
    // The MOD_ flags for registering. The row expecting 15 has the four of them: 1 for Alt, 2 for
    // Control, 4 for Shift and 8 for Win.
    UINT bits;
};

// Parse, alias, key name and resolution in one: what each combination registers and types.
const Resolved resolve_cases[] = {
    {"ctrl+shift+k", true, {VK_CONTROL, VK_SHIFT}, 'K', MOD_CONTROL | MOD_SHIFT},
    {"cmd+k", true, {VK_CONTROL}, 'K', MOD_CONTROL},
    {"Meta+Command+k", true, {VK_CONTROL}, 'K', MOD_CONTROL},
    {"super+space", true, {VK_LWIN}, VK_SPACE, MOD_WIN},
    {"win+alt+option+opt+5", true, {VK_MENU, VK_LWIN}, '5', MOD_ALT | MOD_WIN},
    {"CONTROL+ALT+SHIFT+WIN+F1", true, {VK_CONTROL, VK_MENU, VK_SHIFT, VK_LWIN}, VK_F1, 15},
    {"f24", true, {}, VK_F24, 0},
    {"ctrl+delete", true, {VK_CONTROL}, VK_BACK, MOD_CONTROL},
    {"ctrl+del", true, {VK_CONTROL}, VK_BACK, MOD_CONTROL},
    {"ctrl+forwarddelete", true, {VK_CONTROL}, VK_DELETE, MOD_CONTROL},
    {"enter", true, {}, VK_RETURN, 0},
    {"esc", true, {}, VK_ESCAPE, 0},
    {"pgup", true, {}, VK_PRIOR, 0},
    {"pgdn", true, {}, VK_NEXT, 0},
    {"ctrl+'", true, {VK_CONTROL}, VK_OEM_7, MOD_CONTROL},
    {"ctrl+apostrophe", true, {VK_CONTROL}, VK_OEM_7, MOD_CONTROL},
    {"ctrl+equals", true, {VK_CONTROL}, VK_OEM_PLUS, MOD_CONTROL},
    {"ctrl+=", true, {VK_CONTROL}, VK_OEM_PLUS, MOD_CONTROL},
    {"ctrl+backtick", true, {VK_CONTROL}, VK_OEM_3, MOD_CONTROL},
    {"ctrl+`", true, {VK_CONTROL}, VK_OEM_3, MOD_CONTROL},
    {"ctrl+,", true, {VK_CONTROL}, VK_OEM_COMMA, MOD_CONTROL},
    {"ctrl+-", true, {VK_CONTROL}, VK_OEM_MINUS, MOD_CONTROL},
    {"ctrl+.", true, {VK_CONTROL}, VK_OEM_PERIOD, MOD_CONTROL},
    {"ctrl+/", true, {VK_CONTROL}, VK_OEM_2, MOD_CONTROL},
    {"ctrl+;", true, {VK_CONTROL}, VK_OEM_1, MOD_CONTROL},
    {"ctrl+[", true, {VK_CONTROL}, VK_OEM_4, MOD_CONTROL},
    {"ctrl+\\", true, {VK_CONTROL}, VK_OEM_5, MOD_CONTROL},
    {"ctrl+]", true, {VK_CONTROL}, VK_OEM_6, MOD_CONTROL},
    {"ctrl+bracketright", true, {VK_CONTROL}, VK_OEM_6, MOD_CONTROL},
    {"ctrl+grave", true, {VK_CONTROL}, VK_OEM_3, MOD_CONTROL},
    {"up", true, {}, VK_UP, 0},
    {"End", true, {}, VK_END, 0},
    {"tab", true, {}, VK_TAB, 0},
    // Not exactly one known key, or an empty token.
    {"ctrl+alt", false, {}, 0, 0},
    {"a+b", false, {}, 0, 0},
    {"ctrl++", false, {}, 0, 0},
    {"ctrl+plus", false, {}, 0, 0},
    {"ctrl+f25", false, {}, 0, 0},
    {"ctrl+f0", false, {}, 0, 0},
    {"ctrl+f1x", false, {}, 0, 0},
    {"", false, {}, 0, 0},
    {"ctrl+k+", false, {}, 0, 0},
};

TEST(ResolveHotkey, TableOfCombinations) {
    for (const Resolved& c : resolve_cases) {
        SCOPED_TRACE(c.text);
        // The outputs start with junk so that success has to overwrite them. "f24" has no
        // modifiers and must leave an empty list and 0 bits, which would fail if the function only
        // appended or only set bits.
        std::vector<WORD> modifiers{1, 2, 3};
        WORD key = 99;
        UINT bits = 99;
        EXPECT_EQ(resolve_hotkey(c.text, &modifiers, &key, &bits), c.ok);
        // After a refusal the outputs are not looked at, so callers should rely on them only when
        // the result is true.
        if (!c.ok) continue;
        EXPECT_EQ(modifiers, c.modifiers);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(bits, c.bits);
    }
}

TEST(ParseHotkeySpec, FlagsAndTheCanonicalKey) {
    const HotkeySpec spec = parse_hotkey_spec("Cmd+Ctrl+Opt+Shift+Super+Esc");
    // Parsing keeps cmd and ctrl as two flags. They become one only on resolving, where
    // "Meta+Command+k" and "cmd+k" both give a single VK_CONTROL.
    EXPECT_TRUE(spec.valid && spec.cmd && spec.ctrl && spec.alt && spec.shift && spec.win);
    EXPECT_EQ(spec.key, "escape");
    EXPECT_EQ(parse_hotkey_spec("ctrl+").key, "");   // not valid: the key is emptied
    EXPECT_EQ(parse_hotkey_spec("a+b").key, "");
    // This alias is why "ctrl+delete" resolves to VK_BACK in the table above; VK_DELETE is reached
    // only by "forwarddelete", which stays as it is.
    EXPECT_EQ(key_alias("delete"), "backspace");
    EXPECT_EQ(key_alias("forwarddelete"), "forwarddelete");
}

TEST(KeySequence, CtrlShiftAIsSixEventsInOrder) {
    std::vector<WORD> modifiers;
    WORD key = 0;
    // The bits are not needed for typing, and nullptr is accepted for them.
    ASSERT_TRUE(resolve_hotkey("ctrl+shift+a", &modifiers, &key, nullptr));
    const std::vector<INPUT> inputs = key_sequence(modifiers, key);
    // Modifiers go down in order, then the key goes down and up, and the modifiers are let go in
    // reverse, so Control is held around everything else. The count is twice the modifiers plus
    // the key: 2 * (2 + 1) = 6.
    const WORD vks[] = {VK_CONTROL, VK_SHIFT, 'A', 'A', VK_SHIFT, VK_CONTROL};
    const bool up[] = {false, false, false, true, true, true};
    ASSERT_EQ(inputs.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(inputs[i].type, static_cast<DWORD>(INPUT_KEYBOARD));
        EXPECT_EQ(inputs[i].ki.wVk, vks[i]);
        EXPECT_EQ(inputs[i].ki.dwFlags, up[i] ? static_cast<DWORD>(KEYEVENTF_KEYUP) : 0u);
        EXPECT_EQ(inputs[i].ki.wScan, 0);
        EXPECT_EQ(inputs[i].ki.time, 0u);
        EXPECT_EQ(inputs[i].ki.dwExtraInfo, 0u);
    }
}

std::vector<std::pair<int, UINT>> registered;   // id, modifiers
bool refuse_registration = false;
// The call is noted before the answer is chosen, so refused registrations appear in the list too.
BOOL fake_register(HWND, int id, UINT modifiers, UINT) {
    registered.emplace_back(id, modifiers);
    return refuse_registration ? FALSE : TRUE;
}

std::vector<std::vector<INPUT>> typed;
UINT accept_short_by = 0;
// The events are copied, since the array belongs to the caller and may be gone once this returns.
// Like SendInput it returns how many events were taken; accept_short_by makes that fewer than
// asked.
UINT fake_send_input(UINT count, INPUT* inputs, int) {
    typed.emplace_back(inputs, inputs + count);
    return count - accept_short_by;
}

struct Keyboard : ::testing::Test {
    TestBackend backend;
    void SetUp() override {
        ASSERT_TRUE(connect_pipe(backend.pipe_name()));
        ASSERT_TRUE(backend.wait_connected());
        // The system calls are reached through these pointers and must be swapped before a task
        // runs, or the test would claim real hotkeys and type into the desktop. The recorders are
        // globals, so they are cleared as well.
        register_hotkey = fake_register;
        send_input = fake_send_input;
        registered.clear();
        typed.clear();
        refuse_registration = false;
        accept_short_by = 0;
    }
    void TearDown() override {
        reset_keyboard();
        reset_app_state();
        reset_wire();
    }
    // Runs the task directly on this thread with no window. An empty combination unregisters the
    // name, and an empty id asks for no reply.
    void hkreg(const std::string& name, const std::string& combination, const std::string& id) {
        TaskRequest record{name, combination, id};
        hotkey_task(nullptr, record);
    }
};

TEST_F(Keyboard, HotkeyIdsWrapBelowTheSystemLimitAndSkipLiveOnes) {
    // The counter starts at 0xBFFE, two ids before the wrap. "low" takes it, "a" takes 0xBFFF, and
    // "b" wraps to 1, finds it live and takes 2.
    next_hotkey_id = last_hotkey_id - 1;
    hkreg("low", "ctrl+1", "");   // takes 0xBFFE
    // Written straight into the map without a register call, so registered still counts just the
    // three calls made through hkreg.
    hotkeys[1] = "held";          // 1 is live: the wrap skips it
    hkreg("a", "ctrl+2", "");
    hkreg("b", "ctrl+3", "");
    ASSERT_EQ(registered.size(), 3u);
    EXPECT_EQ(registered[0].first, 0xBFFE);
    EXPECT_EQ(registered[1].first, 0xBFFF);
    EXPECT_EQ(registered[2].first, 2);
    // MOD_NOREPEAT is added on registering; resolve_hotkey does not report it.
    EXPECT_EQ(registered[2].second, static_cast<UINT>(MOD_CONTROL | MOD_NOREPEAT));
    EXPECT_EQ(hotkeys.at(2), "b");
    // The same name again replaces its registration under a new id.
    hkreg("b", "ctrl+4", "");
    EXPECT_EQ(registered.back().first, 3);
    EXPECT_EQ(hotkeys.count(2), 0u);
    EXPECT_EQ(hotkeys.at(3), "b");
}

TEST_F(Keyboard, RepliesOnlyWithARequestId) {
    hkreg("hk", "ctrl+shift+k", "1");
    hkreg("bad", "ctrl+plus", "2");
    refuse_registration = true;
    hkreg("other", "ctrl+shift+j", "3");
    hkreg("quiet", "ctrl+shift+j", "");   // refused, no reply
    hkreg("hk", "", "4");                  // unregisters
    hkreg("none", "", "");
    // The marker shows that "quiet" and "none", which gave no request id, sent nothing between
    // reply 4 and the end.
    send_line("END");
    EXPECT_EQ(backend.next_line(), R"(GOT 1 {"ok":true})");
    EXPECT_EQ(backend.next_line(), R"(GOT 2 {"ok":false,"error":"needs exactly one known key plus modifiers"})");
    // The message contains a closing parenthesis followed by a quote, which would end a plain R"(
    // literal early, hence the x delimiter.
    EXPECT_EQ(backend.next_line(), R"x(GOT 3 {"ok":false,"error":"the system refused it (another app may hold it)"})x");
    EXPECT_EQ(backend.next_line(), R"(GOT 4 {"ok":true})");
    EXPECT_EQ(backend.next_line(), "END");
    // "hk" was removed by its empty combination, and neither the unparsable nor the refused ones
    // may stay in the map.
    EXPECT_TRUE(hotkeys.empty());
}

TEST_F(Keyboard, KeystrokeReportsWhatTheSystemTook) {
    TextPair ok{"5", "ctrl+shift+a"}, bad{"6", "ctrl+f25"}, short_taken{"7", "alt+x"};
    keystroke_task(nullptr, ok);
    keystroke_task(nullptr, bad);
    // "alt+x" makes 2 * (1 + 1) = 4 events and the system now takes 3 of them. Anything short of
    // the full count is reported as ok false.
    accept_short_by = 1;
    keystroke_task(nullptr, short_taken);
    EXPECT_EQ(backend.next_line(), R"(GOT 5 {"ok":true,"trusted":true})");
    EXPECT_EQ(backend.next_line(), R"(GOT 6 {"ok":false,"trusted":true})");
    EXPECT_EQ(backend.next_line(), R"(GOT 7 {"ok":false,"trusted":true})");
    ASSERT_EQ(typed.size(), 2u);   // nothing typed for the unknown key
    EXPECT_EQ(typed[0].size(), 6u);
    EXPECT_EQ(typed[1].size(), 4u);
}

TEST_F(Keyboard, EditRolesTypeTheirCtrlAccelerator) {
    const std::pair<const char*, WORD> roles[] = {{"undo", 'Z'}, {"redo", 'Y'},  {"cut", 'X'},
                                                  {"copy", 'C'}, {"paste", 'V'}, {"selectAll", 'A'}};
    for (const auto& [role, key] : roles) {
        // Emptied for each role, so that index 0 is this role's sequence: Control down, the key
        // down, the key up, Control up.
        typed.clear();
        run_edit_role(role);
        ASSERT_EQ(typed.size(), 1u) << role;
        ASSERT_EQ(typed[0].size(), 4u);
        EXPECT_EQ(typed[0][0].ki.wVk, VK_CONTROL);
        EXPECT_EQ(typed[0][1].ki.wVk, key);
    }
    typed.clear();
    run_edit_role("Copy");   // case matters
    // A role that is not an edit role types nothing.
    run_edit_role("standard");
    EXPECT_TRUE(typed.empty());
}

}  // namespace
