// wire_fuzz_worker.cpp: one worker of the wire fuzzer (tests/fuzz/wire_fuzz_serial_test.cpp
// runs several). The launcher runs in this process, started as the executable starts it, on the
// stand-in runtime; a thread of this process plays the backend on a real pipe, so every line
// goes through the launcher's own reader framing and dispatcher, and its tasks run on the
// launcher's UI thread.
//   wire_fuzz_worker <seed> <first chunk> <chunks> <lines per chunk>
//   wire_fuzz_worker --replay <file>       the file's lines (one a line) as one chunk
//   wire_fuzz_worker --dump <seed> <chunk> <lines per chunk> <file>
// Reports on standard output, one "FUZZ ..." line each: CHUNK <k> START, CHUNK <k> OK <counts>,
// MALFORMED <k> <line as JSON>, HANG <k> <reader|ui> <what ran>, DONE <totals>. A crash ends
// the process without DONE; a hang ends it with exit code 3.
//
// After each chunk two probes go out: an AI request, which the reader thread answers itself,
// and a GET of the window list, which a task on the UI thread answers after every task before
// it. Both must come back within the hang limit. Then every secondary window is closed and the
// blocks are ended, so each chunk starts much as a fresh launcher would.
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../fuzz/wire_fuzz_lines.h"
#include "launcher/core/dispatcher.h"
#include "launcher/core/json_text.h"
#include "launcher/core/startup.h"
#include "launcher/core/text.h"
#include "launcher/core/ui_handover.h"
#include "launcher/services/data/drag_out.h"
#include "launcher/services/data/hello.h"
#include "launcher/services/keyboard/keyboard.h"
#include "launcher/services/media/audio_tap.h"
#include "launcher/services/media/speech.h"
#include "launcher/services/menus/popup_menus.h"
#include "launcher/services/menus/tray.h"
#include "launcher/services/shell/notifications.h"
#include "launcher/services/shell/system_services.h"
#include "launcher/services/shell/taskbar.h"
#include "launcher/windows/navigation.h"
#include "launcher/windows/window_ops.h"

