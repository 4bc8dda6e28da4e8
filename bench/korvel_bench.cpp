// korvel_bench: what the launcher's own roads cost, each next to the bare pipe between the same
// two processes. The bare round trip is a request the launcher answers on its reader thread
// (an unsupported command); the bare throughput is lines of the same size that the reader
// reads and drops. A page call and an EVAL go the whole way: pipe, dispatcher, UI thread, the
// engine and the (stand-in) webview, whose page host sees the scripts run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "standin_launcher.h"
#include "launcher/services/media/imaging.h"

using namespace korvel_test;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool fail(const char* what) {
    fprintf(stderr, "bench: %s\n", what);
    return false;
}

// The launcher has read and served every line sent before: its reader answers this at once.
bool pipe_barrier(TestBackend& backend, int n) {
    const std::string id = std::to_string(n);
    return backend.send("OCR " + id) && backend.expect_line("^GOT " + id + " ", 20s).has_value();
}

// ...and the UI thread has run every task posted before.
bool ui_barrier(TestBackend& backend, int n) {
    const std::string id = std::to_string(n);
    return backend.send("RET q" + id + " 0 1") && backend.expect_line("^GOT " + id + " 1$", 60s).has_value();
}

struct Results {
    double call_ms = 0, ping_ms = 0;
    double eval_per_s = 0, raw_per_s = 0;
    double start_normal_ms = 0, start_headless_ms = 0;
};

bool round_trips(Results& r) {
    StandinLauncher l;
    if (!l.start("https://bench.example/")) return fail("the launcher did not start");
    const int view = l.main_view();
    if (!view || !l.backend.expect_line("^SYS theme ", 30s)) return fail("no main webview");
    constexpr int rounds = 200;
    // The reply scripts need no answer: answering would add the page host's own work.
    l.host.auto_answer_scripts(false);

    std::vector<double> calls;
    for (int i = 0; i < rounds; ++i) {
        char id[16];
        snprintf(id, sizeof id, "%x", 0x1000 + i);
        const std::string reply = std::string("window.__webview__.onReply(\"") + id + "\"";
        const auto start = Clock::now();
        l.host.post_message(view, std::string(R"({"id":")") + id + R"(","method":"__invoke","params":[)" +
                                      std::to_string(i) + "]}", "https://bench.example/");
        auto call = l.backend.next_line(10s);
        if (!call || call->rfind(std::string("CALL ") + id + " ", 0) != 0) return fail("no CALL line");
        l.backend.send(std::string("RET ") + id + " 0 " + std::to_string(i));
        if (!l.host.await_call("ExecuteScript", 10s, [&](const standin_json::Value& v) {
                return v.str("script").rfind(reply, 0) == 0;
            }))
            return fail("no reply script");
        calls.push_back(ms_since(start));
    }
    std::vector<double> pings;
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        if (!pipe_barrier(l.backend, i)) return fail("no answer to the ping");
        pings.push_back(ms_since(start));
    }
    r.call_ms = median(calls);
    r.ping_ms = median(pings);

    // Throughput: lines of one size, EVALs that run in the page against lines the reader drops.
    // Written a hundred lines at a time, so that the backend's writes are not what is measured.
    constexpr int lines = 5000, batch = 100;
    const std::string eval = "EVAL void 0;//" + std::string(86, 'e') + "\n";
    const std::string raw = "NOOP " + std::string(eval.size() - 6, 'r') + "\n";
    auto send_lines = [&](const std::string& line) {
        std::string chunk;
        for (int i = 0; i < batch; ++i) chunk += line;
        for (int i = 0; i < lines / batch; ++i) l.backend.send_raw(chunk);
    };
    auto start = Clock::now();
    send_lines(raw);
    if (!pipe_barrier(l.backend, 9001)) return fail("the raw lines were not read");
    r.raw_per_s = lines / (ms_since(start) / 1000);
    const size_t before = l.host.calls("ExecuteScript").size();
    start = Clock::now();
    send_lines(eval);
    if (!ui_barrier(l.backend, 9002)) return fail("the EVAL lines were not run");
    r.eval_per_s = lines / (ms_since(start) / 1000);
    // The page host hears of the scripts on its own connection, a little after the pipe's answer.
    size_t seen = 0;
    for (int wait = 0; wait < 100 && (seen = l.host.calls("ExecuteScript").size() - before) < size_t{lines}; ++wait)
        std::this_thread::sleep_for(50ms);
    if (seen < size_t{lines}) {
        fprintf(stderr, "bench: %zu of %d EVAL scripts ran\n", seen, lines);
        return false;
    }

    l.backend.send("QUIT");
    l.backend.wait_exit(10s);
    return true;
}

