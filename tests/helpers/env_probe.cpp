// env_probe.cpp: a program that starts a WebView2 environment the way the launcher does (the
// loader next to the exe, else the runtime found through the registry) and checks that the
// completion arrives later on its UI thread, then that the runtime still works afterwards
// (a controller and a navigation). Lines on stdout tell each step; exit codes: 0 all well,
// 1 the creation call failed, 2 a completion never came, 3 a completion was wrong.
// 4 a settings call or a document-start script failed after creation.
//   env_probe.exe <user-data folder>
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "webview/detail/runtime_discovery.h"

namespace {

using namespace webview::detail;

// Set at the start of wmain, before the first call that can complete. Each handler compares its
// current thread with this id.
DWORD ui_thread = 0;
// The handlers only ever store 3 here, for a wrong completion. Codes 1, 2 and 4 are returned
// straight from wmain.
int failure = 0;
// Ends a running pump_until early, whichever flag it waits for. A bad environment or controller
// completion sets it, and so does the end of the navigation, good or bad.
bool done = false;
// Filled by the completion handlers with a reference of their own, which wmain releases at its
// end.
ICoreWebView2Environment* environment = nullptr;
ICoreWebView2Controller* controller = nullptr;

void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // Output to a pipe or file is buffered, so without the flush the last steps would be lost if
    // the process were killed or crashed.
    std::fflush(stdout);
}

// The IID is a template argument, so one QueryInterface serves every handler: it answers for
// IUnknown and for that single interface.
template <class Iface, const IID& iid>
struct Handler : Iface {
    // The first reference stands for the static object itself. Release only counts and never
    // deletes, because these objects are not on the heap.
    ULONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid)) ? static_cast<Iface*>(this) : nullptr;
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }   // static lifetime
};

struct EnvDone final : Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                               IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> {
    bool called = false;
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT hr, ICoreWebView2Environment* env) override {
        // Set before any check, so a failed completion also counts as an arrival: the wait ends
        // and wmain returns 3 rather than 2.
        called = true;
        say("environment completed: hr=0x%08lx ui-thread=%d env=%d\n", static_cast<unsigned long>(hr),
            GetCurrentThreadId() == ui_thread, env != nullptr);
        if (FAILED(hr) || !env || GetCurrentThreadId() != ui_thread) {
            failure = 3;
            done = true;
            return S_OK;
        }
        // The pointer is only lent for the length of the call, so it needs a reference to be
        // usable after Invoke returns.
        env->AddRef();
        environment = env;
        return S_OK;
    }
} env_done;

struct ControllerDone final : Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> {
    bool called = false;
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT hr, ICoreWebView2Controller* result) override {
        called = true;
        say("controller completed: hr=0x%08lx ui-thread=%d\n", static_cast<unsigned long>(hr),
            GetCurrentThreadId() == ui_thread);
        if (FAILED(hr) || !result || GetCurrentThreadId() != ui_thread) {
            failure = 3;
            done = true;
            return S_OK;
        }
        result->AddRef();
        controller = result;
        return S_OK;
    }
} controller_done;

struct NavDone final : Handler<ICoreWebView2NavigationCompletedEventHandler, IID_ICoreWebView2NavigationCompletedEventHandler> {
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) override {
        BOOL ok = FALSE;
        args->get_IsSuccess(&ok);
        say("navigation completed: success=%d ui-thread=%d\n", ok, GetCurrentThreadId() == ui_thread);
        if (!ok || GetCurrentThreadId() != ui_thread) failure = 3;
        // Set after a failed navigation too, so wmain returns 3 at once instead of waiting out the
        // time limit.
        done = true;
        return S_OK;
    }
} nav_done;

