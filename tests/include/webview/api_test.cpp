// The C-style entry points over a recording engine: codes, null handling, and the work each
// passes on. Nothing may throw out of them.
#include "fake_engine.h"

#include "webview/detail/c_api.h"
#include "webview/webview.h"

#include <gtest/gtest.h>

using webview::detail::engine_to_handle;
using webview::detail::handle_result;

namespace {

// Runs the C entry points against an engine that records what reaches it, so each test makes a
// call and then compares the returned code with the recorded lists. The engine is passed as the
// opaque handle a C caller would hold. Callbacks and dispatched functions wait in the engine's
// queue until run_pending, which lets the tests tell posted work from work done at once. Failures
// must come back as codes, and the functions without a result drop null text silently.
webview_t handle(fake::engine& e) { return engine_to_handle(&e); }

// The argument must point to a vector of strings. Joining id and request with a bar lets one
// comparison check both, as in 7|["x"].
void record_call(const char* id, const char* req, void* arg) {
    static_cast<std::vector<std::string>*>(arg)->push_back(std::string(id) + "|" + req);
}

}  // namespace

TEST(EntryPoints, NullEngineIsInvalidArgumentEverywhere) {
    int called = 0;
    auto count = [](webview_t, void* arg) { ++*static_cast<int*>(arg); };
    void* out = reinterpret_cast<void*>(0x99);
    const webview_error_t codes[] = {
        webview_destroy(nullptr),
        webview_run(nullptr),
        webview_terminate(nullptr),
        webview_dispatch(nullptr, count, &called),
        webview_get_native_handle(nullptr, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW, &out),
        webview_set_size(nullptr, 1, 1, WEBVIEW_HINT_NONE),
        webview_navigate(nullptr, "about:blank"),
        webview_bind(nullptr, "x", record_call, nullptr),
        webview_return(nullptr, "id", 0, "1"),
    };
    for (const auto code : codes) EXPECT_EQ(code, WEBVIEW_ERROR_INVALID_ARGUMENT);
    // The dispatch above had a valid counter, so a zero here shows the function was never run.
    EXPECT_EQ(called, 0);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x99));
    // No result to give: these just return.
    webview_set_title(nullptr, "t");
    webview_eval(nullptr, "1");
    webview_add_init_script(nullptr, "1");

    try {
        // The conversion throws where the entry points return a code; FAIL catches the case where
        // it returns normally.
        webview::detail::handle_to_engine(nullptr);
        FAIL() << "no exception";
    } catch (const webview::exception& e) {
        EXPECT_EQ(e.code(), -2);
        EXPECT_EQ(e.message(), "Cannot cast null pointer to webview instance");
    }
}

TEST(EntryPoints, NativeHandleKinds) {
    fake::engine e;
    // The two handles differ so that mixing up the kinds would show.
    e.window_handle = handle_result::success(reinterpret_cast<void*>(0x10));
    e.widget_handle = handle_result::success(reinterpret_cast<void*>(0x20));
    // The kind is a plain int so that the table can also hold values outside the known kinds, such
    // as 3 and -1.
    struct Case { int kind; webview_error_t code; void* out; };
    const Case cases[] = {
        {0, WEBVIEW_ERROR_OK, reinterpret_cast<void*>(0x10)},
        {1, WEBVIEW_ERROR_OK, reinterpret_cast<void*>(0x20)},
        {2, WEBVIEW_ERROR_INVALID_STATE, nullptr},  // no controller: output untouched
        {3, WEBVIEW_ERROR_INVALID_ARGUMENT, nullptr},
        {-1, WEBVIEW_ERROR_INVALID_ARGUMENT, nullptr},
    };
    for (const auto& c : cases) {
        // Reset for each case, or a handle left by the previous one could pass for a fresh answer.
        void* out = nullptr;
        EXPECT_EQ(webview_get_native_handle(handle(e), static_cast<webview_native_handle_kind_t>(c.kind), &out), c.code)
            << c.kind;
        EXPECT_EQ(out, c.out) << c.kind;
    }
}

