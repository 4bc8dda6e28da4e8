// COOKIES on pages that Chromium renders over loopback HTTP (the real-page host behind the
// stand-in runtime): a cookie the backend sets is in the page's document.cookie, and one the
// page sets is listed.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "standin_launcher.h"   // winsock2.h before windows.h
#include "real_page_launcher.h"

using namespace korvel_test;

namespace {

// Serves one fixed page from a small loopback HTTP server and checks that the page's script and
// the backend's COOKIES lines work on the same cookies, in both directions. On load the page sets
// pg and reports document.cookie in a test.loaded call, which the test awaits before it sets ks,
// lists both cookies and deletes pg. After the set and after the delete, EVAL makes the page
// report document.cookie again as a CALL line.
const char* const page = R"(<!doctype html>
<html><head><title>Cookies</title></head><body><script>
  document.cookie = 'pg=fromPage; path=/';
  korv.api.call('test.loaded', document.cookie);
</script></body></html>
)";

// Answers every request on 127.0.0.1 with the page.
class PageServer {
public:
    // The port is written through the pointer while listener_ is being initialised. This works
    // because port_ is declared first: in the other order its default of 0 would overwrite the
    // port.
    PageServer() : listener_(loopback_listener(&port_)) {
        if (listener_ != INVALID_SOCKET) thread_ = std::thread([this] { serve(); });
    }
    ~PageServer() {
        // Closing the socket makes the blocked accept fail, which ends serve(). Joining first
        // would wait forever.
        closesocket(listener_);
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }

private:
    void serve() {
        for (;;) {
            SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) return;
            char request[4096];
            // The request's content is ignored, but it has to be read: closing a socket with
            // unread input can reset the connection and lose the reply.
            recv(client, request, sizeof request, 0);
            const std::string body = page;
            // Content-Length is taken from the body, so the page can be edited freely; Connection:
            // close tells the browser not to reuse this socket.
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body;
            send(client, reply.data(), static_cast<int>(reply.size()), 0);
            shutdown(client, SD_SEND);
            closesocket(client);
        }
    }
    int port_ = 0;
    SOCKET listener_ = INVALID_SOCKET;
    std::thread thread_;
};

}  // namespace

TEST(CookiesRealPage, BackendAndPageShareTheProfilesCookies) {
    // Declared before the backend, so it is destroyed after it and the page's server outlives the
    // launcher's shutdown.
    PageServer server;
    ASSERT_NE(server.port(), 0);
    const std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
    TestBackend backend;
    std::string why;
    ASSERT_TRUE(start_real_page_launcher(backend, temp_dir(), origin + "/", "korvel-cookies", &why)) << why;

    auto loaded = backend.expect_line("^CALL .*test\\.loaded", 60s);
    ASSERT_TRUE(loaded) << backend.output();
    EXPECT_NE(loaded->find("pg=fromPage"), std::string::npos) << *loaded;

    ASSERT_TRUE(backend.send("COOKIES k1 set\tks\tfromBackend\t127.0.0.1\t/"));
    EXPECT_EQ(backend.expect_line("^GOT k1 ", 10s), R"(GOT k1 {"ok":true})");
    ASSERT_TRUE(backend.send("EVAL korv.api.call('test.cookie', document.cookie)"));
    auto seen = backend.expect_line("^CALL .*test\\.cookie", 10s);
    ASSERT_TRUE(seen) << backend.output();
    EXPECT_NE(seen->find("ks=fromBackend"), std::string::npos) << *seen;

    // Both listings use the id k2, which works because each answer is read before the next request
    // goes out. Without a URL and with the page's own, the two cookies must both appear.
    for (const std::string& request : {std::string("COOKIES k2 get"), "COOKIES k2 get\t" + origin + "/"}) {
        ASSERT_TRUE(backend.send(request));
        auto listed = backend.expect_line("^GOT k2 ", 10s);
        ASSERT_TRUE(listed) << request;
        EXPECT_NE(listed->find(R"({"name":"pg","value":"fromPage","domain":"127.0.0.1","path":"/","expires":null)"),
                  std::string::npos)
            << *listed;
        // Only the start of the entry is compared, so the expiry and flags of ks are left open,
        // while for pg the null expiry of a session cookie is checked too.
        EXPECT_NE(listed->find(R"({"name":"ks","value":"fromBackend","domain":"127.0.0.1","path":"/")"), std::string::npos)
            << *listed;
    }
    ASSERT_TRUE(backend.send("COOKIES k3 delete\tpg\t127.0.0.1\t/"));
    EXPECT_EQ(backend.expect_line("^GOT k3 ", 10s), R"(GOT k3 {"ok":true,"removed":1})");
    ASSERT_TRUE(backend.send("EVAL korv.api.call('test.cookie', document.cookie)"));
    seen = backend.expect_line("^CALL .*test\\.cookie", 10s);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->find("pg=fromPage"), std::string::npos) << *seen;

    backend.send("QUIT");
    EXPECT_EQ(backend.wait_exit(15s), 0u) << backend.output();
}
