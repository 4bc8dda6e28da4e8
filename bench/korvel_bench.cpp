// korvel_bench: what the launcher's own roads cost, next to bare baselines measured in the same
// Wine session by programs of the bench's own:
//   B1  a PostMessage from one thread to a sleeping thread's window until its procedure runs
//   B2  a pipe to a bare child that reads 64 KiB blocks with one event and frames lines
//   B3  the start of a bare exe that connects and writes one line, and of one that also calls
//       OleInitialize and shows a window, each started as the launcher is, from a fresh copy
// Beside them: the launcher's own latency segments from korvel-launcher-marks.exe (the same
// sources with timing marks), its memory with ten secondary windows, and the audio tap through
// the fake capture client at real-time pace against a bare thread sending lines as long; CAPTURE
// and the executable's size come from bench/capture_bench.cpp.
// Every figure is taken in each of several passes, the configurations alternating within a
// pass; medians and the p10-p90 spread are printed. With KORVEL_BENCH_BEFORE=<exe> a second
// launcher build (e.g. main's) runs beside this one, so one run gives before and after
// (<name>=<exe>;<name>=<exe> for several).
//   korvel_bench [passes]               the timed figures
//   korvel_bench --server-marks         one pass of the counted operations, each between two
//                                       named-event markers that the server's request log shows
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standin_launcher.h"   // winsock2.h and windows.h first
#include "capture_bench.h"
#include "fake_audio_device.h"
#include "process_memory.h"
#include "launcher/core/wire.h"
#include "launcher/services/media/audio_tap.h"
#include "webview/detail/timing_marks.h"


using namespace korvel_test;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}
double median(const std::vector<double>& v) { return quantile(v, 0.5); }

bool fail(const std::string& what) {
    fprintf(stderr, "bench: %s\n", what.c_str());
    return false;
}

// Figures by name, one sample per pass.
std::map<std::string, std::vector<double>> figures;
void note(const std::string& name, double value) { figures[name].push_back(value); }

struct Build {
    std::string name;
    std::wstring exe;
};

// The launcher has read and served every line sent before: its reader answers this at once.
bool pipe_barrier(TestBackend& backend, int n) {
    const std::string id = std::to_string(n);
    return backend.send("OCR " + id) && backend.expect_line("^GOT " + id + " ", 20s).has_value();
}

// ...and the UI thread has run every task posted before.
bool ui_barrier(TestBackend& backend, int n) {
    const std::string id = std::to_string(n);
    return backend.send("RET q" + id + " 0 1") && backend.expect_line("^GOT " + id + " 1$", 120s).has_value();
}

// Writes lines in blocks of about 64 KiB, as fast as the pipe takes them.
void send_lines(TestBackend& backend, int count, const std::function<std::string(int)>& line) {
    std::string chunk;
    for (int i = 0; i < count; ++i) {
        chunk += line(i);
        if (chunk.size() >= 60000 || i + 1 == count) {
            backend.send_raw(chunk);
            chunk.clear();
        }
    }
}

bool launch(StandinLauncher& l, const Build& b, EnvChanges env = {}) {
    if (!copy_file(b.exe, l.exe()) || !install_standin_loader(l.folder)) return fail("cannot copy " + b.name);
    return l.start("https://bench.example/", std::move(env)) || fail(b.name + " did not start");
}

void quit(StandinLauncher& l) {
    l.backend.send("QUIT");
    l.backend.wait_exit(10s);
}

