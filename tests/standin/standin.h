// standin.h: what the stand-in WebView2 runtime's files share (tests only, never shipped).
// Built as WebView2Loader.dll (STANDIN_LOADER: the loader's exports) and as
// EmbeddedBrowserWebView.dll (STANDIN_CLIENT: the runtime's internal entry and a version
// resource). Like the real runtime it answers every creation and raises every event later, on
// the calling thread, through a message-only window of its own, and holds handlers until they
// are removed or the webview is closed.
//
// With WEBVIEW2_STANDIN_HOST=127.0.0.1:port it reports every call as one JSON object per line
// to that page host and plays what the host says the page does (see
// tests/support/standin_page_host.h for the protocol). Without a host it is a blank page:
// navigations complete, scripts answer null. WEBVIEW2_STANDIN_LOG=path appends the same lines
// to a file. The failure knobs are environment variables too (read once, at first use):
//   WEBVIEW2_STANDIN_ENV_FAIL=count[,hr][,async]  the first count environment creations fail,
//                                                 at once or through the completion
//   WEBVIEW2_STANDIN_CONTROLLER_FAIL=hr|never[,count]  controller creation completes with hr,
//                                                 or never completes
//   WEBVIEW2_STANDIN_SETTINGS_FAIL=name,name...   those settings calls return E_FAIL
//   WEBVIEW2_STANDIN_ADDSCRIPT=fail|never[@n]     AddScriptToExecuteOnDocumentCreated fails or
//                                                 never completes (every call, or only the n-th)
//   WEBVIEW2_STANDIN_ADDSCRIPT=late@ms            a script reaches the page (and is reported)
//                                                 only when its completion comes, ms later
//   WEBVIEW2_STANDIN_NO=name,name...              QueryInterface refuses these interfaces:
//                                                 ICoreWebView2_4, _11, _18, Controller2,
//                                                 Settings2, Settings3, NavigationStartingEventArgs3,
//                                                 WebMessageReceivedEventArgs2
//                                                 (with or without the ICoreWebView2 prefix)
//   WEBVIEW2_STANDIN_CONTROLLER_FAIL_AT=n[,hr]   the n-th controller creation of the process
//                                                 returns hr (E_FAIL) at once, without calling
//                                                 its handler
//   WEBVIEW2_STANDIN_CONTROLLER_DELAY=ms          controller creations complete ms later, and
//                                                 succeed even when the parent window is gone
//   WEBVIEW2_STANDIN_VERSION=text|none            the version the loader reports
//   WEBVIEW2_STANDIN_EXECUTESCRIPT=fail           ExecuteScript fails at once (E_FAIL) without
//                                                 taking its handler
//   WEBVIEW2_STANDIN_COOKIES=fail|error           GetCookies fails at once, or completes with E_FAIL
//   WEBVIEW2_STANDIN_PDF=fail|error               PrintToPdf returns E_INVALIDARG at once, or
//                                                 completes with (E_FAIL, FALSE)
//   WEBVIEW2_STANDIN_ACTIONS=path                 page-host actions played from a file (see
//                                                 play_action_file)
//   WEBVIEW2_STANDIN_COUNT_ONLY=1                 scripts without a completion handler are
//                                                 counted, not reported (webview.cpp)
//
// One file per object: text.cpp, knobs.cpp, pump.cpp (the message-only windows), host_link.cpp
// (the page host over loopback TCP and the log), page_actions.cpp (what the host says the page
// does), com_object.h (the COM base, references, handler lists, deferrals), settings.cpp,
// event_args.h, request_headers.h (a navigation's headers), web_resource.* (a resource request,
// its event and the environment's responses), environment.*, webview.* (the
// launcher's calls) and webview_events.cpp (what the page raises), controller.*, view_window.cpp
// (the child window that takes real input), exports.cpp (the entry points and DllMain). An object the webview
// hands out (a cookie manager, a download: download.cpp) is a file of its own with a maker in webview.h; every
// .cpp here but exports.cpp goes into all three libraries.
#pragma once
#include "webview/detail/webview2.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "standin_json.h"

