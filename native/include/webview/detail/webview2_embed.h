// webview2_embed.h: the COM side of the main webview: the handler that receives the
// environment and controller completions, the main webview's web messages and its permission
// requests; the completion of a document-start script registration; and the record of every
// web message with the page that sent it.
#pragma once
#include "webview/detail/com.h"
#include "webview/detail/user_script.h"
#include "webview/detail/webview2.h"
#include "webview/errors.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace webview::detail {

// The WebView2 side of one document-start script.
class user_script::impl {
public:
    impl(std::wstring id, std::wstring code) : id(std::move(id)), code(std::move(code)) {}
    std::wstring id;     // what WebView2 reported for the registration; empty when nothing came
    std::wstring code;
};

// One recorded web message of the main webview.
struct PageCallSource {
    std::string message;   // UTF-8
    std::wstring source;   // URI of the document that posted it; empty when WebView2 gave none
};

inline constexpr std::size_t web_message_queue_limit = 64;
// Oldest first, the latest messages only: a page call's source travels with the call itself
// (pending_call_sources). UI thread only.
extern std::deque<PageCallSource> web_message_queue;
// Appends, dropping the oldest entry once the queue holds the limit.
void record_web_message(std::string message, std::wstring source);

// The clipboard-read permission goes only to the application's own pages: documents of the
// start page's origin and file pages. Until start-up names its start page, nothing is granted.
void set_own_page_url(std::string_view start_url);
bool clipboard_read_allowed(std::wstring_view requesting_uri);

// The WebView2 user-data folder: <roaming app data>\<program file name>, or
// KORVEL_WEBVIEW2_DATA (created with its parents) when that has 1 to 259 characters.
engine_result webview2_user_data_folder(std::wstring& folder);

// A string web message and the URI of the document that sent it (empty when none is known).
using message_callback = std::function<void(const std::string& message, const std::wstring& source)>;
using completion_callback = std::function<void(ICoreWebView2Controller*, ICoreWebView2*)>;
using attempt_fn = std::function<HRESULT()>;

inline constexpr HRESULT hr_invalid_state = static_cast<HRESULT>(0x8007139F);   // HRESULT_FROM_WIN32(ERROR_INVALID_STATE)

// Starts with the creator's reference. The engine detaches it before letting it go, so a
// completion or event that WebView2 delivers afterwards reaches nothing.
class webview2_com_handler final : public ComObject<AtomicCount, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                                     ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                                     ICoreWebView2WebMessageReceivedEventHandler,
                                                     ICoreWebView2PermissionRequestedEventHandler> {
public:
    webview2_com_handler(HWND widget, message_callback on_message, completion_callback on_done, attempt_fn attempt,
                         int max_attempts = 60, int retry_interval_ms = 200);

    HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) override;
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) override;
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) override;
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) override;

    // Starts environment creations until one is under way or the budget is spent; a spent
    // budget completes with (null, null).
    void try_create_environment();
    // Drops the callbacks: nothing that arrives later reaches the engine.
    void detach();
    int attempts_made() const { return attempts; }

private:
    ~webview2_com_handler() = default;
    void on_environment(HRESULT result, ICoreWebView2Environment* environment);
    void on_controller(HRESULT result, ICoreWebView2Controller* controller);
    void finish(ICoreWebView2Controller* controller, ICoreWebView2* webview);

    HWND widget;
    message_callback on_message;
    completion_callback on_done;
    attempt_fn attempt;
    int max_attempts;
    int retry_interval_ms;
    int attempts = 0;   // one budget for every attempt of this handler
};

// The completion of one AddScriptToExecuteOnDocumentCreated; heap-held and counted, so a
// completion that comes after its wait gave up is harmless.
class webview2_user_script_added_handler final
    : public ComObject<AtomicCount, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> {
public:
    using callback_fn = std::function<void(HRESULT, LPCWSTR)>;
    explicit webview2_user_script_added_handler(callback_fn cb) : callback(std::move(cb)) {}
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) override;

private:
    callback_fn callback;
};

}  // namespace webview::detail