// From process creation to the first "SYS theme" line.
bool start_time(bool headless, double* ms) {
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        StandinLauncher l;
        EnvChanges env;
        if (headless) env.emplace_back("KORVEL_NO_MAIN_WINDOW", "1");
        if (!l.prepare()) return fail("cannot copy the launcher");
        const auto start = Clock::now();
        if (!l.start("https://bench.example/", env) || !l.backend.expect_line("^SYS theme ", 30s))
            return fail("no theme line");
        runs.push_back(ms_since(start));
        l.backend.send("QUIT");
        l.backend.wait_exit(10s);
    }
    *ms = median(runs);
    return true;
}

// CAPTURE of the whole screen, from the line to its GOT (the PNG written), against this process
// grabbing the same screen with GetDC and BitBlt and saving it through GDI+ itself.
bool capture_bench() {
    StandinLauncher l;
    if (!l.start("https://bench.example/", {{"KORVEL_NO_MAIN_WINDOW", "1"}}) || !l.backend.expect_line("^SYS theme ", 30s))
        return fail("no headless launcher for CAPTURE");
    constexpr int rounds = 20;
    std::vector<double> captures, bare;
    for (int i = 0; i < rounds; ++i) {
        const std::string id = "cap" + std::to_string(i);
        const auto start = Clock::now();
        l.backend.send("CAPTURE " + id);
        auto line = l.backend.expect_line("^GOT " + id + " ", 30s);
        if (!line || line->find("\"ok\":true") == std::string::npos) return fail("CAPTURE failed");
        captures.push_back(ms_since(start));
    }
    for (int i = 0; i < rounds; ++i) {
        const auto start = Clock::now();
        HDC screen = GetDC(nullptr);
        const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, w, h, screen, 0, 0, SRCCOPY | CAPTUREBLT);
        SelectObject(memory, old);
        const bool saved = !save_bitmap_png(bitmap, nullptr, nullptr).empty();
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        if (!saved) return fail("the bare capture could not be saved");
        bare.push_back(ms_since(start));
    }
    l.backend.send("QUIT");
    l.backend.wait_exit(10s);
    const double c = median(captures), b = median(bare);
    printf("%-30s %10.1f ms   %-22s %10.1f ms   ratio %6.2f\n", "CAPTURE of the screen", c, "GetDC+BitBlt+PNG", b, c / b);
    return true;
}

}  // namespace

int main() {
    Results r;
    if (!round_trips(r) || !start_time(false, &r.start_normal_ms) || !start_time(true, &r.start_headless_ms)) return 1;
    printf("korvel launcher bench (medians; Wine, stand-in runtime)\n");
    printf("%-30s %10.3f ms   %-22s %10.3f ms   ratio %6.2f\n", "page call round trip", r.call_ms,
           "pipe ping-pong", r.ping_ms, r.call_ms / r.ping_ms);
    printf("%-30s %10.0f /s   %-22s %10.0f /s   ratio %6.2f\n", "EVAL lines", r.eval_per_s, "raw pipe lines",
           r.raw_per_s, r.eval_per_s / r.raw_per_s);
    printf("%-30s %10.1f ms   %-22s %10.1f ms   ratio %6.2f\n", "start-up to \"SYS theme\"", r.start_normal_ms,
           "headless", r.start_headless_ms, r.start_normal_ms / r.start_headless_ms);
    if (!capture_bench()) return 1;
    return 0;
}
