// Hotkeys, KEYSTROKE and the developer-tools key end to end on the stand-in runtime: the keys
// are real input (SendInput), so the hotkey comes from the system and the stand-in's view sees
// what the accelerator handler left to the page. Serial: hotkeys and the focus are the desktop's.
#include <gtest/gtest.h>

#include "standin_launcher.h"

using namespace korvel_test;

namespace {

// One launcher process per test. start() stores the main view's number, which key_event() filters
// by; the destructor also runs after a failed ASSERT, so the process is still told to quit and its
// exit code checked.
struct Launcher {
    StandinLauncher l;
    int view = 0;

    // Takes the start-up's theme line last, so that a test's first next_line() is the reply it
    // asked for.
    bool start(EnvChanges env = {}) {
        if (!l.start("https://app.example/index.html", std::move(env))) return false;
        view = l.main_view();
        HWND main = l.main_window();
        return view != 0 && main && l.backend.expect_line("^SYS theme ", 30s);
    }
    ~Launcher() {
        l.backend.send("QUIT");
        EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
    }
    // Matches the main view only, and kind 0, WebView2's key-down, so the release of the same key
    // does not count.
    std::optional<HostReport> key_event(UINT key) {
        return l.host.await_event("AcceleratorKeyPressed", 5s, [&](const standin_json::Value& v) {
            return v.integer("view") == view && v.integer("key") == key && v.integer("kind") == 0;
        });
    }
};

}  // namespace

TEST(HotkeysE2e, RegisterTypeRefuseAndUnregister) {
    Launcher app;
    ASSERT_TRUE(app.start()) << app.l.backend.output();
    auto& b = app.l.backend;
    ASSERT_TRUE(b.send("HKREG 1 hk\tctrl+shift+k"));
    EXPECT_EQ(b.next_line(), R"(GOT 1 {"ok":true})");
    // The launcher types the combination itself and the system hands it back as a hotkey; the
    // reply is expected before the HOTKEY line.
    ASSERT_TRUE(b.send("KEYSTROKE 2 ctrl+shift+k"));
    EXPECT_EQ(b.next_line(), R"(GOT 2 {"ok":true,"trusted":true})");
    EXPECT_EQ(b.next_line(), "HOTKEY hk");
    // The system grants a combination once, even within one process, so a second id is refused
    // while "hk" holds it.
    ASSERT_TRUE(b.send("HKREG 3 other\tctrl+shift+k"));
    EXPECT_EQ(b.next_line(), R"x(GOT 3 {"ok":false,"error":"the system refused it (another app may hold it)"})x");
    EXPECT_TRUE(b.launcher().wait_output(
        std::regex(R"(korvel: hotkey "other" not registered: the system refused it \(another app may hold it\))"), 5s));
    ASSERT_TRUE(b.send("HKREG 4 bad\tctrl+plus"));
    EXPECT_EQ(b.next_line(), R"(GOT 4 {"ok":false,"error":"needs exactly one known key plus modifiers"})");
    // Windows has function keys up to F24, so there is nothing to type for f25: ok turns false
    // while trusted stays true.
    ASSERT_TRUE(b.send("KEYSTROKE 5 ctrl+f25"));
    EXPECT_EQ(b.next_line(), R"(GOT 5 {"ok":false,"trusted":true})");
    ASSERT_TRUE(b.send("HKUNREG hk"));   // no reply without a request id
    ASSERT_TRUE(b.send("KEYSTROKE 6 ctrl+shift+k"));
    EXPECT_EQ(b.next_line(), R"(GOT 6 {"ok":true,"trusted":true})");
    // Reply 6 shows that the keys were typed; the silence after it shows that neither "hk" nor the
    // refused "other" holds them.
    EXPECT_TRUE(b.quiet_for(500ms));
}

TEST(AcceleratorsE2e, F12OpensTheDeveloperToolsOnlyWithTheSwitch) {
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        Launcher app;
        EnvChanges env;
        if (debug) env.emplace_back("KORVEL_DEBUG", "1");
        ASSERT_TRUE(app.start(env)) << app.l.backend.output();
        ASSERT_TRUE(app.l.backend.send("KEYSTROKE 7 f12"));
        EXPECT_EQ(app.l.backend.next_line(), R"(GOT 7 {"ok":true,"trusted":true})");
        auto pressed = app.key_event(VK_F12);
        ASSERT_TRUE(pressed);
        // The fallback is the opposite of the expected value, so a report without a "handled"
        // field fails in both passes.
        EXPECT_EQ(pressed->value.boolean_or("handled", !debug), debug);   // unhandled: it reached the page
        EXPECT_EQ(app.l.host.calls("OpenDevToolsWindow").size(), debug ? 1u : 0u);
    }
}

