// The backend goes away at every point of a session: a backend that closes the pipe after the
// k-th line of its script (sent or received), for every k of a start-up and of a session with a
// secondary window, a menu bar, a tray icon, a hotkey, page calls and a download. Each time the
// launcher ends with 0 within a bound and leaves nothing behind: no process of its own, no tray
// icon, no hotkey, no file in its temporary folder. Serial: the tray and the hotkeys are the
// desktop's. The runs are spread over a few lanes at once, each launcher with its own pipe, tray
// window and hotkey.
#include <gtest/gtest.h>

#include "standin_launcher.h"   // winsock2.h before windows.h

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <functional>
#include <mutex>

using namespace korvel_test;

namespace {

constexpr int lanes = 4;
constexpr Ms exit_bound = 20s;
const std::string page_origin = "https://app.example";

// One launcher whose backend ends the pipe once `budget` lines of the script have passed
// (a budget below 0: never; the script then runs whole and the pipe closes after its last line).
struct Session {
    StandinLauncher l;
    int lane = 0;
    int budget = -1;
    int counted = 0;
    bool closed = false;
    std::vector<std::string> trouble;   // what went wrong before the pipe closed
    std::wstring temp = temp_dir();
    int view = 0;
    HWND main = nullptr;
    int secondary_view = 0;
    int next_request = 900;

