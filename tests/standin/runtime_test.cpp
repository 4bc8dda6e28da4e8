// runtime_test.cpp: the stand-in runtime in this process, with this process as its page
// host: completions and events come later on this thread, calls are reported, what the page
// does reaches the handlers, and handlers are held until removed or closed.
#include "webview/detail/runtime_discovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/text.h"
#include "message_pump.h"
#include "standin_page_host.h"

namespace {

using namespace webview::detail;
using namespace korvel_test;

// A handler of any one-method interface that records its calls.
template <class Iface, class... Args>
struct Probe final : Iface {
    // Starts at 1 for the test's own hold. Probes live on the stack, so Release only counts and
    // never deletes; a count of 2 shows that the library holds the handler, and 1 that it has let
    // go.
    ULONG refs = 1;
    std::function<void(Args...)> body;
    int calls = 0;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        ++calls;
        // The body may be left empty when a test only counts calls. It can also be replaced
        // between calls without registering again.
        if (body) body(args...);
        return S_OK;
    }
};

using EnvDone = Probe<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerDone =
    Probe<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using NavStarting = Probe<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                          ICoreWebView2NavigationStartingEventArgs*>;
using NavCompleted = Probe<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                           ICoreWebView2NavigationCompletedEventArgs*>;
using ContentLoading = Probe<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>;
using TitleChanged = Probe<ICoreWebView2DocumentTitleChangedEventHandler, ICoreWebView2*, IUnknown*>;
using ScriptAdded = Probe<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using ScriptDone = Probe<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using MessageIn = Probe<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                        ICoreWebView2WebMessageReceivedEventArgs*>;
using PermissionIn = Probe<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                           ICoreWebView2PermissionRequestedEventArgs*>;
using NewWindowIn = Probe<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                          ICoreWebView2NewWindowRequestedEventArgs*>;

// Takes over a string that a getter allocated and frees it after copying. A null pointer gives an
// empty string, and CoTaskMemFree accepts null.
std::wstring take(LPWSTR text) {
    std::wstring out = text ? text : L"";
    CoTaskMemFree(text);
    return out;
}

