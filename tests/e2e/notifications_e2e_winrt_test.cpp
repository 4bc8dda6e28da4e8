// NOTIFY as a toast against the stand-in Windows Runtime library (tests/winrt_standin),
// registered for this suite's copy of the prefix: the document, the notifier id and each
// step are logged to WINRT_STANDIN_LOG, WINRT_STANDIN_ACTIVATE activates the toast,
// WINRT_STANDIN_FAIL breaks one step, which must bring the balloon instead.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "launcher/core/json_text.h"
#include "launcher/core/text.h"
#include "launcher/services/shell/app_identity.h"
#include "launcher_windows.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

constexpr UINT tray_callback = WM_APP + 2;
const std::string app_id = "korvel.korvel-test";   // the title start_normal gives

std::vector<std::string> read_lines(const std::wstring& path) {
    std::ifstream in(to_utf8(path), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string load_xml(const std::string& xml) { return R"({"call":"LoadXml","xml":)" + json_quote(xml) + "}"; }
const std::string notifier = R"({"call":"CreateToastNotifierWithId","id":")" + app_id + "\"}";
const std::string show = R"({"call":"Show"})";

const std::string ok_later_line = "NOTIFY n1\tHi & bye\tBody\tSub\t\t[{\"id\":\"ok\"},{\"id\":\"no\",\"title\":\"Later\"}]";
const std::string ok_later_xml =
    R"(<toast><visual><binding template="ToastGeneric"><text>Hi &amp; bye</text><text>Body</text><text>Sub</text></binding></visual>)"
    R"(<actions><action content="ok" arguments="action:ok"/><action content="Later" arguments="action:no"/></actions>)"
    R"(<audio silent="true"/></toast>)";
const std::string plain_line = "NOTIFY n1\tHi\t\t\t1";
const std::string plain_xml = R"(<toast><visual><binding template="ToastGeneric"><text>Hi</text></binding></visual></toast>)";

struct Case {
    const char* name;
    std::optional<std::string> activate, fail;   // WINRT_STANDIN_ACTIVATE, WINRT_STANDIN_FAIL
    std::string notify;
    std::vector<std::string> log;
    bool balloon;
    std::string event;   // the line the activation or the balloon click gives; empty for none
};

std::wstring shortcut_file() {
    wchar_t appdata[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appdata);
    return appdata + std::wstring(L"\\Microsoft\\Windows\\Start Menu\\Programs\\korvel-test.lnk");
}

}  // namespace

TEST(NotificationsWinrtE2E, ToastsThroughTheRuntimeAndTheBalloonWhenAStepFails) {
    DeleteFileW(shortcut_file().c_str());
    const Case cases[] = {
        {"toast", std::nullopt, std::nullopt, ok_later_line, {load_xml(ok_later_xml), notifier, show}, false, ""},
        {"body click", "100,", std::nullopt, plain_line, {load_xml(plain_xml), notifier, show}, false, "NOTIFYCLICK n1"},
        {"button", "100,action:ok", std::nullopt, plain_line, {load_xml(plain_xml), notifier, show}, false, "NOTIFYACTION n1\tok\t"},
        {"reply", "100,action:r,a\\nb", std::nullopt, plain_line, {load_xml(plain_xml), notifier, show}, false, "NOTIFYACTION n1\tr\ta\\nb"},
        {"LoadXml fails", "100,", "LoadXml", plain_line, {load_xml(plain_xml)}, true, "NOTIFYCLICK n1"},
        {"Show fails", "100,", "Show,0x80070490", plain_line, {load_xml(plain_xml), notifier, show}, true, "NOTIFYCLICK n1"},
        {"ActivateInstance fails", std::nullopt, "ActivateInstance", plain_line, {}, true, "NOTIFYCLICK n1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring log = temp_dir() + L"\\toasts.txt";
        EnvChanges env = {{"KORVEL_NO_MAIN_WINDOW", "1"}, {"WINRT_STANDIN_LOG", to_utf8(log)}};
        env.push_back({"WINRT_STANDIN_ACTIVATE", c.activate});
        env.push_back({"WINRT_STANDIN_FAIL", c.fail});
        TestBackend backend;
        ASSERT_TRUE(backend.start_normal("index.html", env));
        ASSERT_TRUE(backend.wait_connected());
        ASSERT_TRUE(backend.expect_line("^SYS theme (light|dark)$", 10s)) << backend.output();
        const HWND host = await_window(backend.launcher().pid(), L"KorvelHost", 5s);
        ASSERT_NE(host, nullptr);

        ASSERT_TRUE(backend.send(c.notify));
        ASSERT_TRUE(backend.send("POWER f1 off"));   // answered after the notification's task
        ASSERT_TRUE(backend.expect_line("^GOT f1 .*", 5s));
        EXPECT_EQ(read_lines(log), c.log);
        EXPECT_EQ(tray_icon_exists(host), c.balloon);
        if (c.balloon) PostMessageW(host, tray_callback, 1, NIN_BALLOONUSERCLICK);
        if (!c.event.empty()) EXPECT_EQ(backend.expect_line("^NOTIFY.*", 5s), c.event);
        EXPECT_TRUE(backend.quiet_for(300ms)) << "a second event or a reply";

        ASSERT_TRUE(backend.send("QUIT"));
        EXPECT_EQ(backend.wait_exit(), 0u);
        for (const std::string& line : backend.all_lines())
            if (line.rfind("GOT f1", 0) != 0) EXPECT_NE(line.rfind("GOT ", 0), 0u) << "a reply to NOTIFY: " << line;
    }
    // The first toast made the Start-menu shortcut, pointing at the launcher itself.
    ASSERT_NE(GetFileAttributesW(shortcut_file().c_str()), INVALID_FILE_ATTRIBUTES) << "no shortcut";
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));   // the shell's link object
    const StoredShortcut stored = read_shortcut(shortcut_file());
    CoUninitialize();
    wchar_t launcher[MAX_PATH] = {};
    GetFullPathNameW(launcher_exe().c_str(), MAX_PATH, launcher, nullptr);
    EXPECT_EQ(_wcsicmp(stored.path.c_str(), launcher), 0) << to_utf8(stored.path);
    // Wine's link keeps no AppUserModelID, so the id on the shortcut only real Windows shows.
}