TEST(AcceleratorsE2e, CtrlShortcutsOfTheMenuBarSendTheirItem) {
    Launcher app;
    ASSERT_TRUE(app.start()) << app.l.backend.output();
    auto& b = app.l.backend;
    // The case of the shortcut's letter counts: Ctrl+s works without Shift, Ctrl+U asks for it.
    // The d in the last field disables the item.
    for (const char* line : {"MENUBEGIN", "MENU &File", "ITEM save\tSave\tCtrl+s", "ITEM upper\tUpper\tCtrl+U",
                             "ITEM off\tOff\tCtrl+d\td", "MENUEND"})
        ASSERT_TRUE(b.send(line));
    struct Case {
        const char* keys;
        UINT key;
        bool handled;
        const char* line;   // null: none
    } const cases[] = {
        {"ctrl+s", 'S', true, "MENU save"},
        {"ctrl+u", 'U', false, nullptr},   // Ctrl+U needs Shift held as well
        {"ctrl+shift+u", 'U', true, "MENU upper"},
        {"ctrl+d", 'D', true, nullptr},    // disabled: swallowed without a line
        {"ctrl+q", 'Q', false, nullptr},
    };
    int id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_TRUE(b.send("KEYSTROKE " + std::to_string(++id) + " " + c.keys));
        EXPECT_EQ(b.next_line(), "GOT " + std::to_string(id) + R"( {"ok":true,"trusted":true})");
        auto pressed = app.key_event(c.key);
        ASSERT_TRUE(pressed);
        EXPECT_EQ(pressed->value.boolean_or("handled", !c.handled), c.handled);
        // Where no line is expected nothing is awaited here: a stray MENU line would take the
        // place of the next case's reply, or break the silence checked after the last case.
        if (c.line) EXPECT_EQ(b.next_line(), c.line);
    }
    EXPECT_TRUE(b.quiet_for(300ms));
}

TEST(AcceleratorsE2e, ASecondaryWindowAnswersWithItsOwnMenuBar) {
    Launcher app;
    ASSERT_TRUE(app.start()) << app.l.backend.output();
    auto& b = app.l.backend;
    // Both bars bind Ctrl+s, but to different ids, so the line that arrives tells which window's
    // bar answered.
    for (const char* line : {"MENUBEGIN", "MENU File", "ITEM main-save\tSave\tCtrl+s", "MENUEND"})
        ASSERT_TRUE(b.send(line));
    ASSERT_TRUE(b.send("WINOPEN w1\tpage.html\tw1\t400x300"));
    auto created = app.l.host.await_call("CreateCoreWebView2Controller", 10s);
    ASSERT_TRUE(created);
    const int second_view = static_cast<int>(created->value.integer("view"));
    ASSERT_TRUE(app.l.host.await_call("Navigate", 10s, [&](const auto& v) { return v.integer("view") == second_view; }));
    for (const char* line : {"MENUBEGIN@w1", "MENU File", "ITEM w1-save\tSave\tCtrl+s", "MENUEND"})
        ASSERT_TRUE(b.send(line));
    ASSERT_TRUE(b.send("KEYSTROKE 20 ctrl+s"));   // the new window has the focus
    // Skips other lines, such as the new window's WINSTATE, which next_line() could return instead
    // of the reply.
    ASSERT_TRUE(b.expect_line(R"(^GOT 20 \{"ok":true,"trusted":true\}$)"));
    // key_event() accepts the main view only; this wait takes the key from whichever view reports
    // it, and the view is checked afterwards.
    auto pressed = app.l.host.await_event("AcceleratorKeyPressed", 5s, [&](const standin_json::Value& v) {
        return v.integer("key") == 'S' && v.integer("kind") == 0;
    });
    ASSERT_TRUE(pressed);
    EXPECT_EQ(pressed->value.integer("view"), second_view);
    EXPECT_TRUE(pressed->value.boolean_or("handled", false));
    // The pattern matches any menu line, so an answer from the main bar would be caught as "MENU
    // main-save".
    EXPECT_TRUE(b.expect_line("^MENU ", 5s) == std::optional<std::string>("MENU w1-save"));
}

TEST(HotkeysE2e, HeadlessHotkeysArriveAtTheHostWindow) {
    TestBackend backend;
    ASSERT_TRUE(backend.start_normal("index.html", {{"KORVEL_NO_MAIN_WINDOW", "1"}}));
    ASSERT_TRUE(backend.wait_connected());
    ASSERT_TRUE(backend.send("HKREG 1 hk\tctrl+alt+shift+j"));
    // Skips the start-up lines, which no Launcher has taken here; from then on the order is
    // compared line by line.
    EXPECT_EQ(backend.expect_line("^GOT 1 "), R"(GOT 1 {"ok":true})");
    ASSERT_TRUE(backend.send("KEYSTROKE 2 ctrl+alt+shift+j"));
    EXPECT_EQ(backend.next_line(), R"(GOT 2 {"ok":true,"trusted":true})");
    EXPECT_EQ(backend.next_line(), "HOTKEY hk");
    ASSERT_TRUE(backend.send("QUIT"));
    EXPECT_EQ(backend.wait_exit(10s), 0u) << backend.output();
}
