// The C-style entry points over the real engine: their error codes, and a program that drives
// a page through them while the test plays the page in the stand-in runtime.
#include "engine_driver_run.h"

#include "webview/detail/engine_scripts.h"
#include "webview/webview.h"

using namespace korvel_test;
using standin_json::Object;

// Calls the C entry points with a null engine, with no runtime to load, and from a separate driver
// process whose page the test plays. For that last case the test starts the driver with the host's
// environment, reads its key=value reports from its output and reads the runtime calls it made
// from the host. Waits come before the checks that depend on them, and the messages are posted in
// the exact order the later counts rely on. A call carrying "stop" ends the driver, so its exit
// code and last reports are checked at the end.
TEST(EntryPointErrors, NullEngineIsRefusedEverywhere) {
    bool called = false;
    void* handle = reinterpret_cast<void*>(7);
    const struct {
        const char* name;
        webview_error_t code;
    } cases[] = {
        {"destroy", webview_destroy(nullptr)},
        {"run", webview_run(nullptr)},
        {"terminate", webview_terminate(nullptr)},
        {"dispatch", webview_dispatch(nullptr, [](webview_t, void* arg) { *static_cast<bool*>(arg) = true; }, &called)},
        {"native handle", webview_get_native_handle(nullptr, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW, &handle)},
        {"set_size", webview_set_size(nullptr, 10, 10, WEBVIEW_HINT_NONE)},
        {"navigate", webview_navigate(nullptr, "about:blank")},
        {"bind", webview_bind(nullptr, "x", [](const char*, const char*, void*) {}, nullptr)},
        {"return", webview_return(nullptr, "id", 0, "1")},
    };
    // Filling the array made all nine calls, so this loop only compares codes; the name labels a
    // failure.
    for (const auto& c : cases) EXPECT_EQ(c.code, WEBVIEW_ERROR_INVALID_ARGUMENT) << c.name;
    webview_set_title(nullptr, "t");
    webview_eval(nullptr, "1");
    webview_add_init_script(nullptr, "1");
    EXPECT_FALSE(called);
    // The marker value 7 must survive: a refused call leaves the output alone and does not even
    // null it.
    EXPECT_EQ(handle, reinterpret_cast<void*>(7));
}

TEST(EntryPointErrors, NoRuntimeAtAll) {
    // This program's folder has no loader, and the prefix registers no runtime.
    webview_t w = reinterpret_cast<webview_t>(0x42);
    // The handle starts as a non-null marker, so a failed create that wrote either a handle or a
    // null would show.
    EXPECT_EQ(webview_create(0, nullptr, &w), WEBVIEW_ERROR_MISSING_DEPENDENCY);
    EXPECT_EQ(w, reinterpret_cast<webview_t>(0x42)) << "no handle given out";
    // The runtime is missing here too, so this also fixes the order: the null output is refused
    // before the missing dependency is reported.
    EXPECT_EQ(webview_create(0, nullptr, nullptr), WEBVIEW_ERROR_INVALID_ARGUMENT);
}

