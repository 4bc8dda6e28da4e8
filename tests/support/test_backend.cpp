// test_backend.cpp: the pipe server, child processes and output capture of end-to-end tests.
#include "test_backend.h"

#include <cstdio>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>

#include "launcher/core/command_line.h"
#include "launcher/core/text.h"

namespace korvel_test {

// The folder comes without a trailing separator, which is why the paths built from it start with a
// backslash.
std::wstring program_dir() {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    std::wstring p(path, n);
    return p.substr(0, p.find_last_of(L"\\/"));
}

namespace {

// Shared by temp_dir and unique_pipe_name. The tick count moves in steps of several milliseconds,
// so two names made in the same step differ only by this number.
std::atomic<unsigned> name_counter{0};

// Windows keeps environment names case-insensitive; so does this map.
struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return _wcsicmp(a.c_str(), b.c_str()) < 0;
    }
};

// Builds the environment for CreateProcessW: this process's own variables with the changes laid
// over them. A change with a value sets or replaces the variable, one without a value removes it.
std::wstring environment_block(const EnvChanges& changes) {
    std::map<std::wstring, std::wstring, NoCase> vars;
    if (wchar_t* env = GetEnvironmentStringsW()) {
        for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
            std::wstring entry(p);
            // The search starts at index 1 so that a leading '=' counts as part of the name:
            // "=C:=C:\work" gives the name "=C:" and the value "C:\work".
            const size_t eq = entry.find(L'=', 1);  // names like "=C:" start with '='
            if (eq == std::wstring::npos) continue;
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        FreeEnvironmentStringsW(env);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            vars[to_wide(name)] = to_wide(*value);
        else
            vars.erase(to_wide(name));
    }
    std::wstring block;
    for (const auto& [name, value] : vars) {
        block += name + L"=" + value;
        block += L'\0';
    }
    // Each entry ends in a null, and one more null ends the block.
    block += L'\0';
    return block;
}

}  // namespace

std::wstring launcher_exe() { return program_dir() + L"\\..\\bin\\korvel-launcher.exe"; }
std::wstring helper_exe(const std::string& name) { return program_dir() + L"\\helpers\\" + to_wide(name) + L".exe"; }

std::wstring source_path(const std::string& rel) {
    // Wine maps drive Z: to the root of the Unix file system. With a source folder /src, the name
    // tests/a.txt becomes Z:\src\tests\a.txt.
    std::string p = std::string("Z:") + KORVEL_SOURCE_DIR + "/" + rel;
    std::replace(p.begin(), p.end(), '/', '\\');
    return to_wide(p);
}

namespace {
// Folders of this test program, removed when it ends: a full run makes thousands of them.
struct TempFolders {
    std::mutex mutex;
    std::vector<std::wstring> made;
    ~TempFolders() {
        for (const auto& dir : made) {
            // Errors are swallowed so that a folder that cannot be removed, for example because a
            // file in it is still open, does not stop the removal of the others.
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }
};
TempFolders& temp_folders() {
    static TempFolders folders;
    return folders;
}
}  // namespace

std::wstring temp_dir() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    // GetTempPathW returns a path that ends in a backslash, so the name follows directly. Process
    // id, tick count and counter together keep the folders of parallel and later test programs
    // apart.
    std::wstring dir = std::wstring(base) + L"korvel-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                       std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(name_counter++);
    CreateDirectoryW(dir.c_str(), nullptr);
    auto& folders = temp_folders();
    std::lock_guard<std::mutex> hold(folders.mutex);
    folders.made.push_back(dir);
    return dir;
}

std::string unique_pipe_name(const std::string& tag) {
    return "\\\\.\\pipe\\korvel-test-" + tag + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount64()) + "-" + std::to_string(name_counter++);
}

// ---- Child ----

namespace {
// What one child has written so far. The Child and its detached reader thread share it, and the
// shared_ptr keeps it alive for the reader when the Child is destroyed first.
struct OutputSink {
    std::mutex mutex;
    std::condition_variable changed;
    std::string text;
    bool ended = false;   // the reader saw the end of the pipe
};
}  // namespace


static std::map<const Child*, std::shared_ptr<OutputSink>>& sinks() {
    static std::map<const Child*, std::shared_ptr<OutputSink>> all;
    return all;
}
static std::mutex sinks_mutex;

