// AccelHandler with made-up key events and a made-up key state, on plain windows standing for
// the main window and a registered one; this process is connected to a backend.
#include "launcher/services/keyboard/accel_handler.h"

#include <gtest/gtest.h>

#include "launcher/core/app_state.h"
#include "launcher/core/wire.h"
#include "launcher/services/menus/menu_model.h"
#include "launcher/services/menus/menu_gate.h"
#include "launcher/windows/window_registry.h"
#include "launcher_windows.h"
#include "test_backend.h"

using namespace korvel_test;
using webview::detail::ComObject;
using webview::detail::PlainCount;

namespace {

// The event object handed to the handler. The two getters return the kind and the key given at
// construction, and the rest refuse with E_NOTIMPL. handled_ starts false, so an event on which
// the handler never calls put_Handled reads as left to the page.
class KeyArgs final : public ComObject<PlainCount, ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    KeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT key) : kind_(kind), key_(key) {}
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
        *key = key_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled != FALSE;
        return S_OK;
    }
    bool handled_ = false;

private:
    COREWEBVIEW2_KEY_EVENT_KIND kind_;
    UINT key_;
};

// fake_key_state is a plain function with no object to read from, so the modifiers live here.
// press sets the three of them before each event, and no state carries over from one key to the
// next.
bool ctrl_down = false, alt_down = false, shift_down = false;
SHORT fake_key_state(int key) {
    const bool down = key == VK_CONTROL ? ctrl_down : key == VK_MENU ? alt_down : key == VK_SHIFT && shift_down;
    // The high bit of the SHORT is how GetKeyState reports a key held down. Keys other than
    // Control, Alt and Shift are reported as up.
    return down ? static_cast<SHORT>(0x8000) : 0;
}

struct Accelerators : ::testing::Test {
    TestBackend backend;
    HWND main_window = nullptr, second = nullptr;

    void SetUp() override {
        // A failed ASSERT here skips the test body but not TearDown, which is why the window
        // handles start as nullptr.
        ASSERT_TRUE(connect_pipe(backend.pipe_name()));
        ASSERT_TRUE(backend.wait_connected());
        main_hwnd = host_hwnd = main_window = plain_window();
        second = plain_window();
        window_registry["w1"] = new WindowRec{second};
        ctrl_down = alt_down = shift_down = false;
    }
    void TearDown() override {
        for (HMENU menu : menus) DestroyMenu(menu);
        DestroyWindow(main_window);
        DestroyWindow(second);
        reset_window_registry();
        reset_menu_model();
        reset_menu_gate();
        reset_app_state();
        reset_wire();
    }
    // One item in a fresh menu of that window, made as a menu bar makes it.
    void item(const char* id, const char* accelerator, HWND window, bool disabled = false, const char* kind = "menu") {
        MenuItem item;
        item.id = id;
        item.accelerator = accelerator;
        item.disabled = disabled;
        // Every item gets its own popup menu, so several items of one window lie in several menus
        // and are told apart by build order. The handles are kept in menus for TearDown to
        // destroy.
        menus.push_back(CreatePopupMenu());
        build_menu(menus.back(), {item}, kind, window);
    }
    std::vector<HMENU> menus;
    // Whether the key was taken from the page.
    bool press(const std::string& window, UINT key, bool ctrl, bool shift = false, bool alt = false,
               COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN) {
        ctrl_down = ctrl;
        shift_down = shift;
        alt_down = alt;
        // Both objects start with one reference, owned by this function, and are freed through
        // Release and never by delete. handled_ has to be copied out before args is released,
        // since that may be the last reference.
        auto* handler = new AccelHandler(window, fake_key_state);
        auto* args = new KeyArgs(kind, key);
        EXPECT_EQ(handler->Invoke(nullptr, args), S_OK);
        const bool handled = args->handled_;
        args->Release();
        handler->Release();
        return handled;
    }
};

}  // namespace

TEST_F(Accelerators, CtrlShortcutsOfTheWindowsOwnMenuBar) {
    // The letter's case carries the Shift: "Ctrl+s" matches S without Shift, and "Ctrl+U" needs
    // it. That is why Ctrl+Shift+S finds nothing and Ctrl+U without Shift stays with the page. For
    // w1, "Cmd+s" answers to the Ctrl key as well.
    item("save", "Ctrl+s", main_window);
    item("upper", "Ctrl+U", main_window);   // needs Shift
    item("off", "Ctrl+d", main_window, true);
    item("alts", "Alt+Shift+n", main_window);
    item("two", "Ctrl+s", main_window);   // a later match of Ctrl+s: never reached
    // A tray item has no window, so Ctrl+T in the main window does not find it and the key is left
    // to the page.
    item("tray", "Ctrl+t", nullptr, false, "tray");
    item("long", "Ctrl+F1", main_window);   // more than one character
    item("digit", "Ctrl+7", second);
    item("there", "Cmd+s", second);

    struct Case {
        const char* window;
        UINT key;
        bool ctrl, shift, alt;
        bool handled;
    } const cases[] = {
        {"main", 'S', true, false, false, true},     // MENU save
        {"main", 'S', false, false, false, false},   // no Ctrl: the page's
        {"main", 'S', true, true, false, false},     // Ctrl+Shift+S matches nothing
        {"main", 'U', true, false, false, false},
        {"main", 'U', true, true, false, true},      // MENU upper
        {"main", 'D', true, false, false, true},     // disabled: swallowed, no line
        {"main", 'N', true, true, true, true},       // MENU alts
        {"main", 'T', true, false, false, false},
        {"main", VK_F1, true, false, false, false},
        {"w1", '7', true, false, false, true},       // MENU digit
        {"w1", 'S', true, false, false, true},       // MENU there: the window's own item
        {"nosuch", 'S', true, false, false, false},
    };
    for (const Case& c : cases) {
        // The rows share one EXPECT line, so the trace names the window and the key of the row
        // that failed.
        SCOPED_TRACE(std::string(c.window) + " " + std::to_string(c.key));
        EXPECT_EQ(press(c.window, c.key, c.ctrl, c.shift, c.alt), c.handled);
    }
    // The same Ctrl+S as in the first row, but on release: it is not taken and sends no second
    // MENU line.
    EXPECT_FALSE(press("main", 'S', true, false, false, COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP));
    // The marker bounds the output. The lines must come in the order of the rows and END directly
    // after them, so an extra line, say for the disabled "off" or the second Ctrl+S item, would
    // show up as a mismatch.
    send_line("END");
    for (const char* line : {"MENU save", "MENU upper", "MENU alts", "MENU digit", "MENU there", "END"})
        EXPECT_EQ(backend.next_line(), line);
}

TEST_F(Accelerators, F12OnlyWithTheDeveloperSwitch) {
    // The switch is still off, so F12 goes to the page.
    EXPECT_FALSE(press("main", VK_F12, false));
    debug_enabled = true;
    EXPECT_TRUE(press("main", VK_F12, false));   // no main webview: handled, nothing to open
    // With the switch on, F12 is taken in a registered window too, and Ctrl being held makes no
    // difference.
    EXPECT_TRUE(press("w1", VK_F12, true));
}
