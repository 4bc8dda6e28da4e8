// host_link.cpp: the page host over loopback TCP (WEBVIEW2_STANDIN_HOST) and the log
// (WEBVIEW2_STANDIN_LOG): every call goes out as one JSON object per line; the host's lines come
// back through the pump of the thread that connected.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "standin.h"

#include <cstdlib>
#include <mutex>

namespace standin {

namespace {

// The one connection and log of the process, shared by the functions below. The socket doubles as
// the connected flag: it is INVALID_SOCKET until start_host has finished connecting, and again
// once the connection is closed. The inbox keeps the bytes of an unfinished line between two
// reads.
struct HostLink {
    std::once_flag started;
    SOCKET socket = INVALID_SOCKET;
    HWND pump = nullptr;
    std::string inbox;
    std::mutex log_lock;
    std::string log_path;
    bool connected() const { return socket != INVALID_SOCKET; }
};

HostLink& host() {
    static HostLink link;
    return link;
}

// WSAAsyncSelect makes the socket non-blocking, so a full send buffer shows up as WSAEWOULDBLOCK.
// The loop then waits up to one second for room and goes on from the byte it had reached. On a
// timeout or another error it returns with the rest unsent and tells the caller nothing.
void send_all(SOCKET s, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        int n = send(s, data.data() + sent, static_cast<int>(data.size() - sent), 0);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (WSAGetLastError() != WSAEWOULDBLOCK) return;
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(s, &writable);
        timeval wait{1, 0};
        if (select(0, nullptr, &writable, nullptr, &wait) <= 0) return;
    }
}

void append_log(const std::string& line) {
    HostLink& h = host();
    if (h.log_path.empty()) return;
    std::lock_guard<std::mutex> guard(h.log_lock);
    // The file is opened and closed for each line, so nothing stays buffered here if the process
    // dies. Append access alone makes each write land at the end of the file, even when another
    // handle has written since.
    HANDLE file = CreateFileW(wide(h.log_path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string data = line + "\n";
    DWORD written = 0;
    WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
    CloseHandle(file);
}

// The first caller's thread owns the connection: its pump receives the socket's messages.
void start_host() {
    HostLink& h = host();
    // The flag is spent even when the lambda returns early, so a missing address or a failed
    // connect is not tried again. The log path is read first because the log works without a host.
    std::call_once(h.started, [&h] {
        h.log_path = env_text("WEBVIEW2_STANDIN_LOG");
        std::string address = env_text("WEBVIEW2_STANDIN_HOST");
        std::size_t colon = address.rfind(':');
        if (address.empty() || colon == std::string::npos) return;
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
        SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (s == INVALID_SOCKET) return;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<u_short>(std::atoi(address.c_str() + colon + 1)));
        if (inet_pton(AF_INET, address.substr(0, colon).c_str(), &to.sin_addr) != 1 ||
            connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            closesocket(s);
            // Goes straight to the log: report would enter start_host again and wait on the
            // call_once that is still running.
            append_log(Object().add("event", "host-unreachable").add("address", address).text());
            return;
        }
        BOOL no_delay = TRUE;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay), sizeof no_delay);
        h.pump = pump_for_this_thread();
        // Comes after connect, which therefore still blocks until the connection stands or fails.
        // From here on, incoming data and the close arrive as msg_socket messages on the
        // connecting thread's pump.
        WSAAsyncSelect(s, h.pump, msg_socket, FD_READ | FD_CLOSE);
        h.socket = s;
    });
}

}  // namespace

void report(const Object& line) {
    start_host();
    HostLink& h = host();
    std::string text = line.text();
    append_log(text);
    if (h.connected()) send_all(h.socket, text + "\n");
}

void on_socket_message(WPARAM, LPARAM lp) {
    HostLink& h = host();
    if (!h.connected()) return;
    if (WSAGETSELECTEVENT(lp) == FD_READ) {
        char buf[8192];
        for (;;) {
            int n = recv(h.socket, buf, sizeof buf, 0);
            if (n > 0) {
                h.inbox.append(buf, n);
                continue;
            }
            if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
                closesocket(h.socket);
                h.socket = INVALID_SOCKET;
            }
            break;
        }
        // Take the whole lines first: a handler may pump messages and land here again.
        std::vector<std::string> lines;
        std::size_t nl;
        // A read can end in the middle of a line. With "{a}\n{b" in the inbox, "{a}" is taken and
        // "{b" waits for the next read.
        while ((nl = h.inbox.find('\n')) != std::string::npos) {
            std::string line = h.inbox.substr(0, nl);
            h.inbox.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) lines.push_back(std::move(line));
        }
        for (const auto& line : lines) {
            append_log(line);
            handle_host_line(line);
        }
    } else if (WSAGETSELECTEVENT(lp) == FD_CLOSE) {
        closesocket(h.socket);
        h.socket = INVALID_SOCKET;
    }
}

bool host_connected() { return host().connected(); }

void close_host() {
    if (host().connected()) {
        closesocket(host().socket);
        host().socket = INVALID_SOCKET;
    }
}

}  // namespace standin
