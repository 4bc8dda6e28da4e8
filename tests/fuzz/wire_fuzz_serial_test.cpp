// The wire fuzzer: workers (tests/helpers/wire_fuzz_worker.cpp) each run the launcher in their
// own process on the stand-in runtime and feed it generated lines through its real reader and
// dispatcher, chunk by chunk (tests/fuzz/wire_fuzz_lines.h makes the lines from fixed seeds).
// This program shares the chunks out among workers, watches them, and prints the figures: lines,
// crashes, hangs, replies that are not one well-formed line, and tasks posted that are not in
// the command table. A crash or hang is shown with its seed, its chunk and the shortest run of
// that chunk's lines that still shows it (delta debugging, each try in a fresh worker).
//
// The short form runs in ./tools/test. The long form is asked for with arguments, e.g.
//   wine build/tests/fuzz__wire_fuzz_serial_test.exe --lines=10000000 --workers=14
// (also --seed=N, --chunk=N lines a chunk, and --from=N, the first chunk, to run a long form in
// slices). Serial: its windows come and go on the shared desktop.
#include <gtest/gtest.h>

#include "standin_page_host.h"   // winsock2.h before windows.h
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/json_text.h"
#include "launcher/core/text.h"
#include "test_backend.h"
#include "../fuzz/wire_fuzz_lines.h"

using namespace korvel_test;

namespace {

using Clock = std::chrono::steady_clock;

// The defaults make 150 chunks: 120000 lines at 800 a chunk. The seed together with a chunk's
// number and size is what the workers get to make its lines, so a failure can be made again from
// the seed and chunk number printed for it, as long as the chunk size is the same.
struct Params {
    uint64_t lines = 120000;
    uint64_t seed = 28028028;
    uint64_t chunk = 800;
    uint64_t from = 0;   // the first chunk: a long run may be cut into slices of the same chunks
    int workers = 8;
};

// --lines=N --workers=N --seed=N --chunk=N on the command line (gtest leaves them alone).
Params params() {
    Params p;
    // hardware_concurrency may return 0 when the count is unknown. Raising it to 2 keeps the
    // unsigned cpus - 1 below from wrapping round and leaves at least one worker. One processor is
    // left free, up to a cap of 8 workers: 4 processors give 3 workers, 16 give 8.
    const unsigned cpus = std::max(2u, std::thread::hardware_concurrency());
    p.workers = static_cast<int>(std::min(8u, cpus - 1));
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; i < argc; ++i) {
        const std::string a = to_utf8(argv[i]);
        // Gives the number after --name= when this argument is that option, else nothing, so each
        // argument is tried against every option and other arguments change nothing. The = is part
        // of the prefix, so a longer option name that starts the same does not match. Text that
        // does not begin with a number makes stoull throw.
        auto value = [&](const char* name) -> std::optional<uint64_t> {
            const std::string prefix = std::string("--") + name + "=";
            if (a.rfind(prefix, 0) != 0) return std::nullopt;
            return std::stoull(a.substr(prefix.size()));
        };
        if (auto v = value("lines")) p.lines = *v;
        // Workers and lines a chunk are both divisors in the test, so 0 is raised to 1.
        if (auto v = value("workers")) p.workers = static_cast<int>(std::max<uint64_t>(1, *v));
        if (auto v = value("seed")) p.seed = *v;
        if (auto v = value("chunk")) p.chunk = std::max<uint64_t>(1, *v);
        if (auto v = value("from")) p.from = *v;
    }
    // CommandLineToArgvW returns one block for the array and its strings, so a single LocalFree
    // releases it all, and only after the last argument has been read.
    LocalFree(argv);
    return p;
}

