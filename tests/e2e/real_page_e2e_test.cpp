// The launcher on pages that Chromium renders (the real-page host behind the stand-in runtime):
// its own document-start scripts give the first inline script window.korv, page calls settle
// with the backend's RET, EVAL of window.__emit reaches the page's handlers, and files dropped
// on the page come as one DROP line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "standin_page_host.h"   // winsock2.h before windows.h
#include "page_calls.h"
#include "real_page_launcher.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

// Keeps the low byte of each UTF-16 unit, so a character beyond that range would silently turn
// into another one and the path would name a different file.
std::string narrow(const std::wstring& path) {
    std::string out;
    for (wchar_t c : path) out += static_cast<char>(c);   // temp paths are ASCII
    return out;
}

// A temp path inside a JSON string on the wire.
std::string backslashes_doubled(const std::wstring& path) {
    // Each backslash becomes two: C:\t\a.txt turns into C:\\t\\a.txt. Nothing else is escaped,
    // which is enough for ASCII paths because Windows allows neither quotes nor control characters
    // in file names.
    std::string out;
    for (char c : narrow(path)) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

// The head script records what it can see of korv before the body runs, and test.first reports
// that record later. The handler for test.ping is registered before test.first is sent, so a test
// that has received test.first may emit events. The promises of test.ok and test.fail stay open
// until the backend answers with RET; each outcome then comes back as a test.settled call.
const char* const test_page = R"(<!doctype html>
<html><head><title>Real page</title><script>
  window.__seen = [typeof window.korv, typeof (window.korv && korv.api.call),
    typeof (window.korv && korv.api.on), window.__KORV_WIN].join(',');
</script></head><body><p>real page</p><script>
  korv.api.on('test.ping', (data) => korv.api.call('test.pinged', data));
  const report = (which, p) => p.then(
    (value) => korv.api.call('test.settled', { which, how: 'resolved', value }),
    (value) => korv.api.call('test.settled', { which, how: 'rejected', value }));
  korv.api.call('test.first', { seen: window.__seen });
  report('ok', korv.api.call('test.ok', { n: 1 }));
  report('fail', korv.api.call('test.fail', { n: 2 }));
</script></body></html>
)";

// Each test gets its own folder, page and launcher. Calls from all windows arrive on the backend's
// one line stream, and call() sorts them out by method and window.
struct RealPage : ::testing::Test {
    TestBackend backend;
    std::wstring folder = temp_dir();
    // Calls already read from the backend but not yet asked for, in order of arrival. Without it,
    // waiting for test.fail would lose a test.ok that came first.
    std::vector<PageCall> unclaimed;
    // Read once, when SetUp starts the launcher; a derived fixture must fill it before calling
    // RealPage::SetUp.
    EnvChanges extra_env;

    void SetUp() override {
        const std::wstring page = folder + L"\\index.html";
        // The temporary stream closes at the end of this statement, so the page is complete on
        // disk before the launcher opens it.
        std::ofstream(page.c_str(), std::ios::binary) << test_page;
        std::string why;
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(start_real_page_launcher(backend, folder, narrow(page), "korvel-real-page", &why, extra_env)) << why;
    }

    void TearDown() override {
        backend.send("QUIT");
        EXPECT_EQ(backend.wait_exit(15s), 0u) << backend.output();
    }

    // The page's next call of this method, in whatever order the calls arrived; with a window,
    // only that window's (ids "<window>:<seq>").
    std::optional<PageCall> call(const std::string& method, Ms timeout = 30s, const std::string& window = {}) {
        // One deadline for the whole search: calls of other methods that keep arriving don't
        // extend it.
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Stored calls are searched before the time is checked, so a call that is already here
            // is returned even when no time is left.
            for (auto it = unclaimed.begin(); it != unclaimed.end(); ++it) {
                // The colon belongs to the prefix: "w1:" matches the id "w1:3" but not "w10:3". An
                // empty window accepts a call from any window.
                if (it->method != method || (!window.empty() && it->id.rfind(window + ":", 0) != 0)) continue;
                PageCall c = *it;
                unclaimed.erase(it);
                return c;
            }
            const auto left = std::chrono::duration_cast<Ms>(end - std::chrono::steady_clock::now());
            if (left <= Ms(0)) return std::nullopt;
            auto line = backend.expect_line("^CALL ", left);
            if (!line) return std::nullopt;
            // A CALL line that does not parse is dropped; a parsed one is stored, and the next
            // round of the loop decides whether it is the one wanted.
            if (auto c = parse_call(*line)) unclaimed.push_back(*c);
        }
    }

    std::optional<PageCall> call_in(const std::string& window, const std::string& method) {
        return call(method, 30s, window);
    }
    // Secondary windows load the same page as the main one, so they make the same calls; only
    // __KORV_WIN and the call ids tell them apart.
    std::string page_path() { return narrow(folder + L"\\index.html"); }
};

