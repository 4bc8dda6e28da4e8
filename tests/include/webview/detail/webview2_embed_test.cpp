// The WebView2 embedding: the COM handler (interfaces, retries, web messages, permissions),
// the user-data folder rule, and the controller failure paths of a whole creation.
#include "engine_driver_run.h"

#include "webview/detail/webview2_embed.h"

#include <shlobj.h>

#include <chrono>
#include <new>
#include <optional>

using namespace korvel_test;
using namespace webview::detail;

namespace {

// Widens byte by byte, which is right for ASCII such as "m2"; a character of several UTF-8 bytes
// would come out as several wide characters.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Base for event arguments that live on the test's stack. AddRef and Release return fixed numbers
// and nothing is ever deleted, so the object must outlive the Invoke it is passed to, and a
// handler must not keep a pointer to it.
template <class Iface>
class FakeArgs : public Iface {
public:
    // COM asks for the out pointer to be cleared on failure, so a caller that ignores the result
    // finds null and no stale pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// The caller of a WebView2 string getter frees the result with CoTaskMemFree, so the copy has to
// come from the COM allocator and not from new. The extra element holds the terminator: "{}" needs
// three wide characters.
LPWSTR co_text(const std::wstring& text) {
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    wcscpy(copy, text.c_str());
    return copy;
}

// Both values are optional so that a test can make either getter fail: without a text the message
// counts as a posted object, without a source get_Source returns E_FAIL and leaves the out pointer
// untouched.
class MessageArgs final : public FakeArgs<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    MessageArgs(std::optional<std::wstring> text, std::optional<std::wstring> source)
        : text_(std::move(text)), source_(std::move(source)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
        if (!source_) return E_FAIL;
        *value = co_text(*source_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
        *value = co_text(L"{}");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
        if (!text_) {
            *value = nullptr;
            return E_INVALIDARG;   // the page posted an object
        }
        *value = co_text(*text_);
        return S_OK;
    }

private:
    std::optional<std::wstring> text_;
    std::optional<std::wstring> source_;
};

// Records the handler's answer. The state starts as DEFAULT and changes only through put_State, so
// reading DEFAULT after an Invoke means that the handler granted nothing, whether it set that
// value or left it alone.
class PermissionArgs final : public FakeArgs<ICoreWebView2PermissionRequestedEventArgs> {
public:
    PermissionArgs(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri) : kind_(kind), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = co_text(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        *value = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override {
        *state = state_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
        state_ = state;
        return S_OK;
    }
    // No deferral is offered, so the decision has to be made before Invoke returns; the tests read
    // the state right after it.
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

private:
    COREWEBVIEW2_PERMISSION_KIND kind_;
    std::wstring uri_;
};

// Collects what a handler does through its callbacks. The callbacks hold the address of this
// object, so it must neither move nor go away while the handler can still call them; the tests
// declare the probe first and release the handler before the probe's scope ends.
struct HandlerProbe {
    std::vector<std::string> messages;
    std::vector<std::wstring> sources;   // passed on with each message
    int completions = 0;
    // Describes the latest completion only, and is false before the first, so a check of it needs
    // a check of the completion count beside it.
    bool completed_empty = false;
    std::vector<HRESULT> attempt_results;   // what the attempts return, in turn (then S_OK)
    int attempts = 0;