namespace {

using Clock = std::chrono::steady_clock;

DWORD hang_ms = 60000;

void report(const std::string& text) {
    static std::mutex out;
    std::lock_guard<std::mutex> hold(out);
    fwrite(text.data(), 1, text.size(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

// ---- seams: nothing reaches the desktop, the registry or other programs ----

BOOL WINAPI no_flash(FLASHWINFO*) { return TRUE; }
HRESULT WINAPI no_factory(HSTRING, REFIID, void** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}

void install_seams() {
    reader_calls.lock_pipe = [](const std::string&) {};
    audio_tap_seams.create_enumerator = [](IMMDeviceEnumerator** out) -> HRESULT {
        *out = nullptr;
        return E_FAIL;
    };
    notify_icon = [](DWORD, NOTIFYICONDATAW*) -> BOOL { return TRUE; };
    track_popup_menu = [](HMENU, UINT, int, int, int, HWND, const RECT*) -> BOOL { return FALSE; };
    send_input = [](UINT count, INPUT*, int) -> UINT { return count; };
    register_hotkey = [](HWND, int, UINT, UINT) -> BOOL { return TRUE; };
    flash_window = no_flash;
    toast_activation_factory = no_factory;
    auth_activation_factory = no_factory;
    speech_create = [](REFCLSID, REFIID, void** out) -> HRESULT {
        *out = nullptr;
        return E_FAIL;
    };
    set_execution_state = [](EXECUTION_STATE) -> EXECUTION_STATE { return ES_CONTINUOUS; };
    shell_file_operation = [](LPSHFILEOPSTRUCTW) -> int { return 0; };
    play_sound = [](LPCWSTR, HMODULE, DWORD) -> BOOL { return TRUE; };
    message_beep = [](UINT) -> BOOL { return TRUE; };
    left_button_down = [] { return false; };
    input_probe.key_state = [](int) -> SHORT { return 0; };
    nav_seam.open_external = [](const std::string&) {};
}

// ---- every post to the UI thread is looked at on its way, and every task timed as it runs ----

DWORD ui_thread = 0;
std::set<TaskFn> table_tasks;
std::atomic<uint64_t> posts{0}, posts_not_in_table{0}, ui_follow_ups{0};
std::atomic<uint64_t> tasks_started{0}, tasks_done{0}, nested_runs{0};
std::atomic<TaskFn> running_task{nullptr};
std::atomic<TaskFn> stray_task{nullptr};
int task_depth = 0;   // UI thread only
std::mutex task_times_mutex;
std::map<TaskFn, std::pair<uint64_t, double>> task_times;   // runs and seconds, by task

std::string task_name(TaskFn fn) {
    if (!fn) return "none";
    if (fn == quit_task) return "QUIT";
    std::string names;
    for (const Command& row : command_table())
        if (row.kind == RowKind::post && row.task == fn) names += (names.empty() ? "" : "|") + std::string(row.keyword);
    return names.empty() ? "a task not in the table" : names;
}


void timed_run(webview_t engine, void* raw) {
    const TaskFn fn = static_cast<UiTask*>(raw)->fn;
    if (++task_depth > 1) ++nested_runs;   // a task ran inside another one's modal loop
    const TaskFn outer = running_task.exchange(fn);
    const auto start = Clock::now();
    run_ui_task(engine, raw);
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    {
        std::lock_guard<std::mutex> hold(task_times_mutex);
        auto& t = task_times[fn];
        ++t.first;
        t.second += took;
    }
    running_task.store(outer);
    --task_depth;
    ++tasks_done;
}


webview_error_t observe_dispatch(webview_t engine, webview_dispatch_fn, void* arg) {
    const TaskFn fn = static_cast<UiTask*>(arg)->fn;
    ++posts;
    if (!table_tasks.count(fn)) {
        if (GetCurrentThreadId() == ui_thread) {
            ++ui_follow_ups;   // a service leaving a callback for later: not a line's task
        } else {
            ++posts_not_in_table;
            stray_task.store(fn);
        }
    }
    return webview_dispatch(engine, timed_run, arg);
}

// ---- the replies: each one line of a known kind, with well-formed JSON where it has some ----

// A JSON value, strict but for the bytes of strings, which are taken as they come.
struct JsonCheck {
    std::string_view s;
    size_t i = 0;
    int depth = 0;
    void blank() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    }
    bool lit(std::string_view w) {
        if (s.substr(i, w.size()) != w) return false;
        i += w.size();
        return true;
    }
    bool string() {
        if (i >= s.size() || s[i] != '"') return false;
        for (++i; i < s.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c == '"') return ++i, true;
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++i >= s.size()) return false;
                const char e = s[i];
                if (e == 'u') {
                    for (int k = 0; k < 4; ++k)
                        if (++i >= s.size() || !isxdigit(static_cast<unsigned char>(s[i]))) return false;
                } else if (!std::strchr("\"\\/bfnrt", e)) {
                    return false;
                }
            }
        }
        return false;
    }
    bool number() {
        const size_t start = i;
        if (i < s.size() && s[i] == '-') ++i;
        if (i >= s.size() || !isdigit(static_cast<unsigned char>(s[i]))) return false;
        if (s[i] == '0') ++i;
        else while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) ++i;
        if (i < s.size() && s[i] == '.') {
            if (++i >= s.size() || !isdigit(static_cast<unsigned char>(s[i]))) return false;
            while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) ++i;
        }
        if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
            if (i >= s.size() || !isdigit(static_cast<unsigned char>(s[i]))) return false;
            while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) ++i;
        }
        return i > start;
    }
    bool value() {
        if (++depth > 512) return false;
        blank();
        bool ok = false;
        if (i >= s.size()) ok = false;
        else if (s[i] == '{') ok = members('}', true);
        else if (s[i] == '[') ok = members(']', false);
        else if (s[i] == '"') ok = string();
        else ok = lit("true") || lit("false") || lit("null") || number();
        --depth;
        blank();
        return ok;
    }
    bool members(char close, bool object) {
        ++i;
        blank();
        if (i < s.size() && s[i] == close) return ++i, true;
        for (;;) {
            if (object) {
                blank();
                if (!string()) return false;
                blank();
                if (!lit(":")) return false;
            }
            if (!value()) return false;
            if (lit(",")) continue;
            return lit(std::string_view(&close, 1));
        }
    }
    static bool whole(std::string_view text) {
        JsonCheck c{text};
        return c.value() && c.i == text.size();
    }
};

