// Page calls under load on real pages (the real-page host behind the stand-in runtime): the main
// window and two secondary windows call in bursts, and the backend answers in random order, some
// calls with status 1 and some with values of up to 256 KiB, among EVALs and window operations.
// Each page keeps how every call of its own settled and what transport answers it was given;
// at the end it reports them, and every call must have settled once, with its own answer. The
// launcher's private memory after the run stays close to its memory after the first thousand
// calls.
//   KORVEL_SOAK_CALLS  the number of page calls (5,000 by default; 100000 is the long run, which
//                      needs KORVEL_TEST_TIMEOUT raised to about an hour)
//   KORVEL_SOAK_SEED   the seed of the random choices (printed)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <regex>

#include "standin_page_host.h"   // winsock2.h before windows.h
#include "page_calls.h"
#include "process_memory.h"
#include "real_page_launcher.h"

using namespace korvel_test;

namespace {

// Every call records its settlements, "r"/"j" and a hash of the value's JSON text; every answer
// the launcher delivers is counted where it arrives (the engine's reply function in the main
// window, the window shim's resolve in the others).
const char* const soak_page = R"(<!doctype html>
<html><head><title>Soak</title><script>
(() => {
  const rows = [];
  let issued = 0, evals = 0, deliveries = 0;
  const hash = (s) => {
    let h = 0x811c9dc5;
    for (let i = 0; i < s.length; i++) h = Math.imul(h ^ s.charCodeAt(i), 0x01000193) >>> 0;
    return h.toString(16);
  };
  const settle = (n, how) => (value) => {
    const r = rows[n];
    r.count++;
    r.how = how;
    r.hash = hash(JSON.stringify(value));
  };
  const counted = (owner, name) => {
    const deliver = owner[name];
    owner[name] = function (...args) { deliveries++; return deliver.apply(this, args); };
  };
  if (window.__webview__) counted(window.__webview__, 'onReply');
  if (window.__korvResolve) counted(window, '__korvResolve');
  window.__soak = {
    fire(k) {
      for (let i = 0; i < k; i++) {
        const n = issued++;
        rows[n] = { count: 0, how: '-', hash: '' };
        korv.api.call('soak.call', { w: korv.win.id, n }).then(settle(n, 'r'), settle(n, 'j'));
      }
    },
    evaled() { evals++; },
    report(from, to) {
      korv.api.call('soak.report', { w: korv.win.id, from, issued, evals, deliveries,
        rows: rows.slice(from, to).map((r) => r.count + r.how + r.hash) });
    },
  };
  korv.api.call('soak.ready', { w: korv.win.id });
})();
</script></head><body><p>soak</p></body></html>
)";