    bool count() {
        if (++counted == budget) close();
        return !closed;
    }
    void close() {
        l.backend.close_pipe();
        closed = true;
    }
    bool fail(const std::string& what) {
        trouble.push_back(what);
        return false;
    }
    // A line of the script, sent.
    bool send(const std::string& line) {
        if (closed) return false;
        if (!l.backend.send(line)) return fail("could not send " + line);
        return count();
    }
    // A line of the script, awaited (lines before it that the script does not name pass by).
    bool expect(const std::string& regex, Ms timeout = 10s) {
        if (closed) return false;
        if (!l.backend.expect_line(regex, timeout)) return fail("no line matching " + regex);
        return count();
    }
    // Lines sent so far have been handled once this answer arrives: two lines of the script.
    bool settle() {
        const std::string id = std::to_string(++next_request);
        return send("RET q" + id + " 0 1") && expect("^GOT " + id + " 1$");
    }
    // Not lines: what the stand-in reports, waited for only while the pipe is open.
    bool reported(const std::string& call, int in_view, const std::string& what) {
        if (closed) return false;
        if (!l.host.await_call(call, 10s, [&](const standin_json::Value& v) { return v.integer("view") == in_view; }))
            return fail(what);
        return true;
    }
    UINT hotkey_vk() const { return VK_F5 + lane; }
    std::string hotkey_name() const { return "ctrl+alt+shift+f" + std::to_string(5 + lane); }
};

struct Step {
    const char* name;
    std::function<bool(Session&)> play;   // false: stop here (the pipe closed, or something failed)
};

// The session, in order. A step may be added anywhere: the walk counts its lines by itself.
const std::vector<Step> session = {
    {"start-up",
     [](Session& r) {
         if (!r.expect("^HELLO closed-pipe-token$", 60s) || !r.expect("^SYS theme (light|dark)$", 30s)) return false;
         r.view = r.l.main_view();
         r.main = r.l.main_window();
         return (r.view && r.main) || r.fail("no main window");
     }},
    {"secondary window and its page call",
     [](Session& r) {
         if (!r.send("WINOPEN w1\tpage.html\tw1\t400x300")) return false;
         auto created = r.l.host.await_call("CreateCoreWebView2Controller", 10s);
         if (!created) return r.fail("no controller for w1");
         r.secondary_view = static_cast<int>(created->value.integer("view"));
         if (!r.reported("Navigate", r.secondary_view, "w1 did not navigate")) return false;
         r.l.host.post_message(r.secondary_view, R"(1:{"method":"s.ping"})", page_origin + "/page.html");
         if (!r.expect("^CALL w1:1 \\[.*\"" + page_origin + "\"\\]$") || !r.send("RET w1:1 0 \"pong\"")) return false;
         return r.reported("ExecuteScript", r.secondary_view, "the answer did not reach w1");
     }},
    {"menu bar",
     [](Session& r) {
         return r.send("MENUBEGIN") && r.send("MENU File") && r.send("ITEM open\tOpen") && r.send("MENUEND") &&
                r.settle() && (GetMenu(r.main) || r.fail("no menu bar"));
     }},
    {"tray icon",
     [](Session& r) {
         return r.send("TRAYBEGIN") && r.send("ITEM quit\tQuit") && r.send("TRAYEND") && r.settle() &&
                (tray_icon_exists(r.main) || r.fail("no tray icon"));
     }},
    {"hotkey",
     [](Session& r) { return r.send("HKREG 7 hk\t" + r.hotkey_name()) && r.expect("^GOT 7 \\{\"ok\":true\\}$"); }},
    {"main page call",
     [](Session& r) {
         r.l.host.post_message(r.view, R"({"id":"a1","method":"__invoke","params":["m.ping"]})", page_origin + "/");
         return r.expect("^CALL a1 \\[\"m.ping\",\"" + page_origin + "\"\\]$") && r.send("RET a1 0 1");
     }},
    {"download",
     [](Session& r) {
         standin_json::Object action;
         action.add("do", "download").add("view", r.view).add("uri", page_origin + "/file.bin");
         action.add("path", to_utf8(r.temp + L"\\file.bin")).add("operation", true);
         r.l.host.send(action);
         if (!r.expect("^DOWNLOAD \\{\"id\":1,.*\"state\":\"started\"\\}$")) return false;
         standin_json::Object progress;   // the stand-in numbers its downloads 1, 2, 3
         r.l.host.send(progress.add("do", "download-progress").add("download", 1).add("bytes", 10).add("total", 100));
         if (!r.expect("^DOWNLOAD .*\"state\":\"progress\",\"bytes\":10,\"total\":100\\}$")) return false;
         standin_json::Object done;
         r.l.host.send(done.add("do", "download-state").add("download", 1).add("state", 2).add("reason", 0));
         return r.expect("^DOWNLOAD .*\"state\":\"done\"\\}$");
     }},
};

// Whether a process of that id is alive.
bool alive(DWORD pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return false;
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

struct ChildProcess {
    DWORD pid;
    std::string name;
};

// The processes whose parent is that one. Wine's desktop process is started by the first program
// that needs the desktop and is the shell's, not that program's: it does not count.
std::vector<ChildProcess> children_of(DWORD parent) {
    std::vector<ChildProcess> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ParentProcessID == parent && entry.th32ProcessID != parent &&
            lstrcmpiW(entry.szExeFile, L"explorer.exe") != 0)
            found.push_back({entry.th32ProcessID, to_utf8(entry.szExeFile)});
    CloseHandle(snapshot);
    return found;
}

std::vector<std::wstring> files_in(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
}

struct Outcome {
    int counted = 0;
    Ms took{0};
    std::vector<std::string> problems;
};

// Plays the session with that budget, lets the pipe close, and checks what the launcher left.
Outcome play(int lane, int budget) {
    Session r;
    r.lane = lane;
    r.budget = budget;
    Outcome out;
    EnvChanges env = {{"KORVEL_PIPE_TOKEN", "closed-pipe-token"},
                      {"TMP", to_utf8(r.temp)},
                      {"TEMP", to_utf8(r.temp)}};
    if (!r.l.start("https://app.example/index.html", env)) {
        out.problems.push_back("the launcher did not start");
        return out;
    }
    if (budget == 0) r.close();
    for (const Step& step : session)
        if (!step.play(r)) {
            if (!r.trouble.empty()) out.problems.push_back(std::string(step.name) + ": " + r.trouble.back());
            break;
        }
    const DWORD pid = r.l.backend.launcher().pid();
    const std::vector<ChildProcess> children = children_of(pid);
    // Timed on a handle of its own: the wait for the exit code also drains the output.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!r.closed) r.close();
    const auto start = std::chrono::steady_clock::now();
    if (process) WaitForSingleObject(process, static_cast<DWORD>(exit_bound.count()));
    out.took = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start);
    if (process) CloseHandle(process);
    const auto code = r.l.backend.wait_exit(exit_bound);
    out.counted = r.counted;
    if (!code) {
        out.problems.push_back("no exit within the bound");
        r.l.backend.launcher().kill();
    } else if (*code != 0) {
        out.problems.push_back("exit code " + std::to_string(*code));
    }
    for (const auto& child : children)
        if (alive(child.pid)) out.problems.push_back("child process " + child.name + " still runs");
    for (const auto& child : children_of(pid)) out.problems.push_back("a child process still runs: " + child.name);
    if (r.main && tray_icon_exists(r.main)) out.problems.push_back("the tray icon is still there");
    const int hotkey_id = 0xB000 + lane;
    if (!RegisterHotKey(nullptr, hotkey_id, MOD_CONTROL | MOD_ALT | MOD_SHIFT, r.hotkey_vk()))
        out.problems.push_back("the hotkey is still held");
    else
        UnregisterHotKey(nullptr, hotkey_id);
    for (const auto& name : files_in(r.temp)) out.problems.push_back("temporary file left: " + to_utf8(name));
    if (!out.problems.empty()) out.problems.push_back("launcher output:\n" + r.l.backend.output());
    return out;
}

}  // namespace

