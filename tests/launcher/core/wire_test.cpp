/*
 * Checks how a byte stream is cut into lines, how escapes and fields are decoded, and how lines
 * travel over a real named pipe to a test backend. The framer tests feed chunks directly; the pipe
 * tests call connect_pipe first and then send_line, send_hello or read_lines. The connection is
 * process-wide state in pipe_handle, so a test that connects has to give it up at its end, or the
 * tests that expect no pipe would fail. The token and the debug switch are environment variables,
 * likewise shared by the whole process, and are cleared again after use.
 */
#include "launcher/core/wire.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "launcher/core/pipe_security.h"
#include "launcher/core/text.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

// Feeds all reads to one framer, so a line may span several of them. left, when given, receives
// the tail that still waits for its line feed.
std::vector<std::string> frame(const std::vector<std::string>& reads, std::string* left = nullptr) {
    LineFramer framer;
    std::vector<std::string> lines;
    for (const auto& r : reads) framer.feed(r.data(), r.size(), [&](const std::string& l) { lines.push_back(l); });
    if (left) *left = framer.pending_input;
    return lines;
}

// Connects this process to a fresh backend, as start-up does.
struct Connected : ::testing::Test {
    TestBackend backend;
    // A failed assertion here skips the test body, so the tests can send at once without checking
    // the connection. TearDown still runs in that case.
    void SetUp() override { ASSERT_TRUE(connect_pipe(backend.pipe_name())); ASSERT_TRUE(backend.wait_connected()); }
    void TearDown() override {
        reset_wire();
        SetEnvironmentVariableA("KORVEL_PIPE_TOKEN", nullptr);
    }
};

bool token_present() {
    char buf[8];
    // The call returns 0 both for a missing variable and for an empty value, so only the last
    // error tells them apart; it is cleared first because a success need not reset it. A value too
    // long for the 8 bytes returns the size it needs, which also counts as present.
    SetLastError(ERROR_SUCCESS);
    return GetEnvironmentVariableA("KORVEL_PIPE_TOKEN", buf, sizeof buf) != 0 ||
           GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

}  // namespace

TEST(LineFramer, CutsTheStreamAtLineFeedsOnly) {
    EXPECT_EQ(frame({"A 1\nB 2\n"}), (std::vector<std::string>{"A 1", "B 2"}));
    // Three reads make one line: "EV" and "AL x" stay pending until the third brings the line
    // feed.
    EXPECT_EQ(frame({"EV", "AL x", "\n"}), (std::vector<std::string>{"EVAL x"}));
    EXPECT_EQ(frame({"\n\n"}), (std::vector<std::string>{"", ""}));
    // A carriage return is part of the line; only the line feed ends it.
    EXPECT_EQ(frame({"TITLE t\r\n"}), (std::vector<std::string>{"TITLE t\r"}));
    std::string left;
    EXPECT_EQ(frame({"one\ntw", "o"}, &left), (std::vector<std::string>{"one"}));
    EXPECT_EQ(left, "two");  // never dispatched: the reader discards it when the pipe ends
    const std::string big(100000, 'x');
    EXPECT_EQ(frame({big.substr(0, 4096), big.substr(4096) + "\n"}), (std::vector<std::string>{big}));
}

