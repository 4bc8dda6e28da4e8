// Speech through a fake SAPI voice (the token category stays Wine's, with its one voice).
#include "launcher/services/media/speech.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "launcher/core/wire.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

// Variadic because a parameter list contains commas: the whole signature passes through as one
// piece and becomes a stub that answers E_NOTIMPL.
#define NOT_USED(...) \
    HRESULT STDMETHODCALLTYPE __VA_ARGS__ override { return E_NOTIMPL; }

// Speaks until the test ends the speech or a purge without text silences it.
struct FakeVoice final : ISpVoice {
    // Starts at zero because the test's own pointer is not counted, so a value of 1 means one
    // reference is left on the launcher's side. Atomic, since waiter threads release from outside
    // the test thread.
    std::atomic<ULONG> refs{0};   // the references of the launcher's code only
    std::mutex lock;
    std::condition_variable changed;
    // Guarded by lock together with the recording vectors. WaitUntilDone blocks for as long as
    // this is true.
    bool speaking = false;
    HRESULT speak_result = S_OK;
    std::vector<std::wstring> texts;
    std::vector<DWORD> flags;
    std::vector<LONG> rates;
    int set_voice_calls = 0;

    // Ends the speech as if the text had run out, and wakes all waiters, since several SAYs may be
    // waiting on this one voice.
    void finish() {
        std::lock_guard<std::mutex> hold(lock);
        speaking = false;
        changed.notify_all();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        *out = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ISpVoice)) return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    // Counts down without deleting, so a test can still read refs and the recorded calls after the
    // launcher has let go.
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }   // a test-owned object

    HRESULT STDMETHODCALLTYPE Speak(LPCWSTR text, DWORD dw_flags, ULONG*) override {
        std::lock_guard<std::mutex> hold(lock);
        // A failing call returns before it records anything or touches speaking, so a speech
        // already running goes on until finish() or a purge.
        if (FAILED(speak_result)) return speak_result;
        flags.push_back(dw_flags);
        // A null text is stored as an empty string, which keeps texts and flags the same length
        // and lets a test read both by one index.
        texts.push_back(text ? text : L"");
        // New text keeps the voice busy even if it replaces an earlier speech, so the waiters of
        // both SAYs stay blocked. A null text silences it at once.
        speaking = text != nullptr;
        changed.notify_all();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE WaitUntilDone(ULONG) override {
        std::unique_lock<std::mutex> hold(lock);
        // The timeout argument is ignored. The predicate also covers a speech that ended before
        // the wait began, where the notification has already passed.
        changed.wait(hold, [&] { return !speaking; });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRate(LONG rate) override {
        std::lock_guard<std::mutex> hold(lock);
        rates.push_back(rate);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVoice(ISpObjectToken* token) override {
        std::lock_guard<std::mutex> hold(lock);
        // Counts real choices only; a null token, which in SAPI selects the default voice, is not
        // one.
        if (token) ++set_voice_calls;
        return S_OK;
    }

    // The rest of the interface has to be overridden for the class to be instantiable. The two
    // methods that return a HANDLE are written out, because the macro's return type is HRESULT.
    NOT_USED(SetNotifySink(ISpNotifySink*))
    NOT_USED(SetNotifyWindowMessage(HWND, UINT, WPARAM, LPARAM))
    NOT_USED(SetNotifyCallbackFunction(SPNOTIFYCALLBACK*, WPARAM, LPARAM))
    NOT_USED(SetNotifyCallbackInterface(ISpNotifyCallback*, WPARAM, LPARAM))
    NOT_USED(SetNotifyWin32Event())
    NOT_USED(WaitForNotifyEvent(DWORD))
    HANDLE STDMETHODCALLTYPE GetNotifyEventHandle() override { return nullptr; }
    NOT_USED(SetInterest(ULONGLONG, ULONGLONG))
    NOT_USED(GetEvents(ULONG, SPEVENT*, ULONG*))
    NOT_USED(GetInfo(SPEVENTSOURCEINFO*))
    NOT_USED(SetOutput(IUnknown*, WINBOOL))
    NOT_USED(GetOutputObjectToken(ISpObjectToken**))
    NOT_USED(GetOutputStream(ISpStreamFormat**))
    NOT_USED(Pause())
    NOT_USED(Resume())
    NOT_USED(GetVoice(ISpObjectToken**))
    NOT_USED(SpeakStream(IStream*, DWORD, ULONG*))
    NOT_USED(GetStatus(SPVOICESTATUS*, LPWSTR*))
    NOT_USED(Skip(LPCWSTR, LONG, ULONG*))
    NOT_USED(SetPriority(SPVPRIORITY))
    NOT_USED(GetPriority(SPVPRIORITY*))
    NOT_USED(SetAlertBoundary(SPEVENTENUM))
    NOT_USED(GetAlertBoundary(SPEVENTENUM*))
    NOT_USED(GetRate(LONG*))
    NOT_USED(SetVolume(USHORT))
    NOT_USED(GetVolume(USHORT*))
    NOT_USED(SetSyncSpeakTimeout(ULONG))
    NOT_USED(GetSyncSpeakTimeout(ULONG*))
    HANDLE STDMETHODCALLTYPE SpeakCompleteEvent() override { return nullptr; }
    NOT_USED(IsUISupported(LPCWSTR, void*, ULONG, WINBOOL*))
    NOT_USED(DisplayUI(HWND, LPCWSTR, LPCWSTR, void*, ULONG))
};

// Waiter threads are detached and may still hold the voice when a test ends: it is never freed.
FakeVoice* voice = nullptr;
int voice_creations = 0;
bool voice_creation_fails = false;
bool category_fails = false;

// Stands in for COM creation: the voice class gives the fake, and other classes go to real COM
// unless category_fails is set.
HRESULT fake_create(REFCLSID clsid, REFIID iid, void** out) {
    if (IsEqualCLSID(clsid, CLSID_SpVoice)) {
        // Counted before the failure check, so failed attempts are included and a retry can be
        // seen in the number.
        ++voice_creations;
        if (voice_creation_fails) return REGDB_E_CLASSNOTREG;
        // The caller receives a reference of its own, as it would from CoCreateInstance.
        voice->AddRef();
        *out = static_cast<ISpVoice*>(voice);
        return S_OK;
    }
    if (category_fails) return REGDB_E_CLASSNOTREG;
    return CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, out);
}

struct Speech : ::testing::Test {
    TestBackend backend;
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // A new voice for each test, so a waiter left from an earlier one cannot disturb this
        // test's counts or recordings.
        voice = new FakeVoice;
        voice_creations = 0;
        voice_creation_fails = category_fails = false;
        speech_create = fake_create;
        ASSERT_TRUE(connect_pipe(backend.pipe_name()));
        ASSERT_TRUE(backend.wait_connected());
    }
    void TearDown() override {
        // Finishing first frees waiters that are still blocked, so an answer nobody read turns up
        // in the quiet check while the pipe is still connected.
        voice->finish();
        EXPECT_TRUE(backend.quiet_for(50ms)) << "a line nobody expected";
        reset_speech();
        reset_wire();
    }
    // The arguments are separated by tabs: text, voice id, rate. Later fields may be left out.
    void say(const std::string& id, const std::string& args) {
        TaskRequest request{id, args, ""};
        do_say(nullptr, request);
    }
    // A set, because replies come from separate waiter threads in no fixed order. A line that
    // never comes leaves the set smaller, and the comparison fails.
    std::set<std::string> replies(size_t count) {
        std::set<std::string> got;
        for (size_t i = 0; i < count; ++i)
            if (auto line = backend.next_line()) got.insert(*line);
        return got;
    }
    // Waiters release their reference right after their reply.
    bool only_the_process_holds_the_voice() {
        // Polls up to 200 times at 5 ms, about a second in all, and stops as soon as the count is
        // 1.
        for (int i = 0; i < 200 && voice->refs.load() != 1; ++i) Sleep(5);
        return voice->refs.load() == 1;
    }
};

}  // namespace

