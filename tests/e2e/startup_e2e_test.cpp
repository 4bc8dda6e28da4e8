// Normal start on the stand-in runtime: the greeting and theme, the document-start scripts in
// their order, the window's size, title and start page, the start-up switches, and the ways the
// process ends, failures included.
#include <gtest/gtest.h>

#include <algorithm>

#include "standin_launcher.h"

#include "launcher/core/text.h"

extern const char client_script_text[];

using namespace korvel_test;

namespace {

std::vector<std::string> init_scripts(PageHost& host, int view) {
    std::vector<std::string> scripts;
    // The host records calls for whichever view made them, so they are filtered by view; the
    // recorded order is kept because the order of the scripts is what gets tested.
    for (const auto& r : host.calls("AddScriptToExecuteOnDocumentCreated"))
        if (r.value.integer("view") == view) scripts.push_back(r.value.str("script"));
    return scripts;
}

std::string navigated_uri(PageHost& host, int view) {
    auto nav = host.await_call("Navigate", 10s, [&](const standin_json::Value& v) { return v.integer("view") == view; });
    // With no navigation in time the result is empty, so the caller's comparison fails with a
    // readable message.
    return nav ? nav->value.str("uri") : "";
}

}  // namespace

TEST(StartupE2E, HelloThemeScriptsSizeTitleAndPage) {
    StandinLauncher l;
    std::string inject = "window.__injected = '";
    // Makes the script more than 6000 characters long, so a value cut short on its way through the
    // environment fails the comparison below.
    inject += std::string(6000, 'k');
    inject += "';";
    ASSERT_TRUE(l.start("https://app.example/index.html", {{"KORVEL_PIPE_TOKEN", "tok-n"}, {"KORVEL_INJECT", inject}},
                        "Korvel Test", "700x500"));
    // next_line takes whatever line comes first, so this also proves that nothing is sent ahead of
    // the greeting.
    EXPECT_EQ(l.backend.next_line(60s), "HELLO tok-n");
    EXPECT_TRUE(l.backend.expect_line("^SYS theme (light|dark)$", 30s)) << l.backend.output();
    const int view = l.main_view();
    EXPECT_EQ(navigated_uri(l.host, view), "https://app.example/index.html");

    // After the engine's own bridge and bind scripts: the window name, the client script, the
    // injected script.
    // (Scripts of later handlers, the drop script, may follow.)
    const auto scripts = init_scripts(l.host, view);
    const auto win = std::find(scripts.begin(), scripts.end(), "window.__KORV_WIN = 'main';");
    ASSERT_NE(win, scripts.end());
    const size_t n = static_cast<size_t>(win - scripts.begin());
    // These two checks guard the indexes n - 1 to n + 2 used below: with n = 3 the list needs at
    // least 6 entries for scripts[5] to exist.
    ASSERT_GE(n, 1u);
    ASSERT_GE(scripts.size(), n + 3);
    EXPECT_EQ(scripts[n + 1], client_script_text);
    EXPECT_EQ(scripts[n + 2], inject);
    EXPECT_NE(scripts[n - 1].find("\"__invoke\""), std::string::npos) << scripts[n - 1];

    HWND window = l.main_window();
    ASSERT_TRUE(window);
    const SIZE client = client_size(window);
    // The requested size is that of the client area; the frame and title bar come on top of it.
    EXPECT_EQ(client.cx, 700);
    EXPECT_EQ(client.cy, 500);
    EXPECT_EQ(window_text(window), L"Korvel Test");
    EXPECT_TRUE(IsWindowVisible(window));

    ASSERT_TRUE(l.backend.send("QUIT"));
    EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
}

