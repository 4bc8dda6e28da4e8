// COOKIES through the real launcher on the stand-in runtime's cookie store: what is set is
// listed exactly, delete matches the whole name, domain and path, and a failed GetCookies (at
// once or in its completion) answers its request exactly once.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "standin_launcher.h"

using namespace korvel_test;

namespace {

struct Cookies : ::testing::Test {
    StandinLauncher l;
    // A failed ASSERT leaves only this helper, not the test that called it, so the test body still
    // runs its next statement.
    void start(EnvChanges env = {}) {
        ASSERT_TRUE(l.start("https://app.example/index.html", std::move(env)));
        ASSERT_NE(l.main_view(), 0);
        ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
    }
    void TearDown() override {
        l.backend.send("QUIT");
        EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
    }
    // Each line with its one reply, in order; nothing else answers in between.
    void exchange(const std::vector<std::pair<std::string, std::string>>& exchanges) {
        for (const auto& [line, reply] : exchanges) {
            ASSERT_TRUE(l.backend.send(line));
            // The pattern takes any GOT line, not just the one with this id, so a second answer to
            // an earlier request is caught here as a wrong reply.
            auto got = l.backend.expect_line("^GOT .*", 10s);
            ASSERT_TRUE(got) << "no reply to " << line << "\n" << l.backend.output();
            EXPECT_EQ(*got, reply) << "for " << line;
        }
    }
};

const std::string ok = R"({"ok":true})";
const std::string invalid = R"({"ok":false,"error":"invalid cookie"})";

}  // namespace

TEST_F(Cookies, SetCookiesAreListedExactly) {
    start();
    exchange({
        {"COOKIES c1 set\tsid\tabc\tapp.example\t/\t4102444800123.7\t1\t1\tstrict", "GOT c1 " + ok},
        {"COOKIES c2 get",
         R"(GOT c2 {"ok":true,"cookies":[{"name":"sid","value":"abc","domain":"app.example","path":"/","expires":4102444800123,"secure":true,"httpOnly":true,"sameSite":"strict"}]})"},
        {"COOKIES c3 set\tsid\ta\\tb\tapp.example\t/\t250\t0\t0\tlax", "GOT c3 " + ok},   // replaces
        {"COOKIES c4 set\tsess\tv\tother.example\t/docs", "GOT c4 " + ok},
        {"COOKIES c5 get",
         R"(GOT c5 {"ok":true,"cookies":[{"name":"sid","value":"a\tb","domain":"app.example","path":"/","expires":250,"secure":false,"httpOnly":false,"sameSite":"lax"},{"name":"sess","value":"v","domain":"other.example","path":"/docs","expires":null,"secure":false,"httpOnly":false,"sameSite":"lax"}]})"},
        {"COOKIES c6 get\thttps://www.other.example/docs/a?x", R"(GOT c6 {"ok":true,"cookies":[{"name":"sess")"
                                                               R"(,"value":"v","domain":"other.example","path":"/docs","expires":null,"secure":false,"httpOnly":false,"sameSite":"lax"}]})"},
        {"COOKIES c7 get\thttps://nowhere.example/", R"(GOT c7 {"ok":true,"cookies":[]})"},
    });
}

TEST_F(Cookies, BadCookiesAreRefusedAndStoreNothing) {
    start();
    // b5 comes after the four refused sets to show that none left a cookie. b6 and b7 show that an
    // op is matched by case and that an unknown one gets its own error.
    exchange({
        {"COOKIES b1 set\tn\tv\t\t/", "GOT b1 " + invalid},                         // no domain
        {"COOKIES b2 set\tn\tv", "GOT b2 " + invalid},                               // name and value only
        {"COOKIES b3 set\tn\tv\tapp.example\t/\tabc", "GOT b3 " + invalid},          // not a number
        {"COOKIES b4 set\tn\tv\tapp.example\t/\t12.5x", "GOT b4 " + invalid},
        {"COOKIES b5 get", R"(GOT b5 {"ok":true,"cookies":[]})"},
        {"COOKIES b6 GET", R"(GOT b6 {"ok":false,"error":"bad cookies op"})"},
        {"COOKIES b7 remove\tn\tapp.example\t/", R"(GOT b7 {"ok":false,"error":"bad cookies op"})"},
    });
    // The expiries that are no numbers never reached the runtime.
    EXPECT_EQ(l.host.calls("CookieManager.CreateCookie").size(), 2u);
    // b1 and b2 make up both counts: they carry no expiry to parse, so they get as far as the
    // store, and b5 shows that it kept neither.
    EXPECT_EQ(l.host.calls("CookieManager.AddOrUpdateCookie").size(), 2u);
}

TEST_F(Cookies, DeleteRemovesOnlyTheExactTriple) {
    start();
    // d3 differs in path, d4 gives none and d5 differs in the case of the domain, so each removes
    // 0. Removing nothing still answers ok, as the repeat in d7 shows, and d8 proves that the
    // cookie under /b survived.
    exchange({
        {"COOKIES d1 set\tn\tv\tapp.example\t/a", "GOT d1 " + ok},
        {"COOKIES d2 set\tn\tv\tapp.example\t/b", "GOT d2 " + ok},
        {"COOKIES d3 delete\tn\tapp.example\t/c", R"(GOT d3 {"ok":true,"removed":0})"},
        {"COOKIES d4 delete\tn\tapp.example", R"(GOT d4 {"ok":true,"removed":0})"},
        {"COOKIES d5 delete\tn\tApp.example\t/a", R"(GOT d5 {"ok":true,"removed":0})"},
        {"COOKIES d6 delete\tn\tapp.example\t/a", R"(GOT d6 {"ok":true,"removed":1})"},
        {"COOKIES d7 delete\tn\tapp.example\t/a", R"(GOT d7 {"ok":true,"removed":0})"},
        {"COOKIES d8 get", R"(GOT d8 {"ok":true,"cookies":[{"name":"n","value":"v","domain":"app.example","path":"/b")"
                           R"(,"expires":null,"secure":false,"httpOnly":false,"sameSite":"lax"}]})"},
    });
}

TEST_F(Cookies, GetCookiesRefusedAtOnceAnswersOnce) {
    start({{"WEBVIEW2_STANDIN_COOKIES", "fail"}});
    // Delete has to look the cookie up first, so it fails with the same error as get, while set
    // needs no listing and still works.
    exchange({{"COOKIES f1 get", R"(GOT f1 {"ok":false,"error":"GetCookies failed"})"},
              {"COOKIES f2 delete\tn\tapp.example\t/", R"(GOT f2 {"ok":false,"error":"GetCookies failed"})"},
              {"COOKIES f3 set\tn\tv\tapp.example\t/", "GOT f3 " + ok}});
    // exchange() stops at the last reply, so only this wait would notice a late extra answer.
    EXPECT_TRUE(l.backend.quiet_for(500ms));
}

TEST_F(Cookies, GetCookiesCompletedWithAnErrorAnswersOnce) {
    start({{"WEBVIEW2_STANDIN_COOKIES", "error"}});
    // Here the call itself is accepted and the failure arrives in its completion, yet the backend
    // sees the same error text as for a call refused at once.
    exchange({{"COOKIES e1 get\thttps://app.example/", R"(GOT e1 {"ok":false,"error":"GetCookies failed"})"},
              {"COOKIES e2 delete\tn\tapp.example\t/", R"(GOT e2 {"ok":false,"error":"GetCookies failed"})"}});
    EXPECT_TRUE(l.backend.quiet_for(500ms));
}