bool valid_utf8_text(std::string_view s) { return valid_utf8(std::string(s)) == s; }

// The lines the launcher sends of itself (its replies are GOT lines).
const std::set<std::string, std::less<>> event_kinds = {
    "CALL", "SYS", "MENU", "TRAYCLICK", "TRAY", "HOTKEY", "NOTIFYCLICK", "NOTIFYACTION", "WINSTATE", "WINGEOM",
    "WINCLOSED", "NAVQ", "NAV", "POPUP", "POPUPQ", "DOWNLOAD", "DROP", "CLIPCHANGE", "AUDIOTAP", "CTX",
};

// ---- the backend side of the pipe ----

HANDLE pipe = INVALID_HANDLE_VALUE;

// One overlapped transfer, waited for at most `timeout`; false when it failed or timed out.
bool transfer(bool write, void* data, DWORD size, DWORD* moved, DWORD timeout) {
    thread_local HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED ov{};
    ov.hEvent = event;
    const BOOL ok = write ? WriteFile(pipe, data, size, nullptr, &ov) : ReadFile(pipe, data, size, nullptr, &ov);
    if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
    if (WaitForSingleObject(event, timeout) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &ov);
        GetOverlappedResult(pipe, &ov, moved, TRUE);
        return false;
    }
    return GetOverlappedResult(pipe, &ov, moved, FALSE) && *moved > 0;
}

struct Replies {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::string> probes;   // probe id -> its reply's value
    std::set<std::string> echoes;                // "<digits> <value>" of the RET q<digits> lines sent
    uint64_t lines = 0, malformed = 0, not_utf8 = 0;
    uint64_t chunk = 0;
    bool ended = false;
};
Replies replies;

// The GOT line that RET q<digits> <status> <value> makes: "<digits> <value>", else empty.
std::string echo_of(const std::string& line) {
    if (line.compare(0, 5, "RET q") != 0) return {};
    const size_t id_end = line.find(' ', 4);
    if (id_end == std::string::npos || id_end == 5) return {};
    for (size_t k = 5; k < id_end; ++k)
        if (!isdigit(static_cast<unsigned char>(line[k]))) return {};
    const size_t status_end = line.find(' ', id_end + 1);
    if (status_end == std::string::npos) return {};
    return line.substr(5, id_end - 5) + " " + line.substr(status_end + 1);
}

bool well_formed(const std::string& line) {
    if (line.compare(0, 4, "GOT ") == 0) {
        const size_t blank = line.find(' ', 4);
        if (blank == std::string::npos) return false;
        if (replies.echoes.count(line.substr(4))) return true;   // the backend's own value, passed on
        return JsonCheck::whole(std::string_view(line).substr(blank + 1));
    }
    const size_t blank = line.find(' ');
    if (!event_kinds.count(std::string_view(line).substr(0, blank))) return false;
    if (line.compare(0, 8, "WINGEOM ") == 0) return line.size() > 8 && line.find(' ', 8) == std::string::npos;
    if (line.compare(0, 9, "WINSTATE ") == 0) {
        const size_t json = line.find(' ', blank + 1);
        return json != std::string::npos && JsonCheck::whole(std::string_view(line).substr(json + 1));
    }
    return true;
}

void on_reply(const std::string& line) {
    std::lock_guard<std::mutex> hold(replies.mutex);
    ++replies.lines;
    if (!valid_utf8_text(line)) ++replies.not_utf8;   // counted only: ids and values come back as sent
    if (!well_formed(line)) {
        if (++replies.malformed <= 20)
            report("FUZZ MALFORMED " + std::to_string(replies.chunk) + " " + json_quote(line.substr(0, 400)));
    }
    if (line.compare(0, 9, "GOT fzpr-") == 0) {
        const size_t blank = line.find(' ', 4);
        if (blank != std::string::npos) {
            replies.probes[line.substr(4, blank - 4)] = line.substr(blank + 1);
            replies.changed.notify_all();
        }
    }
}

