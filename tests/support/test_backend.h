// test_backend.h: plays the backend for end-to-end tests. It owns the named pipe (a unique name
// per backend), starts the launcher, reads its lines on a thread of its own and captures its
// standard output and error.
#pragma once
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace korvel_test {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// Paths of the build: the launcher, helper programs, files of the source tree (Wine paths).
std::wstring program_dir();                          // the folder of this test program
std::wstring launcher_exe();
std::wstring helper_exe(const std::string& name);   // tests/helpers/<name>.cpp
std::wstring source_path(const std::string& rel);   // rel to the repository root
std::wstring temp_dir();                             // a fresh folder per call

std::string unique_pipe_name(const std::string& tag = "t");

// Environment changes for a child: a value sets, nullopt removes.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A started process with captured stdout+stderr; killed when destroyed if still running.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();
    // argv[0] is the program; the command line is built with CommandLineToArgvW quoting.
    bool start(const std::wstring& program, const std::vector<std::string>& args, const EnvChanges& env = {});
    std::optional<DWORD> wait(Ms timeout);   // exit code, or nullopt on time-out
    bool running() const;
    void kill();
    DWORD pid() const { return pid_; }
    std::string output();                    // everything written to stdout and stderr so far
    bool wait_output(const std::regex& pattern, Ms timeout);
    bool wait_text(const std::string& text, Ms timeout);   // the same for a plain text

private:
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    HANDLE out_peek_ = nullptr;   // a second handle on the output pipe, to see what is unread
    std::thread out_thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
};

class TestBackend {
public:
    // listen=false: the pipe is made later by listen(), so the launcher finds nobody at first.
    explicit TestBackend(bool listen = true, std::string pipe = unique_pipe_name());
    ~TestBackend();
    TestBackend(const TestBackend&) = delete;
    TestBackend& operator=(const TestBackend&) = delete;

    const std::string& pipe_name() const { return pipe_; }
    bool listen();

    // Starts the launcher with these arguments after the program name.
    bool start(const std::vector<std::string>& args, const EnvChanges& env = {});
    // The usual normal start: target, this pipe, title, size.
    bool start_normal(const std::string& target, const EnvChanges& env = {},
                      const std::vector<std::string>& extra = {"korvel-test", "800x600"});
    Child& launcher() { return launcher_; }

    bool wait_connected(Ms timeout = 60s);   // covers a cold start of the launcher
    // Next unread line, waiting up to the time-out.
    std::optional<std::string> next_line(Ms timeout = 5s);
    // Skips unread lines until one matches; returns it (nullopt on time-out).
    std::optional<std::string> expect_line(const std::string& regex, Ms timeout = 5s);
    // No new line arrives within the time.
    bool quiet_for(Ms time);
    std::vector<std::string> all_lines();   // every line received so far, ignored ones included
    // Lines beginning so are kept in all_lines() only: next_line, expect_line and quiet_for pass
    // them by (for events the test does not look at, such as activation changes of its window),
    // also those already received and not yet read.
    void ignore_prefix(std::string prefix);
    // On: NAVQ and NAV lines are kept in all_lines() only, no read sees them, and each question
    // is allowed at once, as by a backend that lets every page open.
    void pass_navigations(bool on);
    // The bytes the client sent after its last line feed when the pipe closed.
    std::string trailing_bytes();

    bool send(const std::string& line);        // appends the line feed
    bool send_raw(const std::string& bytes);   // exactly these bytes
    void close_pipe();                         // the backend goes away
    bool peer_closed();                        // the launcher's end of the pipe has closed

    std::optional<DWORD> wait_exit(Ms timeout = 10s) { return launcher_.wait(timeout); }
    std::string output() { return launcher_.output(); }

private:
    void reader();
    bool ignored(const std::string& line) const;   // under mutex_

    std::string pipe_;
    HANDLE pipe_handle_ = INVALID_HANDLE_VALUE;
    HANDLE stop_event_ = nullptr;
    std::thread reader_thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> unread_;
    std::vector<std::string> ignored_;
    std::vector<std::string> all_;
    bool pass_navigations_ = false;
    std::mutex send_mutex_;
    std::string pending_;
    bool connected_ = false;
    bool closed_ = false;
    Child launcher_;
};

}  // namespace korvel_test