TEST(EntryPoints, PageCallsRepliesScriptsAndMessages) {
    PageHost host;
    DriverFolder folder;
    Child driver;
    ASSERT_TRUE(driver.start(folder.exe(), {"page"}, folder.env(host.env())));
    // Setup reports are parsed only after this line appears; parsing sooner could miss some of
    // them.
    ASSERT_TRUE(driver.wait_output(std::regex("ready=1"), 30s)) << driver.output();
    const DriverOutput setup = parse_driver_output(driver.output());
    EXPECT_EQ(setup["create"], "0");
    EXPECT_EQ(setup["bind"], "0");
    EXPECT_EQ(setup["bind_again"], "1");
    EXPECT_EQ(setup["navigate"], "0");
    // The host reads the reports on its own thread: once the navigation is in, so is all before it.
    const auto navigation = host.await_call("Navigate", 10s);
    ASSERT_TRUE(navigation) << driver.output();
    EXPECT_EQ(navigation->value.str("uri"), "about:blank");

    // Document-start scripts: the post capture, the bridge, the bind script, then the creator's.
    std::vector<std::string> scripts;
    // Collected in the order the host holds them, so the comparison below checks the order as well
    // as the text.
    for (const auto& r : host.calls("AddScriptToExecuteOnDocumentCreated")) scripts.push_back(r.value.str("script"));
    const std::vector<std::string> expected_scripts = {
        std::string(webview::detail::post_capture_script),
        webview::detail::bridge_script(webview::detail::korvel_post_fn),
        "(function() {\n  'use strict';\n  var methods = [\"echo\"];\n  methods.forEach(function(name) {\n"
        "    window.__webview__.onBind(name);\n  });\n})()",
        "window.first = 1;",
        "window.second = 2;",
    };
    EXPECT_EQ(scripts, expected_scripts);
    int on_bind_evals = 0;
    for (const auto& r : host.calls("ExecuteScript"))
        if (r.value.str("script") == "if (window.__webview__) {\nwindow.__webview__.onBind(\"echo\")\n}") ++on_bind_evals;
    EXPECT_EQ(on_bind_evals, 1) << "binding twice evaluates onBind once";

    // 64 recorded messages (an object message is not recorded), then the 65th: the first goes.
    for (int i = 1; i <= 63; ++i) host.post_message(0, "m" + std::to_string(i), "https://app.example/m");
    host.post_json_message(0, R"({"id":"j","method":"echo","params":["resolve"]})", "https://app.example/m");
    host.post_message(0, "m64", "https://app.example/m");
    // This is the 65th recorded message: m1 to m63, m64, then this call. Dropping m1 leaves 64,
    // with m2 in front and this call's address at the back.
    host.post_message(0, R"({"id":"c1","method":"echo","params":["report"]})", "https://app.example/index.html");
    ASSERT_TRUE(driver.wait_output(std::regex("call=c1"), 10s)) << driver.output();
    EXPECT_EQ(parse_driver_output(driver.output())["call"],
              "c1|[\"report\"]|ui=1|size=64|front=m2|front_source=https://app.example/m"
              "|back_source=https://app.example/index.html");

    host.post_message(0, R"({"id":"c2","method":"echo","params":["resolve"]})");
    // Other scripts run through ExecuteScript too, so the wait picks out replies by their opening
    // text.
    auto resolved = host.await_call("ExecuteScript", 10s, [](const standin_json::Value& v) {
        return v.str("script").rfind("window.__webview__.onReply(", 0) == 0;
    });
    ASSERT_TRUE(resolved) << driver.output();
    // The JSON result travels as a quoted script string, so {"v":1} arrives with its inner quotes
    // escaped.
    EXPECT_EQ(resolved->value.str("script"), R"(window.__webview__.onReply("c2", 0, "{\"v\":1}"))");
    host.post_message(0, R"({"id":"c3","method":"echo","params":["reject"]})");
    auto rejected = host.await_call("ExecuteScript", 10s, [](const standin_json::Value& v) {
        return v.str("script").rfind("window.__webview__.onReply(", 0) == 0;
    });
    ASSERT_TRUE(rejected);
    // The rejected value is itself a JSON string, so its own quotes are escaped inside the outer
    // ones.
    EXPECT_EQ(rejected->value.str("script"), R"(window.__webview__.onReply("c3", 1, "\"no\""))");

    // The clipboard-read permission: the start page's origin and file pages only.
    for (const auto& [uri, state] : {std::pair<std::string, int>{"https://app.example/x", 1},
                                     {"file:///C:/app/page.html", 1},
                                     {"https://evil.example/", 0}}) {
        host.send(Object().add("do", "permission").add("view", 0).add("kind", 6).add("uri", uri));
        // Each answer is awaited before the next request is sent, so a state cannot be matched to
        // the wrong address.
        auto answered = host.await_event("PermissionRequested", 10s);
        ASSERT_TRUE(answered) << uri;
        EXPECT_EQ(answered->value.integer("state"), state) << uri;
    }

    host.post_message(0, R"({"id":"c4","method":"echo","params":["stop"]})");
    ASSERT_EQ(driver.wait(20s), std::optional<DWORD>(0)) << driver.output();
    // The process may be gone before its last output has been read, so give the closing report a
    // moment to arrive.
    driver.wait_output(std::regex("end=1"), 2s);
    const DriverOutput done = parse_driver_output(driver.output());
    EXPECT_EQ(done["run"], "0");
    EXPECT_EQ(done["destroy"], "0");
    for (const auto& call : done.all("call")) EXPECT_EQ(call.find("j|"), std::string::npos) << "an object message is no call";
    // c1, c2, c3 and c4 make four; the plain m texts and the object message add none.
    EXPECT_EQ(done.all("call").size(), 4u);
}