// What one worker said: its "FUZZ ..." lines, read as they come.
struct Worker {
    // Held by pointer, so the Child stays at one address while its Worker is moved into the vector
    // and shifted within it.
    std::unique_ptr<Child> child = std::make_unique<Child>();
    uint64_t first = 0, end = 0;   // its chunks
    uint64_t current = 0;          // the chunk started last
    // True from a chunk's START line until the next CHUNK line with another state. After a failure
    // it tells whether the current chunk was under way.
    bool started_chunk = false;
    // Always stands just past a newline, so a half-written line is looked at again on the next
    // call.
    size_t read = 0;               // bytes of output looked at
    // Time of the last FUZZ line, or of creation before the first one. The watchdog counts from
    // here.
    Clock::time_point progress = Clock::now();
    // Whole lines as the worker printed them, for field() to read later. Unset means the worker
    // never said it.
    std::optional<std::string> done, hang;
    std::vector<std::string> malformed;
    // Grows only on a chunk's OK line, so the lines of a chunk that failed are not counted.
    uint64_t lines_ok = 0;
};

// The kind can also be "ended", for exit code 0 without a DONE line. It is compared as text with
// what replay() returns, so both must use the same words.
struct Failure {
    std::string kind;   // crash, hang, malformed
    uint64_t chunk = 0;
    std::string detail;
};

// Reads one name=number pair: "lines" in "FUZZ CHUNK 3 OK lines=800" gives 800. The space before
// the name keeps it from matching the end of a longer one. A missing name gives 0, just like a
// written zero.
uint64_t field(const std::string& line, const std::string& name) {
    const std::string key = " " + name + "=";
    const size_t at = line.find(key);
    return at == std::string::npos ? 0 : std::strtoull(line.c_str() + at + key.size(), nullptr, 10);
}

std::string tail(const std::string& text, size_t n) { return text.size() > n ? text.substr(text.size() - n) : text; }

// Owns a temporary folder with its own copy of the worker, and starts every worker from there. The
// replay and dump files have fixed names in that folder and are overwritten each time, so replays
// and dumps must run one after another.
class Fuzz {
public:
    explicit Fuzz(Params p) : p_(p) {
        folder_ = temp_dir();
        worker_exe_ = folder_ + L"\\wire_fuzz_worker.exe";
        // The loader is installed only once the copy has worked. A failure of either shows only in
        // ready(), which must be checked before a worker is started.
        ready_ = copy_file(helper_exe("wire_fuzz_worker"), worker_exe_) && install_standin_loader(folder_);
    }
    ~Fuzz() {
        // With an error_code remove_all reports failure instead of throwing, and an exception
        // leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(folder_), ignored);
    }
    bool ready() const { return ready_; }

    std::wstring exe() const { return worker_exe_; }
    const std::wstring& folder() const { return folder_; }

    // Starts a worker on chunks [first, end).
    void start(std::vector<Worker>& running, uint64_t first, uint64_t end) {
        Worker w;
        // Until its first CHUNK line is read, a failure is charged to the first chunk.
        w.first = w.current = first;
        w.end = end;
        // The third argument is a count, not an end: chunks [19, 38) are sent as 19 and 19.
        w.child->start(worker_exe_, {std::to_string(p_.seed), std::to_string(first), std::to_string(end - first),
                                     std::to_string(p_.chunk)});
        running.push_back(std::move(w));
    }