// One environment, controller and webview for the whole program, with this process as host.
class Standin : public ::testing::Test {
protected:
    // The variables have to be set before the library is used, as it reads its knobs and the
    // host's address only once. The asserts stop the setup where a later step would use a null
    // pointer.
    static void SetUpTestSuite() {
        host = new PageHost();
        SetEnvironmentVariableA("WEBVIEW2_STANDIN_HOST", ("127.0.0.1:" + std::to_string(host->port())).c_str());
        // The fixture's controller is the first creation; ControllerCreationFailsAtTheThird makes two more.
        SetEnvironmentVariableA("WEBVIEW2_STANDIN_CONTROLLER_FAIL_AT", "3,0x80070005");
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        loader = LoadLibraryW(standin_loader_dll().c_str());
        ASSERT_NE(loader, nullptr);
        EnvDone env_done;
        // The environment is passed only for the length of the call, so AddRef comes first to keep
        // it for the whole suite. The controller is taken the same way below.
        env_done.body = [](HRESULT, ICoreWebView2Environment* e) { e->AddRef(), env = e; };
        ASSERT_EQ(create_environment(loader, nullptr, temp_dir().c_str(), nullptr, &env_done), S_OK);
        // The handler is a local, so the setup has to wait here until it has been called; pumping
        // is what lets the completion run.
        pump_until([&] { return env_done.calls > 0; });
        ASSERT_NE(env, nullptr);
        parent = CreateWindowExW(0, L"STATIC", L"standin-test", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
        ControllerDone done;
        done.body = [](HRESULT, ICoreWebView2Controller* c) { c->AddRef(), controller = c; };
        ASSERT_EQ(env->CreateCoreWebView2Controller(parent, &done), S_OK);
        // The call has returned and the handler has still not run: completions come from the pump,
        // not from inside the call.
        EXPECT_EQ(done.calls, 0);
        pump_until([&] { return done.calls > 0; });
        ASSERT_NE(controller, nullptr);
        controller->get_CoreWebView2(&webview);
        auto created = host->await_call("CreateCoreWebView2Controller");
        ASSERT_TRUE(created);
        // The host addresses a webview by number. The report of its creation is where the tests
        // learn it, and lines sent with this number reach the fixture's webview.
        view = static_cast<int>(created->value.integer("view"));
    }
    // The null checks cover a setup that stopped halfway. The host goes last, so it is still there
    // for whatever the releases report.
    static void TearDownTestSuite() {
        if (webview) webview->Release();
        if (controller) controller->Release();
        if (env) env->Release();
        delete host;
    }
    // Pumps this thread while waiting for the host to see a report.
    static std::optional<HostReport> await(const char* key, const std::string& name, PageHost::Match m = {}) {
        std::optional<HostReport> found;
        // Looks with a zero timeout and pumps in between. Blocking in the host's own wait would
        // keep this thread from running the very messages that lead to the report.
        pump_until([&] {
            if (!found)   // each look takes a report: look only until one is found
                found = key == std::string("call") ? host->await_call(name, 0ms, m) : host->await_event(name, 0ms, m);
            return found.has_value();
        });
        return found;
    }

    static inline PageHost* host = nullptr;
    static inline HMODULE loader = nullptr;
    static inline HWND parent = nullptr;
    static inline ICoreWebView2Environment* env = nullptr;
    static inline ICoreWebView2Controller* controller = nullptr;
    static inline ICoreWebView2* webview = nullptr;
    static inline int view = 0;
};

TEST_F(Standin, NavigationRaisesItsEventsLaterInOrder) {
    // Four handlers write into one list, so the comparison below checks their order across the
    // events and not just that each came.
    std::vector<std::string> order;
    NavStarting starting;
    starting.body = [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        order.push_back("starting " + to_utf8(take(uri)));
    };
    ContentLoading loading;
    loading.body = [&](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) { order.push_back("loading"); };
    TitleChanged title;
    title.body = [&](ICoreWebView2* sender, IUnknown*) {
        LPWSTR text = nullptr;
        sender->get_DocumentTitle(&text);
        order.push_back("title " + to_utf8(take(text)));
    };
    NavCompleted completed;
    completed.body = [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
        BOOL ok = FALSE;
        args->get_IsSuccess(&ok);
        order.push_back(ok ? "completed" : "failed");
    };
    EventRegistrationToken t1, t2, t3, t4;
    webview->add_NavigationStarting(&starting, &t1);
    webview->add_ContentLoading(&loading, &t2);
    webview->add_DocumentTitleChanged(&title, &t3);
    webview->add_NavigationCompleted(&completed, &t4);
    // One reference is the test's own, the other the registration's.
    EXPECT_EQ(starting.refs, 2u);   // held while registered

    ASSERT_EQ(webview->Navigate(L"https://example.test/a"), S_OK);
    EXPECT_TRUE(order.empty());   // nothing inside the call
    pump_until([&] { return completed.calls > 0; });
    // No title was set for the page, so the title handler sees the address in its place.
    EXPECT_EQ(order, (std::vector<std::string>{"starting https://example.test/a", "loading",
                                                "title https://example.test/a", "completed"}));
    EXPECT_TRUE(await("call", "Navigate", [](const auto& v) { return v.str("uri") == "https://example.test/a"; }));
    LPWSTR source = nullptr;
    webview->get_Source(&source);
    EXPECT_EQ(take(source), L"https://example.test/a");

    // A page-initiated navigation that the handler cancels ends as a failed one.
    order.clear();
    // Only the body changes; the registration and its token stay. The handler cancels before
    // anything loads, so neither "loading" nor "title" may appear in the list.
    starting.body = [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        args->put_Cancel(TRUE);
        order.push_back("starting");
    };
    host->navigate(view, "https://example.test/b");
    // The first navigation already counted one completion, so the second is awaited as more than
    // one.
    pump_until([&] { return completed.calls > 1; });
    EXPECT_EQ(order, (std::vector<std::string>{"starting", "failed"}));
    // Asks for a report with cancel set, since the first navigation was reported under the same
    // event name with cancel unset.
    auto cancelled = await("event", "NavigationStarting", [](const auto& v) { return v.boolean_or("cancel"); });
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->value.boolean_or("user"));