// One page call: the page's message, its CALL line, the RET and the reply script it runs.
bool page_call(StandinLauncher& l, int view, int i) {
    char id[16];
    snprintf(id, sizeof id, "%x", 0x1000 + i);
    const std::string reply = std::string("window.__webview__.onReply(\"") + id + "\"";
    l.host.post_message(view, std::string(R"({"id":")") + id + R"(","method":"__invoke","params":[)" + std::to_string(i) + "]}",
                        "https://bench.example/");
    auto call = l.backend.next_line(10s);
    if (!call || call->rfind(std::string("CALL ") + id + " ", 0) != 0) return fail("no CALL line");
    l.backend.send(std::string("RET ") + id + " 0 " + std::to_string(i));
    return l.host.await_call("ExecuteScript", 10s,
                             [&](const standin_json::Value& v) { return v.str("script").rfind(reply, 0) == 0; }) ||
           fail("no reply script");
}

// Page calls, the ping through the launcher, raw and EVAL lines, the burst, memory with one
// window.
bool session(const Build& b) {
    StandinLauncher l;
    if (!launch(l, b)) return false;
    const int view = l.main_view();
    if (!view || !l.backend.expect_line("^SYS theme ", 30s)) return fail("no main webview");
    if (!l.main_window()) return fail("no main window");
    note(b.name + " memory, one window (KiB)", private_kib(l.backend.launcher().pid()));
    constexpr int rounds = 50;
    l.host.auto_answer_scripts(false);   // answering would add the page host's own work
    std::vector<double> calls, pings;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        if (!page_call(l, view, i)) return false;
        calls.push_back(ms_since(start));
    }
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        if (!pipe_barrier(l.backend, i)) return fail("no answer to the ping");
        pings.push_back(ms_since(start));
    }
    note(b.name + " page call round trip (ms)", median(calls));
    note(b.name + " ping through the launcher (ms)", median(pings));

    // Lines of one size: EVALs that run in the page against lines the reader drops.
    constexpr int lines = 5000;
    const std::string eval = "EVAL void 0;//" + std::string(86, 'e') + "\n";
    const std::string raw = "NOOP " + std::string(eval.size() - 6, 'r') + "\n";
    auto start = Clock::now();
    send_lines(l.backend, lines, [&](int) { return raw; });
    if (!pipe_barrier(l.backend, 9001)) return fail("the raw lines were not read");
    note(b.name + " raw lines through the launcher (/s)", lines / (ms_since(start) / 1000));
    size_t before = l.host.calls("ExecuteScript").size();
    start = Clock::now();
    send_lines(l.backend, lines, [&](int) { return eval; });
    if (!ui_barrier(l.backend, 9002)) return fail("the EVAL lines were not run");
    note(b.name + " EVAL lines, page host (/s)", lines / (ms_since(start) / 1000));
    size_t seen = 0;
    for (int wait = 0; wait < 200 && (seen = l.host.calls("ExecuteScript").size() - before) < size_t{lines}; ++wait)
        std::this_thread::sleep_for(50ms);
    if (seen < size_t{lines}) return fail(std::to_string(seen) + " of 5000 EVAL scripts ran");

    // The burst: 20,000 EVALs as fast as the pipe takes them, until the page host has seen the
    // last; every one must have run, in order.
    constexpr int burst = 20000;
    before = l.host.calls("ExecuteScript").size();
    start = Clock::now();
    send_lines(l.backend, burst, [](int i) { return "EVAL b(" + std::to_string(i) + ")\n"; });
    const std::string last = "b(" + std::to_string(burst - 1) + ")";
    if (!l.host.await_call("ExecuteScript", 120s, [&](const standin_json::Value& v) { return v.str("script") == last; }))
        return fail("the burst's last EVAL never ran");
    note(b.name + " burst of 20,000 EVALs (ms)", ms_since(start));
    const auto all = l.host.calls("ExecuteScript");
    int in_order = 0;
    for (size_t i = before; i < all.size(); ++i)
        if (all[i].value.str("script") == "b(" + std::to_string(in_order) + ")") ++in_order;
    note(b.name + " burst EVALs run in order (count)", in_order);

    quit(l);
    return true;
}