    // Reads what is new; true while the worker runs.
    static void take_output(Worker& w) {
        // The output is taken as the whole text so far, since read is an offset from its start.
        // Calling this again after the worker has ended is harmless and picks up what came last.
        const std::string out = w.child->output();
        size_t nl;
        while ((nl = out.find('\n', w.read)) != std::string::npos) {
            std::string line = out.substr(w.read, nl - w.read);
            w.read = nl + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("FUZZ ", 0) != 0) continue;
            // Only FUZZ lines count as progress. A worker that prints other text and finishes
            // nothing still runs into the watchdog.
            w.progress = Clock::now();
            std::istringstream words(line.substr(5));
            std::string what;
            words >> what;
            if (what == "CHUNK") {
                uint64_t k = 0;
                std::string state;
                words >> k >> state;
                w.current = k;
                w.started_chunk = state == "START";
                if (state == "OK") w.lines_ok += field(line, "lines");
            } else if (what == "DONE") {
                w.done = line;
            } else if (what == "HANG") {
                w.hang = line;
            } else if (what == "MALFORMED") {
                w.malformed.push_back(line);
            }
        }
    }

    // Runs the lines in a fresh worker: the failure they show, or empty.
    std::string replay(const std::vector<std::string>& lines, std::string* detail = nullptr) {
        const std::wstring file = folder_ + L"\\replay.txt";
        {
            // The inner block closes the file before the worker starts, so all lines are on disk
            // by then. Binary mode keeps a \r or any other byte in a line as it was generated.
            std::ofstream out(file.c_str(), std::ios::binary);
            for (const auto& l : lines) out << l << '\n';
        }
        Worker w;
        w.child->start(worker_exe_, {"--replay", to_utf8(file)}, {{"KORVEL_FUZZ_HANG_MS", std::to_string(replay_hang_ms)}});
        // Twice the worker's own hang limit plus a minute, 180 s by default, so the worker has
        // time to report a hang itself before it is killed here.
        const auto code = w.child->wait(std::chrono::milliseconds(replay_hang_ms * 2 + 60000));
        if (!code) w.child->kill();
        take_output(w);
        // Asked before the exit code, so a worker that reported a hang is not called a crash
        // whatever code it left with. Past this point code is known to hold a value.
        if (w.hang || !code) {
            if (detail) *detail = w.hang.value_or("no output for too long");
            return "hang";
        }
        // A nonzero exit is a crash even after DONE. Exit code 0 without DONE means the process
        // ended before its lines ran out.
        if (!w.done || *code != 0) {
            if (detail) *detail = "exit code " + std::to_string(*code);
            return *code == 0 ? "ended" : "crash";
        }
        if (field(*w.done, "malformed") > 0 || !w.malformed.empty()) {
            if (detail && !w.malformed.empty()) *detail = w.malformed.front();
            return "malformed";
        }
        if (field(*w.done, "not_in_table") > 0) {
            if (detail) *detail = *w.done;
            return "not_in_table";
        }
        return "";
    }

    // Has a worker write out the lines of one chunk from its seed, then reads them back. Splitting
    // at newlines is exact because no generated line holds one, which the second test checks.
    std::vector<std::string> dump(uint64_t chunk) {
        const std::wstring file = folder_ + L"\\chunk.txt";
        Child c;
        c.start(worker_exe_, {"--dump", std::to_string(p_.seed), std::to_string(chunk), std::to_string(p_.chunk),
                              to_utf8(file)});
        c.wait(std::chrono::seconds(60));
        std::ifstream in(file.c_str(), std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) lines.push_back(line);
        return lines;
    }

    // ddmin over the lines, each try in a fresh worker, within a budget of tries.
    std::vector<std::string> shrink(std::vector<std::string> lines, const std::string& kind) {
        size_t parts = 2;
        int tries = 0;
        while (lines.size() > 1 && tries < 120) {
            // Rounded up so that parts runs cover all lines: 5 lines in 2 parts make runs of 3 and
            // 2.
            const size_t size = (lines.size() + parts - 1) / parts;
            bool reduced = false;
            for (size_t start = 0; start < lines.size() && tries < 120; start += size) {
                std::vector<std::string> part(lines.begin() + start, lines.begin() + std::min(lines.size(), start + size));
                std::vector<std::string> rest(lines.begin(), lines.begin() + start);
                rest.insert(rest.end(), lines.begin() + std::min(lines.size(), start + size), lines.end());
                ++tries;
                // Only the same kind counts. Otherwise the search could drift from a hang to some
                // other failure that a subset of the lines happens to show.
                if (replay(part) == kind) {
                    lines = part;
                    parts = 2;
                    reduced = true;
                    // The lines have changed, so start and size no longer fit them and the pass
                    // begins again.
                    break;
                }
                // With two parts the rest is simply the other part, which is tried by itself
                // anyway.
                if (parts > 2 && !rest.empty()) {
                    ++tries;
                    if (replay(rest) == kind) {
                        lines = rest;
                        // One part is gone, so one part fewer keeps the run size about the same:
                        // 800 lines in 4 parts become 600 in 3, still 200 each.
                        parts = std::max<size_t>(parts - 1, 2);
                        reduced = true;
                        break;
                    }
                }
            }
            if (!reduced) {
                // The parts were already single lines, so no finer cut is left.
                if (parts >= lines.size()) break;
                parts = std::min(lines.size(), parts * 2);
            }
        }
        return lines;
    }

    // In milliseconds. Handed to the worker through its environment and also used for the wait in
    // replay(), so the two limits move together.
    DWORD replay_hang_ms = 60000;