TEST_F(Speech, ALaterSayCutsOffTheEarlierOne) {
    say("a", "first");
    say("b", "second");
    // The second Speak left the voice busy, so neither waiter may have answered yet. After
    // finish() both wake, and the SAY that was replaced reports false.
    EXPECT_TRUE(backend.quiet_for(100ms)) << "answered before the voice fell silent";
    voice->finish();
    EXPECT_EQ(replies(2), (std::set<std::string>{R"(GOT a {"ok":false})", R"(GOT b {"ok":true})"}));
    EXPECT_TRUE(only_the_process_holds_the_voice());
    EXPECT_EQ(voice_creations, 1);
}

TEST_F(Speech, SayStopAnswersTheRunningSayAndIsSilentWhenIdle) {
    stop_speech(nullptr);   // before any SAY: no voice, nothing to answer
    EXPECT_EQ(voice_creations, 0);
    say("a", "long text");
    stop_speech(nullptr);
    EXPECT_EQ(backend.next_line(), R"(GOT a {"ok":false})");
    stop_speech(nullptr);
    EXPECT_TRUE(backend.quiet_for(100ms));
    // One call from the SAY and one from each of the two stops after it: the idle stop still
    // reaches the voice but gives no reply.
    ASSERT_EQ(voice->flags.size(), 3u);
    EXPECT_EQ(voice->flags[1], static_cast<DWORD>(SPF_PURGEBEFORESPEAK));
    EXPECT_EQ(voice->texts[1], L"");
    EXPECT_TRUE(only_the_process_holds_the_voice());
}