// Document-start scripts that reach the page only when their completion comes.
struct RealPageLateScripts : RealPage {
    void SetUp() override {
        extra_env = {{"WEBVIEW2_STANDIN_ADDSCRIPT", "late@300"}};
        RealPage::SetUp();
    }
};

// Pages may ask for new windows, which become the launcher's popup windows.
struct RealPagePopups : RealPage {
    void SetUp() override {
        extra_env = {{"KORVEL_POPUPS", "window"}};
        RealPage::SetUp();
    }
};

}  // namespace

TEST_F(RealPagePopups, WindowOpenGivesAPopupWithKorvAndItsOpener) {
    ASSERT_TRUE(call("test.first")) << backend.output();
    // The relative address resolves against the main page, so the popup loads the same test page
    // and makes its own test.first call.
    ASSERT_TRUE(backend.send("EVAL window.open('index.html', 'pop', 'width=300,height=200')"));
    const auto asked = backend.expect_line("^POPUPQ ", 30s);
    ASSERT_TRUE(asked) << backend.output();
    EXPECT_EQ(asked->rfind("POPUPQ p1 popup1\tmain\t", 0), 0u) << *asked;
    EXPECT_NE(asked->find("index.html\twindow"), std::string::npos) << *asked;
    // The answer names the question, p1, not the window popup1.
    ASSERT_TRUE(backend.send("POPUPR p1 window"));
    auto first = call_in("popup1", "test.first");
    ASSERT_TRUE(first) << backend.output();
    EXPECT_EQ(first->id.rfind("popup1:", 0), 0u) << first->id;
    const auto lines = backend.all_lines();
    // Searches everything received so far for sequence number 1, whatever its method, since
    // test.first need not be the popup's first call.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("CALL popup1:1 [", 0) == 0; }))
        << "the client's own first call";
    EXPECT_EQ(first->params, R"({"seen":"object,function,function,popup1"})");
    // A separate window merely sent to the same address would have no opener and an empty name;
    // both values show that the popup is the one window.open created.
    ASSERT_TRUE(backend.send("EVAL@popup1 korv.api.call('test.opener', "
                             "{opener: window.opener !== null, name: window.name})"));
    auto opener = call_in("popup1", "test.opener");
    ASSERT_TRUE(opener) << backend.output();
    EXPECT_EQ(opener->params, R"({"opener":true,"name":"pop"})");
}

TEST_F(RealPage, SecondaryWindowCallsSettleWithTheBackendsRet) {
    ASSERT_TRUE(backend.send("WINOPEN w1\t" + page_path() + "\tSecond"));
    auto first = call_in("w1", "test.first");
    ASSERT_TRUE(first) << backend.output();
    EXPECT_EQ(first->params, R"({"seen":"object,function,function,w1"})");
    EXPECT_EQ(first->origin, "file://");
    auto ok = call_in("w1", "test.ok");
    auto fail = call_in("w1", "test.fail");
    // Both must be present before their ids are used below.
    ASSERT_TRUE(ok && fail) << backend.output();
    // In RET, 0 after the id resolves the page's promise and 1 rejects it; the rest of the line is
    // the JSON value.
    ASSERT_TRUE(backend.send("RET " + ok->id + R"( 0 {"sum":5})"));
    ASSERT_TRUE(backend.send("RET " + fail->id + R"( 1 {"why":"no"})"));
    // Keyed by "which" because the two outcomes may arrive in either order. If one came twice, the
    // other's entry would be missing and its comparison would fail against an empty string.
    std::map<std::string, std::string> settled;
    for (int i = 0; i < 2; ++i) {
        auto s = call_in("w1", "test.settled");
        ASSERT_TRUE(s) << backend.output();
        auto v = standin_json::parse(s->params);
        ASSERT_TRUE(v);
        settled[v->str("which")] = v->str("how") + " " + (v->get("value") ? v->get("value")->raw : "");
    }
    EXPECT_EQ(settled["ok"], R"(resolved {"sum":5})");
    EXPECT_EQ(settled["fail"], R"(rejected {"why":"no"})");
}