// Private memory once ten secondary windows have their webviews.
bool ten_windows_memory(const Build& b) {
    StandinLauncher l;
    if (!launch(l, b)) return false;
    if (!l.main_view() || !l.backend.expect_line("^SYS theme ", 30s)) return fail("no main webview");
    for (int i = 0; i < 10; ++i)
        if (!l.backend.send("WINOPEN w" + std::to_string(i) + "\tpage.html\tw" + std::to_string(i) + "\t400x300"))
            return fail("cannot send WINOPEN");
    for (int wait = 0; l.host.calls("CreateCoreWebView2Controller").size() < 11; ++wait) {
        if (wait == 600) return fail(b.name + ": the ten secondary windows got no webviews");
        std::this_thread::sleep_for(50ms);
    }
    if (!ui_barrier(l.backend, 9200)) return fail("no barrier after the secondary windows");
    note(b.name + " memory, ten secondary windows (KiB)", private_kib(l.backend.launcher().pid()));
    quit(l);
    return true;
}

// The launcher's own latency segments, from the marks build's ring (webview/detail/timing_marks.h):
// a single EVAL from the pipe read that returned it to its ExecuteScript, and a page call's two
// segments, the page's message to its CALL written plus the RET's read to the reply's
// ExecuteScript.
bool marked_segments(const Build& b) {
    using webview::detail::timing_mark;
    using webview::detail::timing_mark_ring;
    StandinLauncher l;
    if (!launch(l, b)) return false;
    const int view = l.main_view();
    if (!view || !l.backend.expect_line("^SYS theme ", 30s)) return fail("no main webview");
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, webview::detail::timing_marks_name(l.backend.launcher().pid()).c_str());
    const auto* ring = mapping ? static_cast<const timing_mark_ring*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)) : nullptr;
    if (!ring) return fail(b.name + " has no timing marks");
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // From the last mark `from` before the first `to` (both at or after `at`) to that `to`;
    // negative when either is missing. Threads record in their own order: the reader may note
    // the RET's read before the UI thread notes the CALL's write.
    auto segment = [&](uint32_t at, uint32_t end, timing_mark from, timing_mark to) {
        int64_t start = -1;
        for (; at < end; ++at) {
            const auto& m = ring->marks[at & (timing_mark_ring::capacity - 1)];
            if (m.mark == static_cast<uint32_t>(from)) start = m.qpc;
            if (start >= 0 && m.mark == static_cast<uint32_t>(to))
                return 1000.0 * static_cast<double>(m.qpc - start) / static_cast<double>(frequency.QuadPart);
        }
        return -1.0;
    };
    l.host.auto_answer_scripts(false);
    constexpr int rounds = 50;
    std::vector<double> evals, calls;
    for (int i = 0; i < rounds; ++i) {
        Sleep(2);   // the UI thread is asleep again
        const uint32_t at = static_cast<uint32_t>(ring->count);
        const std::string script = "e(" + std::to_string(i) + ")";
        l.backend.send("EVAL " + script);
        if (!l.host.await_call("ExecuteScript", 10s, [&](const standin_json::Value& v) { return v.str("script") == script; }))
            return fail("no EVAL script");
        const double eval = segment(at, static_cast<uint32_t>(ring->count), timing_mark::pipe_read, timing_mark::execute_script);
        if (eval < 0) return fail("the EVAL's marks are missing");
        evals.push_back(eval);
    }
    for (int i = 0; i < rounds; ++i) {
        Sleep(2);
        const uint32_t at = static_cast<uint32_t>(ring->count);
        if (!page_call(l, view, i)) return false;
        const uint32_t end = static_cast<uint32_t>(ring->count);
        const double to_call = segment(at, end, timing_mark::web_message, timing_mark::pipe_written);
        const double to_reply = segment(at, end, timing_mark::pipe_read, timing_mark::execute_script);
        if (to_call < 0 || to_reply < 0) return fail("the page call's marks are missing");
        calls.push_back(to_call + to_reply);
    }
    note(b.name + " single EVAL, read to ExecuteScript (ms)", median(evals));
    note(b.name + " page call, launcher's segments (ms)", median(calls));
    UnmapViewOfFile(ring);
    CloseHandle(mapping);
    quit(l);
    return true;
}