private:
    Params p_;
    std::wstring folder_, worker_exe_;
    bool ready_ = false;
};

std::string shown(const std::string& line) {
    // Cut before quoting, so an escape sequence is never split. The byte count added below is that
    // of the full line.
    std::string q = json_quote(line.size() > 300 ? line.substr(0, 300) : line);
    if (line.size() > 300) q += " (" + std::to_string(line.size()) + " bytes)";
    return q;
}

TEST(WireFuzz, EveryCommandMangledNeverCrashesHangsOrAnswersMalformed) {
    const Params p = params();
    Fuzz fuzz(p);
    ASSERT_TRUE(fuzz.ready());
    // Rounded up to whole chunks: 1000 lines at 800 a chunk run as 2 chunks, 1600 lines.
    const uint64_t chunks = (p.lines + p.chunk - 1) / p.chunk;
    const auto begin = Clock::now();
    const auto watchdog = std::chrono::seconds(150);

    std::vector<Worker> running;
    // 150 chunks over 8 workers give 19 each, with 17 for the last. When there are fewer chunks
    // than workers, fewer workers start.
    const uint64_t per = (chunks + p.workers - 1) / p.workers;
    for (uint64_t first = 0; first < chunks; first += per)
        fuzz.start(running, p.from + first, p.from + std::min(chunks, first + per));

    uint64_t lines = 0, replies = 0, malformed = 0, not_utf8 = 0, posts = 0, not_in_table = 0, follow_ups = 0,
             nested = 0, restarts = 0;
    std::vector<Failure> failures;
    std::vector<std::string> malformed_seen, strays;
    while (!running.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The index moves on only past a worker that stays. Removing one shifts the next into its
        // place.
        for (size_t i = 0; i < running.size();) {
            Worker& w = running[i];
            Fuzz::take_output(w);
            const bool stalled = Clock::now() - w.progress > watchdog;
            if (w.child->running() && !stalled) {
                ++i;
                continue;
            }
            if (stalled && w.child->running()) w.child->kill();
            const auto code = w.child->wait(std::chrono::seconds(10));
            // Read once more after the exit, since the worker may have written its last lines,
            // DONE among them, between the first read and its end.
            Fuzz::take_output(w);
            lines += w.lines_ok;
            for (const auto& m : w.malformed)
                if (malformed_seen.size() < 10) malformed_seen.push_back(m);
            if (w.done && code && *code == 0) {
                replies += field(*w.done, "replies");
                malformed += field(*w.done, "malformed");
                not_utf8 += field(*w.done, "not_utf8");
                posts += field(*w.done, "posts");
                not_in_table += field(*w.done, "not_in_table");
                follow_ups += field(*w.done, "follow_ups");
                nested += field(*w.done, "nested");
                if (field(*w.done, "not_in_table")) strays.push_back(*w.done);
                // At most one failure for each worker, charged to the chunk of its first malformed
                // reply. The 15 skips "FUZZ MALFORMED " to reach the chunk number.
                if (field(*w.done, "malformed") && !w.malformed.empty())   // "FUZZ MALFORMED <chunk> <line>"
                    failures.push_back({"malformed", std::strtoull(w.malformed.front().c_str() + 15, nullptr, 10),
                                        w.malformed.front()});
            } else {
                // The totals of a DONE line are not used for a failed worker. Its malformed
                // replies are counted from the lines it printed, and its replies and posts stay
                // out of the sums.
                malformed += w.malformed.size();
                const bool hung = w.hang || stalled;
                // Exit code 0 without DONE: the launcher shut itself down before its lines ran out.
                const char* kind = hung ? "hang" : code && *code == 0 ? "ended" : "crash";
                failures.push_back({kind, w.current,
                                    w.hang.value_or(stalled ? "no progress for 150 s"
                                                            : "exit code " + (code ? std::to_string(*code) : "?") +
                                                                  "\n" + tail(w.child->output(), 2000))});
                printf("FAILURE %s: seed %llu chunk %llu (found after %.0f s)\n", failures.back().kind.c_str(),
                       static_cast<unsigned long long>(p.seed), static_cast<unsigned long long>(w.current),
                       std::chrono::duration<double>(Clock::now() - begin).count());
                fflush(stdout);
                // The rest of its chunks go to a new worker.
                const uint64_t next = w.started_chunk ? w.current + 1 : w.current;
                if (next < w.end) {
                    // Copied because w refers into the vector and is no longer valid for this
                    // worker after the erase.
                    const uint64_t end = w.end;
                    running.erase(running.begin() + static_cast<long>(i));
                    ++restarts;
                    fuzz.start(running, next, end);
                    continue;
                }
            }
            running.erase(running.begin() + static_cast<long>(i));
        }
    }
    // Taken before any shrinking, so the rate covers only the fuzzing itself.
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();

    int crashes = 0, hangs = 0, ended = 0;
    for (const auto& f : failures) {
        crashes += f.kind == "crash";
        hangs += f.kind == "hang";
        ended += f.kind == "ended";
    }
    printf("wire fuzz: seed %llu, chunks %llu to %llu of %llu lines, %d workers, %.0f s\n",
           static_cast<unsigned long long>(p.seed), static_cast<unsigned long long>(p.from),
           static_cast<unsigned long long>(p.from + chunks - 1),
           static_cast<unsigned long long>(p.chunk), p.workers, seconds);
    printf("  lines:                                %llu (%.0f a second)\n", static_cast<unsigned long long>(lines),
           lines / std::max(seconds, 1.0));
    printf("  crashes:                              %d\n", crashes);
    printf("  hangs (reader or UI thread):          %d\n", hangs);
    printf("  launcher ended itself before the last line (exit code 0): %d\n", ended);
    printf("  replies:                              %llu\n", static_cast<unsigned long long>(replies));
    printf("  replies not one well-formed line:     %llu\n", static_cast<unsigned long long>(malformed));
    printf("  replies with bytes not UTF-8 (echoes of the backend's own bytes): %llu\n",
           static_cast<unsigned long long>(not_utf8));
    printf("  tasks posted:                         %llu\n", static_cast<unsigned long long>(posts));
    printf("  tasks posted not in the table:        %llu\n", static_cast<unsigned long long>(not_in_table));
    printf("  follow-up posts of services (UI thread): %llu; tasks run inside another task: %llu\n",
           static_cast<unsigned long long>(follow_ups), static_cast<unsigned long long>(nested));
    printf("  workers restarted after a failure:    %llu\n", static_cast<unsigned long long>(restarts));
    printf("  left out of the mix:\n");
    for (const char* e : wire_fuzz::exclusions) printf("    %s\n", e);
    printf("  by seams, not on the desktop: tray icon, balloons and toasts, hotkeys, keystrokes, taskbar flashing, "
           "sounds, execution state, the recycle bin, speech, the audio device, Windows Hello, pipe locks, "
           "external URLs, popup menus, the system move loop of DRAGWIN/RESIZEWIN and the drag loop of DRAGOUT "
           "(no button is down)\n");
    for (const auto& m : malformed_seen) printf("  %s\n", m.c_str());
    for (const auto& s : strays) printf("  stray post: %s\n", s.c_str());

    int shown_failures = 0;
    for (const auto& f : failures) {
        printf("FAILURE %s: seed %llu chunk %llu: %s\n", f.kind.c_str(), static_cast<unsigned long long>(p.seed),
               static_cast<unsigned long long>(f.chunk), f.detail.c_str());
        if (++shown_failures > 3) continue;   // the first few are shrunk
        const auto chunk = fuzz.dump(f.chunk);
        std::string detail;
        const std::string alone = fuzz.replay(chunk, &detail);
        // A failure may need state left by earlier chunks in the same process, or may depend on
        // timing. Without the same failure from this chunk alone, shrinking has nothing to compare
        // with.
        if (alone != f.kind) {
            printf("  the chunk alone in a fresh launcher shows %s\n", alone.empty() ? "nothing" : alone.c_str());
            continue;
        }
        const auto shortest = fuzz.shrink(chunk, f.kind);
        // shrink() keeps no details, so the shortest run is played once more to describe the
        // failure it shows itself.
        fuzz.replay(shortest, &detail);
        printf("  the shortest run of its lines that shows it (%zu): %s\n", shortest.size(), detail.c_str());
        for (const auto& l : shortest) printf("    %s\n", shown(l).c_str());
    }
    fflush(stdout);

    // Compared with whole chunks, not with the lines asked for, because the count was rounded up.
    // A chunk that fails leaves its lines out and breaks this too.
    EXPECT_EQ(lines, chunks * p.chunk);
    EXPECT_EQ(crashes, 0);
    EXPECT_EQ(hangs, 0);
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(malformed, 0u);
    EXPECT_EQ(not_in_table, 0u);
}