// Sent before the window has a webview, the script waits for the loaded page, not the blank one.
TEST_F(RealPage, EvalRightAfterWinopenRunsInTheLoadedPage) {
    // The script is sent straight after WINOPEN, with no wait between. Run in about:blank, it
    // would report the page as "blank" instead of "index.html".
    ASSERT_TRUE(backend.send("WINOPEN w2\t" + page_path() + "\tW2"));
    ASSERT_TRUE(backend.send(
        R"(EVAL@w2 korv.api.call('test.evaled', {win: window.__KORV_WIN, page: location.pathname.split('/').pop()}))"));
    auto evaled = call_in("w2", "test.evaled");
    ASSERT_TRUE(evaled) << backend.output();
    EXPECT_EQ(evaled->params, R"({"win":"w2","page":"index.html"})");
}

TEST_F(RealPage, AnIdWithAQuoteWorksEndToEnd) {
    // The quote would end a single-quoted JavaScript string if the id were inserted unescaped. The
    // id has to survive in __KORV_WIN, in the call ids and on the way back in RET.
    ASSERT_TRUE(backend.send("WINOPEN it's\t" + page_path() + "\tQuoted"));
    auto first = call_in("it's", "test.first");
    ASSERT_TRUE(first) << backend.output();
    EXPECT_EQ(first->params, R"({"seen":"object,function,function,it's"})");
    auto ok = call_in("it's", "test.ok");
    ASSERT_TRUE(ok) << backend.output();
    ASSERT_TRUE(backend.send("RET " + ok->id + " 0 7"));
    auto settled = call_in("it's", "test.settled");
    ASSERT_TRUE(settled) << backend.output();
    EXPECT_EQ(settled->params, R"({"which":"ok","how":"resolved","value":7})");
}

// Had the page run before the scripts were in place, its head script would have recorded
// "undefined" for korv. The main window and a secondary one are both checked.
TEST_F(RealPageLateScripts, TheFirstPagesSeeKorv) {
    auto main_first = call("test.first");
    ASSERT_TRUE(main_first) << backend.output();
    EXPECT_EQ(main_first->params, R"({"seen":"object,function,function,main"})");
    ASSERT_TRUE(backend.send("WINOPEN w1\t" + page_path() + "\tSecond"));
    auto first = call_in("w1", "test.first");
    ASSERT_TRUE(first) << backend.output();
    EXPECT_EQ(first->params, R"({"seen":"object,function,function,w1"})");
}

TEST_F(RealPage, FirstInlineScriptSeesKorv) {
    auto first = call("test.first");
    ASSERT_TRUE(first) << backend.output();
    EXPECT_EQ(first->params, R"({"seen":"object,function,function,main"})");
    EXPECT_EQ(first->origin, "file://");
    EXPECT_EQ(first->id.size(), 32u);   // the bridge's generated id
}

TEST_F(RealPage, CallsSettleWithTheBackendsRet) {
    auto ok = call("test.ok");
    auto fail = call("test.fail");
    ASSERT_TRUE(ok && fail) << backend.output();
    EXPECT_EQ(ok->params, R"({"n":1})");
    // The space inside "a b" checks that the value runs to the end of the line and is not cut at a
    // blank.
    ASSERT_TRUE(backend.send("RET " + ok->id + R"( 0 {"sum":5,"text":"a b"})"));
    ASSERT_TRUE(backend.send("RET " + fail->id + R"( 1 {"why":"no"})"));

    std::map<std::string, std::string> settled;
    for (int i = 0; i < 2; ++i) {
        auto s = call("test.settled");
        ASSERT_TRUE(s) << backend.output();
        auto v = standin_json::parse(s->params);
        ASSERT_TRUE(v);
        settled[v->str("which")] = v->str("how") + " " + (v->get("value") ? v->get("value")->raw : "");
    }
    EXPECT_EQ(settled["ok"], R"(resolved {"sum":5,"text":"a b"})");
    EXPECT_EQ(settled["fail"], R"(rejected {"why":"no"})");
}

TEST_F(RealPage, EvalOfEmitReachesHandlersRegisteredWithOn) {
    ASSERT_TRUE(call("test.first")) << backend.output();   // the handler is registered by now
    ASSERT_TRUE(backend.send(R"(EVAL window.__emit({event: 'test.ping', data: {n: 7, s: 'x'}}))"));
    auto pinged = call("test.pinged");
    ASSERT_TRUE(pinged) << backend.output();
    EXPECT_EQ(pinged->params, R"({"n":7,"s":"x"})");
    // No handler is registered for test.other. If it reached the test.ping handler, the next
    // test.pinged would carry 1 instead of null.
    ASSERT_TRUE(backend.send(R"(EVAL window.__emit({event: 'test.other', data: 1}))"));
    ASSERT_TRUE(backend.send(R"(EVAL window.__emit({event: 'test.ping', data: null}))"));
    pinged = call("test.pinged");
    ASSERT_TRUE(pinged) << backend.output();
    EXPECT_EQ(pinged->params, "null");
}

TEST_F(RealPage, PdfOfTheRenderedPageIsARealPdf) {
    ASSERT_TRUE(call("test.first")) << backend.output();   // the page is there
    // The space in the name checks that the path is taken whole from the PDF line.
    const std::wstring pdf = folder + L"\\printed page.pdf";
    const std::string wire = backslashes_doubled(pdf);
    ASSERT_TRUE(backend.send("PDF p1 " + wire));
    auto line = backend.expect_line("^GOT p1 ", 60s);
    ASSERT_TRUE(line) << backend.output();
    EXPECT_EQ(*line, "GOT p1 {\"ok\":true,\"path\":\"" + wire + "\"}");
    // Opened by the plain path, not the doubled one. If the file is missing, bytes stays empty and
    // the checks below fail without throwing.
    std::ifstream in(pdf.c_str(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.substr(0, 5), "%PDF-");
    EXPECT_GT(bytes.size(), 1024u);
    EXPECT_NE(bytes.find("%%EOF"), std::string::npos);
}

// Chromium drops two real files of the prefix on the page; the launcher's drop script posts
// their File objects and the backend gets their Windows paths.
TEST_F(RealPage, FilesDroppedOnThePageGiveTheirDropLine) {
    ASSERT_TRUE(call("test.first")) << backend.output();   // the page and its scripts are there
    std::string list;   // the paths as JSON strings: ASCII, backslashes doubled
    for (const std::wstring& file : {folder + L"\\a.txt", folder + L"\\b c.txt"}) {
        std::ofstream(file.c_str(), std::ios::binary) << "dropped";
        // Builds the inside of a JSON array: the first path opens with a quote, the next with a
        // comma and a quote, giving "...a.txt","...b c.txt".
        list += (list.empty() ? "\"" : ",\"") + backslashes_doubled(file) + "\"";
    }
    // The drop is requested from the page host directly, not through the backend, so the DROP line
    // can only come from the launcher noticing it on the page.
    auto answer = real_page_host_request(standin_json::Object()
                                             .add("host", "drop")
                                             .add("user_data", narrow(folder + L"\\data"))
                                             .add("view", 1)
                                             .add("x", 200)
                                             .add("y", 150)
                                             .raw("files", "[" + list + "]"));
    ASSERT_TRUE(answer) << "the real-page host did not answer";
    ASSERT_TRUE(answer->boolean_or("ok")) << answer->str("error");
    // Both files must come in a single line, in the order they were dropped; a timeout gives an
    // empty optional, which equals no string.
    EXPECT_EQ(backend.expect_line("^DROP ", 30s), "DROP [" + list + "]") << backend.output();
}