TEST_F(Speech, TextIsSpokenAsyncPurgingAndNeverAsMarkup) {
    // The backslash followed by t is an escaped tab inside the text and is decoded to a real one.
    // The unescaped tab ends the text, so voice-none is the voice field and is not spoken.
    say("a", "1 < 2 \\t <b>bold</b>\tvoice-none");
    voice->finish();
    EXPECT_EQ(backend.next_line(), R"(GOT a {"ok":true})");
    ASSERT_EQ(voice->flags.size(), 1u);
    // SPF_ASYNC (1), SPF_PURGEBEFORESPEAK (2) and SPF_IS_NOT_XML (0x10) together. The last one has
    // the tags spoken as plain text.
    EXPECT_EQ(voice->flags[0], 0x13u);
    EXPECT_EQ(voice->texts[0], L"1 < 2 \t <b>bold</b>");
}

TEST_F(Speech, RatesAreAppliedOnlyWhenPositiveAndStay) {
    // The rows fit (rate - 0.5) * 20 cut toward zero: 0.75 gives 5, and 0.01 gives -9.8, so -9.
    // The row for 2.0 gives 30, so the result is not held to SAPI's range of -10 to 10.
    struct {
        double rate;
        int32_t sapi;
    } const table[] = {{0.5, 0}, {1.0, 10}, {0.25, -5}, {0.75, 5}, {2.0, 30}, {0.01, -9}};
    for (const auto& row : table) EXPECT_EQ(sapi_rate(row.rate), row.sapi) << row.rate;

    const char* const says[] = {"hi\t\t0.75", "hi", "hi\t\t0", "hi\t\t-1", "hi\t\t"};
    for (const char* args : says) {
        say("r", args);
        voice->finish();
        EXPECT_EQ(backend.next_line(), R"(GOT r {"ok":true})") << args;
    }
    // Of the five SAYs only the first set a rate, 0.75 becoming 5. A missing, empty, zero or
    // negative rate makes no SetRate call, so the voice keeps its 5.
    EXPECT_EQ(voice->rates, std::vector<LONG>{5});
}

TEST_F(Speech, OnlyAnInstalledVoiceIdIsChosen) {
    // The numbers are running totals on one shared voice, so the order of the rows matters: the
    // last row expects 1 because it adds nothing to the row before it.
    const std::pair<const char*, int> cases[] = {
        {"hi\tNo Such Voice", 0},
        {"hi\twine default voice", 0},   // ids compare case-sensitively
        {"hi\tWine Default Voice", 1},
        {"hi\t", 1},                     // empty keeps the current voice
    };
    for (const auto& [args, calls] : cases) {
        say("v", args);
        voice->finish();
        EXPECT_EQ(backend.next_line(), R"(GOT v {"ok":true})");
        EXPECT_EQ(voice->set_voice_calls, calls) << args;
    }
}

TEST_F(Speech, AVoiceThatCannotBeMadeOrCannotSpeakAnswersAtOnce) {
    voice_creation_fails = true;
    say("a", "hello");
    EXPECT_EQ(backend.next_line(), R"(GOT a {"ok":false,"error":"speech unavailable"})");
    voice_creation_fails = false;
    say("b", "hello");   // the next SAY tries again
    // The failed attempt was the first creation and this is the second, so a failure is not
    // remembered.
    EXPECT_EQ(voice_creations, 2);
    voice->speak_result = E_NOTIMPL;
    say("c", "hello");
    EXPECT_EQ(backend.next_line(), R"(GOT c {"ok":false,"error":"speech unavailable"})");
    // The refused Speak never touched the fake's state, so b is still waiting here and needs this
    // to answer.
    voice->finish();
    EXPECT_EQ(replies(1), (std::set<std::string>{R"(GOT b {"ok":false})"}))
        << "the failed SAY still cut off the one before it";
    EXPECT_TRUE(only_the_process_holds_the_voice());
}

TEST_F(Speech, VoicesListsWineVoiceAndNothingWithoutCategory) {
    TaskRequest request{"v1", "", ""};
    voices_task(nullptr, request);
    EXPECT_EQ(backend.next_line(), R"(GOT v1 {"ok":true,"voices":[{"id":"Wine Default Voice","name":"","lang":"","quality":"default"}]})");
    // The same request with the category unavailable still answers ok, with an empty list rather
    // than an error.
    category_fails = true;
    request.first = "v2";
    voices_task(nullptr, request);
    EXPECT_EQ(backend.next_line(), R"(GOT v2 {"ok":true,"voices":[]})");
}
