// webview_setup.cpp: the per-webview handlers on the COM base, the settings and the filter.
#include "launcher/windows/webview_setup.h"

#include <windows.h>

#include <mutex>

#include "launcher/core/app_state.h"
#include "launcher/core/env.h"
#include "launcher/core/text.h"
#include "launcher/windows/webview_hooks.h"
#include "launcher/windows/window_registry.h"
#include "webview/detail/com.h"
#include "webview/detail/webview2.h"

using webview::detail::ComGuard;
using webview::detail::ComObject;
using webview::detail::PlainCount;
using webview::detail::query_interface;

// Filled by apply_user_agent from KORVEL_UA on its first call; while it is empty, webviews keep
// the runtime's own user agent.
std::wstring user_agent;
// This and popup_policy stay empty until read_policy_env finds their variables set.
std::string download_policy;
std::string popup_policy;

namespace {

// Covers the one-time fill of user_agent and its reset.
std::mutex user_agent_lock;
// Set even when KORVEL_UA gives nothing, so the environment is consulted once and not again for
// each webview.
bool user_agent_filled = false;

// One handler interface whose Invoke hands the window id on to its feature.
template <class Handler, class Args, void (*Body)(const std::string&, ICoreWebView2*, Args*)>
class WindowHandler final : public ComObject<PlainCount, Handler> {
public:
    // Copies the id, so the handler can outlive the string it was registered with.
    explicit WindowHandler(const std::string& window) : window_(window) {}
    // Body is a template argument, fixed for each handler type at compile time. It returns
    // nothing, so the runtime is told S_OK whatever the feature did.
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, Args* args) override {
        Body(window_, sender, args);
        return S_OK;
    }

private:
    // An id and not a record pointer: run_queued_scripts, for one, looks the window up anew and
    // does nothing when it is gone.
    std::string window_;
};

// The order matters: scripts queued for the window must be handed over before the feature's own
// work on the new document starts.
void content_loading(const std::string& window, ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args) {
    run_queued_scripts(window);
    on_content_loading(window, sender, args);
}

using NavStartHandler = WindowHandler<ICoreWebView2NavigationStartingEventHandler,
                                      ICoreWebView2NavigationStartingEventArgs, on_navigation_starting>;
using ExtSchemeHandler = WindowHandler<ICoreWebView2LaunchingExternalUriSchemeEventHandler,
                                       ICoreWebView2LaunchingExternalUriSchemeEventArgs, on_external_scheme>;
using ContentLoadingHandler =
    WindowHandler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2ContentLoadingEventArgs, content_loading>;
using NavDoneHandler = WindowHandler<ICoreWebView2NavigationCompletedEventHandler,
                                     ICoreWebView2NavigationCompletedEventArgs, on_navigation_completed>;
using ProcFailHandler =
    WindowHandler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2ProcessFailedEventArgs, on_process_failed>;
using NewWindowHandler =
    WindowHandler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2NewWindowRequestedEventArgs, on_new_window>;
using JsDialogHandler = WindowHandler<ICoreWebView2ScriptDialogOpeningEventHandler,
                                      ICoreWebView2ScriptDialogOpeningEventArgs, on_script_dialog>;
using DownloadStartHandler = WindowHandler<ICoreWebView2DownloadStartingEventHandler,
                                           ICoreWebView2DownloadStartingEventArgs, on_download_starting>;
using PopupTitleHandler = WindowHandler<ICoreWebView2DocumentTitleChangedEventHandler, IUnknown, on_popup_title>;

// Holds the webview's environment for the share server.
class UncHandler final : public ComObject<PlainCount, ICoreWebView2WebResourceRequestedEventHandler> {
public:
    // Empty when the webview could not give its environment; serve_share_request then returns at
    // once and the runtime handles the request.
    ComGuard<ICoreWebView2Environment> environment;
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) override {
        serve_share_request(environment.get(), sender, args);
        return S_OK;
    }
};

// Registers a new handler with one add operation; the webview keeps the only reference.
template <class Handler, class Target, class Interface>
void add_handler(Target* target, HRESULT (STDMETHODCALLTYPE Target::*add)(Interface*, EventRegistrationToken*),
                 const std::string& window) {
    auto* handler = new Handler(window);
    // The token is dropped, so a handler cannot be removed singly later on and stays registered as
    // long as its webview lives.
    EventRegistrationToken token{};
    (target->*add)(handler, &token);
    // Gives up the creator's reference. The webview took its own in the add call; if that call
    // failed, this release is the one that frees the handler.
    handler->Release();
}

}  // namespace

