// The engine core over a recording platform: bindings and the bind script, script order,
// page messages, replies, the window count, the default size and the final drain.
#include "fake_engine.h"

#include "webview/errors.h"

#include <gtest/gtest.h>

#include <thread>

using webview::detail::engine_result;
using webview::detail::handle_result;
using webview::detail::open_window_count;

namespace {

// Drives the engine core through a fake that records platform calls, so each test acts and then
// reads back the registered scripts, evaluated scripts, sizes or terminations. Posted work waits
// until run_pending, whose return value is the number of functions run; this separates what
// happens at once from what is queued. A page message queues the bound callback, and resolve
// evaluates the reply script. The open window count and the pending call sources are shared by all
// engines in the process, so the tests that check them first set them to a known state.
const std::string bind_head = "(function() {\n  'use strict';\n  var methods = ";
// Head, a JSON array of names and this tail make the whole expected script. It is compared byte
// for byte, so even a change of spacing in the generated script must be repeated here.
const std::string bind_tail = ";\n  methods.forEach(function(name) {\n    window.__webview__.onBind(name);\n  });\n})()";

// The name must already be a quoted script string: "b" with its quotes gives onBind("b"). The
// guard in the script makes it do nothing on a page without the bridge.
std::string on_bind_eval(const std::string& quoted_name) {
    return "if (window.__webview__) {\nwindow.__webview__.onBind(" + quoted_name + ")\n}";
}

// Holds copies of the texts, since the callback only receives references; the pointer is kept to
// compare its address.
struct call { std::string id, req; void* arg; };

}  // namespace

