// The taskbar commands and the application identity through the real launcher, normal and
// headless. Wine's taskbar shows nothing, so these prove only that the launcher survives every
// value and keeps answering; the Start-menu shortcut is a real file of this prefix.
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "launcher/core/text.h"
#include "standin_launcher.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

// Drives the launcher over its pipe through a table of taskbar lines, well formed and not, and
// checks the .lnk file it leaves in the Start menu. Both taskbar tests wait for the first theme
// line, then hand their backend to one helper that sends the table, makes a RET round trip and
// quits the launcher. The shortcut tests work out the path of the .lnk file from the title they
// pass. Reading its target back goes through COM, so a Com object has to live around that call.
const std::vector<std::string> taskbar_lines = {
    "PROGRESS 0.5", "PROGRESS nan", "PROGRESS -nan", "PROGRESS inf", "PROGRESS -inf", "PROGRESS 7", "PROGRESS",
    "BADGE 7",      "BADGE 42",     "BADGE 123",     "BADGE",        "BADGE ",        "ATTENTION 1", "ATTENTION 0",
    "ATTENTION",
};

// Every taskbar line, then a round trip through the UI thread.
void expect_answering_after_taskbar_lines(TestBackend& backend) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the call stays the
    // last statement of both tests.
    for (const auto& line : taskbar_lines) ASSERT_TRUE(backend.send(line));
    // The id loses its q on the way back: q41 is answered as GOT 41, with the JSON value
    // unchanged.
    ASSERT_TRUE(backend.send("RET q41 0 \"alive\""));
    EXPECT_EQ(backend.expect_line("^GOT 41 ", 10s), "GOT 41 \"alive\"") << backend.output();
    ASSERT_TRUE(backend.send("QUIT"));
    EXPECT_EQ(backend.wait_exit(10s), 0u) << backend.output();
}

std::wstring programs_folder() {
    wchar_t appdata[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appdata);
    return std::wstring(appdata) + L"\\Microsoft\\Windows\\Start Menu\\Programs";
}

bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Needs COM initialised on the calling thread. A failure at any step gives an empty string, which
// can't equal the expected path.
std::wstring shortcut_target(const std::wstring& file) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return L"";
    std::wstring target;
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
        wchar_t path[MAX_PATH] = {};
        // Both pointers lead to the same object: Load through persist fills in what GetPath then
        // reads through link, so the order matters.
        if (SUCCEEDED(persist->Load(file.c_str(), STGM_READ)) &&
            SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH)))
            target = path;
        persist->Release();
    }
    link->Release();
    return target;
}

// Ties COM to a scope. Declared first in a test, it is destroyed last, also when an ASSERT returns
// early.
struct Com {
    Com() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Com() { CoUninitialize(); }
};

}  // namespace

TEST(TaskbarCommands, LeaveTheLauncherAnswering) {
    StandinLauncher l;
    ASSERT_TRUE(l.start("index.html"));
    ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
    ASSERT_TRUE(l.main_window());
    expect_answering_after_taskbar_lines(l.backend);
}

TEST(TaskbarCommands, LeaveTheHeadlessLauncherAnswering) {
    TestBackend backend;
    ASSERT_TRUE(backend.start_normal("index.html", {{"KORVEL_NO_MAIN_WINDOW", "1"}}));
    ASSERT_TRUE(backend.wait_connected());
    ASSERT_TRUE(backend.expect_line("^SYS theme ", 10s)) << backend.output();
    expect_answering_after_taskbar_lines(backend);
}

TEST(StartMenuShortcut, MadeAtStartForTheApplicationExecutable) {
    Com com;
    // The title "My App! 2" gives MyApp2.lnk: the blanks and the exclamation mark don't reach the
    // file name.
    const std::wstring file = programs_folder() + L"\\MyApp2.lnk";
    // A file left by an earlier run would satisfy the check without the launcher having made
    // anything. The delete at the end of each round does the same for the second one.
    DeleteFileW(file.c_str());
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring app = std::wstring(system) + L"\\notepad.exe";
    const EnvChanges env = {{"KORVEL_APP_EXE", to_utf8(app)}};
    for (bool headless : {false, true}) {
        StandinLauncher normal;
        TestBackend headless_backend;
        // Both objects exist in each round, but only the one behind this reference is started.
        TestBackend& backend = headless ? headless_backend : normal.backend;
        if (headless) {
            EnvChanges without_window = env;
            without_window.emplace_back("KORVEL_NO_MAIN_WINDOW", "1");
            ASSERT_TRUE(backend.start_normal("index.html", without_window, {"My App! 2", "800x600"}));
            ASSERT_TRUE(backend.wait_connected());
        } else {
            ASSERT_TRUE(normal.start("index.html", env, "My App! 2"));
        }
        ASSERT_TRUE(backend.expect_line("^SYS theme ", 30s)) << backend.output();
        EXPECT_TRUE(exists(file)) << "headless " << headless;
        // Windows paths ignore case, so the launcher may spell the same file differently.
        EXPECT_EQ(_wcsicmp(shortcut_target(file).c_str(), app.c_str()), 0) << to_utf8(shortcut_target(file));
        ASSERT_TRUE(backend.send("QUIT"));
        EXPECT_EQ(backend.wait_exit(10s), 0u);
        DeleteFileW(file.c_str());
    }
}

TEST(StartMenuShortcut, NoneAtStartWithoutTheApplicationExecutable) {
    // Process id and tick count make the name new for each run. It holds only letters and digits,
    // so it has nothing that would be dropped from the file name.
    const std::string title = "NoExe" + std::to_string(GetCurrentProcessId()) + "x" + std::to_string(GetTickCount64());
    const std::wstring file = programs_folder() + L"\\" + to_wide(title) + L".lnk";
    TestBackend backend;
    ASSERT_TRUE(backend.start_normal("index.html", {{"KORVEL_NO_MAIN_WINDOW", "1"}}, {title, "800x600"}));
    ASSERT_TRUE(backend.wait_connected());
    ASSERT_TRUE(backend.expect_line("^SYS theme ", 10s)) << backend.output();
    EXPECT_FALSE(exists(file));
    ASSERT_TRUE(backend.send("QUIT"));
    EXPECT_EQ(backend.wait_exit(10s), 0u);
    // EXPECT_FALSE doesn't stop the test, so a shortcut that was made after all is still removed
    // here.
    DeleteFileW(file.c_str());
}