void read_replies() {
    std::string pending;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD n = 0;
        if (!transfer(false, buffer.data(), static_cast<DWORD>(buffer.size()), &n, INFINITE)) break;
        pending.append(buffer.data(), n);
        size_t start = 0;
        for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1)
            on_reply(pending.substr(start, nl - start));
        pending.erase(0, start);
    }
    std::lock_guard<std::mutex> hold(replies.mutex);
    replies.ended = true;
    replies.changed.notify_all();
}

// Lines leave in large writes; a write that cannot finish within the hang limit means the
// reader has stopped reading.
std::string outgoing;
bool flush_out() {
    size_t done = 0;
    while (done < outgoing.size()) {
        DWORD n = 0;
        const DWORD size = static_cast<DWORD>(std::min<size_t>(outgoing.size() - done, 1 << 16));
        if (!transfer(true, outgoing.data() + done, size, &n, hang_ms)) return false;
        done += n;
    }
    outgoing.clear();
    return true;
}
bool send(const std::string& line) {
    outgoing += line;
    outgoing += '\n';
    return outgoing.size() < (1 << 16) || flush_out();
}

[[noreturn]] void hang(uint64_t chunk, const char* where, const std::string& detail) {
    report("FUZZ HANG " + std::to_string(chunk) + " " + where + " " + detail);
    TerminateProcess(GetCurrentProcess(), 3);
    ExitProcess(3);
}

std::string ui_detail() {
    return "task=" + json_quote(task_name(running_task.load())) + " started=" + std::to_string(tasks_started.load()) +
           " done=" + std::to_string(tasks_done.load());
}

// The window ids of a GET windows answer (a JSON array of strings).
std::vector<std::string> window_ids(const std::string& json) {
    std::vector<std::string> ids;
    for (size_t i = 0; i < json.size(); ++i) {
        if (json[i] != '"') continue;
        std::string id;
        for (++i; i < json.size() && json[i] != '"'; ++i) {
            if (json[i] != '\\' || i + 1 >= json.size()) {
                id += json[i];
                continue;
            }
            const char e = json[++i];
            if (e == 'u' && i + 4 < json.size()) {
                id += static_cast<char>(std::stoi(json.substr(i + 1, 4), nullptr, 16));
                i += 4;
            } else {
                id += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
            }
        }
        ids.push_back(id);
    }
    return ids;
}

std::wstring work_folder;