// EVAL throughput to the UI barrier, with the stand-in counting the scripts instead of reporting.
bool counted_evals(const Build& b) {
    StandinLauncher l;
    if (!launch(l, b, {{"WEBVIEW2_STANDIN_COUNT_ONLY", "1"}})) return false;
    if (!l.main_view() || !l.backend.expect_line("^SYS theme ", 30s)) return fail("no main webview");
    constexpr int lines = 20000;
    const std::string eval = "EVAL void 0;//" + std::string(86, 'e') + "\n";
    const auto start = Clock::now();
    send_lines(l.backend, lines, [&](int) { return eval; });
    if (!ui_barrier(l.backend, 9100)) return fail("the counted EVALs were not run");
    note(b.name + " EVAL lines, counting stand-in (/s)", lines / (ms_since(start) / 1000));
    l.backend.send("EVAL //count");
    const auto counted = l.host.await_call("ExecuteScript", 10s);
    if (!counted || counted->value.integer("counted") < lines) return fail(b.name + ": counted scripts are missing");
    quit(l);
    return true;
}

// From process creation to the first "SYS theme" line.
bool start_up(const Build& b, bool headless) {
    StandinLauncher l;
    if (!copy_file(b.exe, l.exe()) || !install_standin_loader(l.folder)) return fail("cannot copy the launcher");
    EnvChanges env;
    if (headless) env.emplace_back("KORVEL_NO_MAIN_WINDOW", "1");
    const auto start = Clock::now();
    if (!l.start("https://bench.example/", env) || !l.backend.expect_line("^SYS theme ", 30s))
        return fail("no theme line");
    note(b.name + (headless ? " start-up headless (ms)" : " start-up normal (ms)"), ms_since(start));
    quit(l);
    return true;
}

std::wstring bare_exe() { return program_dir() + L"\\korvel_bench_bare.exe"; }

// B1: post to a sleeping thread's window until its procedure runs.
bool bare_post() {
    static LARGE_INTEGER ran;
    static HANDLE ran_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HWND target = nullptr;
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread receiver([&] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM p) -> LRESULT {
            if (m == WM_APP) {
                QueryPerformanceCounter(&ran);
                SetEvent(ran_event);
                return 0;
            }
            return DefWindowProcW(h, m, w, p);
        };
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"korvel_bench_b1";
        RegisterClassW(&wc);
        target = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        SetEvent(made);
        MSG m;
        while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    });
    WaitForSingleObject(made, INFINITE);
    CloseHandle(made);
    LARGE_INTEGER frequency, sent;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> samples;
    for (int i = 0; i < 200; ++i) {
        Sleep(2);   // the receiver is asleep in GetMessage again
        QueryPerformanceCounter(&sent);
        PostMessageW(target, WM_APP, 0, 0);
        WaitForSingleObject(ran_event, 5000);
        samples.push_back(1000.0 * static_cast<double>(ran.QuadPart - sent.QuadPart) / static_cast<double>(frequency.QuadPart));
    }
    PostMessageW(target, WM_QUIT, 0, 0);
    receiver.join();
    note("B1 post to a sleeping thread (ms)", median(samples));
    return true;
}

// A bare child started as the launcher is, from a fresh copy.
bool start_bare(TestBackend& backend, const std::string& mode) {
    const std::wstring copy = temp_dir() + L"\\korvel_bench_bare.exe";
    if (!copy_file(bare_exe(), copy)) return fail("cannot copy the bare program");
    return backend.launcher().start(copy, {mode, backend.pipe_name()}) && backend.wait_connected() &&
           backend.expect_line("^SYS theme ", 30s);
}

