// webview2_embed.cpp: WebView2 in the engine's widget window: the user-data folder, environment
// and controller creation with a bounded number of attempts, the settings, the page bridge's
// document-start scripts, web messages with their sources, and the clipboard-read permission.
#include "webview/detail/webview2_embed.h"

#include "webview/detail/engine_scripts.h"
#include "webview/detail/json/strict_text.h"
#include "webview/detail/runtime_discovery.h"
#include "webview/detail/timing_marks.h"
#include "webview/detail/url_origin.h"
#include "webview/detail/win32_edge_engine.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <memory>

namespace webview::detail {

std::deque<PageCallSource> web_message_queue;

namespace {

std::string own_page_url;   // empty: no page is the application's own yet

}  // namespace

void record_web_message(std::string message, std::wstring source) {
    while (web_message_queue.size() >= web_message_queue_limit) web_message_queue.pop_front();
    web_message_queue.push_back(PageCallSource{std::move(message), std::move(source)});
}

void set_own_page_url(std::string_view start_url) { own_page_url = start_url; }

bool clipboard_read_allowed(std::wstring_view requesting_uri) {
    return is_own_page(own_page_url, strict_to_utf8(requesting_uri));
}

engine_result webview2_user_data_folder(std::wstring& folder) {
    // The variable wins, and is read first: it serves an account without an application-data
    // folder too.
    wchar_t chosen[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"KORVEL_WEBVIEW2_DATA", chosen, MAX_PATH);
    if (n >= 1 && n < MAX_PATH) {
        SHCreateDirectoryExW(nullptr, chosen, nullptr);
        folder = chosen;
        return engine_result::success();
    }

    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const wchar_t* file_name = PathFindFileNameW(program);
    wchar_t app_data[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, app_data)))
        return engine_result::failure(error_unspecified, "SHGetFolderPathW failed");
    wchar_t path[MAX_PATH] = {};
    PathCombineW(path, app_data, file_name);   // one folder per executable name
    folder = path;
    return engine_result::success();
}

// ---- the COM handler -----------------------------------------------------------------------

webview2_com_handler::webview2_com_handler(HWND widget, message_callback on_message, completion_callback on_done,
                                           attempt_fn attempt, int max_attempts, int retry_interval_ms)
    : widget(widget), on_message(std::move(on_message)), on_done(std::move(on_done)), attempt(std::move(attempt)),
      max_attempts(max_attempts), retry_interval_ms(retry_interval_ms) {}

void webview2_com_handler::detach() {
    on_message = nullptr;
    on_done = nullptr;
    attempt = nullptr;
    widget = nullptr;
}

void webview2_com_handler::finish(ICoreWebView2Controller* controller, ICoreWebView2* webview) {
    if (on_done) {
        auto done = on_done;   // the callback may detach this handler
        done(controller, webview);
    }
}

void webview2_com_handler::try_create_environment() {
    while (attempt && attempts < max_attempts) {
        ++attempts;
        const HRESULT hr = attempt();
        if (SUCCEEDED(hr)) return;   // the completion handler takes over
        // The runtime owes no completion after this one, so waiting for it would never end.
        if (hr == hr_invalid_state) break;
        Sleep(static_cast<DWORD>(retry_interval_ms));
    }
    finish(nullptr, nullptr);
}

namespace {

// Nothing may unwind into the runtime: a failed allocation inside a callback ends that callback.
template <class Body>
HRESULT guarded(Body&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
    return S_OK;
}

}  // namespace

HRESULT STDMETHODCALLTYPE webview2_com_handler::Invoke(HRESULT result, ICoreWebView2Environment* environment) {
    return guarded([&] { on_environment(result, environment); });
}

void webview2_com_handler::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (!attempt) return;   // detached
    if (SUCCEEDED(result) && environment &&
        SUCCEEDED(environment->CreateCoreWebView2Controller(
            widget, static_cast<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler*>(this))))
        return;
    try_create_environment();
}

HRESULT STDMETHODCALLTYPE webview2_com_handler::Invoke(HRESULT result, ICoreWebView2Controller* controller) {
    return guarded([&] { on_controller(result, controller); });
}

void webview2_com_handler::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (!attempt) return;
    if (SUCCEEDED(result) && controller) {
        ICoreWebView2* webview = nullptr;
        controller->get_CoreWebView2(&webview);
        if (webview) {
            EventRegistrationToken token{};   // both stay registered for the life of the webview
            webview->add_WebMessageReceived(static_cast<ICoreWebView2WebMessageReceivedEventHandler*>(this), &token);
            webview->add_PermissionRequested(static_cast<ICoreWebView2PermissionRequestedEventHandler*>(this), &token);
        }
        finish(controller, webview);
        if (webview) webview->Release();   // the engine took its own reference
        return;
    }
    if (result == E_ABORT || result == hr_invalid_state) {
        // No further completion comes: end the wait as a failed creation, without retrying.
        finish(nullptr, nullptr);
        return;
    }
    try_create_environment();
}

HRESULT STDMETHODCALLTYPE webview2_com_handler::Invoke(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
    KORVEL_MARK(web_message);
    if (!args || !on_message) return S_OK;
    CoTaskText text;
    if (FAILED(args->TryGetWebMessageAsString(text.out()))) return S_OK;   // not a string: not recorded, not passed on
    return guarded([&] {
        std::string message = text ? strict_to_utf8(text.get()) : std::string();
        std::wstring source;
        CoTaskText uri;
        if (SUCCEEDED(args->get_Source(uri.out())) && uri) source = uri.get();
        record_web_message(message, source);
        auto callback = on_message;
        callback(message, source);
    });
}

