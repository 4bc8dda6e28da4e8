// CHROME on real windows of this thread, read back with GetWindowLongPtrW: the main window with
// its flags, a registered secondary window, the DWM attributes through a recording seam, and
// the page background through a stand-in controller with its debug line on standard error.
#include "launcher/services/menus/chrome.h"

#include <gtest/gtest.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "launcher/core/app_state.h"
#include "launcher/core/text.h"
#include "launcher/services/menus/menu_bar.h"
#include "launcher/services/menus/menu_model.h"
#include "launcher/windows/window_registry.h"
#include "plain_window.h"
#include "test_backend.h"
#include "webview/detail/com.h"
#include "webview/detail/webview2.h"

using korvel_test::PlainWindow;
using webview::detail::ComObject;
using webview::detail::PlainCount;

namespace {

// Kept at namespace scope because the recording lambda in SetUp captures nothing. The order of the
// calls is part of what the tests compare.
std::vector<std::pair<DWORD, DWORD>> dwm_calls;   // attribute, value

// A controller whose only working call is put_DefaultBackgroundColor; with_controller2 false
// answers as a runtime too old for it.
struct FakeController : ComObject<PlainCount, ICoreWebView2Controller2, ICoreWebView2Controller> {
    std::vector<COREWEBVIEW2_COLOR> backgrounds;
    bool with_controller2 = true;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // Checked ahead of the base class, which would otherwise hand out the interface since the
        // fake does implement it.
        if (!with_controller2 && IsEqualIID(riid, IID_ICoreWebView2Controller2)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        return ComObject::QueryInterface(riid, out);
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
        backgrounds.push_back(value);
        return S_OK;
    }
// Defined for this list and undefined after it, so the name does not leak into the rest of the
// file. The stubs exist to make the class instantiable.
#define NOT_USED(...) \
    HRESULT STDMETHODCALLTYPE __VA_ARGS__ override { return E_NOTIMPL; }
    NOT_USED(get_DefaultBackgroundColor(COREWEBVIEW2_COLOR*))
    NOT_USED(get_IsVisible(BOOL*))
    NOT_USED(put_IsVisible(BOOL))
    NOT_USED(get_Bounds(RECT*))
    NOT_USED(put_Bounds(RECT))
    NOT_USED(get_ZoomFactor(double*))
    NOT_USED(put_ZoomFactor(double))
    NOT_USED(add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*, EventRegistrationToken*))
    NOT_USED(remove_ZoomFactorChanged(EventRegistrationToken))
    NOT_USED(SetBoundsAndZoomFactor(RECT, double))
    NOT_USED(MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON))
    NOT_USED(add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*, EventRegistrationToken*))
    NOT_USED(remove_MoveFocusRequested(EventRegistrationToken))
    NOT_USED(add_GotFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*))
    NOT_USED(remove_GotFocus(EventRegistrationToken))
    NOT_USED(add_LostFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*))
    NOT_USED(remove_LostFocus(EventRegistrationToken))
    NOT_USED(add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler*, EventRegistrationToken*))
    NOT_USED(remove_AcceleratorKeyPressed(EventRegistrationToken))
    NOT_USED(get_ParentWindow(HWND*))
    NOT_USED(put_ParentWindow(HWND))
    NOT_USED(NotifyParentWindowPositionChanged())
    NOT_USED(Close())
    NOT_USED(get_CoreWebView2(ICoreWebView2**))
#undef NOT_USED
};