// B2: one-line round trip and lines per second through a bare child.
bool bare_pipe() {
    TestBackend backend;
    if (!start_bare(backend, "lines")) return fail("the bare pipe child did not start");
    std::vector<double> pings;
    for (int i = 0; i < 50; ++i) {
        const auto start = Clock::now();
        const std::string id = std::to_string(i);
        if (!backend.send("PING " + id) || !backend.expect_line("^GOT " + id + " 1$", 10s)) return fail("no bare ping");
        pings.push_back(ms_since(start));
    }
    note("B2 bare pipe round trip (ms)", median(pings));
    std::vector<double> writes;
    for (int i = 0; i < 50; ++i) {
        const std::string id = "w" + std::to_string(i);
        if (!backend.send("WRITE " + id)) return fail("no bare write");
        auto line = backend.expect_line("^GOT " + id + " [0-9]+$", 10s);
        if (!line) return fail("no bare write time");
        writes.push_back(std::stod(line->substr(line->rfind(' ') + 1)) / 1000);
    }
    note("B2 bare pipe write (ms)", median(writes));
    constexpr int lines = 20000;
    const std::string raw = "NOOP " + std::string(94, 'r') + "\n";
    const auto start = Clock::now();
    send_lines(backend, lines, [&](int) { return raw; });
    if (!backend.send("COUNT 9") || !backend.expect_line("^GOT 9 ", 30s)) return fail("no bare count");
    note("B2 bare pipe lines (/s)", lines / (ms_since(start) / 1000));
    backend.close_pipe();
    backend.launcher().wait(10s);
    return true;
}

// B3: the start of the bare exe, plain and with OLE and a window.
bool bare_start(bool ole) {
    TestBackend backend;
    const auto start = Clock::now();
    if (!start_bare(backend, ole ? "start_ole" : "start")) return fail("the bare start child did not start");
    note(ole ? "B3 bare start with OLE and a window (ms)" : "B3 bare start (ms)", ms_since(start));
    if (ole) note("B3 bare memory with OLE and a window (KiB)", private_kib(backend.launcher().pid()));
    backend.close_pipe();
    backend.launcher().wait(10s);
    return true;
}

// The audio tap through the fake capture client at real-time pace (48 kHz stereo float, a 10 ms
// packet every 10 ms, 20 ms interval, 10 s), in this process with the wire on a test backend:
// the capture thread's CPU time against a bare thread sending lines of the chunks' length through
// send_line at the same pace, and how late each chunk reaches the backend after its newest sample
// was available. Each thread reads its own CPU time once a pass (Wine has none for a thread that
// has ended). The tap keeps its own clock (GetTickCount64, which Wine moves in steps of several
// ms); the packets' due times and the arrivals are on the performance counter.
std::atomic<double> tap_cpu{0};

ULONGLONG counter_ms() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<ULONGLONG>(now.QuadPart / (frequency.QuadPart / 1000));
}

double own_cpu_ms() {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    auto ms = [](const FILETIME& t) { return static_cast<double>(ULARGE_INTEGER{{t.dwLowDateTime, t.dwHighDateTime}}.QuadPart) / 10000; };
    return ms(kernel) + ms(user);
}