// The generator itself: fixed seeds give fixed lines, and nothing that leaves the process gets
// through the filter, however the line was mangled.
TEST(WireFuzz, LinesAreFixedBySeedAndKeptInsideTheProcess) {
    const auto a = wire_fuzz::LineGen(wire_fuzz::chunk_seed(5, 7)).chunk(3000);
    EXPECT_EQ(a, wire_fuzz::LineGen(wire_fuzz::chunk_seed(5, 7)).chunk(3000));
    // The chunk number must change the lines as well, or every chunk would repeat the same ones.
    EXPECT_NE(a, wire_fuzz::LineGen(wire_fuzz::chunk_seed(5, 8)).chunk(3000));
    for (const auto& line : a) EXPECT_EQ(line.find('\n'), std::string::npos);

    struct Case {
        const char* line;
        const char* sent;
    };
    // Each pair is a line and what must come out of the filter. "SHELL 1 opened" stays as it is,
    // so verbs must match whole, and "EVAL QUIT" stays because QUIT is not the command there. A
    // PDF path becomes a bare name: in C:\Windows\x.pdf the colon and backslashes turn into
    // underscores after an fz prefix, giving fzC__Windows_x.pdf.
    const Case cases[] = {
        {"QUIT", "QUIT?"},
        {"CLIPWRITE a\tb", "CLIPWRITE_a\tb"},
        {"SHELL 1 open\tC:\\x", "SHELL 1 trash\tC:\\x"},
        {"SHELL 1 reveal", "SHELL 1 trash"},
        {"SHELL 1 opened\tx", "SHELL 1 opened\tx"},
        {"LOGIN 2 set 1\tC:\\a.exe", "LOGIN 2 get\tC:\\a.exe"},
        {"SECRET 3 set\ts\ta\tv", "SECRET 3 get\ts\ta\tv"},
        {"SECRET 3 del\ts", "SECRET 3 get\ts"},
        {"PDF 4 C:\\Windows\\x.pdf", "PDF 4 fzC__Windows_x.pdf"},
        {"PDF@w1 4 \\\\server\\s\\x.pdf", "PDF@w1 4 fz__server_s_x.pdf"},
        {"PDF@w1 4", "PDF@w1 4"},
        {"EVAL QUIT", "EVAL QUIT"},
    };
    for (const auto& c : cases) EXPECT_EQ(wire_fuzz::hermetic(c.line), c.sent) << c.line;
}

}  // namespace
