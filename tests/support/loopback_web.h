// loopback_web.h: a tiny web server on 127.0.0.1 for end-to-end tests. It answers every
// request with one small HTML page (the path's page when one was set) and records each
// request's method, path and body; a browser behind the real page host reaches it too.
#pragma once
#include <winsock2.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_backend.h"

namespace korvel_test {

struct WebRequest {
    std::string method;
    std::string path;
    std::string body;
};

class LoopbackWeb {
public:
    LoopbackWeb();
    ~LoopbackWeb();
    LoopbackWeb(const LoopbackWeb&) = delete;
    LoopbackWeb& operator=(const LoopbackWeb&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const;   // http://127.0.0.1:<port><path>
    void page(const std::string& path, const std::string& html);
    // The path answers with bytes as a file to save under that name (Content-Disposition).
    void attachment(const std::string& path, const std::string& filename, const std::string& bytes);
    std::vector<WebRequest> requests();
    // The first request for that path within the time-out (a path with its query).
    bool await_request(const std::string& path, WebRequest* out = nullptr, Ms timeout = 10s);

private:
    void serve(SOCKET s);
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    bool stopping_ = false;
    std::thread thread_;
    std::vector<std::thread> workers_;
    std::vector<SOCKET> sockets_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<WebRequest> requests_;
    std::map<std::string, std::string> pages_;
    std::map<std::string, std::string> headers_;   // a path's header lines in place of the HTML type
};

}  // namespace korvel_test