TEST(LineFramer, AnyCuttingOfTheStreamGivesTheSameLines) {
    // The fixed seed gives the same sequence on each run, so the round number in a failure message
    // is enough to find the case again.
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> sent;
        std::string stream;
        for (int n = static_cast<int>(rng() % 20); n > 0; --n) {
            // About four in five lines have 0 to 39 bytes, the others up to 8999. With reads of 1
            // to 5000 bytes, one read can hold many lines and one line can need several reads.
            std::string line(rng() % 5 ? rng() % 40 : rng() % 9000, 'a');
            static const char bytes[] = "EVAL x\r\t\\n\0\xff";   // anything but a line feed
            // Subtracting 1 leaves out the literal's own terminator, but the \0 written inside it
            // can still be picked, so lines with NUL bytes are covered too.
            for (char& c : line) c = bytes[rng() % (sizeof bytes - 1)];
            sent.push_back(line);
            stream += line + "\n";
        }
        std::vector<std::string> reads;
        for (size_t at = 0; at < stream.size();) {
            // The size is at least 1, so the loop always advances, and at most what is left, so
            // the last read ends exactly at the end of the stream.
            const size_t n = std::min<size_t>(stream.size() - at, 1 + rng() % 5000);
            reads.push_back(stream.substr(at, n));
            at += n;
        }
        std::string left;
        ASSERT_EQ(frame(reads, &left), sent) << "round " << round;
        ASSERT_EQ(left, "");
    }
}