    webview->remove_NavigationStarting(t1);
    webview->remove_ContentLoading(t2);
    webview->remove_DocumentTitleChanged(t3);
    webview->remove_NavigationCompleted(t4);
    // The probes are about to leave scope, so a reference still held by the webview would point to
    // dead stack memory.
    EXPECT_EQ(starting.refs, 1u);
    EXPECT_EQ(completed.refs, 1u);
}

TEST_F(Standin, ScriptsAreReportedAndAnswered) {
    ScriptAdded added;
    std::wstring id;
    added.body = [&](HRESULT hr, LPCWSTR script_id) { id = script_id ? script_id : L""; };
    ASSERT_EQ(webview->AddScriptToExecuteOnDocumentCreated(L"window.x = 1;", &added), S_OK);
    EXPECT_EQ(added.calls, 0);
    pump_until([&] { return added.calls > 0; });
    ASSERT_FALSE(id.empty());
    auto report = await("call", "AddScriptToExecuteOnDocumentCreated");
    ASSERT_TRUE(report);
    // The id given to the handler and the one in the report must be the same, because removal is
    // done by that id and is checked against it next.
    EXPECT_EQ(report->value.str("id"), to_utf8(id));
    EXPECT_EQ(report->value.str("script"), "window.x = 1;");
    webview->RemoveScriptToExecuteOnDocumentCreated(id.c_str());
    EXPECT_TRUE(await("call", "RemoveScriptToExecuteOnDocumentCreated",
                      [&](const auto& v) { return v.str("id") == to_utf8(id); }));

    std::wstring result;
    ScriptDone done;
    done.body = [&](HRESULT, LPCWSTR text) { result = text ? text : L"(null)"; };
    ASSERT_EQ(webview->ExecuteScript(L"1 + 1", &done), S_OK);
    pump_until([&] { return done.calls > 0; });
    EXPECT_EQ(result, L"null");   // the host answers null by default

    // With automatic answers off, the next script stays pending. That shows that completion
    // depends on the host's answer and not on the call itself.
    host->auto_answer_scripts(false);
    ASSERT_EQ(webview->ExecuteScript(L"document.title", &done), S_OK);
    auto call = await("call", "ExecuteScript", [](const auto& v) { return v.str("script") == "document.title"; });
    ASSERT_TRUE(call);
    // Still 1 from the first script, although waiting for the report has pumped messages in the
    // meantime.
    EXPECT_EQ(done.calls, 1);
    // The reported id links the answer to its call. The object has to come back as the same JSON
    // text, not re-formatted.
    host->answer_script(static_cast<int>(call->value.integer("id")), "{\"a\":[1,2]}");
    pump_until([&] { return done.calls > 1; });
    EXPECT_EQ(result, L"{\"a\":[1,2]}");
    // The host is shared by the whole suite, so later tests would otherwise wait for answers that
    // don't come.
    host->auto_answer_scripts(true);
}