void remove_outputs() {   // the captures, thumbnails and PDF files of the chunk
    WIN32_FIND_DATAW found;
    const std::wstring temp = work_folder + L"\\tmp\\";
    HANDLE search = FindFirstFileW((temp + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((temp + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

long long ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

struct Plan {
    uint64_t seed = 0, first = 0, chunks = 0, lines = 0;
    std::vector<std::string> replay;   // replay mode: the one chunk
    bool replaying = false;
};

std::vector<std::string> chunk_lines(const Plan& plan, uint64_t k) {
    if (plan.replaying) return plan.replay;
    return wire_fuzz::LineGen(wire_fuzz::chunk_seed(plan.seed, k)).chunk(plan.lines);
}

void backend(Plan plan) {
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!ConnectNamedPipe(pipe, &ov)) {
        const DWORD e = GetLastError();
        DWORD n = 0;
        if (e == ERROR_IO_PENDING) GetOverlappedResult(pipe, &ov, &n, TRUE);
    }
    std::thread(read_replies).detach();
    uint64_t total_lines = 0;
    std::mt19937_64 tokens(GetTickCount64() ^ GetCurrentProcessId());
    for (uint64_t k = plan.first; k < plan.first + plan.chunks; ++k) {
        report("FUZZ CHUNK " + std::to_string(k) + " START");
        const auto chunk_start = Clock::now();
        {
            std::lock_guard<std::mutex> hold(replies.mutex);
            replies.chunk = k;
        }
        const auto lines = chunk_lines(plan, k);
        for (const auto& line : lines) {
            if (const std::string echo = echo_of(line); !echo.empty()) {
                std::lock_guard<std::mutex> hold(replies.mutex);
                replies.echoes.insert(echo);
            }
            if (!send(line)) hang(k, "reader", "the pipe took no more lines; " + ui_detail());
        }
        total_lines += lines.size();
        const auto sent_at = Clock::now();
        const std::string token = std::to_string(tokens() % 1000000000ull);
        const std::string reader_probe = "fzpr-" + std::to_string(k) + "-r" + token;
        const std::string ui_probe = "fzpr-" + std::to_string(k) + "-u" + token;
        // Ends whatever block is open, so that the probes are not block lines.
        if (!send("MENUEND") || !send("TRAYEND") || !send("CTXEND") || !send("AI available " + reader_probe) ||
            !send("GET " + ui_probe + " windows") || !flush_out())
            hang(k, "reader", "the pipe took no more lines; " + ui_detail());
        std::string windows;
        Clock::time_point probed_at, reader_at;
        {
            std::unique_lock<std::mutex> hold(replies.mutex);
            const auto until = Clock::now() + std::chrono::milliseconds(hang_ms);
            auto has = [&](const std::string& id) { return replies.probes.count(id) > 0; };
            if (!replies.changed.wait_until(hold, until, [&] { return replies.ended || has(reader_probe); }) ||
                !has(reader_probe)) {
                hold.unlock();
                hang(k, "reader", replies.ended ? "the pipe closed" : "no answer to AI; " + ui_detail());
            }
            reader_at = Clock::now();
            if (!replies.changed.wait_until(hold, until, [&] { return replies.ended || has(ui_probe); }) ||
                !has(ui_probe)) {
                hold.unlock();
                hang(k, "ui", replies.ended ? "the pipe closed" : "no answer to GET; " + ui_detail());
            }
            windows = replies.probes[ui_probe];
            probed_at = Clock::now();
            replies.probes.clear();
            replies.echoes.clear();
        }
        // Closing a shown window costs Wine seconds (it waits for a window manager that Xvfb
        // lacks), so the windows go only when they pile up.
        size_t closed = 0;
        const auto ids = window_ids(windows);
        if (ids.size() > 6)
            for (const auto& id : ids)
                if (id != "main" && id.find('\n') == std::string::npos) closed += send("WINCLOSE " + id);
        // Back to the first state: the main window shown and normal, no menus, no watch.
        for (const char* reset :
             {"WINOP show", "WINOP restore", "WINOP fullscreen 0", "WINOP clickthrough 0", "WINOP hideonclose 0",
              "WINOP ontop 0", "WINOP level normal", "WINOP zoomfactor 1", "SIZE 640 480", "MENUBEGIN@main",
              "MENUEND", "MENUBEGIN", "MENUEND", "TRAYREMOVE", "CTXCLEAR", "CLIPWATCH 0", "AUDIOTAP STOP"})
            send(reset);
        if (!flush_out()) hang(k, "reader", "the pipe took no more lines; " + ui_detail());
        remove_outputs();
        std::lock_guard<std::mutex> hold(replies.mutex);
        report("FUZZ CHUNK " + std::to_string(k) + " OK lines=" + std::to_string(lines.size()) +
               " replies=" + std::to_string(replies.lines) + " posts=" + std::to_string(posts.load()) + " ms=" + std::to_string(ms_between(chunk_start, Clock::now())) +
               " send_ms=" + std::to_string(ms_between(chunk_start, sent_at)) +
               " reader_ms=" + std::to_string(ms_between(sent_at, reader_at)) +
               " probe_ms=" + std::to_string(ms_between(sent_at, probed_at)) + " closed=" + std::to_string(closed));
    }
    {
        std::lock_guard<std::mutex> hold(task_times_mutex);
        std::vector<std::pair<double, std::string>> slow;
        for (const auto& [fn, t] : task_times)
            slow.emplace_back(t.second, task_name(fn) + " " + std::to_string(t.first) + "x " +
                                            std::to_string(static_cast<int>(t.second * 1000)) + "ms");
        std::sort(slow.rbegin(), slow.rend());
        std::string text = "FUZZ TIMES";
        for (size_t i = 0; i < slow.size() && i < 8; ++i) text += " " + json_quote(slow[i].second);
        report(text);
    }
    // Every window closed, then the figures; closing the pipe ends the launcher.
    std::unique_lock<std::mutex> hold(replies.mutex);
    const TaskFn stray = stray_task.load();
    report("FUZZ DONE lines=" + std::to_string(total_lines) + " replies=" + std::to_string(replies.lines) +
           " malformed=" + std::to_string(replies.malformed) + " not_utf8=" + std::to_string(replies.not_utf8) +
           " posts=" + std::to_string(posts.load()) + " not_in_table=" + std::to_string(posts_not_in_table.load()) +
           " follow_ups=" + std::to_string(ui_follow_ups.load()) + " nested=" + std::to_string(nested_runs.load()) +
           (stray ? " stray=" + json_quote(task_name(stray)) : ""));
    hold.unlock();
    FlushFileBuffers(pipe);
    DisconnectNamedPipe(pipe);
}

std::vector<std::string> read_lines_file(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::wstring exe_folder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p(path, n);
    return p.substr(0, p.find_last_of(L"\\/"));
}

}  // namespace

int wmain(int, wchar_t**) {
    _setmode(_fileno(stdout), _O_BINARY);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    auto arg = [&](int i) { return i < argc ? to_utf8(argv[i]) : std::string(); };
    auto number = [&](int i) { return std::stoull("0" + arg(i)); };
    if (arg(1) == "--dump" && argc >= 6) {
        const auto lines = wire_fuzz::LineGen(wire_fuzz::chunk_seed(number(2), number(3))).chunk(number(4));
        std::ofstream out(argv[5], std::ios::binary);
        for (const auto& l : lines) out << l << '\n';
        return out ? 0 : 1;
    }
    Plan plan;
    if (arg(1) == "--replay" && argc >= 3) {
        plan.replaying = true;
        plan.replay = read_lines_file(argv[2]);
        plan.chunks = 1;
    } else if (argc >= 5) {
        plan = {number(1), number(2), number(3), number(4), {}, false};
    } else {
        fputs("usage: wire_fuzz_worker <seed> <first chunk> <chunks> <lines> | --replay <file> | --dump ...\n", stderr);
        return 1;
    }
    if (const char* limit = getenv("KORVEL_FUZZ_HANG_MS")) hang_ms = static_cast<DWORD>(std::atoi(limit));

    // Its own folder for the temporary files, the webview data and the page.
    work_folder = exe_folder() + L"\\w" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(work_folder.c_str(), nullptr);
    CreateDirectoryW((work_folder + L"\\tmp").c_str(), nullptr);
    SetEnvironmentVariableW(L"TMP", (work_folder + L"\\tmp").c_str());
    SetEnvironmentVariableW(L"TEMP", (work_folder + L"\\tmp").c_str());
    SetEnvironmentVariableW(L"KORVEL_WEBVIEW2_DATA", (work_folder + L"\\data").c_str());
    SetEnvironmentVariableW(L"KORVEL_TEST_AUTODLG", L"cancel");
    for (const wchar_t* name : {L"KORVEL_APP_EXE", L"KORVEL_PIPE_TOKEN", L"KORVEL_NO_MAIN_WINDOW", L"KORVEL_DEBUG",
                                L"KORVEL_ICON", L"KORVEL_INJECT", L"WEBVIEW2_STANDIN_HOST", L"WEBVIEW2_STANDIN_LOG",
                                L"KORVEL_DEFER_SHOW", L"KORVEL_ACTIVATION"})
        SetEnvironmentVariableW(name, nullptr);
    const std::wstring page = work_folder + L"\\index.html";
    std::ofstream(page.c_str()) << "<!doctype html><title>fuzz</title>";

    install_seams();
    ui_thread = GetCurrentThreadId();
    for (const Command& row : command_table())
        if (row.kind == RowKind::post) table_tasks.insert(row.task);
    table_tasks.insert(quit_task);
    engine_dispatch = observe_dispatch;

    const std::wstring name = L"\\\\.\\pipe\\korvel-fuzz-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64());
    pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        report("FUZZ SETUP no pipe");
        return 1;
    }
    std::thread(backend, std::move(plan)).detach();
    const int rc = normal_start({to_utf8(page), to_utf8(name), "korvel-fuzz", "640x480"});
    report("FUZZ SETUP the launcher did not start (" + std::to_string(rc) + ")");
    return 10 + rc;
}
