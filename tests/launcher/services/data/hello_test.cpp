// AUTH in process, with the fake verifier behind the activation-factory seam. Posted
// continuations are run by this test's thread, the UI thread.
#include "launcher/services/data/hello.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "consent_verifier_fake.h"
#include "launcher/core/ui_handover.h"
#include "launcher/core/wire.h"
#include "launcher/services/shell/winrt.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

// Read by fake_lookup when a request reaches the factory, so a test sets it before it calls auth.
ConsentScript script;
std::mutex prompts_lock;
std::vector<std::wstring> prompts;
int lookups = 0;

void note_prompt(const std::wstring& text) {
    std::lock_guard<std::mutex> hold(prompts_lock);
    prompts.push_back(text);
}

// Stands in for the system's activation lookup and ignores the class name. QueryInterface takes a
// reference for the caller and Release drops the one from creation, so the caller holds the only
// one left.
HRESULT WINAPI fake_lookup(HSTRING, REFIID iid, void** out) {
    ++lookups;
    auto* verifier = make_consent_verifier(script);
    const HRESULT hr = verifier->QueryInterface(iid, out);
    verifier->Release();
    return hr;
}

std::mutex posts_lock;
std::deque<std::pair<TaskFn, void*>> posts;
// Takes the place of the real post to the UI thread. Continuations wait in the queue until settle
// runs them, so a test decides when they happen.
void collect_post(TaskFn fn, void* record) {
    std::lock_guard<std::mutex> hold(posts_lock);
    posts.emplace_back(fn, record);
}

struct Hello : ::testing::Test {
    TestBackend backend;
    void SetUp() override {
        // The test's thread has to be known as the UI thread before any request starts, and both
        // seams have to be in place by then.
        note_ui_thread();
        post_to_ui_observer = collect_post;
        auth_activation_factory = fake_lookup;
        prompts.clear();
        lookups = 0;
        ASSERT_TRUE(connect_pipe(backend.pipe_name()));
        ASSERT_TRUE(backend.wait_connected());
    }
    void TearDown() override {
        // Comes first: completions may still be running, and they need the seams that are taken
        // away below. The two counters mean something only once all is quiet.
        settle();
        EXPECT_EQ(auth_requests_alive.load(), 0) << "an AuthRequest not freed, or freed twice";
        EXPECT_EQ(consent_fake_objects.load(), 0) << "an operation or the statics not released";
        post_to_ui_observer = nullptr;
        auth_activation_factory = nullptr;
        note_ui_thread(0);
        reset_winrt();
        reset_wire();
    }
    // Runs what was posted and waits for every completion and every holder to let go.
    void settle() {
        // At most 400 rounds, of which the idle ones sleep 5 ms, so about 2 s. Running out is not
        // reported here, but a request still alive then shows in TearDown.
        for (int i = 0; i < 400; ++i) {
            std::pair<TaskFn, void*> post{};
            {
                // Held only while one entry is taken. The continuation runs after the lock is
                // gone, because it may post again and collect_post takes the same lock.
                std::lock_guard<std::mutex> hold(posts_lock);
                if (!posts.empty()) post = posts.front(), posts.pop_front();
            }
            if (post.first) {
                EXPECT_EQ(post.first, run_task<auth_verify_task>);
                post.first(nullptr, post.second);
                continue;
            }
            // An empty queue is not enough, as a completion on another thread may still post.
            if (consent_completions_pending.load() == 0 && auth_requests_alive.load() == 0) return;
            Sleep(5);
        }
    }
    void auth(const std::string& id, const std::string& reason) {
        // The record is gone when this returns, so a request that answers later must have taken
        // its texts by then.
        TextPair record{id, reason};
        auth_start(nullptr, record);
    }
};

}  // namespace

TEST_F(Hello, EveryWayOfCompletingAnswersOnceAndFreesEverything) {
    struct Row {
        ConsentOutcome outcome;
        ConsentCompletion completion;
        const char* reply;
        size_t prompts;
    } const table[] = {
        {ConsentOutcome::verified, ConsentCompletion::thread, R"({"ok":true})", 1},
        {ConsentOutcome::verified, ConsentCompletion::sync, R"({"ok":true})", 1},
        {ConsentOutcome::verified, ConsentCompletion::putfail, R"({"ok":false})", 1},
        {ConsentOutcome::canceled, ConsentCompletion::thread, R"({"ok":false})", 1},
        {ConsentOutcome::canceled, ConsentCompletion::sync, R"({"ok":false})", 1},
        {ConsentOutcome::unavailable, ConsentCompletion::thread, R"({"ok":false})", 0},
        {ConsentOutcome::unavailable, ConsentCompletion::sync, R"({"ok":false})", 0},
        {ConsentOutcome::unavailable, ConsentCompletion::putfail, R"({"ok":false})", 0},
    };
    for (const Row& row : table) {
        // Names the row in a failure: outcome times ten plus completion.
        SCOPED_TRACE(int(row.outcome) * 10 + int(row.completion));
        script = {row.outcome, row.completion, note_prompt};
        prompts.clear();
        auth("q", "please");
        settle();
        // Only a verified outcome that could be delivered gives true, so verified with putfail is
        // false. The unavailable rows must also end without a prompt.
        EXPECT_EQ(backend.next_line(), std::string("GOT q ") + row.reply);
        EXPECT_TRUE(backend.quiet_for(50ms)) << "a second reply";
        EXPECT_EQ(prompts.size(), row.prompts);
        EXPECT_EQ(auth_requests_alive.load(), 0);
    }
}

TEST_F(Hello, AnEmptyReasonPromptsAuthenticateAndTwoRequestsGetOneReplyEach) {
    script = {ConsentOutcome::verified, ConsentCompletion::thread, note_prompt};
    auth("a", "");
    auth("b", "Sign in to K\xc3\xb6rvel");
    settle();
    // The two requests complete on threads of their own, so the order of replies is open and both
    // lists are sorted. A capital S sorts before a small a, hence the order of the prompts
    // expected below.
    std::vector<std::string> got;
    for (int i = 0; i < 2; ++i) got.push_back(backend.next_line().value_or(""));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{R"(GOT a {"ok":true})", R"(GOT b {"ok":true})"}));
    std::sort(prompts.begin(), prompts.end());
    EXPECT_EQ(prompts, (std::vector<std::wstring>{L"Sign in to K\u00f6rvel", L"authenticate"}));
}

TEST_F(Hello, WithoutTheRuntimeOrTheClassTheAnswerIsFalseAtOnce) {
    winrt_state = 0;   // combase without the entry points
    auth("a", "x");
    // Read without settle: the reply has to come from auth_start itself, with no continuation run.
    EXPECT_EQ(backend.next_line(), R"(GOT a {"ok":false})");
    EXPECT_EQ(lookups, 0);
    // Undoes the forced state, so the next request looks for the runtime afresh and finds it, as
    // the state of 1 below shows. The failure then lies with the class.
    reset_winrt();
    auth_activation_factory = nullptr;   // Wine's own lookup: the class is not registered
    auth("b", "x");
    EXPECT_EQ(backend.next_line(), R"(GOT b {"ok":false})");
    EXPECT_EQ(winrt_state, 1);
    EXPECT_TRUE(posts.empty());
}