TEST_F(Standin, PageMessagesAndPermissionRequestsReachTheHandlers) {
    std::vector<std::wstring> seen;
    MessageIn message;
    message.body = [&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR text = nullptr, source = nullptr;
        // Fails for a message posted as JSON, even when its content looks like the string message
        // before it. The text is taken only on success.
        HRESULT hr = args->TryGetWebMessageAsString(&text);
        args->get_Source(&source);
        seen.push_back((SUCCEEDED(hr) ? take(text) : L"<not a string>") + L" from " + take(source));
    };
    EventRegistrationToken token;
    webview->add_WebMessageReceived(&message, &token);
    host->post_message(view, "{\"id\":1}", "https://app.test/page");
    host->post_json_message(view, "{\"id\":2}", "https://app.test/page");
    pump_until([&] { return message.calls > 1; });
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"{\"id\":1} from https://app.test/page",
                                                L"<not a string> from https://app.test/page"}));
    webview->remove_WebMessageReceived(token);

    PermissionIn permission;
    permission.body = [&](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
        COREWEBVIEW2_PERMISSION_KIND kind;
        args->get_PermissionKind(&kind);
        // Other kinds are left untouched, so their report must show the default state.
        if (kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ) args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
    };
    webview->add_PermissionRequested(&permission, &token);
    host->request_permission(view, 6);
    host->request_permission(view, 2);
    // Both reports have the same name and are told apart only by order: the first request sent is
    // expected back first. Kind 6 is clipboard read and ends as 1, allowed; kind 2 is the camera
    // and stays 0, the default.
    auto clipboard = await("event", "PermissionRequested");
    auto camera = await("event", "PermissionRequested");
    // The lambda runs only when the assertion fails and then lists what the host has received, to
    // show which report is missing.
    ASSERT_TRUE(clipboard.has_value() && camera.has_value()) << [] {
        std::string all;
        for (const auto& r : host->reports()) all += r.line + "\n";
        return all;
    }();
    EXPECT_EQ(clipboard->value.integer("state", -1), 1);
    EXPECT_EQ(camera->value.integer("state", -1), 0);
    webview->remove_PermissionRequested(token);
}

TEST_F(Standin, NewWindowSettlesWhenTheDeferralCompletes) {
    // Outlives the handler on purpose: the request is to stay open after the handler has returned,
    // until the test completes it.
    ICoreWebView2Deferral* deferral = nullptr;
    NewWindowIn request;
    request.body = [&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->GetDeferral(&deferral);
        args->put_Handled(TRUE);
    };
    EventRegistrationToken token;
    webview->add_NewWindowRequested(&request, &token);
    host->send(standin_json::Object().add("do", "new-window").add("view", view).add("uri", "https://pop.test/"));
    pump_until([&] { return request.calls > 0; });
    ASSERT_NE(deferral, nullptr);
    // The condition never holds, so this pumps for the full 200 ms. A report sent too early would
    // have time to show up before the next line checks that there is none.
    pump_until([] { return false; }, 200);
    EXPECT_FALSE(host->await_event("NewWindowRequested", 0ms));   // still deferred
    // Completing settles the request; Release only returns the reference that GetDeferral gave.
    deferral->Complete();
    deferral->Release();
    auto settled = await("event", "NewWindowRequested");
    ASSERT_TRUE(settled);
    EXPECT_TRUE(settled->value.boolean_or("handled"));
    EXPECT_EQ(settled->value.str("uri"), "https://pop.test/");
    webview->remove_NewWindowRequested(token);
}

// The event reports what the handler had set when its deferral completed, not what it set later.
TEST_F(Standin, NewWindowSettlesAtACompleteInsideTheHandler) {
    bool settled_inside = false;
    NewWindowIn request;
    request.body = [&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        ICoreWebView2Deferral* deferral = nullptr;
        ASSERT_EQ(args->GetDeferral(&deferral), S_OK);
        deferral->Complete();
        deferral->Release();
        // Looks for the report before the handler returns, so the test passes only if completing
        // the deferral settles the event at once. The time limit keeps a failure from hanging the
        // run.
        settled_inside = host->await_event("NewWindowRequested", 5s).has_value();
        // Both values are set after the report has gone out. They must not show in it, so the
        // checks below expect handled false and new_window 0.
        args->put_Handled(TRUE);
        args->put_NewWindow(webview);
    };
    EventRegistrationToken token;
    webview->add_NewWindowRequested(&request, &token);
    host->send(standin_json::Object().add("do", "new-window").add("view", view).add("uri", "https://early.test/"));
    pump_until([&] { return request.calls > 0; });
    EXPECT_TRUE(settled_inside);
    // The report was already taken inside the handler, so its content is looked up in the host's
    // full list, by address, as the test before raised the same event.
    const auto reports = host->reports();
    const auto settled = std::find_if(reports.begin(), reports.end(), [](const HostReport& r) {
        return r.value.str("event") == "NewWindowRequested" && r.value.str("uri") == "https://early.test/";
    });
    ASSERT_NE(settled, reports.end());
    // The fallback values are the opposite of what is expected, so a report that lacks the field
    // fails as well.
    EXPECT_FALSE(settled->value.boolean_or("handled", true));
    EXPECT_EQ(settled->value.integer("new_window", -1), 0);
    webview->remove_NewWindowRequested(token);
}

