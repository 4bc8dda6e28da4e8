// Navigations a real page makes itself (the real-page host behind the stand-in runtime), served
// by the test's own loopback web server: a link is asked about and, denied, never reaches the
// server; a form post is not stopped, so the server gets the POST with its body.
#include <gtest/gtest.h>

#include "loopback_web.h"
#include "real_page_launcher.h"
#include "standin_page_host.h"   // winsock2.h before windows.h
#include "test_backend.h"

using namespace korvel_test;

namespace {

const char* const home_page = R"(<!doctype html><html><head><title>Home</title></head><body>
<a id="link" href="/linked">next</a>
<form id="form" method="post" action="/posted"><input name="a" value="b c"><input name="n" value="1"></form>
</body></html>
)";

std::string narrow(const std::wstring& path) {
    std::string out;
    for (wchar_t c : path) out += static_cast<char>(c);   // temp paths are ASCII
    return out;
}

std::string nav_line(const std::string& kind, const std::string& url) {
    return "NAV {\"window\":\"main\",\"kind\":\"" + kind + "\",\"url\":\"" + url + "\"}";
}

struct RealPageNavigation : ::testing::Test {
    LoopbackWeb web;
    TestBackend backend;
    std::wstring folder = temp_dir();

    void SetUp() override {
        web.page("/", home_page);
        std::string why;
        ASSERT_TRUE(start_real_page_launcher(backend, folder, web.url("/"), "korvel-nav", &why)) << why;
    }
    void TearDown() override {
        backend.send("QUIT");
        EXPECT_EQ(backend.wait_exit(15s), 0u) << backend.output();
    }
    std::string expect(const std::string& regex, Ms timeout = 30s) {
        return backend.expect_line(regex, timeout).value_or("(none)");
    }
    void expect_loaded(const std::string& url) {
        EXPECT_EQ(expect("^NAV"), nav_line("start", url));
        EXPECT_EQ(expect("^NAV"), nav_line("commit", url));
        EXPECT_EQ(expect("^NAV"), nav_line("finish", url));
    }
};

TEST_F(RealPageNavigation, ALinkIsAskedAndAFormPostGoesThroughWithItsBody) {
    const std::string home = web.url("/"), linked = web.url("/linked"), posted = web.url("/posted");
    EXPECT_EQ(expect("^NAV"), "NAVQ n1 main\t" + home + "\tmain");
    ASSERT_TRUE(backend.send("NAVR n1 allow"));
    expect_loaded(home);
    EXPECT_TRUE(web.await_request("/"));

    // Denied: the held document request fails, the server never sees it, the page stays.
    ASSERT_TRUE(backend.send("EVAL document.getElementById('link').click()"));
    EXPECT_EQ(expect("^NAV"), "NAVQ n2 main\t" + linked + "\tmain");
    ASSERT_TRUE(backend.send("NAVR n2 deny"));
    EXPECT_FALSE(web.await_request("/linked", nullptr, 3s));

    // A form post is not stopped: re-issued it would lose its body.
    ASSERT_TRUE(backend.send("EVAL document.getElementById('form').submit()"));
    expect_loaded(posted);
    WebRequest post;
    ASSERT_TRUE(web.await_request("/posted", &post));
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.body, "a=b+c&n=1");
    for (const auto& r : web.requests()) EXPECT_NE(r.path, "/linked");
}

}  // namespace