bool audio_tap_bench() {
    constexpr int seconds = 10, rate = 48000, packet_frames = 480, interval = 20;
    TestBackend backend;
    if (!connect_pipe(backend.pipe_name()) || !backend.wait_connected()) return fail("no wire for the audio tap");
    auto& rig = fake_audio_rig;
    rig.fail = AudioFail::none;
    rig.format = mix_format(WAVE_FORMAT_EXTENSIBLE, 32, 2, rate, subtype_float);
    rig.fake_clock = false;
    rig.device_clock = counter_ms;
    std::vector<float> tone(size_t(packet_frames) * 2);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5f * static_cast<float>(std::sin(static_cast<double>(i / 2) * 0.0575));
    const ULONGLONG t0 = counter_ms() - 10;   // the first packet is due at once: no silence
    {
        std::lock_guard<std::mutex> hold(rig.lock);
        rig.packets.clear();
        for (int k = 0; k < seconds * 1000 / 10; ++k) {
            std::vector<BYTE> bytes(tone.size() * sizeof(float));
            std::memcpy(bytes.data(), tone.data(), bytes.size());
            rig.packets.push_back({t0 + 10 * ULONGLONG(k + 1), std::move(bytes), packet_frames});
        }
    }
    audio_tap_seams = {fake_audio_enumerator, fake_audio_tick, [](DWORD ms) {
                           tap_cpu = own_cpu_ms();
                           fake_audio_sleep(ms);
                       }};
    audiotap_start({"tap", "system", false, interval});
    if (!backend.expect_line("^GOT tap \\{\"ok\":true", 10s)) return fail("the audio tap did not start");
    std::vector<double> lateness, lengths;
    long long frames = 0;
    while (counter_ms() < t0 + seconds * 1000) {
        auto line = backend.next_line(500ms);
        if (!line || line->rfind("AUDIOTAP ", 0) != 0) continue;
        const ULONGLONG arrived = counter_ms();
        // "AUDIOTAP <base64>\t<rate>\t<channels>\t<frames>\t<tick>"
        size_t tab = line->find('\t');
        for (int field = 0; field < 2 && tab != std::string::npos; ++field) tab = line->find('\t', tab + 1);
        if (tab == std::string::npos) return fail("a malformed chunk");
        frames += std::stoll(line->substr(tab + 1));
        lateness.push_back(static_cast<double>(arrived) - (static_cast<double>(t0) + static_cast<double>(frames) * 1000.0 / rate));
        lengths.push_back(static_cast<double>(line->size()));
    }
    audiotap_stop();
    reset_audio_tap();
    rig.device_clock = nullptr;
    if (lateness.empty()) return fail("no audio chunk arrived");

    // The bare thread: the tap's pace (a pass every 10 ms, a line once 20 ms have gone), no capture.
    const std::string line = "AUDIOTAP " + std::string(static_cast<size_t>(median(lengths)) - 9, 'A');
    std::atomic<bool> running{true};
    double bare_cpu = 0;
    std::thread bare([&] {
        ULONGLONG last = GetTickCount64();
        while (running.load()) {
            const ULONGLONG now = GetTickCount64();
            if (now - last >= interval) {
                send_line(line);
                last = now;
            }
            bare_cpu = own_cpu_ms();
            Sleep(10);
        }
    });
    const ULONGLONG bare_start = GetTickCount64();
    size_t bare_lines = 0;
    while (GetTickCount64() < bare_start + seconds * 1000)
        if (auto got = backend.next_line(500ms); got && got->rfind("AUDIOTAP ", 0) == 0) ++bare_lines;
    running = false;
    bare.join();
    reset_wire();
    note("audio tap: capture thread CPU, 10 s (ms)", tap_cpu.load());
    note("audio tap: bare send_line thread CPU, 10 s (ms)", bare_cpu);
    note("audio tap: chunks in 10 s (count)", static_cast<double>(lateness.size()));
    note("audio tap: bare lines in 10 s (count)", static_cast<double>(bare_lines));
    note("audio tap: chunk lateness p50 (ms)", quantile(lateness, 0.5));
    note("audio tap: chunk lateness p99 (ms)", quantile(lateness, 0.99));
    return true;
}

std::vector<std::string> split_list(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; !text.empty(); start = at + 1) {
        at = text.find(sep, start);
        if (at != start) parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
    }
    return parts;
}

double med(const std::string& name) {
    auto it = figures.find(name);
    return it == figures.end() ? 0 : median(it->second);
}

void print_figures() {
    printf("%-52s %12s %12s %12s\n", "figure", "median", "p10", "p90");
    for (const auto& [name, v] : figures)
        printf("%-52s %12.3f %12.3f %12.3f\n", name.c_str(), median(v), quantile(v, 0.1), quantile(v, 0.9));
}