// The setup sets "3,0x80070005" and makes the first controller, so second is the second creation
// and third is the one that fails. The failure comes straight from the call. Another creation
// added to an earlier test would shift this count.
TEST_F(Standin, ControllerCreationFailsAtTheThird) {
    ControllerDone second, third;
    ASSERT_EQ(env->CreateCoreWebView2Controller(parent, &second), S_OK);
    EXPECT_EQ(env->CreateCoreWebView2Controller(parent, &third), static_cast<HRESULT>(0x80070005));
    pump_until([&] { return second.calls > 0; });
    // Gives a wrongly queued completion time to arrive before the handler is checked for having
    // had no call and no extra reference.
    pump_until([] { return false; }, 200);
    EXPECT_EQ(third.calls, 0);
    EXPECT_EQ(third.refs, 1u);   // not held
}

TEST_F(Standin, SettingsAndControllerCallsAreReported) {
    ICoreWebView2Settings* settings = nullptr;
    ASSERT_EQ(webview->get_Settings(&settings), S_OK);
    settings->put_AreDevToolsEnabled(FALSE);
    auto devtools = await("call", "put_AreDevToolsEnabled");
    ASSERT_TRUE(devtools);
    EXPECT_FALSE(devtools->value.boolean_or("value", true));
    ICoreWebView2Settings3* settings3 = nullptr;
    ASSERT_EQ(settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(&settings3)), S_OK);
    settings3->put_AreBrowserAcceleratorKeysEnabled(TRUE);
    EXPECT_TRUE(await("call", "put_AreBrowserAcceleratorKeysEnabled"));
    BOOL unused = FALSE;
    EXPECT_EQ(settings3->get_IsScriptEnabled(&unused), E_NOTIMPL);   // a slot no caller uses
    settings3->Release();
    settings->Release();

    // The rectangle holds edges, not sizes: from 10 to 210 is a width of 200, and from 20 to 120 a
    // height of 100, which the child window is measured against below.
    controller->put_Bounds(RECT{10, 20, 210, 120});
    controller->put_IsVisible(TRUE);
    auto bounds = await("call", "put_Bounds");
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->value.integer("left"), 10);
    EXPECT_EQ(bounds->value.integer("bottom"), 120);
    EXPECT_TRUE(await("call", "put_IsVisible", [](const auto& v) { return v.boolean_or("value"); }));
    // Looks for the view by its window class under the parent. It is the only such child expected
    // here, since FindWindowExW returns just the first match.
    HWND child = FindWindowExW(parent, nullptr, L"WebView2StandinView", nullptr);
    ASSERT_NE(child, nullptr);
    RECT r{};
    GetWindowRect(child, &r);
    EXPECT_EQ(r.right - r.left, 200);
    EXPECT_EQ(r.bottom - r.top, 100);
    EXPECT_EQ(webview->GoBack(), E_NOTIMPL);
}

// Runs last: closing drops every handler the webview still holds.
TEST_F(Standin, ZClosingReleasesTheHandlers) {
    // Both handlers stay registered when the controller closes, so only Close can bring their
    // counts back to 1. The controller is shared, and a test placed after this one would find it
    // closed.
    NavCompleted completed;
    MessageIn message;
    EventRegistrationToken token;
    webview->add_NavigationCompleted(&completed, &token);
    webview->add_WebMessageReceived(&message, &token);
    EXPECT_EQ(completed.refs, 2u);
    ASSERT_EQ(controller->Close(), S_OK);
    EXPECT_EQ(completed.refs, 1u);
    EXPECT_EQ(message.refs, 1u);
    EXPECT_TRUE(await("call", "Close"));
    // Closing must also destroy the view's window, not merely hide it.
    EXPECT_EQ(FindWindowExW(parent, nullptr, L"WebView2StandinView", nullptr), nullptr);
}

}  // namespace