namespace standin {

using standin_json::Object;

extern HMODULE self_module;   // this library, set when it is loaded

// ---- text (text.cpp) ---------------------------------------------------------------------

std::wstring wide(std::string_view text);
std::string utf8(std::wstring_view text);
std::string utf8(LPCWSTR text);
HRESULT put_string(LPWSTR* out, const std::wstring& text);   // a CoTaskMem copy
std::string hex(std::uint64_t value);
std::string env_text(const char* name);
HRESULT parse_hr(const std::string& text, HRESULT fallback);
std::vector<std::string> split(const std::string& text, char sep);

// An out-parameter getter: E_POINTER for a null pointer, else the value.
template <class T, class V>
HRESULT give(T* out, const V& value) {
    if (!out) return E_POINTER;
    *out = value;
    return S_OK;
}

// ---- knobs (knobs.cpp) -------------------------------------------------------------------

struct Knobs {
    int env_fail_count = 0;
    HRESULT env_fail_hr = E_FAIL;
    bool env_fail_async = false;
    bool controller_never = false;
    bool controller_fail = false;
    HRESULT controller_hr = S_OK;
    int controller_fail_count = -1;   // -1: every creation
    int controller_fail_at = 0;       // 0: none, else that (1-based) creation fails at once
    HRESULT controller_fail_at_hr = E_FAIL;
    std::vector<std::string> settings_fail;
    std::string addscript_mode;        // "", "fail", "never", "late"
    int addscript_only = 0;            // 0: every call, else only that (1-based) call
    int addscript_late_ms = 0;         // "late": the delay of each completion
    std::vector<std::string> no_interfaces;
    int controller_delay_ms = 0;
    std::string version = "120.0.2210.55";
    bool no_version = false;
    bool executescript_fail = false;
    std::string cookies_mode;          // "", "fail", "error"
    std::string pdf_mode;              // "", "fail", "error"
};

const Knobs& knobs();
bool settings_call_fails(const char* name);
// WEBVIEW2_STANDIN_NO names this interface.
bool interface_refused(REFIID riid);

// ---- the pump: a message-only window per calling thread (pump.cpp) -----------------------

constexpr UINT msg_job = WM_APP + 0x51;
constexpr UINT msg_socket = WM_APP + 0x52;
constexpr const wchar_t* view_class = L"WebView2StandinView";
// The browser's child window (view_window.cpp): real keys and right-clicks raise the events.
LRESULT CALLBACK view_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

using Job = std::function<void()>;

HWND pump_for_this_thread();
void later_on(HWND pump, Job job);
// The same after ms milliseconds (a timer of the pump).
void later_on_after(HWND pump, int ms, Job job);
// When the library is freed: this thread's pumps go with their pending jobs, then the classes.
void drop_pumps();
void unregister_classes(HINSTANCE instance);

// ---- the page host and the log (host_link.cpp) -------------------------------------------

void report(const Object& line);
bool host_connected();
void on_socket_message(WPARAM, LPARAM);
void close_host();

// ---- what the page host says the page does (page_actions.cpp) ----------------------------

// A page host that renders real pages says so first ({"do":"real-pages"}); from then on it
// reports each navigation's loading and completion itself instead of the blank page's.
extern std::atomic<bool> real_pages;
void handle_host_line(const std::string& line);
// WEBVIEW2_STANDIN_ACTIONS=<file>: the page host's lines, one a line, each played "after_ms"
// after the newest view's first navigation completed (for runs without a page host).
void play_action_file(HWND pump);

// The host's answer to a GetCookies it served from Chromium (cookie_manager.cpp).
void finish_get_cookies(const standin_json::Value& line);

// The host's progress and state lines of a download it started (download.cpp).
void download_progress(const standin_json::Value& line);
void download_state(const standin_json::Value& line);

}  // namespace standin