TEST(EngineResult, AccessorsAndConversion) {
    const auto ok = engine_result::success();
    EXPECT_TRUE(ok.ok());
    // A plain engine_result carries no value, so value() here only confirms success; on a failure
    // it throws bad_access.
    EXPECT_NO_THROW(ok.value());
    EXPECT_THROW(ok.error(), webview::detail::bad_access);
    EXPECT_NO_THROW(ok.ensure_ok());

    const auto handle = handle_result::success(reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(handle.value(), reinterpret_cast<void*>(0x1234));
    EXPECT_THROW(handle.error(), webview::detail::bad_access);

    const auto failed = handle_result::failure(-3, "Window is null");
    EXPECT_FALSE(failed.ok());
    EXPECT_THROW(failed.value(), webview::detail::bad_access);
    EXPECT_EQ(failed.error().code, -3);
    try {
        // Turns a failed result into an exception that keeps both its code and its message.
        failed.ensure_ok();
        FAIL() << "no exception";
    } catch (const webview::exception& e) {
        EXPECT_EQ(e.code(), -3);
        EXPECT_EQ(e.message(), "Window is null");
        EXPECT_STREQ(e.what(), "Window is null");
    }
    // A positive code is a failure as well, and the message may be left out.
    EXPECT_THROW(engine_result::failure(1).value(), webview::detail::bad_access);
}

TEST(EngineBind, BuildsOneScriptInNameOrderAndKeepsItsPlace) {
    // Declared outside the block so that it outlives the engine, which adds its last ids while
    // being destroyed.
    std::vector<std::string> freed;
    {
        fake::engine e;
        e.freed = &freed;
        e.add_user_script("first();");
        ASSERT_TRUE(e.bind("b", [](const std::string&, const std::string&, void*) {}, nullptr).ok());
        // The first bind has no older bind script to replace, so it is appended after first() and
        // nothing is removed.
        EXPECT_EQ(e.registered_codes(), (std::vector<std::string>{"first();", bind_head + "[\"b\"]" + bind_tail}));
        EXPECT_EQ(e.evals, (std::vector<std::string>{on_bind_eval("\"b\"")}));
        EXPECT_TRUE(e.removed.empty());

        // Registered as s3, after first() as s1 and the bind script as s2.
        e.add_user_script("later();");
        // Bound second but listed first, because names are sorted; its quote also checks the
        // escaping.
        ASSERT_TRUE(e.bind("a\"q", [](const std::string&, const std::string&, void*) {}, nullptr).ok());
        // Everything re-registered in the old order; the bind script stays before later();
        EXPECT_EQ(e.removed, (std::vector<std::string>{"s1", "s2", "s3"}));
        EXPECT_EQ(e.registered_codes(),
                  (std::vector<std::string>{"first();", bind_head + R"(["a\"q","b"])" + bind_tail, "later();"}));
        // Every script gets a new id, even those whose text did not change.
        EXPECT_EQ(e.registered_ids(), (std::vector<std::string>{"s4", "s5", "s6"}));
        // The rebuild replaces the entries, so this pointer must move to the new second one; the
        // next bind relies on it to find the script to replace.
        EXPECT_EQ(e.bind_script, &*std::next(e.user_scripts.begin()));
        EXPECT_EQ(e.evals.back(), on_bind_eval(R"("a\"q")"));
        EXPECT_EQ(freed, (std::vector<std::string>{"s1", "s2", "s3"}));  // old registrations let go

        // A third bind finds the rebuilt entry again.
        ASSERT_TRUE(e.bind("c", [](const std::string&, const std::string&, void*) {}, nullptr).ok());
        EXPECT_EQ(e.registered_codes()[1], bind_head + R"(["a\"q","b","c"])" + bind_tail);
        EXPECT_EQ(e.registered_codes().size(), 3u);

        // Duplicate: code 1, empty message, nothing rebuilt or evaluated.
        const auto evals = e.evals.size();
        // Counts taken beforehand, so that a refused bind can be shown to have registered and
        // evaluated nothing.
        const auto added = e.added.size();
        const auto dup = e.bind("b", [](const std::string&, const std::string&, void*) {}, nullptr);
        // Stop here on success, since error() would then throw.
        ASSERT_FALSE(dup.ok());
        EXPECT_EQ(dup.error().code, 1);
        EXPECT_EQ(dup.error().message, "");
        EXPECT_EQ(e.evals.size(), evals);
        EXPECT_EQ(e.added.size(), added);

        // A name that is not valid UTF-8 is refused before it can blank the bind script.
        const auto bad = e.bind("bad\xff", [](const std::string&, const std::string&, void*) {}, nullptr);
        ASSERT_FALSE(bad.ok());
        EXPECT_EQ(bad.error().code, -2);
        EXPECT_EQ(e.added.size(), added);
        EXPECT_EQ(e.registered_codes()[1], bind_head + R"(["a\"q","b","c"])" + bind_tail);
        // Drops the ids let go by the two rebuilds, so the check after the block sees only what
        // the engine's destruction frees.
        freed.clear();
    }
    EXPECT_EQ(freed, (std::vector<std::string>{"s7", "s8", "s9"}));  // the engine frees the rest
}

TEST(EngineMessage, CallsTheBindingLaterFromTheQueue) {
    fake::engine e;
    std::vector<call> calls;
    // Only its address matters: each call must hand back the pointer given to bind.
    int tag = 0;
    e.bind("__invoke", [&](const std::string& id, const std::string& req, void* arg) { calls.push_back({id, req, arg}); },
           &tag);
    // Clears whatever binding queued, so the counts in the loop belong to the messages alone.
    e.run_pending();

    // A missing id or missing params still makes a call, with empty text in its place. Another
    // method, text that is not JSON and an empty message make none, and __invoke2 shows that the
    // name must match in full.
    struct Case { std::string message; bool posted; std::string id, req; };
    const Case cases[] = {
        {R"({"id":"c1","method":"__invoke","params":["{\"method\":\"x\"}"]})", true, "c1", R"(["{\"method\":\"x\"}"])"},
        {R"({"method":"__invoke","params":[1]})", true, "", "[1]"},
        {R"({"id":"c2","method":"__invoke"})", true, "c2", ""},
        {R"({"id":"c3","method":"other","params":[]})", false, "", ""},
        {R"({"id":"c4","method":"__invoke2","params":[]})", false, "", ""},
        {"not json", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        calls.clear();
        e.on_message(c.message);
        EXPECT_TRUE(calls.empty()) << "never inside the message event: " << c.message;
        EXPECT_EQ(e.run_pending(), c.posted ? 1 : 0) << c.message;
        if (!c.posted) continue;
        ASSERT_EQ(calls.size(), 1u) << c.message;
        EXPECT_EQ(calls[0].id, c.id);
        // The request is the JSON text of params as it stands, so [1] arrives as the three
        // characters [1].
        EXPECT_EQ(calls[0].req, c.req);
        EXPECT_EQ(calls[0].arg, &tag);
    }
}

// The source of a call travels with it: however many calls arrive before the first callback
// runs, each one finds its own, and nothing is held for messages that are no call.
TEST(EngineMessage, EachCallCarriesTheSourceItArrivedWith) {
    using webview::detail::pending_call_sources;
    using webview::detail::take_pending_call_source;
    // The list is shared by the process, so entries left by an earlier test would spoil the
    // counts.
    pending_call_sources.clear();
    fake::engine e;
    std::vector<std::pair<std::string, std::wstring>> taken;
    e.bind("__invoke", [&](const std::string& id, const std::string&, void*) {
        // Taking a source by id also removes it, which is why the list is empty once all callbacks
        // have run.
        taken.emplace_back(id, take_pending_call_source(id));
    }, nullptr);
    e.run_pending();

    for (int i = 0; i < 100; ++i)
        e.on_call_message(R"({"id":"c)" + std::to_string(i) + R"(","method":"__invoke","params":[]})",
                          L"https://p" + std::to_wstring(i) + L".example/");
    e.on_call_message(R"({"id":"x","method":"other","params":[]})", L"https://other.example/");
    e.on_call_message("not json", L"https://other.example/");
    // 102 messages came in, but the unbound method and the text that is not JSON leave no entry.
    EXPECT_EQ(pending_call_sources.size(), 100u) << "only calls handed over are held";
    EXPECT_EQ(e.run_pending(), 100);
    ASSERT_EQ(taken.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(taken[i].first, "c" + std::to_string(i));
        EXPECT_EQ(taken[i].second, L"https://p" + std::to_wstring(i) + L".example/");
    }
    EXPECT_TRUE(pending_call_sources.empty());

    // A call that could not be handed over gets no callback: its source is not kept.
    e.refuse_dispatch = true;
    // The method is bound, so only the refused hand-over keeps this call's source out of the list.
    e.on_call_message(R"({"id":"r","method":"__invoke","params":[]})", L"https://r.example/");
    EXPECT_TRUE(pending_call_sources.empty());
}

// On the UI thread the reply goes out at once; from any other thread it is handed over.
TEST(EngineResolve, EvaluatesOnReplyOnTheUiThread) {
    // The result is JSON text placed inside a script string, so its quotes and backslashes are
    // escaped once more: \n in the input becomes \\n. An empty result becomes a bare undefined,
    // not an empty string.
    struct Case { std::string id; int status; std::string result, script; };
    const Case cases[] = {
        {"abc", 0, R"({"a":"x\ny"})", R"(window.__webview__.onReply("abc", 0, "{\"a\":\"x\\ny\"}"))"},
        {"abc", 1, "null", R"(window.__webview__.onReply("abc", 1, "null"))"},
        {"a\"b", -1, "2", R"(window.__webview__.onReply("a\"b", -1, "2"))"},
        {"abc", 0, "", R"(window.__webview__.onReply("abc", 0, undefined))"},
    };
    for (const auto& c : cases) {
        fake::engine e;   // made on this thread: its UI thread
        EXPECT_TRUE(e.resolve(c.id, c.status, c.result).ok());
        EXPECT_EQ(e.evals, (std::vector<std::string>{c.script}));
        // Nothing may be queued as well, or the page would get the reply twice.
        EXPECT_EQ(e.run_pending(), 0);

        fake::engine other;
        // Joined before the checks, so resolve has returned by then and the empty list shows it
        // did not evaluate on the foreign thread.
        std::thread([&] { EXPECT_TRUE(other.resolve(c.id, c.status, c.result).ok()); }).join();
        EXPECT_TRUE(other.evals.empty());
        EXPECT_EQ(other.run_pending(), 1);
        EXPECT_EQ(other.evals, (std::vector<std::string>{c.script}));
    }
}

