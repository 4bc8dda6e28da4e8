// loopback_web.cpp: a thread per connection, one request per connection.
#include "loopback_web.h"

#include <chrono>

#include "standin_page_host.h"   // loopback_listener

namespace korvel_test {

namespace {

// Answers HTTP on a loopback socket: the accept thread gives each connection a worker, whose serve
// reads one request, looks up the path's body and headers, records the request and replies. mutex_
// guards the state shared by the test's thread, the accept thread and the workers, and changed_
// wakes await_request. Recording comes before the reply, so a client that has its answer will find
// its request in requests(). read_request fails when the connection ends before the head is
// complete, but accepts a body that was cut short.
bool read_request(SOCKET s, WebRequest* request) {
    std::string data;
    char buf[4096];
    size_t head_end = std::string::npos;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        const int n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) return false;
        data.append(buf, n);
    }
    const std::string head = data.substr(0, head_end);
    // For "GET /a?b=1 HTTP/1.1" the blanks enclose "/a?b=1": the query stays in the path, so pages
    // are looked up with it.
    const size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
    request->method = head.substr(0, sp1);
    request->path = head.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t length = 0;
    for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
        // The last header has no line break after it. The find then gives npos, and the huge count
        // makes substr run to the end of head.
        const std::string line = head.substr(at + 2, head.find("\r\n", at + 2) - at - 2);
        if (_strnicmp(line.c_str(), "content-length:", 15) == 0) length = std::strtoul(line.c_str() + 15, nullptr, 10);
    }
    // The recv that completed the head may have brought part of the body along, which counts
    // towards length.
    request->body = data.substr(head_end + 4);
    while (request->body.size() < length) {
        const int n = recv(s, buf, sizeof buf, 0);
        if (n <= 0) break;
        request->body.append(buf, n);
    }
    return true;
}

}  // namespace

LoopbackWeb::LoopbackWeb() {
    listener_ = loopback_listener(&port_);
    thread_ = std::thread([this] {
        for (;;) {
            fd_set ready;
            FD_ZERO(&ready);
            FD_SET(listener_, &ready);
            // 100 ms, which bounds how long the thread takes to notice stopping_ when nobody
            // connects.
            timeval wait{0, 100000};
            if (select(0, &ready, nullptr, nullptr, &wait) > 0) {
                SOCKET s = accept(listener_, nullptr, nullptr);
                if (s != INVALID_SOCKET) {
                    // A browser opens spare connections that may never carry a request.
                    std::lock_guard<std::mutex> guard(mutex_);
                    // Kept because serve only shuts the socket down; the destructor closes it
                    // after the join, so the handle cannot be reused while a worker still holds
                    // it.
                    sockets_.push_back(s);
                    workers_.emplace_back([this, s] { serve(s); });
                }
            }
            std::lock_guard<std::mutex> guard(mutex_);
            if (stopping_) return;
        }
    });
}

LoopbackWeb::~LoopbackWeb() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    // Join the accept thread first: after that nothing adds to sockets_ or workers_, and both can
    // be walked without the lock.
    if (thread_.joinable()) thread_.join();
    // Wakes workers still blocked in recv on idle connections, or the joins below would never
    // return. mutex_ must not be held here, as serve takes it.
    for (SOCKET s : sockets_) shutdown(s, SD_BOTH);
    for (auto& worker : workers_) worker.join();
    for (SOCKET s : sockets_) closesocket(s);
    closesocket(listener_);
}

std::string LoopbackWeb::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void LoopbackWeb::page(const std::string& path, const std::string& html) {
    std::lock_guard<std::mutex> guard(mutex_);
    pages_[path] = html;
}

void LoopbackWeb::attachment(const std::string& path, const std::string& filename, const std::string& bytes) {
    std::lock_guard<std::mutex> guard(mutex_);
    pages_[path] = bytes;
    // These headers stay with the path: a later page() call replaces only the body.
    headers_[path] = "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" +
                     filename + "\"\r\n";
}

std::vector<WebRequest> LoopbackWeb::requests() {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
}

bool LoopbackWeb::await_request(const std::string& path, WebRequest* out, Ms timeout) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, timeout, [&] {
        // requests_ is never emptied, so a request recorded before this call satisfies it at once.
        for (const auto& r : requests_)
            if (r.path == path) {
                if (out) *out = r;
                return true;
            }
        return false;
    });
}

void LoopbackWeb::serve(SOCKET s) {
    WebRequest request;
    if (read_request(s, &request)) {
        std::string html = "<!doctype html><title>page</title><p>" + request.path;
        std::string headers = "Content-Type: text/html; charset=utf-8\r\n";
        {
            std::lock_guard<std::mutex> guard(mutex_);
            const auto found = pages_.find(request.path);
            if (found != pages_.end()) html = found->second;
            const auto own = headers_.find(request.path);
            if (own != headers_.end()) headers = own->second;
            requests_.push_back(request);
        }
        changed_.notify_all();
        const std::string reply = "HTTP/1.1 200 OK\r\n" + headers + "Content-Length: " +
                                  std::to_string(html.size()) + "\r\nConnection: close\r\n\r\n" + html;
        send(s, reply.data(), static_cast<int>(reply.size()), 0);
    }
    shutdown(s, SD_SEND);
}

}  // namespace korvel_test