TEST(LineFramer, GathersAHugeLineInLinearTime) {
    // 16 MiB in reads of 4096 bytes; rescanning what is pending on every read takes many seconds.
    LineFramer framer;
    const std::string read(4096, 'x');
    size_t lines = 0, length = 0;
    const auto start = std::chrono::steady_clock::now();
    // None of these reads holds a line feed, so everything stays pending. Rescanning it all each
    // time would look at about 34 GB in total instead of 16 MiB.
    for (int i = 0; i < 4096; ++i) framer.feed(read.data(), read.size(), [&](const std::string&) { ++lines; });
    framer.feed("\n", 1, [&](const std::string& l) { ++lines; length = l.size(); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(lines, 1u);
    // 4096 reads of 4096 bytes are 16,777,216 bytes, which is 16 << 20; the line feed is not
    // counted.
    EXPECT_EQ(length, size_t{16} << 20);
}

// Out of memory while a line is gathered drops that line only; the framer goes on with the
// next one, however the stream is cut.
TEST(LineFramer, ALineThereIsNoMemoryForIsDroppedAndTheNextOnesCome) {
    const std::string big(5000, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::vector<std::string> lines;
    };
    // In "over many reads" the first 900 bytes of the long line fit the limit and the next 900
    // exceed it. The remaining 3200 must then be skipped up to the line feed, and the B behind it
    // in the same read must be kept.
    const Case cases[] = {
        {"in one read", {"A\n" + big + "\nB\n"}, {"A", "B"}},
        {"over many reads", {"A\n" + big.substr(0, 900), big.substr(900, 900), big.substr(1800) + "\nB", "\n"}, {"A", "B"}},
        {"its line feed alone", {big, "\n", "B\n"}, {"B"}},
        {"two in a row", {big + "\n" + big + "\nC\n"}, {"C"}},
        {"short lines around it stay", {"A\nB\n", big + "\nC\nD\n"}, {"A", "B", "C", "D"}},
    };
    for (const auto& c : cases) {
        LineFramer framer;
        // The limit stands in for a failed allocation: 5000 bytes exceed it, the one-letter lines
        // do not.
        framer.memory_limit = 1000;
        std::vector<std::string> lines;
        for (const auto& r : c.reads) framer.feed(r.data(), r.size(), [&](const std::string& l) { lines.push_back(l); });
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(framer.pending_input, "") << c.name;
    }
}

TEST(Unescape, DecodesWireEscapes) {
    struct Case { std::string in, out; };
    // Each backslash is doubled by C++. The last input is two backslashes and an n on the wire:
    // the first escapes the second, so the n stays a letter and no line feed appears. An unknown
    // escape such as \q loses its backslash, while one at the very end stays.
    const Case cases[] = {
        {"a\\nb", "a\nb"}, {"\\r\\t", "\r\t"}, {"\\\\", "\\"}, {"\\q", "q"}, {"\\\"", "\""},
        {"end\\", "end\\"}, {"", ""}, {"\xC3\xA9\\n", "\xC3\xA9\n"}, {"\\\\n", "\\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(unescape_arg(c.in), c.out) << c.in;
}

TEST(SplitTabs, KeepsEmptyFields) {
    using V = std::vector<std::string>;
    struct Case { std::string in; V out; };
    // There is one field more than there are tabs: an empty text gives one empty field, and
    // "a\t\tb" gives three.
    const Case cases[] = {
        {"", {""}}, {"a", {"a"}}, {"a\t", {"a", ""}}, {"\t", {"", ""}}, {"a\t\tb", {"a", "", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_tabs(c.in), c.out) << c.in;
}

TEST(WordAt, StopsAtTheNextBlank) {
    EXPECT_EQ(word_at("GET 12 rest", 4), "12");
    // The end of the text closes a word as well as a blank does, unlike in split_word, which needs
    // the blank.
    EXPECT_EQ(word_at("GET 12", 4), "12");
    EXPECT_EQ(word_at("GET ", 4), "");
    EXPECT_EQ(word_at("GET  x", 4), "");
}

TEST_F(Connected, RepliesAndLinesAreSentWhole) {
    send_reply("7", "null");
    // The empty id keeps its place, which leaves two blanks in a row in "GOT  {}".
    send_reply("", "{}");
    reply_unsupported("q3");
    reply_error("9", "cannot open (\"x\")\n\\");
    // An empty line is valid and arrives as such. The two refused ones vanish whole, so "last" is
    // what follows it below.
    send_line("");
    send_line("bad\rline");   // refused: a raw line break would split the line
    send_line("bad\nline");
    send_line("last");
    EXPECT_EQ(backend.next_line(), "GOT 7 null");
    EXPECT_EQ(backend.next_line(), "GOT  {}");
    const auto unsupported = backend.next_line();
    EXPECT_EQ(unsupported, "GOT q3 {\"ok\":false,\"error\":\"unsupported on windows\"}");
    // "GOT q3 " takes 7 characters, which leaves 45 for the JSON body.
    EXPECT_EQ(unsupported->size() - 7, 45u);
    // Quotes, the line feed and the backslash are escaped as JSON, so the error text cannot break
    // the reply into two lines.
    EXPECT_EQ(backend.next_line(), R"(GOT 9 {"ok":false,"error":"cannot open (\"x\")\n\\"})");
    EXPECT_EQ(backend.next_line(), "");
    EXPECT_EQ(backend.next_line(), "last");
}

// Guards lines_read while the reader thread appends through keep_line and the test thread polls
// the size. After the join the test reads it without the lock.
std::mutex lines_lock;
std::vector<std::string> lines_read;
void keep_line(const std::string& line) {
    std::lock_guard<std::mutex> hold(lines_lock);
    lines_read.push_back(line);
}

TEST_F(Connected, ReaderHandsOverWholeLinesUntilThePipeEnds) {
    // The vector outlives each test, so it is emptied before a reader starts.
    lines_read.clear();
    std::thread reader([] { read_lines(keep_line); });   // returns at the end of the pipe
    ASSERT_TRUE(backend.send_raw("A 1\nB"));
    ASSERT_TRUE(backend.send_raw(" 2\n\nC"));
    // Waits up to about 5 seconds for the three complete lines, so that closing the pipe cannot
    // cut them off. The sleep is outside the lock's scope, or keep_line would be held up.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard<std::mutex> hold(lines_lock);
            if (lines_read.size() >= 3) break;
        }
        Sleep(10);
    }
    // Closing must come before the join: read_lines returns only when the pipe ends. The "C" sent
    // without a line feed is then discarded.
    backend.close_pipe();
    reader.join();
    EXPECT_EQ(lines_read, (std::vector<std::string>{"A 1", "B 2", ""}));
}

TEST_F(Connected, TheReaderDropsALineThereIsNoMemoryForAndGoesOn) {
    lines_read.clear();
    // Set before the thread starts, so the reader sees it from its first line. The middle line has
    // 300,005 bytes, three times the limit.
    read_lines_memory_limit = 100000;
    std::thread reader([] { read_lines(keep_line); });
    ASSERT_TRUE(backend.send_raw("EVAL a\nEVAL " + std::string(300000, 'x') + "\nEVAL b\n"));
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard<std::mutex> hold(lines_lock);
            if (lines_read.size() >= 2) break;
        }
        Sleep(10);
    }
    backend.close_pipe();
    reader.join();   // the reader ended with the pipe, not before
    // The limit is global and would otherwise apply to later readers too; it is put back only
    // after the reader has ended.
    read_lines_memory_limit = SIZE_MAX;
    EXPECT_EQ(lines_read, (std::vector<std::string>{"EVAL a", "EVAL b"}));
}

TEST_F(Connected, LinesOfManyThreadsNeverInterleave) {
    constexpr int threads = 8, per_thread = 1000;
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t)
        senders.emplace_back([t] {
            for (int i = 0; i < per_thread; ++i)
                send_line("T" + std::to_string(t) + " " + std::to_string(i) + " " + std::string(200, char('a' + t)));
        });
    for (auto& s : senders) s.join();
    // Holds the number expected next from each thread; a missing entry starts at 0. Lines of
    // different threads may come in any order, but those of one thread must count up without a
    // gap.
    std::map<int, int> next;
    for (int n = 0; n < threads * per_thread; ++n) {
        const auto line = backend.next_line(10s);
        ASSERT_TRUE(line) << "after " << n << " lines";
        // With 8 threads the number is a single digit, so one character identifies the sender.
        const int t = (*line)[1] - '0';
        const std::string expect =
            "T" + std::to_string(t) + " " + std::to_string(next[t]++) + " " + std::string(200, char('a' + t));
        ASSERT_EQ(*line, expect);  // whole, and in each thread's own order
    }
}

TEST(Hello, TokenRulesAndRemoval) {
    struct Case { size_t length; bool sent, removed; };
    // A token is never inherited by children, sent or not; an empty value holds none and stays.
    const Case cases[] = {{127, true, true}, {1, true, true}, {128, false, true}, {300, false, true},
                          {0, false, false}};
    for (const auto& c : cases) {
        TestBackend backend;
        const std::string token(c.length, 'k');
        SetEnvironmentVariableA("KORVEL_PIPE_TOKEN", token.c_str());
        ASSERT_TRUE(connect_pipe(backend.pipe_name()));
        send_hello();
        // This line shows that a refused token sent nothing: had anything gone out, it would be
        // read before "after".
        send_line("after");
        EXPECT_EQ(token_present(), !c.removed) << c.length;
        if (c.sent) {
            EXPECT_EQ(backend.next_line(), "HELLO " + token);
        }
        EXPECT_EQ(backend.next_line(), "after") << c.length;
        // Each round connects anew, so the handle is closed and marked invalid before the next
        // backend is made.
        CloseHandle(pipe_handle);
        pipe_handle = INVALID_HANDLE_VALUE;
    }
    SetEnvironmentVariableA("KORVEL_PIPE_TOKEN", nullptr);
}

TEST(Hello, AbsentTokenSendsNothing) {
    TestBackend backend;
    SetEnvironmentVariableA("KORVEL_PIPE_TOKEN", nullptr);
    ASSERT_TRUE(connect_pipe(backend.pipe_name()));
    send_hello();
    send_line("first");
    EXPECT_EQ(backend.next_line(), "first");
    CloseHandle(pipe_handle);
    pipe_handle = INVALID_HANDLE_VALUE;
}

TEST(ConnectPipe, RefusesAServerOfAnotherUser) {
    TestBackend backend;
    auto* saved = pipe_owner_check;
    // Forces the refusal without a second user account. The real check is put back right after the
    // call, since later tests connect through the same pointer.
    pipe_owner_check = [](HANDLE) { return false; };
    SetEnvironmentVariableA("KORVEL_PIPE_TOKEN", "secret");
    EXPECT_FALSE(connect_pipe(backend.pipe_name()));
    pipe_owner_check = saved;
    // With no handle left behind, send_line has nowhere to write, and neither the token nor the
    // line reaches the refused server.
    EXPECT_EQ(pipe_handle, INVALID_HANDLE_VALUE);
    send_line("nothing goes out");
    EXPECT_TRUE(backend.quiet_for(300ms));
    SetEnvironmentVariableA("KORVEL_PIPE_TOKEN", nullptr);
}

// A server with one instance that another client holds: the launcher waits until the server
// listens again instead of giving up, and then talks to it.
TEST(ConnectPipe, WaitsWhileThePipeIsBusy) {
    const std::string name = unique_pipe_name("busy");
    // The instance count of 1 lets the occupant below take the only place, so a further open finds
    // the pipe busy. Overlapped mode lets ConnectNamedPipe return without waiting for a client.
    HANDLE server = CreateNamedPipeW(to_wide(name).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE occupant = CreateFileW(to_wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
    ASSERT_NE(occupant, INVALID_HANDLE_VALUE);
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread frees([&] {
        std::this_thread::sleep_for(400ms);
        // The instance has to be disconnected from the old client before it can listen for a new
        // one.
        DisconnectNamedPipe(server);
        CloseHandle(occupant);
        ConnectNamedPipe(server, &ov);   // listening again
    });
    const auto start = std::chrono::steady_clock::now();
    const bool connected = connect_pipe(name);
    const auto waited = std::chrono::steady_clock::now() - start;
    frees.join();
    ASSERT_TRUE(connected);
    // The bound is below the 400 ms sleep because the thread may already be sleeping when start is
    // taken.
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 5s);

    send_line("after the wait");
    char buf[64] = {};
    DWORD n = 0;
    ResetEvent(ov.hEvent);
    // If the line has not arrived yet, ReadFile reports ERROR_IO_PENDING and the event is awaited
    // for up to 5 seconds. In both cases GetOverlappedResult supplies the byte count.
    if (!ReadFile(server, buf, sizeof buf, nullptr, &ov) && GetLastError() == ERROR_IO_PENDING)
        WaitForSingleObject(ov.hEvent, 5000);
    GetOverlappedResult(server, &ov, &n, FALSE);
    EXPECT_EQ(std::string(buf, n), "after the wait\n");
    reset_wire();
    CloseHandle(ov.hEvent);
    CloseHandle(server);
}

TEST(SendLine, ReportsARefusedLineOnlyWhenDebugging) {
    SetEnvironmentVariableA("KORVEL_LAUNCHER_DEBUG", nullptr);
    testing::internal::CaptureStderr();
    send_line("a\rb");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The first send above ran with the variable unset and these still print, so the setting is
    // not fixed by the first call.
    for (const char* value : {"", "0", "yes"}) {   // any value, even an empty one
        SetEnvironmentVariableA("KORVEL_LAUNCHER_DEBUG", value);
        testing::internal::CaptureStderr();
        send_line("a\nb");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "launcher: dropped a wire line with a raw line break\n")
            << '"' << value << '"';
    }
    SetEnvironmentVariableA("KORVEL_LAUNCHER_DEBUG", nullptr);
}

// Lines sent while there is no pipe go nowhere: nothing is printed, and nothing is kept for the
// backend that connects later.
TEST(SendLine, WithoutAPipeIsDroppedSilently) {
    // Depends on earlier tests having given up their connection.
    ASSERT_EQ(pipe_handle, INVALID_HANDLE_VALUE);
    testing::internal::CaptureStderr();
    send_line("into nowhere");
    send_reply("1", "null");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    TestBackend backend;
    ASSERT_TRUE(connect_pipe(backend.pipe_name()));
    ASSERT_TRUE(backend.wait_connected());
    // Had the earlier lines been queued, one of them would arrive before "first".
    send_line("first");
    EXPECT_EQ(backend.next_line(), "first");
    reset_wire();
}