TEST(EngineWindows, TheLastWindowDestroyedEndsTheLoop) {
    // The count stops at zero: with 0 open windows it stays 0 and the loop is still ended. With
    // skip set, a count of 1 still drops to 0 but the loop goes on.
    struct Case { int count; bool skip; int count_after; int terminations; };
    const Case cases[] = {
        {1, false, 0, 1}, {2, false, 1, 0}, {0, false, 0, 1}, {1, true, 0, 0}, {0, true, 0, 0},
    };
    for (const auto& c : cases) {
        fake::engine e;
        // Set after the engine is made, so each case starts from exactly this count.
        open_window_count = c.count;
        e.on_window_destroyed(c.skip);
        EXPECT_EQ(open_window_count.load(), c.count_after) << c.count << " " << c.skip;
        EXPECT_EQ(e.terminations, c.terminations) << c.count << " " << c.skip;
    }
    fake::engine e;
    open_window_count = 0;
    e.on_window_created();
    e.on_window_created();
    EXPECT_EQ(open_window_count.load(), 2);
    // Put back to zero, since the count outlives this test.
    open_window_count = 0;
}

TEST(EngineDefaultSize, AppliesOnceAndOnlyToItsOwnReadyWindow) {
    fake::engine e;
    e.dispatch_size_default();
    EXPECT_TRUE(e.queue.empty()) << "bridge not added yet";

    e.init_script_added = true;
    e.dispatch_size_default();
    // Asked for twice, yet only one 640 by 480 size may be applied.
    e.dispatch_size_default();
    e.run_pending();
    ASSERT_EQ(e.sizes.size(), 1u);
    EXPECT_EQ(e.sizes[0].width, 640);
    EXPECT_EQ(e.sizes[0].height, 480);
    EXPECT_EQ(e.sizes[0].hint, WEBVIEW_HINT_NONE);
    EXPECT_TRUE(e.size_set);

    fake::engine sized;
    sized.init_script_added = true;
    sized.dispatch_size_default();
    // Called while the default is still waiting; when the queue runs, the default finds a size
    // already set and gives way.
    sized.set_size(300, 200, WEBVIEW_HINT_MIN);  // the creator's own size wins
    sized.run_pending();
    ASSERT_EQ(sized.sizes.size(), 1u);
    EXPECT_EQ(sized.sizes[0].hint, WEBVIEW_HINT_MIN);

    // Built with false, this engine queues no default even though its bridge is marked as added.
    fake::engine child(false);
    child.init_script_added = true;
    child.dispatch_size_default();
    EXPECT_TRUE(child.queue.empty());
}

TEST(EngineDrain, RunsEverythingPostedBeforeIt) {
    fake::engine e;
    std::vector<int> ran;
    e.dispatch([&] { ran.push_back(1); });
    e.dispatch([&] { ran.push_back(2); });
    // Posts a marker behind the waiting functions and runs the loop until the marker comes up: 1,
    // 2, then the marker.
    e.deplete_run_loop_event_queue();
    // Posted after the drain has returned, so it must not appear in the list.
    e.dispatch([&] { ran.push_back(3); });
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    EXPECT_EQ(e.loop_iterations, 3);  // two functions and the marker, nothing after it
}