HRESULT STDMETHODCALLTYPE webview2_com_handler::Invoke(ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
    if (!args || !attempt) return S_OK;
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    if (FAILED(args->get_PermissionKind(&kind)) || kind != COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ) return S_OK;
    CoTaskText uri;
    const HRESULT got = args->get_Uri(uri.out());
    return guarded([&] {
        const std::wstring requester = SUCCEEDED(got) && uri ? uri.get() : L"";
        // Any other page gets WebView2's own handling (a prompt).
        if (clipboard_read_allowed(requester)) args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
    });
}

HRESULT STDMETHODCALLTYPE webview2_user_script_added_handler::Invoke(HRESULT result, LPCWSTR id) {
    if (!callback) return S_OK;
    auto cb = std::move(callback);
    callback = nullptr;
    return guarded([&] { cb(result, id); });
}

// ---- the engine's embedding ----------------------------------------------------------------

engine_result win32_edge_engine::embed(HWND widget_window, bool debug, message_callback on_msg) {
    std::wstring folder;
    if (engine_result r = webview2_user_data_folder(folder); !r.ok()) return r;

    auto waiting = std::make_shared<bool>(true);
    com_handler = new webview2_com_handler(
        widget_window, std::move(on_msg),
        [this, waiting](ICoreWebView2Controller* new_controller, ICoreWebView2* new_webview) {
            if (new_controller && new_webview && !controller) {
                new_controller->AddRef();
                new_webview->AddRef();
                controller = new_controller;
                core_webview = new_webview;
            }
            *waiting = false;
        },
        [this, folder] {
            return create_environment(loader_module, nullptr, folder.c_str(), env_options_from_environment(),
                                      static_cast<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*>(com_handler));
        });
    com_handler->try_create_environment();

    // WebView2 may owe no completion at all; the timer keeps the wait bounded.
    const ULONGLONG started = GetTickCount64();
    const UINT_PTR timer = SetTimer(nullptr, 0, 250, nullptr);
    bool quit = false;
    MSG msg;
    // The limit is checked before a message is taken, so every message taken is delivered.
    while (*waiting && GetTickCount64() - started < embed_wait_limit_ms) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            quit = true;   // consumed: the creation is canceled
            break;
        }
        if (got < 0) break;
        if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == timer) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    KillTimer(nullptr, timer);
    if (*waiting) com_handler->detach();   // a late completion must not land in a failed engine
    if (quit) return engine_result::failure(error_canceled);
    if (!controller || !core_webview) return engine_result::failure(error_invalid_state);

    ICoreWebView2Settings* settings = nullptr;
    if (core_webview->get_Settings(&settings) != S_OK || !settings) {
        if (settings) settings->Release();
        return engine_result::failure(error_unspecified, "get_Settings failed");
    }
    if (settings->put_AreDevToolsEnabled(debug ? TRUE : FALSE) != S_OK) {
        settings->Release();
        return engine_result::failure(error_unspecified, "put_AreDevToolsEnabled failed");
    }
    const HRESULT status_bar = settings->put_IsStatusBarEnabled(FALSE);
    settings->Release();
    if (status_bar != S_OK) return engine_result::failure(error_unspecified, "put_IsStatusBarEnabled failed");

    // The capture runs before any page script can replace window.chrome.webview.postMessage.
    add_user_script(std::string(post_capture_script));
    add_user_script(bridge_script(korvel_post_fn));
    init_script_added = true;

    if (widget && controller) {
        RECT r{};
        GetClientRect(widget, &r);
        controller->put_Bounds(r);
    }
    controller->put_IsVisible(TRUE);
    ShowWindow(widget, SW_SHOW);
    UpdateWindow(widget);
    if (owns_window) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    return engine_result::success();
}

user_script win32_edge_engine::add_user_script_impl(const std::string& js) {
    std::wstring wide = strict_to_wide(js);
    struct registration {
        bool done = false;
        std::wstring id;
    };
    auto state = std::make_shared<registration>();
    auto* handler = new webview2_user_script_added_handler([state](HRESULT result, LPCWSTR id) {
        if (SUCCEEDED(result) && id) state->id = id;
        state->done = true;
    });
    const HRESULT hr = core_webview ? core_webview->AddScriptToExecuteOnDocumentCreated(wide.c_str(), handler) : E_POINTER;
    handler->Release();   // WebView2 holds its own reference while it owes the completion
    if (SUCCEEDED(hr)) {
        // A default size queued earlier must not show the window while this wait pumps.
        size_set = true;
        // A registration may never complete (a browser process that died): the wait stays
        // bounded like the creation's, and the script then keeps an empty id.
        const ULONGLONG started = GetTickCount64();
        const UINT_PTR timer = SetTimer(nullptr, 0, 250, nullptr);
        run_loop_while([state, started] { return !state->done && GetTickCount64() - started < embed_wait_limit_ms; });
        KillTimer(nullptr, timer);
        if (!window_shown) {
            size_set = false;
            if (owns_window && init_script_added) dispatch_size_default();
        }
    }
    auto* part = new user_script::impl(state->id, std::move(wide));
    return user_script(js, part, [](user_script::impl* p) { delete p; });
}

void win32_edge_engine::remove_user_scripts_impl(std::list<user_script>& scripts) {
    if (!core_webview) return;
    for (user_script& script : scripts) {
        if (const user_script::impl* part = script.get_impl())
            core_webview->RemoveScriptToExecuteOnDocumentCreated(part->id.c_str());
    }
}

bool win32_edge_engine::user_scripts_equal_impl(const user_script& first, const user_script& second) {
    const user_script::impl* a = first.get_impl();
    const user_script::impl* b = second.get_impl();
    const std::wstring empty;
    return (a ? a->id : empty) == (b ? b->id : empty);
}

}  // namespace webview::detail