void print_ratios(const std::vector<Build>& builds) {
    printf("\n%-52s", "ratio (medians)");
    for (const auto& b : builds) printf(" %12s", b.name.c_str());
    printf("\n");
    const double b1 = med("B1 post to a sleeping thread (ms)");
    const double b2_lines = med("B2 bare pipe lines (/s)");
    const double b2_ping = med("B2 bare pipe round trip (ms)");
    const double b3_ole = med("B3 bare start with OLE and a window (ms)");
    const double b3_memory = med("B3 bare memory with OLE and a window (KiB)");
    const double b2_write = med("B2 bare pipe write (ms)");
    struct Row {
        const char* label;
        std::function<double(const std::string&)> value;
    };
    const Row rows[] = {
        {"EVAL/s, counting stand-in / B2 lines/s",
         [&](const std::string& n) { return med(n + " EVAL lines, counting stand-in (/s)") / b2_lines; }},
        {"EVAL/s, page host / B2 lines/s",
         [&](const std::string& n) { return med(n + " EVAL lines, page host (/s)") / b2_lines; }},
        {"raw lines through the launcher / B2 lines/s",
         [&](const std::string& n) { return med(n + " raw lines through the launcher (/s)") / b2_lines; }},
        {"ping through the launcher / B2 round trip",
         [&](const std::string& n) { return med(n + " ping through the launcher (ms)") / b2_ping; }},
        {"page call round trip / (2 x B1 + B2 round trip)",
         [&](const std::string& n) { return med(n + " page call round trip (ms)") / (2 * b1 + b2_ping); }},
        {"start-up normal / B3 with OLE and a window",
         [&](const std::string& n) { return med(n + " start-up normal (ms)") / b3_ole; }},
        {"start-up headless / B3 with OLE and a window",
         [&](const std::string& n) { return med(n + " start-up headless (ms)") / b3_ole; }},
        {"single EVAL, read to ExecuteScript / B1",
         [&](const std::string& n) { return med(n + " single EVAL, read to ExecuteScript (ms)") / b1; }},
        {"page call, launcher's segments / (2 x B1 + B2 write)",
         [&](const std::string& n) { return med(n + " page call, launcher's segments (ms)") / (2 * b1 + b2_write); }},
        {"memory one window / B3 with OLE and a window",
         [&](const std::string& n) { return med(n + " memory, one window (KiB)") / b3_memory; }},
        {"memory ten secondary windows / B3 with OLE, window",
         [&](const std::string& n) { return med(n + " memory, ten secondary windows (KiB)") / b3_memory; }},
        {"burst of 20,000 EVALs: run in order (of 20,000)",
         [&](const std::string& n) { return med(n + " burst EVALs run in order (count)"); }},
        {"burst of 20,000 EVALs (ms)", [&](const std::string& n) { return med(n + " burst of 20,000 EVALs (ms)"); }},
    };
    for (const Row& row : rows) {
        printf("%-52s", row.label);
        for (const auto& b : builds) printf(" %12.3f", row.value(b.name));
        printf("\n");
    }
    printf("%-52s %12.3f\n", "audio tap CPU / bare send_line thread CPU",
           med("audio tap: capture thread CPU, 10 s (ms)") / med("audio tap: bare send_line thread CPU, 10 s (ms)"));
    printf("%-52s %12.3f\n", "audio tap chunk lateness p99 (ms)", med("audio tap: chunk lateness p99 (ms)"));
}