int env_int(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// The page's hash: FNV-1a over the UTF-16 code units of the value's JSON text.
std::string fnv_hex(const std::string& text) {
    uint32_t h = 0x811c9dc5u;
    for (wchar_t c : to_wide(text)) h = (h ^ static_cast<uint16_t>(c)) * 0x01000193u;
    char out[16];
    snprintf(out, sizeof out, "%x", h);
    return out;
}

struct SoakWindow {
    std::string name;
    int issued = 0;                      // calls asked of the page
    int seen = 0;                        // their CALL lines
    int rets = 0;                        // RETs sent to the page, whatever the method
    int evals = 0;                       // EVALs of __soak.evaled() that reach it
    bool hidden = false;
    std::vector<std::string> expected;   // per call, the row its page must report
    std::vector<std::string> reported;
    int reported_issued = -1, reported_evals = -1;
    std::map<int, int> deliveries;       // report chunk -> RETs sent to the page before it
    std::vector<std::string> errors;

    std::string eval(const std::string& script) const {
        return name == "main" ? "EVAL " + script : "EVAL@" + name + " " + script;
    }
};

struct PendingCall {
    std::string id;
    size_t window;
    int n;
};

struct PageCallSoak : ::testing::Test {
    TestBackend backend;
    std::wstring folder = temp_dir();
    std::string page;
    std::vector<SoakWindow> windows{{"main"}, {"w1"}, {"w2"}};
    std::vector<PendingCall> pending;
    std::string outbox;
    std::mt19937 rng;
    int ready = 0, barriers = 0, reports = 0;
    std::vector<std::string> faults;   // calls that are not what the pages sent

    void SetUp() override {
        const std::wstring path = folder + L"\\index.html";
        std::ofstream(path.c_str(), std::ios::binary) << soak_page;
        page = to_utf8(path);
        std::string why;
        ASSERT_TRUE(start_real_page_launcher(backend, folder, page, "korvel-soak", &why)) << why;
    }
    void TearDown() override {
        backend.send("QUIT");
        EXPECT_EQ(backend.wait_exit(30s), 0u) << backend.output();
    }

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng); }

    void queue(const std::string& line) {
        outbox += line;
        outbox += '\n';
        if (outbox.size() > 60000) flush();
    }
    void flush() {
        if (!outbox.empty()) backend.send_raw(outbox);
        outbox.clear();
    }

    SoakWindow* window_named(const std::string& name) {
        for (auto& w : windows)
            if (w.name == name) return &w;
        return nullptr;
    }

    // The answer to call n of a window: its own identity, a random key, at times text beyond
    // ASCII and at times a long text with escapes in it.
    std::string answer_value(const SoakWindow& w, int n) {
        std::string value = "{\"w\":\"" + w.name + "\",\"n\":" + std::to_string(n) + ",\"k\":" + std::to_string(rng());
        if (chance(0.1)) value += ",\"t\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xE2\x80\xA8 </script>\"";
        if (chance(0.02)) {
            const int length = uniform(4096, 256 * 1024);
            std::string pad;
            pad.reserve(length + 16);
            while (static_cast<int>(pad.size()) < length) pad += "abc\\\"d\\\\e\\nf\\tg0123456789";
            value += ",\"pad\":\"" + pad + "\"";
        }
        return value + "}";
    }

    void answer(const PendingCall& call) {
        SoakWindow& w = windows[call.window];
        const bool reject = chance(0.15);
        const std::string value = answer_value(w, call.n);
        w.expected[call.n] = std::string("1") + (reject ? "j" : "r") + fnv_hex(value);
        ++w.rets;
        queue("RET " + call.id + (reject ? " 1 " : " 0 ") + value);
    }

    // The window a call id belongs to: "<window>:<seq>" for a secondary window, the engine's own
    // id in the main window.
    SoakWindow* window_of(const std::string& id) {
        const size_t colon = id.find(':');
        return window_named(colon == std::string::npos ? "main" : id.substr(0, colon));
    }

    // One line from the launcher: the soak's calls are kept to be answered, reports are taken,
    // any other call is answered with null.
    void take(const std::string& line) {
        static const std::regex barrier_answer("GOT [0-9]+ 1");
        if (line.rfind("GOT ", 0) == 0 && std::regex_match(line, barrier_answer)) {
            ++barriers;
            return;
        }
        auto call = parse_call(line);
        if (!call) return;
        SoakWindow* w = window_of(call->id);
        auto params = standin_json::parse(call->params);
        if (call->method.rfind("soak.", 0) == 0 &&
            (!w || !params || params->str("w") != w->name || call->origin != "file://")) {
            faults.push_back(line.substr(0, 200));
            return;
        }
        if (call->method == "soak.call") {
            const int n = static_cast<int>(params->integer("n", -1));
            if (n < 0 || n >= w->issued || !w->expected[n].empty()) {
                faults.push_back("asked again or never: " + line.substr(0, 200));
                return;
            }
            w->expected[n] = "?";
            ++w->seen;
            pending.push_back({call->id, static_cast<size_t>(w - windows.data()), n});
            return;
        }
        if (call->method == "soak.ready") ++ready;
        if (call->method == "soak.report") take_report(*w, *params);
        if (w) ++w->rets;
        queue("RET " + call->id + " 0 null");
    }

    void take_report(SoakWindow& w, const standin_json::Value& report) {
        const int from = static_cast<int>(report.integer("from"));
        const auto* rows = report.get("rows");
        if (rows)
            for (size_t i = 0; i < rows->items.size(); ++i)
                if (from + i < w.reported.size()) w.reported[from + i] = rows->items[i].text;
        w.reported_issued = static_cast<int>(report.integer("issued"));
        w.reported_evals = static_cast<int>(report.integer("evals"));
        const int delivered = static_cast<int>(report.integer("deliveries"));
        if (delivered != w.deliveries[from])
            w.errors.push_back("report at " + std::to_string(from) + ": " + std::to_string(delivered) +
                               " answers delivered, " + std::to_string(w.deliveries[from]) + " sent");
        ++reports;
    }

    // Takes every line that has arrived; then, until the condition holds, waits for more up to
    // the time given.
    bool pump(Ms wait, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + wait;
        for (;;) {
            flush();
            while (auto line = backend.next_line(Ms(0))) take(*line);
            flush();
            if (done()) return true;
            const auto left = std::chrono::duration_cast<Ms>(end - std::chrono::steady_clock::now());
            if (left <= Ms(0)) return false;
            if (auto line = backend.next_line(std::min(left, Ms(2000)))) take(*line);
        }
    }

    // Every task posted before has run on the launcher's UI thread: a RET of a backend request
    // answers from there.
    bool barrier() {
        const int want = barriers + 1;
        queue("RET q" + std::to_string(7000 + barriers) + " 0 1");
        return pump(120s, [&] { return barriers >= want; });
    }

    // One window operation or EVAL, at random.
    void interleave(int step) {
        SoakWindow& w = windows[uniform(0, 2)];
        const std::string at = w.name == "main" ? "" : "@" + w.name;
        switch (uniform(0, 7)) {
            case 0: queue(w.eval("__soak.evaled()")); ++w.evals; break;
            case 1:
                queue("EVAL@* __soak.evaled()");
                for (auto& each : windows) ++each.evals;
                break;
            case 2:
                queue((w.name == "main" ? std::string("SIZE ") : "SIZE@" + w.name + " ") + std::to_string(uniform(320, 900)) +
                      "x" + std::to_string(uniform(240, 700)));
                break;
            case 3: queue("WINOP" + at + " pos " + std::to_string(uniform(0, 400)) + " " + std::to_string(uniform(0, 300))); break;
            case 4: queue("TITLE" + (at.empty() ? std::string(" ") : at + " ") + "soak " + std::to_string(step)); break;
            case 5: queue("WINOP" + at + (chance(0.5) ? " zoomfactor 1.25" : " zoomfactor 1")); break;
            case 6:
                if (w.name == "main") break;   // the main window stays shown
                queue("WINOP" + at + (w.hidden ? " show" : " hide"));
                w.hidden = !w.hidden;
                break;
            default: queue(w.eval("document.title = 'soak " + std::to_string(step) + "'")); break;
        }
    }
};

}  // namespace