// Creates the sink on first use, so output() and the waits also work on a Child that was never
// started: they find empty text.
static std::shared_ptr<OutputSink> sink_of(const Child* child) {
    std::lock_guard<std::mutex> hold(sinks_mutex);
    auto& s = sinks()[child];
    if (!s) s = std::make_shared<OutputSink>();
    return s;
}

Child::~Child() {
    kill();
    if (process_) CloseHandle(process_);
    if (out_peek_) CloseHandle(out_peek_);
    std::lock_guard<std::mutex> hold(sinks_mutex);
    // The entry is keyed by address, so it has to go with the object; a later Child at the same
    // address would otherwise start with the old output.
    sinks().erase(this);
}

bool Child::start(const std::wstring& program, const std::vector<std::string>& args, const EnvChanges& env) {
    std::wstring cmd = quote_arg(program);
    for (const auto& a : args) cmd += L" " + quote_arg(to_wide(a));

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return false;
    // Only the write end is to reach the child. The pipe was created with both ends inheritable,
    // so the read end is taken out here.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                 nullptr);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = null_in;
    si.hStdOutput = write_end;
    si.hStdError = write_end;
    PROCESS_INFORMATION pi{};
    std::wstring block = environment_block(env);
    BOOL ok = FALSE;
    // Under load Wine has now and then refused to start a program; the error is logged and a retry
    // follows.
    for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
        if (attempt) Sleep(200);
        // The program is taken from the quoted command line, as the first argument is null.
        // CreateProcessW may write into that buffer, hence data() of a string of our own, and the
        // flag says that the environment block is UTF-16.
        ok = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                            nullptr, &si, &pi);
        if (!ok) fprintf(stderr, "test support: CreateProcess failed with %lu\n", GetLastError());
    }
    // The parent's copy of the write end has to be closed, or the reader would never see the end
    // of the pipe after the child has exited.
    CloseHandle(write_end);
    if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
    if (!ok) {
        CloseHandle(read_end);
        return false;
    }
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;

    // Detached: grandchildren may hold the write end long after this object is gone.
    DuplicateHandle(GetCurrentProcess(), read_end, GetCurrentProcess(), &out_peek_, 0, FALSE, DUPLICATE_SAME_ACCESS);
    std::shared_ptr<OutputSink> sink = sink_of(this);
    std::thread([sink, read_end] {
        char buf[4096];
        DWORD n = 0;
        // ReadFile fails once the last write handle is closed, be it the child's or that of a
        // grandchild that inherited it. That ends the loop.
        while (ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n) {
            std::lock_guard<std::mutex> hold(sink->mutex);
            sink->text.append(buf, n);
            sink->changed.notify_all();
        }
        CloseHandle(read_end);
        std::lock_guard<std::mutex> hold(sink->mutex);
        sink->ended = true;
        sink->changed.notify_all();
    }).detach();
    return true;
}

std::optional<DWORD> Child::wait(Ms timeout) {
    // Both a child that was never started and one still running at the time-out give nullopt; only
    // a finished process gives an exit code.
    if (!process_) return std::nullopt;
    if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    // Let the reader take what the process wrote last. A grandchild may hold the pipe open for
    // long, so the wait ends once nothing is left unread in it.
    auto sink = sink_of(this);
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    int empty_checks = 0;
    std::unique_lock<std::mutex> hold(sink->mutex);
    while (!sink->ended && std::chrono::steady_clock::now() < deadline) {
        DWORD available = 1;
        if (out_peek_ && PeekNamedPipe(out_peek_, nullptr, 0, nullptr, &available, nullptr) && available == 0)
            ++empty_checks;
        else
            empty_checks = 0;
        // An empty pipe does not prove that the reader has stored its last bytes yet, so three
        // empty checks in a row are asked for, with a wait of up to 20 ms after each of the first
        // two. Unread bytes set the count back to 0, and the 2 s deadline bounds the whole wait.
        if (empty_checks >= 3) break;
        sink->changed.wait_for(hold, 20ms);
    }
    return code;
}

bool Child::running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

void Child::kill() {
    if (running()) {
        TerminateProcess(process_, 0xDEAD);
        // TerminateProcess returns before the process is gone, so this waits up to 5 s for its
        // real end, when its files and handles are released.
        WaitForSingleObject(process_, 5000);
    }
}

std::string Child::output() {
    auto sink = sink_of(this);
    std::lock_guard<std::mutex> hold(sink->mutex);
    return sink->text;
}