struct ScriptDone final : Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                  IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> {
    bool called = false;
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT hr, LPCWSTR id) override {
        called = true;
        say("script added: hr=0x%08lx id=%d ui-thread=%d\n", static_cast<unsigned long>(hr), id && *id,
            GetCurrentThreadId() == ui_thread);
        // Does not set done, so a bad result here still lets the navigation run. The 3 comes out
        // through wmain's final return.
        if (FAILED(hr) || !id || !*id || GetCurrentThreadId() != ui_thread) failure = 3;
        return S_OK;
    }
} script_done;

// Pumps until the flag is set or the time is up.
bool pump_until(const bool& flag, DWORD ms) {
    // With ms 5000 and a tick count of 100000, the end is 105000. An idle loop wakes at least
    // every 50 ms and so gives up shortly after that.
    const ULONGLONG end = GetTickCount64() + ms;
    while (!flag && !done) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Looked at again before the clock, so a completion dispatched in the last drain counts
        // even when the time is just up.
        if (flag || done) break;
        if (GetTickCount64() >= end) return false;
        // Sleeps until a message arrives. The 50 ms cap lets the deadline be checked when none
        // does.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    // False when done ended the loop without this flag being set.
    return flag;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const wchar_t* user_data = argc > 1 ? argv[1] : nullptr;
    ui_thread = GetCurrentThreadId();
    // WebView2 needs a single-threaded apartment with a message pump, which pump_until provides.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    HMODULE loader = load_webview2_loader();
    say("loader: %s\n", loader ? "yes" : "no");
    // The result only tells whether creation was started. The environment itself, or its failure,
    // reaches env_done.
    HRESULT hr = create_environment(loader, nullptr, user_data, env_options_from_environment(), &env_done);
    say("create: 0x%08lx called-inside=%d\n", static_cast<unsigned long>(hr), env_done.called);
    if (FAILED(hr)) return 1;
    if (env_done.called) return 3;   // must come later, never inside the call
    if (!pump_until(env_done.called, 5000)) {
        say("environment: no completion\n");
        return 2;
    }
    // A wrong completion makes pump_until return true, so it has to be caught here before
    // environment, still null, is used.
    if (failure) return failure;

    // The runtime must still be there after the creating call returned.
    HWND window = CreateWindowExW(0, L"STATIC", L"env-probe", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    // The parent window is never shown; it only gives the controller a handle to live in.
    hr = environment->CreateCoreWebView2Controller(window, &controller_done);
    if (FAILED(hr)) return 1;
    if (!pump_until(controller_done.called, 5000)) {
        say("controller: no completion\n");
        return 2;
    }
    if (failure) return failure;
    ICoreWebView2* webview = nullptr;
    controller->get_CoreWebView2(&webview);
    ICoreWebView2Settings* settings = nullptr;
    if (FAILED(webview->get_Settings(&settings)) || !settings) {
        say("get_Settings failed\n");
        return 4;
    }
    // The result is kept so that settings can be released before either outcome.
    hr = settings->put_AreDevToolsEnabled(FALSE);
    settings->Release();
    if (FAILED(hr)) {
        say("put_AreDevToolsEnabled failed\n");
        return 4;
    }
    if (FAILED(webview->AddScriptToExecuteOnDocumentCreated(L"window.probe = 1;", &script_done))) {
        say("AddScriptToExecuteOnDocumentCreated failed\n");
        return 4;
    }
    // Waiting before Navigate makes sure the script is registered when the document is created.
    if (!pump_until(script_done.called, 5000)) {
        say("script: no completion\n");
        return 2;
    }
    EventRegistrationToken token{};
    webview->add_NavigationCompleted(&nav_done, &token);
    webview->Navigate(L"https://example.test/");
    // Stays false, so only done or the time limit ends this wait. That is why done is tested
    // below, not the return value.
    bool never = false;
    pump_until(never, 5000);
    if (!done) {
        say("navigation: no completion\n");
        return 2;
    }
    webview->Release();
    // Close shuts the browser view down while the controller is still referenced; the references
    // are then dropped, the environment last.
    controller->Close();
    controller->Release();
    environment->Release();
    say("done\n");
    return failure;
}
