// Serial: its windows take the focus from other suites' windows.
// Secondary windows end to end: WINOPEN on the stand-in runtime gives a "KorvelSecondary" window
// with its own controller, wired in a fixed order; its page calls become CALL lines and RET
// settles them; WINCLOSE and the window's end give one WINCLOSED.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "standin_launcher.h"

using namespace korvel_test;

namespace {

// Reads in binary mode, so the line ends stay as they are in the file and the text can be compared
// whole with a script the page got. A file that cannot be opened gives an empty string.
std::string read_text(const std::wstring& path) {
    std::string text;
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        fclose(f);
    }
    return text;
}

bool is_view(const standin_json::Value& v, int view) { return v.integer("view") == view; }

// A test calls open() first. That is not done in a SetUp, because the environment differs from
// test to test and is handed over when the launcher starts. TearDown sends QUIT and expects exit
// code 0, so a test also fails when the launcher does not end properly after it.
struct Secondary : ::testing::Test {
    StandinLauncher l;
    int main = 0;

    void open(EnvChanges env = {}) {
        main = l.start_main("https://app.example/index.html", std::move(env));
        ASSERT_NE(main, 0) << l.backend.output();
    }
    void TearDown() override {
        l.backend.send("QUIT");
        EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
    }
    // The view of the next controller created after the last report awaited.
    int next_view(Ms timeout = 10s) {
        // Waiting moves on through the reports, so views must be taken in the order their windows
        // were opened. 0 means that no controller came in time.
        auto created = l.host.await_call("CreateCoreWebView2Controller", timeout);
        return created ? static_cast<int>(created->value.integer("view")) : 0;
    }
    // WINOPEN with the fields given, blank ones between.
    bool winopen(const std::vector<std::string>& fields) {
        std::string line = "WINOPEN ";
        // Tabs part the fields, so a field's number is its index from 0: id 0, page 1, title 2,
        // size 3.
        for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
        return l.backend.send(line);
    }
    int open_window(const std::string& id, const std::string& extra_fields = {}) {
        // The id doubles as the title, which lets await_secondary find the window by it.
        // extra_fields is put straight after the size, field 3, so it has to begin with a tab:
        // "\t\t\t1" leaves 4 and 5 blank and sets field 6.
        if (!l.backend.send("WINOPEN " + id + "\tpage.html\t" + id + "\t400x300" + extra_fields)) return 0;
        return next_view();
    }
    // A report of that call on that view, anywhere so far or within the time-out.
    bool seen(const std::string& call, int view, Ms timeout = 10s) {
        // The loop looks once before it checks the time, so a time-out of 0ms still gives one full
        // look; tests use that for calls that must not have come. It goes through the reports from
        // the start and so also finds those an earlier wait has passed.
        const auto end = std::chrono::steady_clock::now() + timeout;
        do {
            for (const auto& r : l.host.calls(call))
                if (is_view(r.value, view)) return true;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    // Keeps the order of the reports, so that a test can compare a whole sequence. Names outside
    // the wanted set are left out and cannot upset the comparison.
    std::vector<std::string> names_of(int view, const std::set<std::string>& wanted) {
        std::vector<std::string> names;
        for (const auto& r : l.host.reports()) {
            const std::string name = r.value.str("call");
            // Focus moves again whenever the window gets it.
            const bool again = name == "MoveFocus" && !names.empty() && names.back() == name;
            // Only a MoveFocus right after another kept one is dropped: MoveFocus, MoveFocus,
            // Navigate becomes MoveFocus, Navigate. One that follows a different kept call stays
            // in the list.
            if (is_view(r.value, view) && wanted.count(name) && !again) names.push_back(name);
        }
        return names;
    }
    std::vector<std::string> scripts_of(int view) {
        std::vector<std::string> scripts;
        for (const auto& r : l.host.calls("AddScriptToExecuteOnDocumentCreated"))
            if (is_view(r.value, view)) scripts.push_back(r.value.str("script"));
        return scripts;
    }
};

// Also holds calls that a plain window must not make while it is wired: add_DocumentTitleChanged,
// ExecuteScript, put_UserAgent and Close. They are missing from the expected list of the first
// test, so one of them turning up fails it.
const std::set<std::string> wiring_calls = {
    "AddScriptToExecuteOnDocumentCreated", "add_WebMessageReceived", "AddWebResourceRequestedFilter",
    "add_WebResourceRequested", "put_AreDevToolsEnabled", "put_AreBrowserAcceleratorKeysEnabled",
    "add_NavigationStarting", "add_LaunchingExternalUriScheme", "add_ContentLoading", "add_NavigationCompleted",
    "add_ProcessFailed", "add_NewWindowRequested", "put_AreDefaultScriptDialogsEnabled", "add_ScriptDialogOpening",
    "add_DownloadStarting", "add_DocumentTitleChanged", "MoveFocus", "Navigate", "ExecuteScript", "put_UserAgent",
    "Close"};

}  // namespace

TEST_F(Secondary, WinopenWiresTheWindowInItsOrderAndNavigatesLast) {
    // The injected script adds a document-start script of its own, which makes four in this test.
    open({{"KORVEL_INJECT", "window.__injected = 1;"}});
    ASSERT_TRUE(l.backend.send("WINOPEN w1\tpage.html\tSecond\t500x300"));
    const int view = next_view();
    ASSERT_NE(view, 0);
    // Navigate is expected last, so once it is reported the rest of the wiring is in the reports
    // too.
    ASSERT_TRUE(l.host.await_call("Navigate", 10s, [&](const auto& v) { return is_view(v, view); }));
    const HWND window = await_secondary(l.backend.launcher().pid(), L"Second");
    ASSERT_TRUE(window);
    // The size in WINOPEN is that of the client area; the frame comes on top of it.
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 500);
    EXPECT_EQ(client.bottom, 300);
    EXPECT_TRUE(IsWindowVisible(window));

