// The tooling modes of the launcher executable, run as a real process: usage, "--run",
// "--spawn", "--open" and "--handoff", and the argument counts that fall through to the normal start.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "launcher/core/command_line.h"
#include "launcher/core/text.h"
#include "test_backend.h"

namespace kt = korvel_test;
using namespace std::chrono_literals;

namespace {

// Starts the launcher as a child process for each case and judges it by exit code, exact output,
// files that helper programs write and lines arriving on a pipe. Cases that end by themselves go
// through run_launcher, which folds them into an Outcome; cases that need a listener use
// TestBackend, and the kill test holds the child itself. A launcher that fails to start leaves the
// code empty, which equals no expected number, so the comparison fails as well. Helper files are
// polled with wait_file and split with lines_of.
struct Outcome {
    std::optional<DWORD> code;
    std::string output;
};

// The ASSERT macros of gtest need a void function, so a failed start is told by an empty Outcome.
// The output is read after the wait, so that it covers the launcher's whole run.
Outcome run_launcher(const std::vector<std::string>& args, kt::Ms timeout = 10s, const kt::EnvChanges& env = {}) {
    kt::Child launcher;
    if (!launcher.start(kt::launcher_exe(), args, env)) return {};
    Outcome out;
    out.code = launcher.wait(timeout);
    out.output = launcher.output();   // exact bytes: messages end in a bare line feed
    return out;
}

std::string probe() { return to_utf8(kt::helper_exe("probe_child")); }

// Waits for a file that a helper writes (whole, by a rename) and returns its text.
std::optional<std::string> wait_file(const std::wstring& path, kt::Ms timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The body runs before the deadline is tested, so a timeout of 0 ms still gives one look at
    // the file. The spawn test relies on that.
    do {
        std::ifstream in(path.c_str(), std::ios::binary);
        if (in) {
            // The first open that succeeds is final, even if the text is empty. Only the writer's
            // rename makes this correct; a file written in place could be read half done.
            std::ostringstream text;
            text << in.rdbuf();
            return text.str();
        }
        Sleep(20);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

// A final line feed adds no empty line: "a\nb\n" gives two lines. Empty text gives none, so
// callers check the size or use at().
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(Modes, TooFewArgumentsPrintTheUsage) {
    const std::string exe = to_utf8(kt::launcher_exe());
    // The usage names the executable by the path it was started with. The second line is indented
    // by seven spaces, the width of "usage: ".
    const std::string usage = "usage: " + exe + " <html-file-or-url> <pipe-name> [title] [WxH] [version]\n       " +
                              exe + " --embed-icon <exe> <png>\n";
    const std::vector<std::vector<std::string>> cases = {{}, {"page.html"}, {"--spawn"}, {"--run"}, {"--open"}};
    for (const auto& args : cases) {
        const Outcome out = run_launcher(args);
        EXPECT_EQ(out.code, 1u) << testing::PrintToString(args);
        EXPECT_EQ(out.output, usage) << testing::PrintToString(args);
    }
}

// "--handoff" takes a pipe and one text, so one argument and three arguments after it both miss;
// "--open" needs an application after the pipe.
TEST(Modes, OptionsWithTheWrongCountStartNormally) {
    // The option is then the target and the next argument the pipe, which the launcher connects to.
    const std::vector<std::vector<std::string>> cases = {
        {"--embed-icon", "{pipe}"}, {"--open", "{pipe}"}, {"--handoff", "{pipe}"},
        {"--handoff", "{pipe}", "a", "b"}, {"--embed-icon", "{pipe}", "a", "b", "c", "d", "e"},
    };
    // Each case is copied, because the placeholder can be filled in only once the backend exists
    // and has a pipe name.
    for (auto args : cases) {
        kt::TestBackend backend;
        for (auto& a : args)
            if (a == "{pipe}") a = backend.pipe_name();
        ASSERT_TRUE(backend.start(args));
        EXPECT_TRUE(backend.wait_connected()) << testing::PrintToString(args);
    }
}

TEST(Modes, RunPassesOnTheExitCode) {
    EXPECT_EQ(run_launcher({"--run", probe(), "exit", "7"}).code, 7u);
    EXPECT_EQ(run_launcher({"--run", probe()}).code, 0u);
    // A program that cannot be started gives 127, as in Unix shells, which sets it apart from the
    // usage error's 1. "--spawn" gives 1 for the same path.
    EXPECT_EQ(run_launcher({"--run", "C:\\no-such-dir\\prog.exe", "x"}).code, 127u);
}

TEST(Modes, RunGivesItsArgumentsAndOutputThrough) {
    // Each argument strains the quoting differently: a space, nothing at all, an inner quote, a
    // final backslash. In "end space\" the blank forces quotes, so the backslash must be doubled
    // or it would escape the closing quote.
    const Outcome out =
        run_launcher({"--run", probe(), "args", "two words", "", "q\"uote", "end\\", "end space\\", "\xC3\xA9t\xC3\xA9"});
    EXPECT_EQ(out.code, 0u);
    EXPECT_EQ(out.output, "arg:two words\narg:\narg:q\"uote\narg:end\\\narg:end space\\\narg:\xC3\xA9t\xC3\xA9\n");
}

TEST(Modes, RunTakesItsProgramAlongWhenKilled) {
    const std::wstring pid_file = kt::temp_dir() + L"\\pid";
    kt::Child launcher;
    ASSERT_TRUE(launcher.start(kt::launcher_exe(), {"--run", probe(), "pid", to_utf8(pid_file), "sleep", "30000"}));
    const auto pid = wait_file(pid_file);
    ASSERT_TRUE(pid);
    // The open handle keeps naming this process after it ends, even if its id is reused.
    HANDLE program = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(std::stoul(*pid)));
    ASSERT_NE(program, nullptr);
    // A wait of 0 ms that times out proves the program was still running before the kill. Its
    // sleep of 30 s is far longer than the 5 s allowed below, so it cannot end in time by itself.
    EXPECT_EQ(WaitForSingleObject(program, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    launcher.kill();
    EXPECT_EQ(WaitForSingleObject(program, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    // Cleans up a program that survived the failed expectation; on one that has ended it has no
    // effect.
    TerminateProcess(program, 1);
    CloseHandle(program);
}

TEST(Modes, SpawnReturnsAtOnceAndItsProgramRunsOn) {
    const std::wstring marker = kt::temp_dir() + L"\\marker";
    // The 1500 ms sleep comes before the marker is written, which leaves time to see that the
    // launcher returned first.
    const std::vector<std::string> program = {probe(), "sleep", "1500", "marker", to_utf8(marker), "x y", ""};
    std::vector<std::string> args = {"--spawn"};
    args.insert(args.end(), program.begin(), program.end());
    const Outcome out = run_launcher(args, 5s);
    EXPECT_EQ(out.code, 0u);
    EXPECT_FALSE(wait_file(marker, 0ms)) << "the launcher waited for its program";

    const auto text = wait_file(marker, 10s);
    ASSERT_TRUE(text);
    std::wstring expected;
    // Rebuilds the command line the program should have received, with single spaces between the
    // quoted arguments. It uses the launcher's own quote_arg, so the quoting rules themselves are
    // tested by the "--run" arguments above.
    for (const auto& a : program) expected += (expected.empty() ? L"" : L" ") + quote_arg(to_wide(a));
    EXPECT_EQ(lines_of(*text).at(0), to_utf8(expected));

    EXPECT_EQ(run_launcher({"--spawn", "C:\\no-such-dir\\prog.exe"}).code, 1u);
}

TEST(Modes, OpenAndHandoffDeliverTheirLine) {
    struct Case { std::vector<std::string> tail; std::string line; };
    const std::string app = "C:\\no-such-dir\\app.exe";   // never started: somebody listens
    const Case cases[] = {
        {{"--open", "{pipe}", app}, "{\"activate\":true}"},
        {{"--open", "{pipe}", app, "https://example.com/p?q=1&r"}, "{\"url\":\"https://example.com/p?q=1&r\"}"},
        {{"--open", "{pipe}", app, "C:\\Users\\me\\My File.txt", "ignored"},
         "{\"paths\":[\"C:\\\\Users\\\\me\\\\My File.txt\"]}"},
        {{"--handoff", "{pipe}", "ANY text\twith {\"no\":json} check\\n"}, "ANY text\twith {\"no\":json} check\\n"},
    };
    // Without a target the line only activates; a web address becomes "url", and a file path
    // becomes "paths" with its backslashes doubled for JSON. A handoff text is passed on
    // untouched, valid JSON or not.
    for (auto c : cases) {
        kt::TestBackend backend;
        for (auto& a : c.tail)
            if (a == "{pipe}") a = backend.pipe_name();
        ASSERT_TRUE(backend.start(c.tail));
        EXPECT_EQ(backend.next_line(5s), c.line);
        EXPECT_EQ(backend.wait_exit(5s), 0u) << c.line;
        EXPECT_EQ(backend.trailing_bytes(), "");
    }
}

TEST(Modes, OpenStartsTheApplicationAndWaitsUntilItListens) {
    const std::string pipe = kt::unique_pipe_name("open");
    const std::wstring out_file = kt::temp_dir() + L"\\out.txt";
    const std::wstring app = kt::helper_exe("open_target");
    // The helper learns its pipe and output file from the environment, since its command line must
    // hold nothing but its own path. The launcher therefore has to pass its environment on.
    const Outcome out = run_launcher({"--open", pipe, to_utf8(app), "C:\\data\\f.txt"}, 20s,
                                     {{"OPEN_TARGET_PIPE", pipe}, {"OPEN_TARGET_OUT", to_utf8(out_file)}});
    EXPECT_EQ(out.code, 0u) << out.output;
    const auto text = wait_file(out_file);
    ASSERT_TRUE(text);
    const auto lines = lines_of(*text);
    // Stops here on a wrong count, because the lines are indexed below.
    ASSERT_EQ(lines.size(), 3u) << *text;
    EXPECT_EQ(lines[0], "\"" + to_utf8(app) + "\"");                        // the quoted path, nothing else
    EXPECT_EQ(lines[1], to_utf8(app.substr(0, app.find_last_of(L'\\'))));   // started in its own folder
    EXPECT_EQ(lines[2], "{\"paths\":[\"C:\\\\data\\\\f.txt\"]}");
}

// Nobody listens on either pipe. A handoff has no application to start, and the one named for
// "--open" does not exist.
TEST(Modes, UndeliveredHandoffsExitWithOne) {
    EXPECT_EQ(run_launcher({"--handoff", kt::unique_pipe_name("none"), "x"}).code, 1u);
    EXPECT_EQ(run_launcher({"--open", kt::unique_pipe_name("none"), "C:\\no-such-dir\\app.exe"}).code, 1u);
}