// Events of the base interface are added directly, while newer ones need a query first. Call it
// once for each webview: a second call would add a second set of handlers, and every event would
// run its feature twice.
void register_webview_handlers(ICoreWebView2* webview, const std::string& window) {
    add_handler<NavStartHandler>(webview, &ICoreWebView2::add_NavigationStarting, window);
    // A runtime too old for this interface gives an empty guard, and the window simply goes
    // without this handler; the download handler below works the same way.
    if (auto webview18 = query_interface<ICoreWebView2_18>(webview))
        add_handler<ExtSchemeHandler>(webview18.get(), &ICoreWebView2_18::add_LaunchingExternalUriScheme, window);
    add_handler<ContentLoadingHandler>(webview, &ICoreWebView2::add_ContentLoading, window);
    add_handler<NavDoneHandler>(webview, &ICoreWebView2::add_NavigationCompleted, window);
    add_handler<ProcFailHandler>(webview, &ICoreWebView2::add_ProcessFailed, window);
    add_handler<NewWindowHandler>(webview, &ICoreWebView2::add_NewWindowRequested, window);
    // The page dialogs replace the runtime's own alert, confirm, prompt and leave-page dialogs.
    ComGuard<ICoreWebView2Settings> settings;
    if (SUCCEEDED(webview->get_Settings(settings.out())) && settings)
        settings->put_AreDefaultScriptDialogsEnabled(FALSE);
    // The runtime raises this event only while its default dialogs are disabled, so it depends on
    // the setting just above.
    add_handler<JsDialogHandler>(webview, &ICoreWebView2::add_ScriptDialogOpening, window);
    if (auto webview4 = query_interface<ICoreWebView2_4>(webview))
        add_handler<DownloadStartHandler>(webview4.get(), &ICoreWebView2_4::add_DownloadStarting, window);
    // Tests the prefix only: "popup3" gets the title handler, "main" does not.
    if (window.compare(0, 5, "popup") == 0)
        add_handler<PopupTitleHandler>(webview, &ICoreWebView2::add_DocumentTitleChanged, window);
}

// The user agent is applied through its own settings lookup, so a failure there does not stop the
// developer-tools and accelerator switches from being set.
void apply_webview_settings(ICoreWebView2* webview) {
    if (!webview) return;
    apply_user_agent(webview);
    ComGuard<ICoreWebView2Settings> settings;
    if (FAILED(webview->get_Settings(settings.out())) || !settings) return;
    settings->put_AreDevToolsEnabled(debug_enabled ? TRUE : FALSE);
    // On a runtime without this interface the browser's accelerator keys keep their default state.
    if (auto settings3 = query_interface<ICoreWebView2Settings3>(settings.get()))
        settings3->put_AreBrowserAcceleratorKeysEnabled(browser_accelerators_enabled ? TRUE : FALSE);
}

// A null webview is allowed: the call then only fills user_agent from the environment.
void apply_user_agent(ICoreWebView2* webview) {
    {
        std::lock_guard<std::mutex> guard(user_agent_lock);
        if (!user_agent_filled) {
            user_agent_filled = true;
            std::string text;
            if (env_switch("KORVEL_UA", 2048, &text)) user_agent = to_wide(text);
        }
    }
    // An empty text must not be written, as the runtime's own user agent is meant to stay in that
    // case.
    if (!webview || user_agent.empty()) return;
    ComGuard<ICoreWebView2Settings> settings;
    if (FAILED(webview->get_Settings(settings.out())) || !settings) return;
    if (auto settings2 = query_interface<ICoreWebView2Settings2>(settings.get()))
        settings2->put_UserAgent(user_agent.c_str());
}

void install_file_filter(ICoreWebView2* webview) {
    auto webview2 = query_interface<ICoreWebView2_2>(webview);
    if (!webview2) return;
    // The guard holds the creator's reference and drops it on return; the webview's own reference
    // then keeps the handler and its environment alive.
    ComGuard<UncHandler> handler(new UncHandler);
    if (FAILED(webview2->get_Environment(handler->environment.out()))) handler->environment.reset();
    // WebResourceRequested is raised only for URLs that match a filter, so the handler would never
    // run without this line.
    webview->AddWebResourceRequestedFilter(L"file://*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    EventRegistrationToken token{};
    webview->add_WebResourceRequested(handler.get(), &token);
}

// Each policy changes only when its variable is accepted; otherwise it keeps the value it had.
void read_policy_env() {
    std::string word;
    if (env_switch("KORVEL_DOWNLOADS", 16, &word)) download_policy = word;
    if (env_switch("KORVEL_POPUPS", 16, &word)) popup_policy = word;
}

void run_queued_scripts(const std::string& window) {
    WindowRec* rec = find_window(window);
    // The webview is tested before the flag is set, so scripts queued for a window that has no
    // webview yet stay queued for a later call.
    if (!rec || rec->content_loaded || !rec->webview) return;
    rec->content_loaded = true;
    // The queue is taken out of the record first, so the loop walks a list that nothing else can
    // change.
    const std::vector<std::string> scripts = std::move(rec->pending_scripts);
    // A moved-from vector has no guaranteed content; clearing it makes the queue certainly empty.
    rec->pending_scripts.clear();
    // Scripts are handed over in the order they were queued. The call doesn't wait for them, and
    // with no completion handler their results are dropped.
    for (const std::string& script : scripts) rec->webview->ExecuteScript(to_wide(script).c_str(), nullptr);
}

// Clearing the filled flag makes the next apply_user_agent read KORVEL_UA again; the two policies
// stay empty until read_policy_env is called again.
void reset_webview_setup() {
    std::lock_guard<std::mutex> guard(user_agent_lock);
    user_agent.clear();
    user_agent_filled = false;
    download_policy.clear();
    popup_policy.clear();
}
