// Stored secrets, the login item, shell operations, power, sound and permissions through the
// real launcher without a main window, on this prefix's real Credential Manager, Run key, shell
// and recycle bin (Wine's goes to $XDG_DATA_HOME/Trash). URLs opened by the shell reach the
// recording script that ./tools/test names as Wine's browser.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/core/text.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

// Sends service commands to a launcher without a main window, compares each reply exactly, and
// then looks at the registry, the file system or the browser log to see that the work was really
// done. The tag of process id and tick count goes into the names of secrets, files, URLs and the
// login item, so leftovers of an earlier run cannot be mistaken for results of this one. The title
// made from it is handed to the launcher at start, which names the login item after it.
const std::string run_tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
const std::string title = "svc-e2e-" + run_tag;

// A path as a wire field: backslashes escaped.
std::string wire_path(const std::wstring& path) {
    std::string out;
    // Going byte by byte is right for UTF-8, where a backslash byte cannot be part of a longer
    // character. C:\a becomes C:\\a.
    for (char c : to_utf8(path)) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

struct Services : ::testing::Test {
    TestBackend backend;
    void SetUp() override {
        ASSERT_TRUE(backend.start_normal("index.html", {{"KORVEL_NO_MAIN_WINDOW", "1"}}, {title, "800x600"}));
        ASSERT_TRUE(backend.wait_connected());
        ASSERT_TRUE(backend.expect_line("^SYS theme (light|dark)$", 10s)) << backend.output();
    }
    // Each line with the reply it must get, in order.
    void exchange(const std::vector<std::pair<std::string, std::string>>& exchanges) {
        // The next line is sent after the reply to the previous one, so later entries can rely on
        // what earlier ones did.
        for (const auto& [line, reply] : exchanges) {
            // A failed ASSERT leaves this function but not the calling test, which goes on with
            // its own checks.
            ASSERT_TRUE(backend.send(line));
            auto got = backend.expect_line("^GOT .*", 10s);
            ASSERT_TRUE(got) << "no reply to " << line << "\n" << backend.output();
            EXPECT_EQ(*got, reply) << "for " << line;
        }
    }
};

std::wstring run_value(const std::string& name) {
    wchar_t data[512] = {};
    // The size is in bytes, not characters: 1024 for this buffer.
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", to_wide(name).c_str(),
                     RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return L"(none)";
    // RegGetValueW makes sure that the string is terminated, so it can be returned as it stands.
    return data;
}

std::string unix_env(const char* name) {
    char value[1024] = {};
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    // For a value that does not fit, the call returns the size needed, which is larger than the
    // buffer; that case and an unset variable both give an empty string.
    return n > 0 && n < sizeof value ? value : "";
}

// A folder counts as existing too, since just the presence of attributes is tested.
bool file_exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

TEST_F(Services, SecretsAreStoredReadAndDeletedPerAccount) {
    const std::string svc = "svc-" + run_tag;
    const std::string ok = R"({"ok":true})", none = R"({"ok":true,"value":null})";
    // One value exactly at the limit of 2560 bytes and one a byte over it. The get after the
    // refused write (s8) shows that the old secret survives.
    const std::string full(2560, 'k'), over(2561, 'x');
    // Escapes travel as backslash and letter, are stored as real line feed and tab, and are
    // escaped again in the JSON reply. Deleting a secret that is not there (s5) succeeds. So does
    // deleting through the clashing name (c4), yet c5 shows that the other account's secret is
    // untouched. Operation names are case-sensitive, hence the refusal of GET.
    exchange({
        {"SECRET s1 set\t" + svc + "\tacct\tl1\\nl2\\tz", "GOT s1 " + ok},
        {"SECRET s2 get\t" + svc + "\tacct", R"(GOT s2 {"ok":true,"value":"l1\nl2\tz"})"},
        {"SECRET s3 del\t" + svc + "\tacct", "GOT s3 " + ok},
        {"SECRET s4 get\t" + svc + "\tacct", "GOT s4 " + none},
        {"SECRET s5 del\t" + svc + "\tacct", "GOT s5 " + ok},
        {"SECRET s6 set\t" + svc + "\tacct\t" + full, "GOT s6 " + ok},
        {"SECRET s7 set\t" + svc + "\tacct\t" + over,
         R"x(GOT s7 {"ok":false,"error":"secret too large: 2561 bytes (Windows Credential Manager allows 2560)"})x"},
        {"SECRET s8 get\t" + svc + "\tacct", "GOT s8 {\"ok\":true,\"value\":\"" + full + "\"}"},
        {"SECRET s9 del\t" + svc + "\tacct", "GOT s9 " + ok},
        {"SECRET s10 GET\t" + svc + "\tacct", R"(GOT s10 {"ok":false,"error":"unknown op"})"},
        // ("<svc>/b","c") and ("<svc>","b/c") name one target: neither reaches the other's secret.
        {"SECRET c1 set\t" + svc + "/b\tc\tfirst", "GOT c1 " + ok},
        {"SECRET c2 get\t" + svc + "\tb/c", "GOT c2 " + none},
        {"SECRET c3 set\t" + svc + "\tb/c\tsecond", R"x(GOT c3 {"ok":false,"error":"credential write failed (183)"})x"},
        {"SECRET c4 del\t" + svc + "\tb/c", "GOT c4 " + ok},
        {"SECRET c5 get\t" + svc + "/b\tc", R"(GOT c5 {"ok":true,"value":"first"})"},
        {"SECRET c6 del\t" + svc + "/b\tc", "GOT c6 " + ok},
        {"SECRET c7 get\t" + svc + "/b\tc", "GOT c7 " + none},
    });
}

TEST_F(Services, LoginItemInTheRunKey) {
    // The registry value is named after the window title with this prefix.
    const std::string name = "korvel-" + title;
    const std::string enabled = R"({"status":"enabled"})", disabled = R"({"status":"disabled"})",
                      unsupported = R"({"status":"unsupported"})";
    exchange({{R"(LOGIN l1 set 1	C:\\Apps\\Notes.exe)", "GOT l1 " + enabled},
              {R"(LOGIN l2 get	C:\\Apps\\Notes.exe)", "GOT l2 " + enabled}});
    // The path is stored in quotes and with single backslashes, as the wire escapes have been
    // resolved.
    EXPECT_EQ(run_value(name), L"\"C:\\Apps\\Notes.exe\"");
    // The framework's runtime: no login item, and the one there stays.
    exchange({{R"(LOGIN k1 set 0	C:\\Apps\\Kvl.EXE)", "GOT k1 " + unsupported},
              {R"(LOGIN k2 get	C:\\Apps\\Kvl.EXE)", "GOT k2 " + unsupported}});
    EXPECT_EQ(run_value(name), L"\"C:\\Apps\\Notes.exe\"");
    // The last request comes after the item is gone, so the empty key below also proves that
    // enabling was refused and not just reported as unsupported.
    exchange({{R"(LOGIN l3 set 0	C:\\Apps\\Notes.exe)", "GOT l3 " + disabled},
              {R"(LOGIN l4 get	C:\\Apps\\Notes.exe)", "GOT l4 " + disabled},
              {R"(LOGIN k3 set 1	C:\\Apps\\Kvl.EXE)", "GOT k3 " + unsupported}});
    EXPECT_EQ(run_value(name), L"(none)");
}

TEST_F(Services, ShellOpensUrlsTrashesFilesAndRefusesWhatItCannotFind) {
    const std::wstring folder = temp_dir();
    const std::string doomed_name = "doomed-" + run_tag + ".txt";
    const std::wstring doomed = folder + L"\\" + to_wide(doomed_name);
    // The temporary stream closes the file at the end of this statement, so no open handle stands
    // in the way of moving it to the trash.
    std::ofstream(doomed.c_str()) << "x";
    const std::string missing = wire_path(folder + L"\\missing.txt");
    // The query, the escaped blank and the fragment are there because a shell that quotes or
    // re-encodes the address would alter them.
    const std::string url = "https://example.invalid/korvel?run=" + run_tag + "&q=a%20b#top";
    const std::string no_file = R"({"ok":false,"error":"no such file"})";
    // Error 2 is the Windows code for a file that was not found. The missing file is refused by
    // open, trash and reveal alike, and Open with a capital letter is no known operation.
    exchange({
        {"SHELL h1 open\t" + missing, R"x(GOT h1 {"ok":false,"error":"cannot open (2)"})x"},
        {"SHELL h2 open\t" + url, R"(GOT h2 {"ok":true})"},
        {"SHELL h3 trash\t" + wire_path(doomed), R"(GOT h3 {"ok":true})"},
        {"SHELL h4 trash\t" + missing, "GOT h4 " + no_file},
        {"SHELL h5 trash\t" + doomed_name, "GOT h5 " + no_file},
        {"SHELL h6 reveal\t" + missing, "GOT h6 " + no_file},
        {"SHELL h7 Open\t" + url, R"(GOT h7 {"ok":false,"error":"unknown op"})"},
    });
    EXPECT_FALSE(file_exists(doomed));
    const std::string xdg = unix_env("XDG_DATA_HOME");
    ASSERT_FALSE(xdg.empty());
    // Wine's drive Z: is the root of the Unix file system, which turns the Unix path into one that
    // Windows calls accept.
    EXPECT_TRUE(file_exists(to_wide("Z:" + xdg + "/Trash/files/" + doomed_name)));

    // The recording script got the URL unchanged; no browser started.
    const std::wstring log = to_wide(std::string("Z:") + KORVEL_TEST_DIR + "/../shell_open_recorder.log");
    bool recorded = false;
    // The reply to open can come before the script has written its line, so the log is opened
    // afresh up to 100 times, 100 ms apart, about 10 s in all. Lines from earlier runs do not
    // match, as the address contains the run tag.
    for (int i = 0; i < 100 && !recorded; ++i) {
        std::ifstream in(log.c_str());
        for (std::string line; std::getline(in, line);) recorded = recorded || line == url;
        if (!recorded) std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(recorded) << "not in " << to_utf8(log);
}

TEST_F(Services, PowerSoundPermissionsAndCookiesWithoutAWebview) {
    const std::string granted = R"({"status":"granted"})", unsupported = R"({"status":"unsupported"})";
    // SOUND without an id is still answered, with an empty id and therefore two blanks after GOT.
    // Permission names are case-sensitive: camera is granted, Camera is unsupported. The cookie
    // commands need a web view and must report its absence instead of leaving the caller waiting.
    exchange({
        {"POWER p1 on\t1", R"(GOT p1 {"ok":true})"},
        {"POWER p2 off", R"(GOT p2 {"ok":true})"},
        {"SOUND", R"(GOT  {"ok":true})"},
        {"SOUND n1 SystemExclamation", R"(GOT n1 {"ok":true})"},
        {"PERMCHK q1 camera", "GOT q1 " + granted},
        {"PERMREQ q2 microphone", "GOT q2 " + granted},
        {"PERMCHK q3 Camera", "GOT q3 " + unsupported},
        {"PERMCHK q4 automation", "GOT q4 " + unsupported},
        {"COOKIES k1 get", R"(GOT k1 {"ok":false,"error":"no webview"})"},
        {"COOKIES k2 set\tn\tv\texample.com\t/", R"(GOT k2 {"ok":false,"error":"no webview"})"},
    });
}