    // An exact comparison: a call that is added, dropped or moved in the wiring fails here and
    // needs this list changed with it. The fourth script and the second message handler belong to
    // dropping files and come after the resource handler.
    EXPECT_EQ(names_of(view, wiring_calls),
              (std::vector<std::string>{"AddScriptToExecuteOnDocumentCreated", "AddScriptToExecuteOnDocumentCreated",
                                        "AddScriptToExecuteOnDocumentCreated", "add_WebMessageReceived",
                                        "AddWebResourceRequestedFilter", "add_WebResourceRequested",
                                        "AddScriptToExecuteOnDocumentCreated", "add_WebMessageReceived",
                                        "put_AreDevToolsEnabled", "put_AreBrowserAcceleratorKeysEnabled",
                                        "add_NavigationStarting", "add_LaunchingExternalUriScheme",
                                        "add_ContentLoading", "add_NavigationCompleted", "add_ProcessFailed",
                                        "add_NewWindowRequested", "put_AreDefaultScriptDialogsEnabled",
                                        "add_ScriptDialogOpening", "add_DownloadStarting", "MoveFocus", "Navigate"}));
    const auto scripts = scripts_of(view);
    ASSERT_EQ(scripts.size(), 4u);
    // rfind with position 0 can match only at the start, so this checks a prefix. The window's id
    // and its frameless flag are written into the shim itself, which is why its text differs from
    // window to window.
    EXPECT_EQ(scripts[0].rfind("(() => {if (window.__korvShim) return;", 0), 0u);
    EXPECT_NE(scripts[0].find("window.__KORV_WIN = 'w1';window.__KORV_FRAMELESS = false;"), std::string::npos);
    std::string client_script = read_text(source_path("native/launcher/resources/client_script.js"));
    // Compared with the source file in full, so the launcher must carry the script unchanged, line
    // ends included.
    EXPECT_EQ(scripts[1], client_script);
    EXPECT_EQ(scripts[2], "window.__injected = 1;");
    EXPECT_EQ(scripts[3], read_text(source_path("native/launcher/services/data/drop_script.js")));
    // calls() covers all views, so the last entry is taken: w1 was opened after the main window.
    const auto navigations = l.host.calls("Navigate");
    const std::string uri = navigations.back().value.str("uri");
    EXPECT_EQ(uri.rfind("file:///", 0), 0u) << uri;
    // "/page.html" has 10 characters, hence the 10 taken from the end.
    EXPECT_EQ(uri.substr(uri.size() - 10), "/page.html") << uri;
    const auto filter = l.host.calls("AddWebResourceRequestedFilter");
    EXPECT_EQ(filter.back().value.str("uri"), "file://*");
}