TEST(ClosedPipeE2e, EveryLineOfTheSessionIsAPlaceTheBackendMayVanish) {
    // The whole session first: it counts the lines and must leave nothing behind either.
    const Outcome whole = play(0, -1);
    ASSERT_TRUE(whole.problems.empty()) << whole.problems.front();
    const int lines = whole.counted;
    ASSERT_GT(lines, 10);

    std::atomic<int> next{0};
    std::mutex held;
    std::vector<std::string> failures;
    Ms slowest = whole.took;
    int slowest_k = lines;
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int lane = 0; lane < lanes; ++lane)
        workers.emplace_back([&, lane] {
            for (int k; (k = next++) < lines;) {
                const Outcome o = play(lane, k);
                std::lock_guard<std::mutex> hold(held);
                if (o.took > slowest) {
                    slowest = o.took;
                    slowest_k = k;
                }
                if (o.counted != k) failures.push_back("k=" + std::to_string(k) + ": the pipe closed after " +
                                                       std::to_string(o.counted) + " lines");
                for (const auto& p : o.problems) failures.push_back("k=" + std::to_string(k) + ": " + p);
            }
        });
    for (auto& w : workers) w.join();
    // Under Wine without a window manager each shown top-level window takes about 2 s to go.
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
    std::printf("closed pipe: k = 0..%d, %d lanes, %llds, slowest end %lldms (k=%d)\n", lines, lanes,
                static_cast<long long>(took.count()), static_cast<long long>(slowest.count()), slowest_k);
    for (const auto& f : failures) ADD_FAILURE() << f;
}

// The checks would see a leftover: while a launcher runs, its hotkey and tray icon are held.
TEST(ClosedPipeE2e, TheChecksSeeWhatARunningLauncherHolds) {
    Session r;
    r.lane = lanes;   // a hotkey of its own
    ASSERT_TRUE(r.l.start("https://app.example/index.html", {{"KORVEL_PIPE_TOKEN", "closed-pipe-token"}}));
    for (size_t i = 0; i < 5; ++i) ASSERT_TRUE(session[i].play(r)) << session[i].name << ": " << r.trouble.back();
    EXPECT_TRUE(tray_icon_exists(r.main));
    EXPECT_FALSE(RegisterHotKey(nullptr, 0xB100, MOD_CONTROL | MOD_ALT | MOD_SHIFT, r.hotkey_vk()));
    r.close();
    EXPECT_EQ(r.l.backend.wait_exit(exit_bound), 0u) << r.l.backend.output();
    EXPECT_FALSE(tray_icon_exists(r.main));
}