// Standard error of this process into a file while it lives; text() reads what came.
struct StderrCapture {
    std::wstring path = korvel_test::temp_dir() + L"\\stderr.txt";
    int saved = -1;
    // Flushing first sends earlier output to the old target. The duplicate in saved remembers that
    // target, and closing f is harmless because the standard error descriptor now refers to the
    // open file on its own.
    StderrCapture() {
        fflush(stderr);
        saved = _dup(_fileno(stderr));
        FILE* f = _wfopen(path.c_str(), L"w");
        _dup2(_fileno(f), _fileno(stderr));
        fclose(f);
    }
    ~StderrCapture() { restore(); }
    // Runs from both text() and the destructor; saved going back to -1 makes the second run do
    // nothing. The flush must come before the switch, or buffered lines would land on the real
    // standard error.
    void restore() {
        if (saved < 0) return;
        fflush(stderr);
        _dup2(saved, _fileno(stderr));
        _close(saved);
        saved = -1;
    }
    std::string text() {
        // Ends the capture before reading, so the file is complete. Anything written to standard
        // error after this call is no longer caught.
        restore();
        std::ifstream in(to_utf8(path));
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
};

// Builds a record in which an empty field means not mentioned, so a test spells out just the parts
// it changes, in the order frame, controls, transparent, backdrop, corners, menu bar.
ChromeRecord chrome(std::string window, std::string frame = "", std::string controls = "",
                    std::string transparent = "", std::string backdrop = "", std::string corners = "",
                    std::string menu_bar = "") {
    return {std::move(window), std::move(frame), std::move(controls), std::move(transparent),
            std::move(backdrop), std::move(corners), std::move(menu_bar)};
}

struct Chrome : ::testing::Test {
    PlainWindow main{WS_OVERLAPPEDWINDOW, false};   // hidden: the focus of other suites stays put
    void SetUp() override {
        ASSERT_TRUE(main.window);
        main_hwnd = main.window;
        dwm_calls.clear();
        // Replaces the DWM call with one that notes the attribute and its value and reports
        // success. The size check guards the read of the value as a DWORD.
        dwm_set_attribute = [](HWND, DWORD attribute, const void* value, DWORD size) {
            EXPECT_EQ(size, 4u);
            dwm_calls.emplace_back(attribute, *static_cast<const DWORD*>(value));
            return S_OK;
        };
    }
    // The flags, the menu model, the registry and the app state are shared by the whole process,
    // so they are reset before the next test makes its window.
    void TearDown() override {
        reset_chrome();
        reset_menu_model();
        reset_window_registry();
        reset_app_state();
    }
    // Takes the record by value, so the const steps of a table can be run without being changed.
    void run(ChromeRecord record) { chrome_task(nullptr, record); }
};

// The three style bits that the controls field decides. Masking with it keeps the caption and
// sizing bits out of the comparisons.
constexpr LONG buttons = WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

}  // namespace

TEST(CaptionButtons, AllNoneOrTheWordsFound) {
    struct Case { const char* controls; bool menu, min, max; };
    // Words are found anywhere in the text, so minimizemaximize gives both buttons without a
    // comma. One known word is enough to bring the system menu, which is why minimize alone sets
    // it too. Case counts: All matches nothing.
    const Case cases[] = {
        {"all", true, true, true},         {"none", false, false, false},    {"close", true, false, false},
        {"minimize", true, true, false},   {"maximize", true, false, true},  {"close,maximize", true, false, true},
        {"minimizemaximize", true, true, true}, {"All", false, false, false}, {"x", false, false, false},
    };
    for (const auto& c : cases) {
        const CaptionButtons b = caption_buttons(c.controls);
        EXPECT_EQ(b.system_menu, c.menu) << c.controls;
        EXPECT_EQ(b.minimize, c.min) << c.controls;
        EXPECT_EQ(b.maximize, c.max) << c.controls;
    }
}

TEST(Backdrop, NoneTransientOrMainWindow) {
    struct Case { const char* word; DWORD type; };
    // The three popup-like words share type 3, and none is 1. Other words fall to 2, including
    // None with a capital, because the comparison is case-sensitive.
    for (const auto& c : {Case{"none", 1}, Case{"hud", 3}, Case{"popover", 3}, Case{"menu", 3}, Case{"mica", 2},
                          Case{"acrylic", 2}, Case{"None", 2}})
        EXPECT_EQ(backdrop_type(c.word), c.type) << c.word;
}

TEST_F(Chrome, EmptyFieldsAndUnknownWindowsChangeNothing) {
    const LONG style = main.style();
    const SIZE outer = main.outer();
    run(chrome("main"));
    // Each field carries a value here, so a record that fell back to the main window for an
    // unknown name would change its style, flags or DWM attributes.
    run(chrome("nowhere", "0", "none", "1", "none", "1", "0"));
    EXPECT_EQ(main.style(), style);
    EXPECT_EQ(main.outer().cx, outer.cx);
    EXPECT_EQ(main.outer().cy, outer.cy);
    EXPECT_TRUE(dwm_calls.empty());
    EXPECT_FALSE(main_frameless || main_square_frameless || main_transparent);
}