TEST_F(Secondary, PageCallsBecomeCallLinesAndRetSettlesThem) {
    open();
    const int view = open_window("w1");
    ASSERT_NE(view, 0);
    ASSERT_TRUE(l.host.await_event("NavigationCompleted", 10s, [&](const auto& v) { return is_view(v, view); }));
    // A page call is a number, a colon and the payload. The CALL line puts the window's id before
    // the number, giving w1:12, and sends the payload as a JSON string, its quotes escaped,
    // followed by the page's origin.
    ASSERT_TRUE(l.host.post_message(view, R"(12:{"a":1})"));
    EXPECT_EQ(l.backend.expect_line("^CALL "), R"(CALL w1:12 ["{\"a\":1}","file://"])");
    ASSERT_TRUE(l.host.post_message(view, "007:x:y"));   // leading zeros and a colon in the payload stay
    EXPECT_EQ(l.backend.expect_line("^CALL "), R"(CALL w1:007 ["x:y","file://"])");
    // Status 0 settles with true, any result being passed on as a string of JSON text, so {"b":2}
    // arrives with its quotes escaped.
    ASSERT_TRUE(l.backend.send(R"(RET w1:12 0 {"b":2})"));
    EXPECT_TRUE(l.host.await_call("ExecuteScript", 5s, [&](const auto& v) {
        return is_view(v, view) && v.str("script") == R"(window.__korvResolve(12,true,"{\"b\":2}"))";
    }));
    // Status 1 settles with false. The page never made a call 13: the reply goes by the window and
    // number in its id alone.
    ASSERT_TRUE(l.backend.send("RET w1:13 1 \"no\""));
    EXPECT_TRUE(l.host.await_call("ExecuteScript", 5s, [&](const auto& v) {
        return is_view(v, view) && v.str("script") == R"(window.__korvResolve(13,false,"\"no\""))";
    }));
    // No colon, no number, 16 digits, a letter and a sign. None may give a CALL line; if one did,
    // it would come before the line of the last message and fail the check at the end.
    for (const std::string bad : {"12", ":x", "1234567890123456:x", "1a:x", "-1:x"})
        ASSERT_TRUE(l.host.post_message(view, bad));
    // A JSON object instead of a string is passed over as well, though its field has the form of a
    // good call.
    ASSERT_TRUE(l.host.post_json_message(view, R"({"seq":"1:x"})"));
    ASSERT_TRUE(l.host.post_message(view, "123456789012345:last"));   // 15 digits still count
    EXPECT_EQ(l.backend.expect_line("^CALL "), R"(CALL w1:123456789012345 ["last","file://"])");
}