// The counted operations, each between markers the server's request log shows as the creation
// of a named event "korvel-bench-mark-<build>-<phase>-<begin|end>"; "<build> pid=<n>" goes to
// stdout.
bool server_marks(const Build& b) {
    auto mark = [&](const std::string& phase, const char* edge) {
        const std::wstring name = to_wide("korvel-bench-mark-" + b.name + "-" + phase + "-" + edge);
        CloseHandle(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    };
    StandinLauncher l;
    if (!copy_file(b.exe, l.exe()) || !install_standin_loader(l.folder)) return fail("cannot copy the launcher");
    mark("startup", "begin");
    if (!l.start("https://bench.example/", {{"WEBVIEW2_STANDIN_COUNT_ONLY", "1"}})) return fail("no start");
    const int view = l.main_view();
    if (!view || !l.backend.expect_line("^SYS theme ", 30s)) return fail("no main webview");
    if (!ui_barrier(l.backend, 1)) return fail("no barrier");
    mark("startup", "end");
    printf("%s pid=%lu\n", b.name.c_str(), static_cast<unsigned long>(l.backend.launcher().pid()));
    fflush(stdout);
    mark("idle", "begin");
    Sleep(1000);
    mark("idle", "end");
    mark("evals", "begin");
    send_lines(l.backend, 1000, [](int) { return std::string("EVAL void 0\n"); });
    if (!ui_barrier(l.backend, 2)) return fail("no barrier");
    mark("evals", "end");
    mark("calls", "begin");
    for (int i = 0; i < 100; ++i) {
        char id[16];
        snprintf(id, sizeof id, "%x", 0x2000 + i);
        l.host.post_message(view, std::string(R"({"id":")") + id + R"(","method":"__invoke","params":[1]})",
                            "https://bench.example/");
        auto call = l.backend.next_line(10s);
        if (!call || call->rfind(std::string("CALL ") + id + " ", 0) != 0) return fail("no CALL line");
        l.backend.send(std::string("RET ") + id + " 0 1");   // its reply script is only counted
    }
    if (!ui_barrier(l.backend, 3)) return fail("no barrier");
    mark("calls", "end");
    quit(l);
    return true;
}

}  // namespace

bool share_bench();   // share_bench.cpp

int wmain(int argc, wchar_t** argv) {
    std::vector<Build> builds{{"now", launcher_exe()}};
    // KORVEL_BENCH_BEFORE=<exe> (named "main") or <name>=<exe>;<name>=<exe>...: earlier builds.
    wchar_t before[4096];
    const DWORD length = GetEnvironmentVariableW(L"KORVEL_BENCH_BEFORE", before, 4096);
    std::vector<Build> earlier;
    for (const std::string& entry : split_list(length < 4096 ? to_utf8(std::wstring(before, length)) : "", ';')) {
        const size_t eq = entry.find('=');
        if (eq == std::string::npos || eq == 1)   // a bare path (its drive letter's colon is no name)
            earlier.push_back({"main", to_wide(entry)});
        else
            earlier.push_back({entry.substr(0, eq), to_wide(entry.substr(eq + 1))});
    }
    builds.insert(builds.begin(), earlier.begin(), earlier.end());
    // The build with timing marks, beside the launcher, gives only the segments.
    const Build marks{"now", program_dir() + L"\\..\\bin\\korvel-launcher-marks.exe"};
    const bool have_marks = GetFileAttributesW(marks.exe.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!have_marks) fprintf(stderr, "bench: no korvel-launcher-marks.exe: the latency segments are left out\n");
    if (argc > 1 && std::wstring(argv[1]) == L"--server-marks") {
        // Twice each, taking turns: the parser keeps the second, warm, run of each build.
        for (int round = 0; round < 2; ++round)
            for (const auto& b : builds)
                if (!server_marks(b)) return 1;
        return 0;
    }
    const int passes = std::max(argc > 1 ? _wtoi(argv[1]) : 5, 1);
    for (int pass = 0; pass < passes; ++pass) {
        fprintf(stderr, "bench: pass %d of %d\n", pass + 1, passes);
        if (!bare_post() || !bare_pipe() || !bare_start(false) || !bare_start(true)) return 1;
        // The configurations take turns, and the first of one pass is the last of the next.
        std::vector<Build> order = builds;
        if (pass % 2) std::reverse(order.begin(), order.end());
        for (const auto& b : order)
            if (!counted_evals(b) || !start_up(b, false) || !start_up(b, true) || !session(b) || !ten_windows_memory(b) ||
                !capture_figures(b.exe, b.name, note))
                return 1;
        for (const auto& b : builds) note(b.name + " korvel-launcher.exe (bytes)", file_bytes(b.exe));
        if ((have_marks && !marked_segments(marks)) || !audio_tap_bench()) return 1;
    }
    printf("korvel launcher bench: %d passes (Wine, stand-in runtime)\n", passes);
    print_figures();
    print_ratios(builds);
    if (!share_bench()) return 1;
    return 0;
}
