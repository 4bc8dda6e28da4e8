// standin_page_host.cpp: installing the stand-in runtime for a test, and its page host.
#include "standin_page_host.h"

#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>

namespace korvel_test {

namespace {

std::wstring standin_dir() { return program_dir() + L"\\..\\standin"; }

// Creates each missing level of the path, as CreateDirectoryW makes only the last one. The loop
// starts at 3 to step over the drive root: for C:\a\b it creates C:\a at index 4 and C:\a\b at the
// end of the string. A level that exists already makes its call fail, which is ignored.
void make_dirs(const std::wstring& path) {
    for (std::size_t i = 3; i <= path.size(); ++i)
        if (i == path.size() || path[i] == L'\\') CreateDirectoryW(path.substr(0, i).c_str(), nullptr);
}

const std::wstring client_state_key = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";

}  // namespace

std::wstring standin_loader_dll() { return standin_dir() + L"\\WebView2Loader.dll"; }
std::wstring standin_loader_without_version_dll() { return standin_dir() + L"\\no-version-export\\WebView2Loader.dll"; }
std::wstring standin_client_dll() { return standin_dir() + L"\\EmbeddedBrowserWebView.dll"; }
std::wstring standin_dwmapi_dll() { return standin_dir() + L"\\dwm\\dwmapi.dll"; }

// Overwrites an existing target, since the last argument of CopyFileW is FALSE. A failed copy is
// tried up to five times with 200 ms between tries, so a lasting failure costs about 800 ms and
// logs five errors before false is returned.
bool copy_file(const std::wstring& from, const std::wstring& to) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt) Sleep(200);
        if (CopyFileW(from.c_str(), to.c_str(), FALSE)) return true;
        fprintf(stderr, "test support: CopyFile failed with %lu\n", GetLastError());
    }
    return false;
}

bool install_standin_loader(const std::wstring& folder) {
    return copy_file(standin_loader_dll(), folder + L"\\WebView2Loader.dll");
}

std::wstring install_standin_client(const std::wstring& root, const std::wstring& version) {
    const std::wstring install = root + L"\\" + version;
    const std::wstring dir = install + L"\\EBWebView\\x64";
    // CopyFileW does not create folders, so the whole path has to exist before the client library
    // is copied in.
    make_dirs(dir);
    copy_file(standin_client_dll(), dir + L"\\EmbeddedBrowserWebView.dll");
    return install;
}