TEST_F(Secondary, OpenIdsShowUnusableIdsOpenNothingAndCloseGivesOneWinclosed) {
    open();
    const int first = open_window("w1");
    ASSERT_NE(first, 0);
    const DWORD pid = l.backend.launcher().pid();
    const HWND window = await_secondary(pid, L"w1");
    ASSERT_TRUE(window);
    // Hidden by hand, so that the second WINOPEN with the same id has something to show again.
    ShowWindow(window, SW_HIDE);
    // For an id that is open, the other page, title and size are not taken up: the title is still
    // w1 further down.
    ASSERT_TRUE(l.backend.send("WINOPEN w1\tother.html\tOther\t900x900"));
    // These ids are refused. The colon already parts window and number in w1:12, and blanks part
    // the words of a line.
    for (const std::string id : {"main", "", "a:b", "a b", "tab\x01"}) ASSERT_TRUE(winopen({id, "page.html", "Bad"}));
    ASSERT_TRUE(l.backend.send("WINOP@w1 center"));   // a round trip through the UI thread
    ASSERT_TRUE(l.backend.send("WINOP@w1 minimize"));
    EXPECT_TRUE(l.backend.expect_line(R"(^WINSTATE w1 \{.*"minimized":true)", 5s)) << l.backend.output();
    // A minimized window keeps its visible style, so this check still holds after the minimize.
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(secondary_windows(pid).size(), 1u);
    EXPECT_EQ(window_text(window), L"w1");
    // One controller for the main window and one for w1: neither the repeated id nor the refused
    // ones asked for another.
    EXPECT_EQ(l.host.calls("CreateCoreWebView2Controller").size(), 2u);
    EXPECT_NE(l.backend.output().find("launcher: WINOPEN ignored"), std::string::npos) << l.backend.output();

    ASSERT_TRUE(l.backend.send("WINCLOSE w1"));
    EXPECT_TRUE(l.backend.expect_line("^WINCLOSED w1$", 5s));
    EXPECT_TRUE(l.host.await_call("Close", 5s, [&](const auto& v) { return is_view(v, first); }));
    // Nothing is open under w1 now, so this must not give a second WINCLOSED; the count at the end
    // checks it.
    ASSERT_TRUE(l.backend.send("WINCLOSE w1"));
    // A closed window's id is free again, and the new window gets a view of its own.
    const int second = open_window("w1");
    EXPECT_NE(second, 0);
    EXPECT_NE(second, first);
    EXPECT_TRUE(await_secondary(pid, L"w1"));
    int closed = 0;
    for (const auto& line : l.backend.all_lines()) closed += line == "WINCLOSED w1";
    EXPECT_EQ(closed, 1);
}