TEST(StartupE2E, TwoArgumentsGiveTheDefaultTitleAndSize) {
    StandinLauncher l;
    // Just the page and the pipe name are passed, so title and size have to come from the
    // launcher's defaults.
    ASSERT_TRUE(l.start_with({"https://app.example/", l.backend.pipe_name()}));
    ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
    HWND window = l.main_window();
    ASSERT_TRUE(window);
    const SIZE client = client_size(window);
    EXPECT_EQ(client.cx, 960);
    EXPECT_EQ(client.cy, 640);
    EXPECT_EQ(window_text(window), L"korvel");
    l.backend.close_pipe();   // the backend going away ends the launcher too
    EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
}

TEST(StartupE2E, RelativeTargetMeansTheStartFolder) {
    StandinLauncher l;
    wchar_t before[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, before);
    // The launcher inherits the current folder of this process, and the relative target is
    // resolved against it.
    ASSERT_TRUE(SetCurrentDirectoryW(l.folder.c_str()));
    const bool started = l.start("web\\index.html", {{"KORVEL_LAUNCHER_DEBUG", "1"}});
    // Restored before the assertion, so that a failed start does not leave later tests in the
    // wrong folder.
    SetCurrentDirectoryW(before);
    ASSERT_TRUE(started);
    const std::string expected = to_file_url(to_utf8(l.folder) + "\\web\\index.html");
    EXPECT_EQ(navigated_uri(l.host, l.main_view()), expected);
    EXPECT_TRUE(l.backend.expect_line("^SYS theme ", 30s));
    EXPECT_TRUE(l.backend.launcher().wait_output(std::regex("launcher: navigate "), 5s));
    // The closing newline is part of the search, so a longer address that merely begins with the
    // expected one does not pass.
    EXPECT_NE(l.backend.output().find("launcher: navigate " + expected + "\n"), std::string::npos) << l.backend.output();
    ASSERT_TRUE(l.backend.send("QUIT"));
    EXPECT_EQ(l.backend.wait_exit(10s), 0u);
}

TEST(StartupE2E, DeferredShowWaitsForTheFallback) {
    StandinLauncher l;
    ASSERT_TRUE(l.start("https://app.example/", {{"KORVEL_DEFER_SHOW", "1"}}));
    ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
    // The clock starts when the test reads the theme line, which can be well after the launcher
    // sent it. That is why the lower bound is 1500 ms and not the full 3000 ms.
    const auto theme_at = std::chrono::steady_clock::now();
    HWND window = l.main_window();
    ASSERT_TRUE(window);
    EXPECT_FALSE(IsWindowVisible(window));
    // Six seconds is twice the fallback delay; a window still hidden by then fails the next check.
    while (!IsWindowVisible(window) && std::chrono::steady_clock::now() - theme_at < 6s)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(IsWindowVisible(window));
    // The fallback was armed 3000 ms before it fires, just ahead of the theme line.
    EXPECT_GE(std::chrono::steady_clock::now() - theme_at, 1500ms);
    ASSERT_TRUE(l.backend.send("QUIT"));
    EXPECT_EQ(l.backend.wait_exit(10s), 0u);
}

TEST(StartupE2E, AccessoryModeStaysHidden) {
    StandinLauncher l;
    // Deferred show is switched on as well, to prove that accessory mode wins over its fallback.
    ASSERT_TRUE(l.start("https://app.example/", {{"KORVEL_ACTIVATION", "accessory"}, {"KORVEL_DEFER_SHOW", "1"}}));
    ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
    HWND window = l.main_window();
    ASSERT_TRUE(window);
    std::this_thread::sleep_for(3500ms);   // past the deferred-show fallback, which is not armed
    EXPECT_FALSE(IsWindowVisible(window));
    ASSERT_TRUE(l.backend.send("QUIT"));
    EXPECT_EQ(l.backend.wait_exit(10s), 0u);
}