    // The caller owns the one reference that the new handler starts with and must release it. The
    // default interval of 0 keeps retries from slowing the tests, while the default budget of 60
    // is large enough not to end a wait by itself in the tests that rely on it.
    webview2_com_handler* make(int max_attempts = 60, int interval_ms = 0) {
        return new webview2_com_handler(
            nullptr,
            [this](const std::string& m, const std::wstring& source) {
                messages.push_back(m);
                sources.push_back(source);
            },
            [this](ICoreWebView2Controller* c, ICoreWebView2*) {
                ++completions;
                completed_empty = c == nullptr;
            },
            [this] {
                // The index is the number of attempts made before this one. With results {E_FAIL,
                // E_FAIL, S_OK} the third call has index 2 and reports a start; a fourth would run
                // past the list and report S_OK as well.
                const std::size_t i = static_cast<std::size_t>(attempts++);
                return i < attempt_results.size() ? attempt_results[i] : S_OK;
            },
            max_attempts, interval_ms);
    }
};

}  // namespace

// Checks COM identity and counting. The handler has several interface bases, each with its own
// address inside the object, so the expected values are pointers adjusted by static_cast;
// returning the plain object address for every interface would make callers use the wrong function
// table.
TEST(Webview2Handler, AnswersItsFourInterfacesAndCountsReferences) {
    HandlerProbe probe;
    webview2_com_handler* handler = probe.make();
    // A direct cast to IUnknown would be ambiguous, because several bases derive from it. The
    // environment handler base is the one that answers for IUnknown, and a client that compares
    // identities relies on getting that same pointer each time.
    auto* env_handler = static_cast<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*>(handler);
    struct Case {
        const IID& iid;
        void* expected;
    };
    const Case cases[] = {
        {IID_IUnknown, env_handler},
        {IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, env_handler},
        {IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
         static_cast<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*>(handler)},
        {IID_ICoreWebView2WebMessageReceivedEventHandler, static_cast<ICoreWebView2WebMessageReceivedEventHandler*>(handler)},
        {IID_ICoreWebView2PermissionRequestedEventHandler,
         static_cast<ICoreWebView2PermissionRequestedEventHandler*>(handler)},
    };
    // The count starts at 1, a successful query raises it to 2 and Release brings it back to 1, so
    // each case begins from the same count.
    for (const auto& c : cases) {
        void* out = nullptr;
        EXPECT_EQ(env_handler->QueryInterface(c.iid, &out), S_OK);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(env_handler->Release(), 1u);   // the QueryInterface reference
    }
    // Starts as a non-null value so that the null check below proves that the handler cleared it.
    // The failed query must not add a reference either, or the counts 2, 1, 0 at the end would not
    // come out.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(env_handler->QueryInterface(IID_ICoreWebView2, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(env_handler->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // Every base's table reaches the same count.
    EXPECT_EQ(static_cast<ICoreWebView2PermissionRequestedEventHandler*>(handler)->AddRef(), 2u);
    EXPECT_EQ(static_cast<ICoreWebView2WebMessageReceivedEventHandler*>(handler)->Release(), 1u);
    EXPECT_EQ(env_handler->Release(), 0u);
}

// The attempts fail inside the call itself here, so try_create_environment works through its
// retries before it returns. S_OK only says that an attempt has started: its outcome comes later
// through Invoke, which is why the cases that end in a start expect no completion yet.
TEST(Webview2Handler, RetriesWithinOneBudgetThenCompletesEmpty) {
    struct Case {
        const char* name;
        std::vector<HRESULT> results;
        int max_attempts;
        int expected_attempts;
        int expected_completions;   // the wait ends only through a completion
    };
    // With a budget of 10 and ten failures, the tenth attempt is the last and a single empty
    // completion follows. The invalid state case stops after 1 of 60 attempts, so there the code
    // ends the wait and not the budget.
    const Case cases[] = {
        {"first attempt starts", {S_OK}, 60, 1, 0},
        {"two failures, then a start", {E_FAIL, E_FAIL, S_OK}, 60, 3, 0},
        {"budget spent", std::vector<HRESULT>(10, E_FAIL), 10, 10, 1},
        // The runtime owes no completion after this one: the creation fails at once.
        {"invalid state", {hr_invalid_state}, 60, 1, 1},
    };
    for (const auto& c : cases) {
        HandlerProbe probe;
        probe.attempt_results = c.results;
        webview2_com_handler* handler = probe.make(c.max_attempts);
        handler->try_create_environment();
        EXPECT_EQ(probe.attempts, c.expected_attempts) << c.name;
        EXPECT_EQ(probe.completions, c.expected_completions) << c.name;
        if (c.expected_completions) {
            EXPECT_TRUE(probe.completed_empty) << c.name;
        }
        handler->Release();
    }
}

// Here every attempt starts, and the failures arrive through the completion callbacks. Environment
// and controller failures draw on the same budget of three, so a mix of both cannot prolong the
// wait.
TEST(Webview2Handler, FailedCompletionsRetryOrEndTheWait) {
    HandlerProbe probe;
    probe.attempt_results = {S_OK, S_OK, S_OK};
    webview2_com_handler* handler = probe.make(3);
    handler->try_create_environment();   // attempt 1 under way
    auto* env_done = static_cast<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*>(handler);
    auto* ctl_done = static_cast<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*>(handler);
    // Invoke answers S_OK although the creation failed: the handler deals with the failure itself
    // by starting the next attempt.
    EXPECT_EQ(env_done->Invoke(E_FAIL, nullptr), S_OK);   // attempt 2
    EXPECT_EQ(probe.attempts, 2);
    // A failed controller leads back to the same attempt callback as a failed environment, so the
    // retry begins again with the environment.
    EXPECT_EQ(ctl_done->Invoke(E_FAIL, nullptr), S_OK);   // attempt 3
    EXPECT_EQ(probe.attempts, 3);
    EXPECT_EQ(probe.completions, 0);
    EXPECT_EQ(ctl_done->Invoke(E_FAIL, nullptr), S_OK);   // budget spent
    EXPECT_EQ(probe.attempts, 3);
    EXPECT_EQ(probe.completions, 1);
    handler->Release();

    // The default budget leaves 59 attempts unused, so a count of 1 shows that these two codes
    // alone end the retries.
    for (HRESULT aborted : {E_ABORT, hr_invalid_state}) {
        HandlerProbe p;
        webview2_com_handler* h = p.make();
        h->try_create_environment();
        static_cast<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*>(h)->Invoke(aborted, nullptr);
        EXPECT_EQ(p.attempts, 1) << "no further attempt after " << std::hex << aborted;
        EXPECT_EQ(p.completions, 1) << "the wait ends as a failure";
        h->Release();
    }
}

// The queue is a global shared with other tests, so this one clears it before and after; the exact
// sizes and positions checked here depend on starting empty.
TEST(Webview2Handler, RecordsStringMessagesWithTheirSourceAndDropsTheOldest) {
    web_message_queue.clear();
    HandlerProbe probe;
    webview2_com_handler* handler = probe.make();
    auto* on_message = static_cast<ICoreWebView2WebMessageReceivedEventHandler*>(handler);

    MessageArgs object(std::nullopt, L"https://app.example/");
    on_message->Invoke(nullptr, &object);
    EXPECT_TRUE(web_message_queue.empty()) << "an object message is not recorded";
    EXPECT_TRUE(probe.messages.empty()) << "nor passed on";

    // A source that cannot be read does not cost the message: it is recorded and passed on with an
    // empty source.
    MessageArgs no_source(L"first", std::nullopt);
    on_message->Invoke(nullptr, &no_source);
    ASSERT_EQ(web_message_queue.size(), 1u);
    EXPECT_EQ(web_message_queue.back().source, L"");
    // "first" and m2 to m65 make 65 messages. The queue drops one from the front, so m2 to m65
    // remain, which is 64.
    for (int i = 2; i <= 65; ++i) {
        MessageArgs args(wide("m" + std::to_string(i)), L"https://app.example/page");
        on_message->Invoke(nullptr, &args);
    }
    EXPECT_EQ(web_message_queue.size(), web_message_queue_limit);
    EXPECT_EQ(web_message_queue.front().message, "m2") << "the 65th message pushed out the first";
    EXPECT_EQ(web_message_queue.back().message, "m65");
    EXPECT_EQ(web_message_queue.back().source, L"https://app.example/page");
    // The limit applies to the queue alone; the callback has received all 65, including the one
    // that was pushed out.
    ASSERT_EQ(probe.messages.size(), 65u);
    EXPECT_EQ(probe.messages.front(), "first");
    EXPECT_EQ(probe.sources.front(), L"");
    EXPECT_EQ(probe.sources.back(), L"https://app.example/page") << "each message goes on with its source";

    // Invalid UTF-16 becomes the empty text.
    MessageArgs broken(std::wstring(1, static_cast<wchar_t>(0xD800)), L"x");
    // 0xD800 is a high surrogate without its partner, which has no UTF-8 form. The message is
    // still passed on, so the callback count rises to 66, the number checked again after the
    // detach.
    on_message->Invoke(nullptr, &broken);
    EXPECT_EQ(probe.messages.back(), "");

    // Detached (its engine is gone): nothing more is recorded or passed on.
    handler->detach();
    MessageArgs late(L"late", L"x");
    on_message->Invoke(nullptr, &late);
    EXPECT_EQ(probe.messages.size(), 66u);
    EXPECT_NE(web_message_queue.back().message, "late");
    handler->Release();
    web_message_queue.clear();
}

// Permission depends on the kind of request and on the origin of the asking page, compared with a
// process-wide start page. The order of the steps matters: the first check has to run before
// set_own_page_url is called.
TEST(Webview2Handler, ClipboardReadOnlyForTheApplicationsOwnPages) {
    HandlerProbe probe;
    webview2_com_handler* handler = probe.make();
    auto* on_permission = static_cast<ICoreWebView2PermissionRequestedEventHandler*>(handler);
    // Builds new arguments for each request, so a grant in one case cannot show up as the answer
    // to the next.
    auto state_for = [&](COREWEBVIEW2_PERMISSION_KIND kind, const std::wstring& uri) {
        PermissionArgs args(kind, uri);
        on_permission->Invoke(nullptr, &args);
        return args.state_;
    };
    // Until start-up names its start page, nothing is granted.
    EXPECT_EQ(state_for(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, L"file:///C:/app/index.html"),
              COREWEBVIEW2_PERMISSION_STATE_DEFAULT);

    set_own_page_url("http://LocalHost:80/index.html");
    struct Case {
        COREWEBVIEW2_PERMISSION_KIND kind;
        const wchar_t* uri;
        COREWEBVIEW2_PERMISSION_STATE expected;
    };
    const Case cases[] = {
        {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, L"http://localhost/settings", COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, L"file:///C:/app/other.html", COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, L"http://localhost:8080/", COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
        {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, L"https://localhost/", COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
        {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, L"https://evil.example/", COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
        // The host follows the last '@': the user name is no part of the origin.
        {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, L"http://me:pw@localhost/", COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, L"http://localhost@evil.example/", COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
        {COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, L"about:blank", COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
        {COREWEBVIEW2_PERMISSION_KIND_CAMERA, L"http://localhost/", COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(state_for(c.kind, c.uri), c.expected) << to_narrow(c.uri) << " kind " << c.kind;
    set_own_page_url("");
    EXPECT_EQ(state_for(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, L"https://evil.example/"),
              COREWEBVIEW2_PERMISSION_STATE_DEFAULT)
        << "an opaque start page makes no other page the application's own";
    handler->Release();
}

TEST(Webview2Embed, UserDataFolderRule) {
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring name = program;
    // Keeps what follows the last separator, extension included: C:\bin\tests.exe gives tests.exe.
    // Without a separator find_last_of returns npos, and npos + 1 wraps to 0, which keeps the
    // whole name.
    name = name.substr(name.find_last_of(L"\\/") + 1);
    wchar_t app_data[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, app_data)));

    std::wstring folder;
    // A null value deletes the variable, so a setting inherited from the surrounding shell cannot
    // decide the result.
    SetEnvironmentVariableW(L"KORVEL_WEBVIEW2_DATA", nullptr);
    ASSERT_TRUE(webview2_user_data_folder(folder).ok());
    EXPECT_EQ(folder, std::wstring(app_data) + L"\\" + name) << "one folder per program file name";

    // With the drive prefix the value has 303 characters, more than MAX_PATH, which is 260. The
    // call still succeeds and falls back to the default folder; it neither fails nor uses a
    // shortened path.
    SetEnvironmentVariableW(L"KORVEL_WEBVIEW2_DATA", (L"C:\\" + std::wstring(300, L'a')).c_str());
    ASSERT_TRUE(webview2_user_data_folder(folder).ok());
    EXPECT_EQ(folder, std::wstring(app_data) + L"\\" + name) << "a path of 300 characters is ignored";

    const std::wstring chosen = temp_dir() + L"\\not\\there\\yet";
    SetEnvironmentVariableW(L"KORVEL_WEBVIEW2_DATA", chosen.c_str());
    ASSERT_TRUE(webview2_user_data_folder(folder).ok());
    EXPECT_EQ(folder, chosen);
    EXPECT_NE(GetFileAttributesW(chosen.c_str()), INVALID_FILE_ATTRIBUTES) << "created with its parents";
    // The environment belongs to the whole process, so the variable is removed before other tests
    // look up the folder.
    SetEnvironmentVariableW(L"KORVEL_WEBVIEW2_DATA", nullptr);
}

// Each case runs a whole creation in a driver of its own, with the failure chosen through
// environment variables. The checks join the result code with the number of environment starts and
// the time taken, which tells an immediate failure from a retried one and from a wait that ran
// out.
TEST(Webview2Embed, ControllerFailurePathsEndWithinBoundedTime) {
    struct Case {
        const char* name;
        EnvChanges knobs;
        std::vector<std::string> args;
        const char* code;
        // Starts found in the log, first attempt included: three failed controllers and then a
        // good one make 4, because each retry begins again with the environment.
        int environment_starts;
        long long max_ms;
    };
    // In the arguments, "1" is the number of engines to create, and the number after it, where
    // given, is the wait limit in milliseconds. The time bounds leave ample room above it: a limit
    // of 1500 may take up to 6000.
    const Case cases[] = {
        {"controller aborted", {{"WEBVIEW2_STANDIN_CONTROLLER_FAIL", "0x80004004"}}, {"create", "1"}, "-3", 1, 5000},
        {"controller fails three times, then comes",
         {{"WEBVIEW2_STANDIN_CONTROLLER_FAIL", "0x80004005,3"}}, {"create", "1"}, "0", 4, 8000},
        {"environment owes nothing after invalid state",
         {{"WEBVIEW2_STANDIN_ENV_FAIL", "1,0x8007139F"}}, {"create", "1"}, "-3", 1, 5000},
        {"environment fails twice through its completion",
         {{"WEBVIEW2_STANDIN_ENV_FAIL", "2,0x80004005,async"}}, {"create", "1"}, "0", 3, 8000},
        {"controller never completes", {{"WEBVIEW2_STANDIN_CONTROLLER_FAIL", "never"}}, {"create", "1", "1500"}, "-3", 1,
         6000},
        {"wait limit already reached", {{"WEBVIEW2_STANDIN_CONTROLLER_FAIL", "never"}}, {"create", "1", "0"}, "-3", 1,
         5000},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps the log to one run; with a shared one the starts of
        // earlier cases would be counted too.
        DriverFolder folder;
        const DriverOutput got = folder.run(c.args, c.knobs);
        EXPECT_EQ(got["code"], c.code) << c.name << "\n" << got.text;
        EXPECT_EQ(folder.log_count("\"call\":\"CreateCoreWebView2EnvironmentWithOptions\""), c.environment_starts)
            << c.name;
        EXPECT_LT(got.number("elapsed_ms"), c.max_ms) << c.name;
        EXPECT_EQ(got["windows_after_destroy"], "0") << c.name;
        EXPECT_EQ(got["probe_messages"], "1") << c.name << ": a message taken during the wait is delivered";
    }
}

// The failures set up here, 100, exceed the budget of 60, so it is the budget that ends the
// creation.
TEST(Webview2Embed, SixtyImmediateFailuresTakeTheirPausesThenFail) {
    DriverFolder folder;
    const auto started = std::chrono::steady_clock::now();
    const DriverOutput got = folder.run({"create", "1"}, {{"WEBVIEW2_STANDIN_ENV_FAIL", "100,0x80004005"}});
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_EQ(got["code"], "-3") << got.text;
    EXPECT_EQ(folder.log_count("\"call\":\"CreateCoreWebView2EnvironmentWithOptions\""), 60);
    // Sixty pauses of 200 ms make 12000 ms; the 100 ms taken off allow for timer rounding, so the
    // floor is 11900. The upper bound below uses the test's own clock, which also covers starting
    // and ending the driver.
    EXPECT_GE(got.number("elapsed_ms"), 60 * 200 - 100) << "a 200 ms pause after each failed start";
    EXPECT_LT(ms.count(), 40000);
    EXPECT_EQ(got["count"], "0");
    EXPECT_EQ(got["windows_left"], "0");
}

// An aborted controller is not retried, so each of the first three creations uses up one of the
// three failures and the fourth succeeds. Three windows at the end are those of one engine; more
// would mean that a failed creation had left some behind.
TEST(Webview2Embed, FailedCreationsLeaveNothingBehind) {
    DriverFolder folder;
    const DriverOutput got =
        folder.run({"create", "4"}, {{"WEBVIEW2_STANDIN_CONTROLLER_FAIL", "0x80004004,3"}});
    EXPECT_EQ(got.all("code"), (std::vector<std::string>{"-3", "-3", "-3", "0"})) << got.text;
    EXPECT_EQ(got.all("handle"), (std::vector<std::string>{"0", "0", "0", "1"}));
    EXPECT_EQ(got["count"], "1") << "only the engine that was made counts";
    EXPECT_EQ(got["windows_left"], "3") << "its window, widget and message window";
    EXPECT_EQ(got["destroy"], "0");
    EXPECT_EQ(got["windows_after_destroy"], "0");
    // Compared as an optional, so a run without an exit code fails the check and does not pass for
    // 0.
    EXPECT_EQ(got.exit_code, std::optional<DWORD>(0));
}

// Every webview an engine was given goes when the engine does: the embedding keeps no
// reference of its own beyond the engine's.
TEST(Webview2Embed, EachWebviewIsReleasedWithItsEngine) {
    DriverFolder folder;
    const DriverOutput got = folder.run({"create", "3"});
    EXPECT_EQ(got.all("code"), (std::vector<std::string>{"0", "0", "0"})) << got.text;
    EXPECT_EQ(got["destroy"], "0");
    std::vector<std::string> released;
    for (const auto& line : folder.log_lines())
        if (line.find("\"event\":\"WebViewReleased\"") != std::string::npos) released.push_back(line);
    ASSERT_EQ(released.size(), 3u) << got.text;
    // The live count on the last release line has to be 0; three release lines alone would not
    // show that no further webview remained.
    EXPECT_NE(released.back().find("\"live\":0"), std::string::npos) << released.back();
}

// Tells apart the codes for a missing runtime (-5), a failing settings call (-1) and a quit during
// the wait (-4). For the settings cases the message has to name the very call that failed.
TEST(Webview2Embed, FailureCodesAndMessages) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        EnvChanges knobs;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"no runtime version", {"message"}, {{"WEBVIEW2_STANDIN_VERSION", "none"}}, "-5", "WebView2 is unavailable"},
        {"get_Settings", {"message"}, {{"WEBVIEW2_STANDIN_SETTINGS_FAIL", "get_Settings"}}, "-1", "get_Settings failed"},
        {"dev tools", {"message"}, {{"WEBVIEW2_STANDIN_SETTINGS_FAIL", "put_AreDevToolsEnabled"}}, "-1",
         "put_AreDevToolsEnabled failed"},
        {"status bar", {"message"}, {{"WEBVIEW2_STANDIN_SETTINGS_FAIL", "put_IsStatusBarEnabled"}}, "-1",
         "put_IsStatusBarEnabled failed"},
        // With nothing else queued, the wait meets the quit message.
        {"quit while waiting", {"quit"}, {{"WEBVIEW2_STANDIN_CONTROLLER_FAIL", "never"}}, "-4", "<none>"},
    };
    for (const auto& c : cases) {
        DriverFolder folder;
        const DriverOutput got = folder.run(c.args, c.knobs);
        EXPECT_EQ(got["code"], c.code) << c.name << "\n" << got.text;
        EXPECT_EQ(got["message"], c.message) << c.name;
        // Looks first whether the run reported its windows, so a case whose output has no such
        // value is not failed for it.
        if (got.values.count("windows_left")) {
            EXPECT_EQ(got["windows_left"], "0") << c.name;
            EXPECT_EQ(got["count"], "0") << c.name;
        }
    }
}

// Nothing unwinds into the runtime: a callback that throws (a failed allocation, say) ends
// inside the handler's Invoke, for the web message and for both retry paths.
TEST(Webview2Handler, NoExceptionLeavesACallback) {
    const auto throws = [] { throw std::bad_alloc(); };
    for (int which = 0; which < 3; ++which) {
        // A budget of 1 with no attempt started beforehand leaves one for the failed completion to
        // start, so the throwing callback is reached from inside Invoke.
        auto* handler = new webview2_com_handler(
            nullptr, [&](const std::string&, const std::wstring&) { throws(); },
            [](ICoreWebView2Controller*, ICoreWebView2*) {},
            [&]() -> HRESULT {
                throws();
                return S_OK;
            },
            1, 0);
        MessageArgs message(L"{\"id\":\"1\",\"method\":\"m\",\"params\":[]}", L"https://app.example/");
        bool escaped = false;
        // Catching here turns an escaped exception into a failed check and lets the loop go on to
        // release the handler and try the remaining callbacks.
        try {
            if (which == 0) static_cast<ICoreWebView2WebMessageReceivedEventHandler*>(handler)->Invoke(nullptr, &message);
            if (which == 1)
                static_cast<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*>(handler)->Invoke(E_FAIL, nullptr);
            if (which == 2)
                static_cast<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*>(handler)->Invoke(E_FAIL, nullptr);
        } catch (...) {
            escaped = true;
        }
        EXPECT_FALSE(escaped) << "callback " << which;
        handler->detach();
        handler->Release();
    }
    // The web message case can leave its message in the global queue, where a later test would
    // find it.
    web_message_queue.clear();
}

// A registration that never completes (a browser process that died) holds the creation only
// as long as the wait for WebView2 may last.
TEST(Webview2Embed, ScriptRegistrationThatNeverCompletesEndsWithTheWaitLimit) {
    DriverFolder folder;
    const DriverOutput got = folder.run({"create", "1", "1500"}, {{"WEBVIEW2_STANDIN_ADDSCRIPT", "never"}}, 60s);
    // Without an exit code the driver was still running after 60 seconds; the assertion stops
    // here, as the values below would come from an unfinished run.
    ASSERT_TRUE(got.exit_code) << "still waiting\n" << got.text;
    // The creation succeeds all the same: running out of time on a registration is not a failure,
    // it merely costs the 1500 ms checked next.
    EXPECT_EQ(got["code"], "0") << got.text;
    EXPECT_GE(got.number("elapsed_ms"), 1500);
    EXPECT_EQ(got["destroy"], "0");
}

// With every registration failed no script has an id; a second bind rebuilds the bind script
// alone, and every other script keeps its own code.
TEST(Webview2Embed, RebuildingTheBindScriptKeepsScriptsWithoutAnId) {
    DriverFolder folder;
    const DriverOutput got = folder.run({"rebind"}, {{"WEBVIEW2_STANDIN_ADDSCRIPT", "fail"}});
    ASSERT_EQ(got["bind_b"], "0") << got.text;
    // Counts registrations, not scripts: a line matches if it logs the call and contains the given
    // code, so adding the same script again raises the number.
    const auto registered = [&](const char* code) {
        int n = 0;
        for (const auto& line : folder.log_lines())
            if (line.find("\"call\":\"AddScriptToExecuteOnDocumentCreated\"") != std::string::npos &&
                line.find(code) != std::string::npos)
                ++n;
        return n;
    };
    // Once when first added, once more when the bind script was rebuilt.
    EXPECT_EQ(registered("window.__webview__ = bridge"), 2);
    EXPECT_EQ(registered("window.user_marker = 1;"), 2);
    // The log is JSON, so quotes inside the script appear with a backslash and the search text
    // needs them too. The list with both names first exists after the second bind, hence one
    // registration and not two.
    EXPECT_EQ(registered("var methods = [\\\"a\\\",\\\"b\\\"]"), 1);
}

// A stale parent handle is a bad argument; a posted WM_GETDPISCALEDSIZE without a SIZE is
// declined, while the system's own sent one is still answered.
TEST(Webview2Embed, BadParentsAndForgedDpiMessagesAreRefused) {
    DriverFolder folder;
    DriverOutput got = folder.run({"bad_parent"});
    EXPECT_EQ(got.exit_code, std::optional<DWORD>(0)) << got.text;
    EXPECT_EQ(got["create"], "-2") << got.text;
    EXPECT_EQ(got["handle"], "0");

    // Uses the same folder for a second run, but got is replaced, so the checks below see the new
    // output alone.
    got = folder.run({"scaled_size"});
    EXPECT_EQ(got.exit_code, std::optional<DWORD>(0)) << got.text;
    EXPECT_EQ(got["posted"], "1") << got.text;
    EXPECT_EQ(got["posted_dpi_change"], "1");
    EXPECT_EQ(got["sent_answer"], "1");
    // 192 dpi is twice 96, so both sides double: 320 to 640 and 240 to 480. The size before
    // scaling shows that the posted message did not change the engine's own dpi.
    EXPECT_EQ(got["sent_size"], "640x480") << "320x240 at 96 dpi still, asked for 192 dpi";
    EXPECT_EQ(got["destroy"], "0");
}