TEST_F(Secondary, HiddenFramelessAndFarRightWindows) {
    open();
    // Field 16 "0": hidden. Field 8 "1": frameless, square, and the shim says so.
    ASSERT_TRUE(winopen({"h", "page.html", "Hidden", "300x200", "", "", "", "", "", "", "", "", "", "", "", "", "0"}));
    // The view is taken before the next WINOPEN, which keeps each view matched to its window.
    const int hidden_view = next_view();
    ASSERT_TRUE(winopen({"f", "page.html", "Frameless", "300x200", "", "", "", "", "1"}));
    const int frameless_view = next_view();
    ASSERT_TRUE(winopen({"t", "page.html", "Transparent", "300x200", "", "", "1"}));
    const int transparent_view = next_view();
    // The right edge of all monitors together: left plus width, as the left can be below 0.
    const int right = GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    // Fields 10 and 11 are the position, here far beyond any screen to the right.
    ASSERT_TRUE(winopen({"r", "page.html", "Right", "300x200", "", "", "", "", "", "", "100000", "20"}));
    ASSERT_NE(next_view(), 0);
    const DWORD pid = l.backend.launcher().pid();
    const HWND hidden = await_secondary(pid, L"Hidden");
    const HWND frameless = await_secondary(pid, L"Frameless");
    const HWND far_right = await_secondary(pid, L"Right");
    ASSERT_TRUE(hidden && frameless && far_right);
    EXPECT_FALSE(IsWindowVisible(hidden));
    // A hidden window loads its page all the same.
    EXPECT_TRUE(seen("Navigate", hidden_view));

    const LONG style = GetWindowLongW(frameless, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & WS_CAPTION);
    RECT outer{}, client{};
    GetWindowRect(frameless, &outer);
    GetClientRect(frameless, &client);
    EXPECT_EQ(outer.right - outer.left, client.right);   // all client area
    EXPECT_EQ(client.right, 300);
    const auto scripts = scripts_of(frameless_view);
    ASSERT_FALSE(scripts.empty());
    EXPECT_NE(scripts[0].find("window.__KORV_WIN = 'f';window.__KORV_FRAMELESS = true;"), std::string::npos);

    // A transparent page: no redirection surface and a background of all four components 0.
    const HWND transparent = await_secondary(pid, L"Transparent");
    ASSERT_TRUE(transparent);
    EXPECT_TRUE(GetWindowLongW(transparent, GWL_EXSTYLE) & WS_EX_NOREDIRECTIONBITMAP);
    // The ordinary window serves as the counterexample: the style belongs to transparent windows
    // only.
    EXPECT_FALSE(GetWindowLongW(hidden, GWL_EXSTYLE) & WS_EX_NOREDIRECTIONBITMAP);
    ASSERT_TRUE(seen("put_DefaultBackgroundColor", transparent_view));
    // Colour components are bytes and never negative, so their sum is 0 only when all four are.
    for (const auto& r : l.host.calls("put_DefaultBackgroundColor"))
        if (is_view(r.value, transparent_view))
            EXPECT_EQ(r.value.integer("a") + r.value.integer("r") + r.value.integer("g") + r.value.integer("b"), 0);
    EXPECT_FALSE(seen("put_DefaultBackgroundColor", frameless_view, 0ms));

    RECT placed{};
    GetWindowRect(far_right, &placed);
    // The left is pulled back so that 60 pixels stay on screen: with an edge at 1920, 100000
    // becomes 1860. The top fits and is kept, counted from the top of the virtual screen.
    EXPECT_EQ(placed.left, right - 60);
    EXPECT_EQ(placed.top, GetSystemMetrics(SM_YVIRTUALSCREEN) + 20);
}

TEST_F(Secondary, MissingInterfacesLeaveTheirHandlersOutAndPopupIdsGetTheTitleHandler) {
    open({{"WEBVIEW2_STANDIN_NO", "ICoreWebView2_18,_4,Controller2,ICoreWebView2Settings3"},
          {"KORVEL_UA", std::string(2047, 'u')}});
    const int w1 = open_window("w1", "\t\t\t1");   // transparent, which wants Controller2
    // Apart from the transparent field, only the id differs from w1, and the title handler depends
    // on it.
    const int popup = open_window("popupX");
    ASSERT_TRUE(l.host.await_call("Navigate", 10s, [&](const auto& v) { return is_view(v, popup); }));
    const std::set<std::string> optional = {"add_LaunchingExternalUriScheme", "add_DownloadStarting",
                                            "add_DocumentTitleChanged", "add_NavigationStarting"};
    for (const int view : {main, w1})
        EXPECT_EQ(names_of(view, optional), (std::vector<std::string>{"add_NavigationStarting"})) << view;
    EXPECT_EQ(names_of(popup, optional), (std::vector<std::string>{"add_NavigationStarting", "add_DocumentTitleChanged"}));
    EXPECT_FALSE(seen("put_DefaultBackgroundColor", w1, 0ms));
    for (const int view : {main, w1}) EXPECT_FALSE(seen("put_AreBrowserAcceleratorKeysEnabled", view, 0ms));
    for (const int view : {main, w1}) {
        int applied = 0;
        // Counts the times the full text was set; more than once is fine. 2047 bytes is the
        // longest value that the tests here expect to be taken.
        for (const auto& r : l.host.calls("put_UserAgent"))
            applied += is_view(r.value, view) && r.value.str("value") == std::string(2047, 'u');
        EXPECT_GE(applied, 1) << view;
    }
}