TEST_F(Chrome, FrameAndControlsOnTheMainWindowKeepTheClientSize) {
    // Taken before the caption goes. The outer size has to change with the frame for this size to
    // hold, so it is compared again after each change of frame.
    const SIZE client = main.client();
    run(chrome("main", "0", "minimize"));
    EXPECT_EQ(main.style() & WS_CAPTION, 0);
    EXPECT_EQ(main.style() & buttons, WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_TRUE(main_frameless);
    EXPECT_EQ(main.client().cx, client.cx);
    EXPECT_EQ(main.client().cy, client.cy);
    run(chrome("", "1", "maximize"));   // no name: the main window
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the masked value is compared with the
    // whole constant; a nonzero test would pass with a border alone.
    EXPECT_EQ(main.style() & WS_CAPTION, WS_CAPTION);
    EXPECT_EQ(main.style() & buttons, WS_SYSMENU | WS_MAXIMIZEBOX);
    EXPECT_FALSE(main_frameless);
    // The empty frame field leaves the caption that the previous step restored, and only the
    // button bits change.
    run(chrome("main", "", "none"));
    EXPECT_EQ(main.style() & buttons, 0);
    run(chrome("main", "", "all"));
    EXPECT_EQ(main.style() & buttons, buttons);
    EXPECT_EQ(main.client().cx, client.cx);
    EXPECT_EQ(main.client().cy, client.cy);
}

TEST_F(Chrome, SquareCornersGoFramelessAndACaptionEndsThem) {
    const SIZE client = main.client();
    // The height of everything outside the client area while there is a caption. The same figure
    // must come back once the caption does.
    const int framed = main.outer().cy - client.cy;
    run(chrome("main", "", "", "", "", "1"));
    EXPECT_EQ(main.style() & WS_CAPTION, 0);
    EXPECT_TRUE(main_square_frameless);
    EXPECT_TRUE(main_frameless);
    run(chrome("main", "1"));   // a caption again, corners not mentioned
    EXPECT_EQ(main.style() & WS_CAPTION, WS_CAPTION);
    EXPECT_FALSE(main_square_frameless) << "the window procedure must stop cutting the caption away";
    EXPECT_FALSE(main_frameless);
    EXPECT_EQ(main.outer().cy - main.client().cy, framed);
    // Asks for no frame and square corners together, then for no frame alone, to show that the
    // second request does not undo the corners.
    run(chrome("main", "0", "", "", "", "1"));
    run(chrome("main", "0"));   // frameless without a caption keeps square corners
    EXPECT_TRUE(main_square_frameless);
    run(chrome("main", "", "", "", "", "0"));
    EXPECT_FALSE(main_square_frameless);
    EXPECT_TRUE(main_frameless) << "default corners leave the frame as it is";
    // Attribute 33 is the corner preference, with 1 for square and 0 for the system default. Five
    // records ran but three named the corners, so the frame changes alone send nothing to DWM.
    const std::vector<std::pair<DWORD, DWORD>> want = {{33, 1}, {33, 1}, {33, 0}};
    EXPECT_EQ(dwm_calls, want);
}

TEST_F(Chrome, BackdropValuesReachDwm) {
    for (const char* word : {"none", "hud", "mica"}) run(chrome("main", "", "", "", word));
    // Attribute 38 is the system backdrop type, and the values are the ones backdrop_type gives
    // for the three words.
    const std::vector<std::pair<DWORD, DWORD>> want = {{38, 1}, {38, 3}, {38, 2}};
    EXPECT_EQ(dwm_calls, want);
}

TEST_F(Chrome, TransparencySetsTheBackgroundAndWritesItsLine) {
    auto* controller = new FakeController();
    // A plain pointer is stored, and the test drops its own reference at the very end, after its
    // last look at backgrounds.
    main_controller = controller;
    SetEnvironmentVariableA("KORVEL_LAUNCHER_DEBUG", "1");
    std::string log;
    {
        StderrCapture capture;
        run(chrome("main", "", "", "1"));
        EXPECT_TRUE(main_transparent);
        run(chrome("main", "", "", "0"));
        EXPECT_FALSE(main_transparent);
        // From here the controller refuses the newer interface, so the color cannot be set
        // although a controller is present.
        controller->with_controller2 = false;
        run(chrome("main", "", "", "1"));
        // With no controller at all the record is still handled and its line still written, now
        // with ctrl=0.
        main_controller = nullptr;
        run(chrome("main", "", "", "yes"));
        log = capture.text();
    }
    SetEnvironmentVariableA("KORVEL_LAUNCHER_DEBUG", nullptr);
    // Four records ran but two colors arrived: the third was refused by the controller and the
    // fourth had none to go to.
    ASSERT_EQ(controller->backgrounds.size(), 2u);
    const auto& clear = controller->backgrounds[0];
    const auto& white = controller->backgrounds[1];
    // An alpha of 0 lets what lies behind the page show through, while switching transparency off
    // gives opaque white.
    EXPECT_TRUE(clear.A == 0 && clear.R == 0 && clear.G == 0 && clear.B == 0);
    EXPECT_TRUE(white.A == 255 && white.R == 255 && white.G == 255 && white.B == 255);
    // setbg is the HRESULT printed as a signed number: 0 is S_OK and -2147467259 is E_FAIL
    // (0x80004005). The transparent field is printed as it was received, so yes appears unchanged.
    EXPECT_EQ(log,
              "dragdbg: chrome 'main' transparent=1 ctrl=1 setbg=0\n"
              "dragdbg: chrome 'main' transparent=0 ctrl=1 setbg=0\n"
              "dragdbg: chrome 'main' transparent=1 ctrl=1 setbg=-2147467259\n"
              "dragdbg: chrome 'main' transparent=yes ctrl=0 setbg=-2147467259\n");
    EXPECT_FALSE(main_transparent) << "any value but 1 is opaque";
    controller->Release();
}

TEST_F(Chrome, ASecondaryWindowChangesItsStylesAndItsOwnFlagOnly) {
    PlainWindow second{WS_OVERLAPPEDWINDOW, false};
    auto* rec = new WindowRec();
    rec->window = second.window;
    window_registry["w2"] = rec;
    const LONG main_style = main.style();
    const SIZE client = second.client();
    // Sets each part except the backdrop and the menu bar on the named window. The checks below
    // then look for traces on the main window, whose style and three flags must not move.
    run(chrome("w2", "0", "close", "1", "", "1"));
    EXPECT_EQ(second.style() & WS_CAPTION, 0);
    // The word close leaves the system menu bit by itself, since the close button belongs to it.
    EXPECT_EQ(second.style() & buttons, WS_SYSMENU);
    EXPECT_TRUE(rec->transparent);
    EXPECT_FALSE(rec->frameless) << "its record keeps the frame it was made with";
    EXPECT_EQ(second.client().cx, client.cx);
    EXPECT_EQ(second.client().cy, client.cy);
    EXPECT_EQ(main.style(), main_style);
    EXPECT_FALSE(main_frameless || main_square_frameless || main_transparent);
}

TEST_F(Chrome, TheBarFollowsCaptionTransparencyAndVisibility) {
    // One menu with one item and no role, enough for a bar to exist. Its presence is what the
    // steps below watch.
    app_menu = {TopMenu{"File", {MenuItem{"new", "New"}}, ""}};
    refresh_menu_bar(main.window);
    ASSERT_TRUE(GetMenu(main.window));
    // All fields empty rebuilds nothing: a bar made invisible behind CHROME's back stays.
    main_menu_model.bar_visible = false;
    run(chrome("main"));
    EXPECT_TRUE(GetMenu(main.window));
    struct Step { ChromeRecord record; bool bar; };
    // The steps build on each other. Transparency takes the bar away and turning it off brings the
    // bar back; square corners remove it along with the caption, and the step with frame 1
    // restores both. The last step shows that controls and a backdrop leave it in place.
    const Step steps[] = {
        {chrome("main", "", "", "", "", "", "1"), true},
        {chrome("main", "", "", "", "", "", "0"), false},
        {chrome("main", "", "", "", "", "", "1"), true},
        {chrome("main", "", "", "1"), false},
        {chrome("main", "", "", "0"), true},
        {chrome("main", "", "", "", "", "1"), false},   // square corners take the caption
        {chrome("main", "1"), true},
        {chrome("main", "", "all", "", "mica"), true},
    };
    for (const auto& s : steps) {
        run(s.record);
        // GetMenu tells whether a bar is attached to the window, whatever the model says. The
        // fields are printed on a failure because the steps have no names.
        EXPECT_EQ(GetMenu(main.window) != nullptr, s.bar)
            << s.record.frame << "|" << s.record.transparent << "|" << s.record.corners << "|" << s.record.menu_bar;
    }
}