TEST(EntryPoints, PassTheirWorkOn) {
    fake::engine e;
    const webview_t w = handle(e);
    // Empty text becomes about:blank while null is refused, so three calls leave two recorded
    // navigations.
    EXPECT_EQ(webview_navigate(w, ""), WEBVIEW_ERROR_OK);
    EXPECT_EQ(webview_navigate(w, "https://example.com/"), WEBVIEW_ERROR_OK);
    EXPECT_EQ(webview_navigate(w, nullptr), WEBVIEW_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(e.navigations, (std::vector<std::string>{"about:blank", "https://example.com/"}));

    // The last two bytes are one UTF-8 character and must arrive unchanged.
    webview_set_title(w, "T\xC3\xA9");
    webview_set_title(w, nullptr);
    EXPECT_EQ(e.titles, (std::vector<std::string>{"T\xC3\xA9"}));

    webview_eval(w, "go()");
    webview_eval(w, nullptr);
    EXPECT_EQ(e.evals, (std::vector<std::string>{"go()"}));

    webview_add_init_script(w, "early()");
    webview_add_init_script(w, nullptr);
    EXPECT_EQ(e.registered_codes(), (std::vector<std::string>{"early()"}));

    // A failing size still counts as applied, so the queued default stays away.
    e.size_outcome = webview::detail::engine_result::failure(-1, "nope");
    // The engine's failure code -1 reaches the caller as the unspecified error.
    EXPECT_EQ(webview_set_size(w, 800, 600, WEBVIEW_HINT_MIN), WEBVIEW_ERROR_UNSPECIFIED);
    EXPECT_TRUE(e.size_set);
    ASSERT_EQ(e.sizes.size(), 1u);
    EXPECT_EQ(e.sizes[0].hint, WEBVIEW_HINT_MIN);

    EXPECT_EQ(webview_run(w), WEBVIEW_ERROR_OK);
    EXPECT_EQ(webview_terminate(w), WEBVIEW_ERROR_OK);
    EXPECT_EQ(e.terminations, 1);

    // Set last, after the checks that need a working engine: even then navigate must return a code
    // and let no exception out.
    e.throw_foreign = true;
    EXPECT_EQ(webview_navigate(w, "x"), WEBVIEW_ERROR_UNSPECIFIED);
}

TEST(EntryPoints, BindDispatchAndReturn) {
    fake::engine e;
    const webview_t w = handle(e);
    std::vector<std::string> calls;
    EXPECT_EQ(webview_bind(w, "__invoke", record_call, &calls), WEBVIEW_ERROR_OK);
    EXPECT_EQ(webview_bind(w, "__invoke", record_call, &calls), WEBVIEW_ERROR_DUPLICATE);
    EXPECT_EQ(webview_bind(w, nullptr, record_call, &calls), WEBVIEW_ERROR_INVALID_ARGUMENT);
    // Empties the queue of anything binding left there, so the next run concerns the message
    // alone.
    e.run_pending();
    // The message only queues the call; record_call runs in the run_pending that follows.
    e.on_message(R"({"id":"7","method":"__invoke","params":["x"]})");
    e.run_pending();
    EXPECT_EQ(calls, (std::vector<std::string>{R"(7|["x"])"}));

    struct seen { webview_t w; int runs; } s{nullptr, 0};
    EXPECT_EQ(webview_dispatch(
                  w, [](webview_t w, void* arg) { *static_cast<seen*>(arg) = {w, static_cast<seen*>(arg)->runs + 1}; },
                  &s),
              WEBVIEW_ERROR_OK);
    EXPECT_EQ(webview_dispatch(w, nullptr, &s), WEBVIEW_ERROR_INVALID_ARGUMENT);
    // The function has been accepted but has not run yet; only the next run_pending raises the
    // count to 1.
    EXPECT_EQ(s.runs, 0);
    e.run_pending();
    EXPECT_EQ(s.runs, 1);
    // The callback receives the same handle that the caller dispatched on.
    EXPECT_EQ(s.w, w);

    // Binding evaluated scripts of its own; clearing them leaves only replies to compare.
    e.evals.clear();
    EXPECT_EQ(webview_return(w, "7", 0, "[1]"), WEBVIEW_ERROR_OK);
    // A null id or a null result still returns OK but sends nothing, so three calls leave one
    // script.
    EXPECT_EQ(webview_return(w, nullptr, 0, "[1]"), WEBVIEW_ERROR_OK);
    EXPECT_EQ(webview_return(w, "7", 0, nullptr), WEBVIEW_ERROR_OK);
    EXPECT_EQ(e.run_pending(), 0);   // on the engine's own thread the reply goes out at once
    EXPECT_EQ(e.evals, (std::vector<std::string>{R"(window.__webview__.onReply("7", 0, "[1]"))"}));
}

TEST(EntryPoints, DestroyFreesTheEngine) {
    // The flag lives outside the engine so that it can still be read once the engine is gone.
    bool destroyed = false;
    // Must come from new, since webview_destroy frees it; the pointer is dead after that call.
    auto* e = new fake::engine;
    e->destroyed = &destroyed;
    EXPECT_EQ(webview_destroy(engine_to_handle(e)), WEBVIEW_ERROR_OK);
    EXPECT_TRUE(destroyed);
}