RuntimeRegistration::RuntimeRegistration(bool machine_wide, const std::wstring& install_folder,
                                         const std::wstring& client_id, bool wow64_32)
    : machine_wide_(machine_wide), client_id_(client_id), view_(wow64_32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY) {
    HKEY key = nullptr;
    const std::wstring path = client_state_key + client_id_;
    if (RegCreateKeyExW(machine_wide_ ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                        KEY_WRITE | view_, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // The byte count of a REG_SZ value includes the terminating null: a folder name of 10
    // characters is stored as 22 bytes.
    ok_ = RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(install_folder.c_str()),
                         static_cast<DWORD>((install_folder.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
}

RuntimeRegistration::~RuntimeRegistration() {
    const std::wstring path = client_state_key + client_id_;
    // The hive, path and view have to be those the constructor used, because the 32-bit and 64-bit
    // views can hold different keys under the same path.
    RegDeleteKeyExW(machine_wide_ ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, path.c_str(), view_, 0);
}

SOCKET loopback_listener(int* port) {
    *port = 0;
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so that test programs running side by side do not
    // collide. getsockname below then reads back which one it was.
    at.sin_port = 0;
    int size = sizeof at;
    if (listener == INVALID_SOCKET || bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        listen(listener, 8) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        if (listener != INVALID_SOCKET) closesocket(listener);
        return INVALID_SOCKET;
    }
    *port = ntohs(at.sin_port);
    return listener;
}

std::string real_page_host() {
    char buf[64];
    const DWORD n = GetEnvironmentVariableA("KORVEL_REAL_PAGE_HOST", buf, sizeof buf);
    // On success n is the length without the terminating null; when the value does not fit, it is
    // the size needed, which is not below the buffer size. Both an unset variable and a value
    // longer than 63 characters therefore give the empty string.
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

PageHost::PageHost() {
    // The listener and its port have to be in place before the thread starts, since accept_loop
    // uses listener_ at once and env() hands out port_.
    listener_ = loopback_listener(&port_);
    accept_thread_ = std::thread([this] { accept_loop(); });
}

PageHost::~PageHost() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    // The accept thread is joined first because it is the one that adds to readers_ and sockets_;
    // after that both lists stay as they are and can be walked without the lock. The sockets are
    // closed last, when no loop uses them any more. Each idle loop sees the flag within about 100
    // ms.
    if (accept_thread_.joinable()) accept_thread_.join();
    for (auto& t : readers_)
        if (t.joinable()) t.join();
    for (SOCKET s : sockets_) closesocket(s);
    closesocket(listener_);
}

EnvChanges PageHost::env() const { return {{"WEBVIEW2_STANDIN_HOST", "127.0.0.1:" + std::to_string(port_)}}; }

void PageHost::auto_answer_scripts(bool on) {
    std::lock_guard<std::mutex> guard(mutex_);
    auto_scripts_ = on;
}

namespace {

// Wine does not wake a blocked accept or recv when another thread closes the socket, so the
// loops wait in short slices and look at the stop flag between them.
bool readable(SOCKET s, long ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    // The slice goes into the microseconds field, so 100 ms becomes 100000; a slice should stay
    // below one second.
    timeval wait{0, ms * 1000};
    // Winsock ignores the first argument of select. A connection closed by the peer also counts as
    // readable, and the recv that follows then returns 0; an error of select counts as not
    // readable.
    return select(0, &set, nullptr, nullptr, &wait) > 0;
}

// The page's actions are small writes in quick succession: without this, each one after the
// first would wait for the stand-in's delayed acknowledgement (about 40 ms).
void send_without_delay(SOCKET s) {
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

}  // namespace

std::optional<standin_json::Value> real_page_host_request(const standin_json::Object& request, Ms timeout) {
    const std::string address = real_page_host();
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(std::atoi(address.c_str() + colon + 1)));
    std::optional<standin_json::Value> answer;
    const std::string line = request.text() + "\n";
    if (s != INVALID_SOCKET && inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr) == 1 &&
        connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        ::send(s, line.data(), static_cast<int>(line.size()), 0) == static_cast<int>(line.size())) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string pending;
        char buf[4096];
        // Reads in slices until an answer, the deadline or the end of the connection. The timeout
        // covers this wait for the answer, not the connect and send before it.
        while (!answer && std::chrono::steady_clock::now() < deadline) {
            if (!readable(s, 100)) continue;
            const int n = recv(s, buf, sizeof buf, 0);
            if (n <= 0) break;
            pending.append(buf, n);
            // One recv may bring part of a line or several lines, so the text is collected and cut
            // at each newline. Lines without a "host" member, the greeting among them, are dropped
            // and the search goes on.
            for (std::size_t nl; !answer && (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
                auto value = standin_json::parse(pending.substr(0, nl));
                if (value && value->get("host")) answer = std::move(value);   // the host greets every connection first
            }
        }
    }
    if (s != INVALID_SOCKET) closesocket(s);
    return answer;
}

bool PageHost::stopping() {
    std::lock_guard<std::mutex> guard(mutex_);
    return stopping_;
}

void PageHost::accept_loop() {
    int connection = 0;
    while (!stopping()) {
        if (!readable(listener_, 100)) continue;
        SOCKET s = accept(listener_, nullptr, nullptr);
        if (s == INVALID_SOCKET) continue;
        send_without_delay(s);
        // The lock is held while the socket and its reader are added, so whoever is woken by
        // changed_ finds the socket in the list. The connection number is taken here in the
        // accepting thread, which makes it follow the order of acceptance: 1, 2, 3.
        std::lock_guard<std::mutex> guard(mutex_);
        sockets_.push_back(s);
        readers_.emplace_back([this, s, id = ++connection] { read_loop(s, id); });
        changed_.notify_all();
    }
}

void PageHost::read_loop(SOCKET s, int connection) {
    std::string pending;
    char buf[8192];
    while (!stopping()) {
        if (!readable(s, 100)) continue;
        int n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) return;
        // An incomplete line stays in pending until a later recv brings its newline. The buffer
        // belongs to this one connection, so the lines of two processes never mix.
        pending.append(buf, n);
        std::size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            auto value = standin_json::parse(line);
            if (!value) continue;
            bool answer = false;
            {
                // The report is stored and the waiting tests are woken under mutex_, but the reply
                // is sent after its release, so that a slow send does not hold up tests that read
                // reports.
                std::lock_guard<std::mutex> guard(mutex_);
                answer = auto_scripts_ && value->str("call") == "ExecuteScript";
                reports_.push_back({connection, line, *value});
                changed_.notify_all();
            }
            if (answer) {
                std::string reply = standin_json::Object()
                                        .add("do", "script-result")
                                        .add("id", value->integer("id"))
                                        .raw("result", "null")
                                        .text() + "\n";
                // The reply goes back on the connection that asked, unlike send_burst, which picks
                // the newest one. send_mutex_ keeps it from mixing with the lines a test sends at
                // the same moment.
                std::lock_guard<std::mutex> guard(send_mutex_);
                ::send(s, reply.data(), static_cast<int>(reply.size()), 0);
            }
        }
    }
}

std::optional<HostReport> PageHost::await(const std::string& key, const std::string& name, Ms timeout,
                                          const Match& match) {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Calls and events share this cursor, and a match moves it past everything before it. With a
    // Navigate call at 0 and an event at 1, awaiting the event first sets the cursor to 2, and the
    // Navigate can no longer be awaited. A time-out leaves the cursor where it was, so the reports
    // passed over can still be matched by the next await.
    std::size_t scanned = cursor_;
    for (;;) {
        for (; scanned < reports_.size(); ++scanned) {
            const HostReport& r = reports_[scanned];
            if (r.value.str(key) == name && (!match || match(r.value))) {
                cursor_ = scanned + 1;
                return r;
            }
        }
        // After a time-out the loop ends only if every report was scanned; one that arrived just
        // at the deadline still gets its look.
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && scanned == reports_.size())
            return std::nullopt;
    }
}