bool Child::wait_output(const std::regex& pattern, Ms timeout) {
    auto sink = sink_of(this);
    std::unique_lock<std::mutex> hold(sink->mutex);
    // Searches all output since the start, so text that was printed before this call matches at
    // once. The same holds for wait_text.
    return sink->changed.wait_for(hold, timeout, [&] { return std::regex_search(sink->text, pattern); });
}

bool Child::wait_text(const std::string& text, Ms timeout) {
    auto sink = sink_of(this);
    std::unique_lock<std::mutex> hold(sink->mutex);
    return sink->changed.wait_for(hold, timeout, [&] { return sink->text.find(text) != std::string::npos; });
}

// ---- TestBackend ----

TestBackend::TestBackend(bool listen_now, std::string pipe) : pipe_(std::move(pipe)) {
    // A manual-reset event: once set it stays set, so the reader sees the stop even if it was not
    // waiting at that moment.
    stop_event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (listen_now) listen();
}

TestBackend::~TestBackend() {
    // The launcher goes first, then the pipe with its reader, and the stop event last, because the
    // reader waits on it until it is joined.
    launcher_.kill();
    close_pipe();
    CloseHandle(stop_event_);
}

bool TestBackend::listen() {
    // Overlapped mode lets send_raw write while the reader has a read pending on the same handle,
    // and lets the reader wait for the stop event as well.
    pipe_handle_ = CreateNamedPipeW(to_wide(pipe_).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                    PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                    1 << 16, 1 << 16, 0, nullptr);
    if (pipe_handle_ == INVALID_HANDLE_VALUE) return false;
    reader_thread_ = std::thread([this] { reader(); });
    return true;
}

// Waits for one overlapped operation or the stop event; false when stopped or failed.
static bool finish_io(HANDLE pipe, OVERLAPPED& ov, BOOL started, HANDLE stop, DWORD* n) {
    if (!started && GetLastError() != ERROR_IO_PENDING) return false;
    HANDLE both[2] = {ov.hEvent, stop};
    if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0) {
        CancelIoEx(pipe, &ov);
        DWORD ignored = 0;
        // The cancelled operation may still use the OVERLAPPED and the caller's buffer, both on
        // the reader's stack, so its end is awaited before returning.
        GetOverlappedResult(pipe, &ov, &ignored, TRUE);
        return false;
    }
    return GetOverlappedResult(pipe, &ov, n, FALSE) != 0;
}

void TestBackend::reader() {
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    BOOL started = ConnectNamedPipe(pipe_handle_, &ov);
    // A client that connects between CreateNamedPipeW and this call makes ConnectNamedPipe fail
    // with ERROR_PIPE_CONNECTED. That is a good connection, and no event would follow to wait for.
    bool ok = GetLastError() == ERROR_PIPE_CONNECTED || finish_io(pipe_handle_, ov, started, stop_event_, &n);
    if (ok) {
        std::lock_guard<std::mutex> hold(mutex_);
        connected_ = true;
        changed_.notify_all();
    }
    char buf[4096];
    while (ok) {
        ResetEvent(ov.hEvent);
        started = ReadFile(pipe_handle_, buf, sizeof buf, nullptr, &ov);
        if (!finish_io(pipe_handle_, ov, started, stop_event_, &n) || n == 0) break;
        std::lock_guard<std::mutex> hold(mutex_);
        pending_.append(buf, n);
        size_t start = 0;
        for (size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1) {
            // all_ keeps every line for all_lines(), while unread_ gets only those a test should
            // see. Lines are stored without their newline.
            all_.push_back(pending_.substr(start, nl - start));
            const std::string& line = all_.back();
            const bool navigation = line.rfind("NAV ", 0) == 0 || line.rfind("NAVQ ", 0) == 0;
            // The question's id is the word after the prefix: "NAVQ 12 page" is answered with
            // "NAVR 12 allow". The send happens with mutex_ held and takes send_mutex_ inside it,
            // so code that holds send_mutex_ must not take mutex_.
            if (pass_navigations_ && line.rfind("NAVQ ", 0) == 0)
                send("NAVR " + line.substr(5, line.find(' ', 5) - 5) + " allow");
            if (!(pass_navigations_ && navigation) && !ignored(line)) unread_.push_back(line);
        }
        // Only the unfinished rest is kept: after "a\nb\npart" start is 4 and "part" waits for its
        // newline.
        pending_.erase(0, start);
        changed_.notify_all();
    }
    CloseHandle(ov.hEvent);
    std::lock_guard<std::mutex> hold(mutex_);
    // Set on every way out, whether the peer left, the connection failed or close_pipe stopped the
    // reader, so that tests waiting for a line wake up instead of using their whole time-out.
    closed_ = true;
    changed_.notify_all();
}