TEST(StartupE2E, DebugSwitch) {
    struct Case { const char* value; bool tools, opened; };
    // Three outcomes: "open" enables the tools and opens their window, "1" just enables them, and
    // another value such as "12345678" leaves them off.
    for (const Case& c : {Case{"open", true, true}, Case{"1", true, false}, Case{"12345678", false, false}}) {
        StandinLauncher l;
        ASSERT_TRUE(l.start("https://app.example/", {{"KORVEL_DEBUG", c.value}}));
        ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
        auto tools = l.host.await_call("put_AreDevToolsEnabled", 5s);
        ASSERT_TRUE(tools);
        // The default is the opposite of what is expected, so a call recorded without a value
        // fails in either direction.
        EXPECT_EQ(tools->value.boolean_or("value", !c.tools), c.tools) << c.value;
        if (c.opened) EXPECT_TRUE(l.host.await_call("OpenDevToolsWindow", 10s)) << c.value;
        // Counts the calls as well, so a second opening, or one that was not asked for, is caught.
        EXPECT_EQ(l.host.calls("OpenDevToolsWindow").size(), c.opened ? 1u : 0u) << c.value;
        ASSERT_TRUE(l.backend.send("QUIT"));
        EXPECT_EQ(l.backend.wait_exit(10s), 0u);
    }
}

TEST(StartupE2E, NoRuntimeFailsWithExitCodeOne) {
    TestBackend backend;   // the launcher of the build folder has no runtime beside it
    ASSERT_TRUE(backend.start_normal("https://app.example/"));
    // The pipe is connected before the web view is created, so the backend sees the connection
    // even though the start then fails.
    ASSERT_TRUE(backend.wait_connected());
    EXPECT_EQ(backend.wait_exit(30s), 1u);
    // The output is read on a thread of its own: it may come in just after the exit.
    EXPECT_TRUE(backend.launcher().wait_output(std::regex("installed\\?\\)\n"), 5s));
    EXPECT_EQ(backend.output(), "launcher: failed to create webview (is the WebView2 runtime installed?)\n");
}

TEST(StartupE2E, InvisibleWindowStationFailsWithExitCodeThreeBeforeConnecting) {
    TestBackend backend;
    HWINSTA station = CreateWindowStationW(L"KorvelHiddenStation", 0, WINSTA_ALL_ACCESS, nullptr);
    ASSERT_TRUE(station);
    HWINSTA own = GetProcessWindowStation();
    // CreateDesktopW creates the desktop in the window station of the calling process, so this
    // process moves to the new station for that one call. It moves back before the result is
    // asserted, or a failure would strand the later tests there.
    ASSERT_TRUE(SetProcessWindowStation(station));
    HDESK desktop = CreateDesktopW(L"Default", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    SetProcessWindowStation(own);
    ASSERT_TRUE(desktop);

    const std::wstring log = temp_dir() + L"\\stderr.txt";
    // The log handle must be inheritable, and CreateProcessW must be told to pass handles on, for
    // the launcher to write its errors into the file.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    // Both this name and the command line are kept in wide strings of their own, because the API
    // takes pointers to writable text.
    std::wstring desk = L"KorvelHiddenStation\\Default";
    si.lpDesktop = desk.data();
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = out;
    std::wstring cmd = L"\"" + launcher_exe() + L"\" https://app.example/ " + to_wide(backend.pipe_name());
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
    // The launcher has its own inherited handle, so this copy is no longer needed.
    CloseHandle(out);
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(code, 3u);
    // The process has already ended, so a short wait is enough to show that it never reached the
    // pipe.
    EXPECT_FALSE(backend.wait_connected(200ms));

    std::string text;
    HANDLE in = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    char buf[1024];
    DWORD got = 0;
    while (ReadFile(in, buf, sizeof buf, &got, nullptr) && got) text.append(buf, got);
    CloseHandle(in);
    EXPECT_EQ(text,
              "korvel: cannot create the webview window: this process has no visible window station "
              "(service/CI/sandbox session?).\n"
              "korvel: the app code is likely fine; run from an interactive desktop session.\n");
    // Desktop and station exist only while something holds them open, so the handles are kept
    // until the launcher has ended.
    CloseDesktop(desktop);
    CloseWindowStation(station);
}