TEST_F(PageCallSoak, EveryCallSettlesOnceWithItsOwnAnswer) {
    const int total = env_int("KORVEL_SOAK_CALLS", 5000);
    const unsigned seed = static_cast<unsigned>(env_int("KORVEL_SOAK_SEED", 28));
    rng.seed(seed);
    printf("page call soak: %d calls, seed %u\n", total, seed);
    for (auto& w : windows) w.expected.reserve(total);

    for (const char* id : {"w1", "w2"}) queue(std::string("WINOPEN ") + id + "\t" + page + "\t" + id + "\t500x400");
    ASSERT_TRUE(pump(60s, [&] { return ready == 3; })) << ready << " of 3 pages ready\n" << backend.output();

    const DWORD pid = backend.launcher().pid();
    double after_first = 0;
    const int first_thousand = std::min(1000, total);
    int issued = 0, answered = 0, step = 0;
    const auto started = std::chrono::steady_clock::now();
    while (answered < total) {
        ++step;
        // Bursts while fewer than 400 calls are in flight.
        if (issued < total && issued - answered < 400) {
            SoakWindow& w = windows[uniform(0, 2)];
            const int k = std::min(uniform(1, 60), total - issued);
            w.expected.resize(w.issued + k);
            w.issued += k;
            issued += k;
            queue(w.eval("__soak.fire(" + std::to_string(k) + ")"));
        }
        for (int i = uniform(0, 3); i > 0; --i) interleave(step);
        // Nothing to answer and no burst to ask for: the calls in flight must come.
        const bool idle = pending.empty() && !(issued < total && issued - answered < 400);
        if (!pump(idle ? 30s : Ms(0), [&] { return !pending.empty(); }) && idle) {
            std::string seen;
            for (auto& w : windows) seen += " " + w.name + ": " + std::to_string(w.seen) + " of " + std::to_string(w.issued);
            FAIL() << "calls lost on the way to the backend:" << seen;
        }
        // A random share of those waiting, in random order.
        std::shuffle(pending.begin(), pending.end(), rng);
        const int now = pending.empty() ? 0 : uniform(1, static_cast<int>(pending.size()));
        for (int i = 0; i < now; ++i) answer(pending[pending.size() - 1 - i]);
        pending.resize(pending.size() - now);
        const int before = answered;
        answered += now;
        if (before < first_thousand && answered >= first_thousand) {
            ASSERT_TRUE(barrier()) << "no barrier\n" << backend.output();
            after_first = private_kib(pid);
        }
    }
    ASSERT_TRUE(faults.empty()) << faults.size() << " calls not sent so by the pages, e.g. " << faults.front();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // The reports, a chunk at a time: each answer delivered before it was sent is counted.
    constexpr int chunk = 2000;
    for (auto& w : windows) {
        w.reported.assign(w.issued, "");
        for (int from = 0; from < std::max(w.issued, 1); from += chunk) {
            const int want = reports + 1;
            w.deliveries[from] = w.rets;
            queue(w.eval("__soak.report(" + std::to_string(from) + "," + std::to_string(from + chunk) + ")"));
            ASSERT_TRUE(pump(60s, [&] { return reports >= want; })) << w.name << ": no report from " << from;
        }
    }
    ASSERT_TRUE(barrier()) << "no barrier\n" << backend.output();
    const double after_run = private_kib(pid);

    printf("page call soak: %d calls answered in %.1f s (%.0f/s)\n", total, seconds, total / seconds);
    printf("page call soak: launcher private memory after %d calls %.0f KiB, after %d calls %.0f KiB (%+.0f KiB)\n",
           first_thousand, after_first, total, after_run, after_run - after_first);
    for (auto& w : windows) {
        SCOPED_TRACE(w.name);
        EXPECT_TRUE(w.errors.empty()) << w.errors.front();
        EXPECT_EQ(w.seen, w.issued);
        EXPECT_EQ(w.reported_issued, w.issued);
        EXPECT_EQ(w.reported_evals, w.evals);
        int wrong = 0;
        for (int n = 0; n < w.issued; ++n) {
            if (w.reported[n] == w.expected[n]) continue;
            if (++wrong <= 5)
                ADD_FAILURE() << "call " << n << " settled as \"" << w.reported[n] << "\", answered \"" << w.expected[n] << "\"";
        }
        EXPECT_EQ(wrong, 0) << "of " << w.issued << " calls";
        printf("page call soak: %s: %d calls, %d EVALs\n", w.name.c_str(), w.issued, w.evals);
    }
    EXPECT_GT(after_first, 0);
    EXPECT_LT(after_run - after_first, std::max(4096.0, after_first * 0.1)) << "KiB more after the run";
}