bool TestBackend::start(const std::vector<std::string>& args, const EnvChanges& env) {
    return launcher_.start(launcher_exe(), args, env);
}

bool TestBackend::start_normal(const std::string& target, const EnvChanges& env, const std::vector<std::string>& extra) {
    std::vector<std::string> args{target, pipe_};
    args.insert(args.end(), extra.begin(), extra.end());
    return start(args, env);
}

bool TestBackend::wait_connected(Ms timeout) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, timeout, [&] { return connected_; });
}

std::optional<std::string> TestBackend::next_line(Ms timeout) {
    std::unique_lock<std::mutex> hold(mutex_);
    // A closed pipe ends the wait, but lines that came before the end are still handed out first;
    // nullopt then means that none is left.
    if (!changed_.wait_for(hold, timeout, [&] { return !unread_.empty() || closed_; }) || unread_.empty())
        return std::nullopt;
    std::string line = std::move(unread_.front());
    unread_.pop_front();
    return line;
}

void TestBackend::pass_navigations(bool on) {
    std::lock_guard<std::mutex> hold(mutex_);
    pass_navigations_ = on;
}

std::optional<std::string> TestBackend::expect_line(const std::string& regex, Ms timeout) {
    const std::regex pattern(regex);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        // Lines that do not match are consumed. With A, B and C unread, expecting B drops A,
        // returns B and leaves C for the next call. They can still be found through all_lines().
        while (!unread_.empty()) {
            std::string line = std::move(unread_.front());
            unread_.pop_front();
            if (std::regex_search(line, pattern)) return line;
        }
        if (closed_ || !changed_.wait_until(hold, deadline, [&] { return !unread_.empty() || closed_; })) {
            if (unread_.empty()) return std::nullopt;
        }
    }
}

void TestBackend::ignore_prefix(std::string prefix) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Also removes lines that are already queued, so it does not matter whether such a line
    // arrived before or after this call.
    std::erase_if(unread_, [&](const std::string& line) { return line.compare(0, prefix.size(), prefix) == 0; });
    ignored_.push_back(std::move(prefix));
}

// The caller holds mutex_, which guards ignored_; the reader calls this from inside its locked
// section.
bool TestBackend::ignored(const std::string& line) const {
    for (const auto& p : ignored_)
        if (line.compare(0, p.size(), p) == 0) return true;
    return false;
}

bool TestBackend::quiet_for(Ms time) {
    std::unique_lock<std::mutex> hold(mutex_);
    // A line that is already unread makes this false at once, so read what is expected first.
    // Ignored lines and passed navigation lines are not queued and do not break the silence.
    return !changed_.wait_for(hold, time, [&] { return !unread_.empty(); });
}

std::vector<std::string> TestBackend::all_lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return all_;
}

std::string TestBackend::trailing_bytes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return pending_;
}

bool TestBackend::send_raw(const std::string& bytes) {
    if (pipe_handle_ == INVALID_HANDLE_VALUE) return false;
    std::lock_guard<std::mutex> one_writer(send_mutex_);   // the reader answers questions too
    // Each write has its own OVERLAPPED and event, as the reader's read is usually pending on the
    // same handle and the two completions must not be confused.
    OVERLAPPED ov{};
    ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    const BOOL started = WriteFile(pipe_handle_, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov);
    const bool ok = (started || GetLastError() == ERROR_IO_PENDING) && GetOverlappedResult(pipe_handle_, &ov, &n, TRUE) &&
                    n == bytes.size();
    CloseHandle(ov.hEvent);
    return ok;
}

bool TestBackend::send(const std::string& line) { return send_raw(line + "\n"); }

void TestBackend::close_pipe() {
    if (pipe_handle_ == INVALID_HANDLE_VALUE) return;
    // The reader has to be stopped and joined before the handle is closed, because it uses
    // pipe_handle_ until it ends. Setting the handle to INVALID_HANDLE_VALUE makes a second call,
    // such as the destructor's, do nothing and makes later sends return false.
    SetEvent(stop_event_);
    if (reader_thread_.joinable()) reader_thread_.join();
    DisconnectNamedPipe(pipe_handle_);
    CloseHandle(pipe_handle_);
    pipe_handle_ = INVALID_HANDLE_VALUE;
}

bool TestBackend::peer_closed() {
    std::lock_guard<std::mutex> hold(mutex_);
    return closed_;
}

}  // namespace korvel_test