TEST_F(Secondary, AUserAgentOf2048BytesIsIgnored) {
    open({{"KORVEL_UA", std::string(2048, 'u')}});
    const int w1 = open_window("w1");
    ASSERT_TRUE(l.host.await_call("Navigate", 10s, [&](const auto& v) { return is_view(v, w1); }));
    // No view may set it, the main one included: a value one byte too long is dropped whole, not
    // cut to 2047.
    EXPECT_TRUE(l.host.calls("put_UserAgent").empty());
}

TEST_F(Secondary, ALateControllerOfAClosedWindowIsClosedAndTheNewWindowWiredOnce) {
    // The delay keeps the controller away long enough for the window to be opened, closed and
    // opened again under the same id.
    open({{"WEBVIEW2_STANDIN_CONTROLLER_DELAY", "400"}});
    ASSERT_TRUE(l.backend.send("WINOPEN r\tpage.html\tR"));
    ASSERT_TRUE(l.backend.send("WINCLOSE r"));
    // WINCLOSED does not wait for the controller still being made.
    EXPECT_TRUE(l.backend.expect_line("^WINCLOSED r$", 5s));
    ASSERT_TRUE(l.backend.send("WINOPEN r\tpage.html\tR"));
    // Controllers come in the order they were asked for: the first belongs to the closed window,
    // the second to the one now open.
    const int first = next_view();
    const int second = next_view();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(seen("Close", first, 5s));
    ASSERT_TRUE(l.host.await_call("Navigate", 5s, [&](const auto& v) { return is_view(v, second); }));
    // Gives wrong wiring time to turn up, since the checks that follow are partly for calls that
    // must be absent.
    std::this_thread::sleep_for(600ms);
    EXPECT_TRUE(names_of(first, {"add_WebMessageReceived", "Navigate"}).empty());
    // The page calls' handler and the drop handler.
    EXPECT_EQ(names_of(second, {"add_WebMessageReceived", "Navigate"}),
              (std::vector<std::string>{"add_WebMessageReceived", "add_WebMessageReceived", "Navigate"}));
    EXPECT_TRUE(names_of(second, {"Close"}).empty());
    int closed = 0;
    for (const auto& line : l.backend.all_lines()) closed += line == "WINCLOSED r";
    // The second window is still open here, so the one line comes from the first.
    EXPECT_EQ(closed, 1);
}

// Scripts for a window that has not loaded yet wait for its first document, not the blank one
// before the navigation.
TEST_F(Secondary, EvalRightAfterWinopenRunsInTheLoadedDocument) {
    open();
    ASSERT_TRUE(l.backend.send("WINOPEN w2\tpage.html\tW2"));
    // Sent without waiting for the view, so the script arrives while the window is still being set
    // up.
    ASSERT_TRUE(l.backend.send("EVAL@w2 window.__early = 1"));
    const int view = next_view();
    // The wait for ExecuteScript goes on from this event. A script run earlier, in the blank
    // document, would already be passed and the wait would time out.
    ASSERT_TRUE(l.host.await_event("NavigationStarting", 10s, [&](const auto& v) { return is_view(v, view); }));
    EXPECT_TRUE(l.host.await_call("ExecuteScript", 5s, [&](const auto& v) {
        return is_view(v, view) && v.str("script") == "window.__early = 1";
    }));
}

// A document-start script that reaches the page only with its completion: the window navigates
// once all have come.
TEST_F(Secondary, NavigationWaitsForEveryDocumentStartScript) {
    open({{"WEBVIEW2_STANDIN_ADDSCRIPT", "late@300"}});
    const int view = open_window("w1");
    ASSERT_NE(view, 0);
    ASSERT_TRUE(l.host.await_call("Navigate", 10s, [&](const auto& v) { return is_view(v, view); }));
    // The shim, the client script and the drop script reached the page before the navigation.
    EXPECT_EQ(names_of(view, {"AddScriptToExecuteOnDocumentCreated", "Navigate"}),
              (std::vector<std::string>{"AddScriptToExecuteOnDocumentCreated", "AddScriptToExecuteOnDocumentCreated",
                                        "AddScriptToExecuteOnDocumentCreated", "Navigate"}));
}