std::optional<HostReport> PageHost::await_call(const std::string& name, Ms timeout, Match match) {
    return await("call", name, timeout, match);
}

std::optional<HostReport> PageHost::await_event(const std::string& name, Ms timeout, Match match) {
    return await("event", name, timeout, match);
}

std::vector<HostReport> PageHost::reports() {
    std::lock_guard<std::mutex> guard(mutex_);
    return reports_;
}

// Searches all reports from the start and neither reads nor moves the cursor, so it also finds
// calls that were awaited or skipped before.
std::vector<HostReport> PageHost::calls(const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<HostReport> out;
    for (const auto& r : reports_)
        if (r.value.str("call") == name) out.push_back(r);
    return out;
}

bool PageHost::connected(Ms timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Sockets stay in the list until the destructor, so this remains true after the first
    // connection even when that process has ended.
    return changed_.wait_for(lock, timeout, [this] { return !sockets_.empty(); });
}

bool PageHost::send(const standin_json::Object& action) { return send_burst({action}); }

bool PageHost::send_burst(const std::vector<standin_json::Object>& actions) {
    SOCKET s = INVALID_SOCKET;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (sockets_.empty()) return false;
        // The newest connection is chosen under mutex_, and the lock is released before the write.
        // Without a connection the actions are not queued: the result is false.
        s = sockets_.back();
    }
    std::string lines;
    for (const auto& action : actions) lines += action.text() + "\n";
    std::lock_guard<std::mutex> guard(send_mutex_);
    return ::send(s, lines.data(), static_cast<int>(lines.size()), 0) == static_cast<int>(lines.size());
}

bool PageHost::post_message(int view, const std::string& text, const std::string& source) {
    standin_json::Object o;
    o.add("do", "message").add("view", view).add("text", text);
    if (!source.empty()) o.add("source", source);
    return send(o);
}

bool PageHost::post_json_message(int view, const std::string& json, const std::string& source) {
    standin_json::Object o;
    // The text goes in through raw, unquoted, so the caller has to pass complete JSON: a string
    // needs its own quotes.
    o.add("do", "message").add("view", view).raw("json", json);
    if (!source.empty()) o.add("source", source);
    return send(o);
}

bool PageHost::navigate(int view, const std::string& uri, bool user, int error) {
    return send(standin_json::Object()
                    .add("do", "navigate")
                    .add("view", view)
                    .add("uri", uri)
                    .add("user", user)
                    .add("error", error));
}

// The id is the one the ExecuteScript report carried. Turn automatic answers off before the script
// runs, or read_loop will already have replied to that id with null.
bool PageHost::answer_script(int id, const std::string& result_json) {
    return send(standin_json::Object().add("do", "script-result").add("id", id).raw("result", result_json));
}

bool PageHost::request_permission(int view, int kind) {
    return send(standin_json::Object().add("do", "permission").add("view", view).add("kind", kind));
}

bool PageHost::set_title(int view, const std::string& title) {
    return send(standin_json::Object().add("do", "title").add("view", view).add("title", title));
}

}  // namespace korvel_test
