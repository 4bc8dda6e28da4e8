// secondary_windows.cpp: WINOPEN's windows and popups' windows, their environment, their
// controller's wiring, their page calls and their window procedure.
#include "launcher/windows/secondary_windows.h"

#include <dwmapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "launcher/core/app_state.h"
#include "launcher/core/env.h"
#include "launcher/core/json_text.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "launcher/services/menus/menu_gate.h"
#include "launcher/windows/app_icons.h"
#include "launcher/windows/screens.h"
#include "launcher/windows/webview_hooks.h"
#include "launcher/windows/webview_setup.h"
#include "launcher/windows/window_events.h"
#include "launcher/windows/window_ops.h"
#include "launcher/windows/window_registry.h"
#include "webview/detail/runtime_discovery.h"
#include "webview/detail/url_origin.h"
#include "webview/detail/webview2_embed.h"
#include "webview/detail/win32_edge_engine.h"

// Opens secondary windows and gives each a WebView2 controller, which arrives asynchronously.
// winopen_task creates and registers the window, request_controller finds or creates the shared
// environment, and SecCtrlHandler wires the view once its controller comes. Navigation, or a
// popup's hand-over, waits until the document-start scripts are added or a timer runs out. A
// window may close during any of these waits, so the controller steps look its record up by id and
// compare the window handle before using it. The window procedure tolerates a missing record or
// controller, and on destruction it removes and frees the record.
extern const char client_script_text[];
extern const char secondary_shim_text[];

using webview::detail::ComGuard;
using webview::detail::ComObject;
using webview::detail::CoTaskText;
using webview::detail::PlainCount;
using webview::detail::query_interface;

// Holds one reference, taken from the main webview or from EnvCreatedHandler, and given up in
// reset_secondary_windows.
ICoreWebView2Environment* shared_environment = nullptr;
// Windows that asked for a controller before an environment existed. Each entry owns one reference
// to its handler, released by the flush or the reset.
std::vector<std::pair<HWND, SecCtrlHandler*>> waiting_windows;
// Stays true through the retry pauses as well, so further windows only join the queue and do not
// start a second creation.
bool environment_creating = false;
int environment_attempts = 0;

namespace {

// The sizing and minimise/maximise styles stay on, although WM_NCCALCSIZE later gives the whole
// window to the client area.
constexpr DWORD frameless_style = WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
// DWMWA_WINDOW_CORNER_PREFERENCE and DWMWCP_DONOTROUND, newer than this SDK's dwmapi.h.
constexpr DWORD corner_preference = 33;
constexpr DWORD corner_do_not_round = 1;
constexpr UINT environment_retry_ms = 200;
constexpr int environment_retries = 59;

bool class_registered = false;
bool loader_loaded = false;
HMODULE loader_module = nullptr;

void create_shared_environment();

// ---- the environment

void flush_waiting_windows() {
    // The list is emptied before the loop, so a request made while the loop runs joins a fresh
    // queue and does not disturb the iteration.
    auto waiting = std::move(waiting_windows);
    waiting_windows.clear();
    for (auto& [window, handler] : waiting) {
        // The window may have closed while it waited, or its id may now belong to another window,
        // so both id and handle must match.
        const WindowRec* rec = find_window(handler->id());
        if (shared_environment && rec && rec->window == window)
            shared_environment->CreateCoreWebView2Controller(window, handler);
        // Gives up the queue's reference whether or not a controller was requested. If it was the
        // last one, the handler's destructor answers a pending popup request.
        handler->Release();
    }
}

void CALLBACK environment_retry_timer(HWND, UINT, UINT_PTR timer, DWORD) {
    // SetTimer repeats until it is killed, and each retry needs just one shot.
    KillTimer(nullptr, timer);
    create_shared_environment();
}

void environment_failed(HRESULT hr) {
    if (++environment_attempts <= environment_retries) {
        SetTimer(nullptr, 0, environment_retry_ms, environment_retry_timer);
        return;
    }
    fprintf(stderr, "launcher: failed to create the WebView2 environment (0x%08lx; is the WebView2 runtime installed?)\n",
            static_cast<unsigned long>(hr));
    fflush(stderr);
    // Cleared before the flush, so that a later window can start a new round of attempts. With no
    // environment the flush only releases the waiting handlers.
    environment_creating = false;
    flush_waiting_windows();
}

class EnvCreatedHandler final
    : public ComObject<PlainCount, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> {
public:
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT hr, ICoreWebView2Environment* environment) override {
        if (FAILED(hr) || !environment) {
            // A success code can come with a null environment; it is turned into E_FAIL so that it
            // is retried like any other failure.
            environment_failed(FAILED(hr) ? hr : E_FAIL);
            return S_OK;
        }
        // The pointer is only lent for the duration of the callback, so keeping it needs a
        // reference.
        environment->AddRef();
        shared_environment = environment;
        environment_creating = false;
        flush_waiting_windows();
        return S_OK;
    }
};

void create_shared_environment() {
    if (!loader_loaded) {
        // Set before the attempt, so the loader is looked for once, even if that fails; later
        // attempts reuse whatever loader_module holds.
        loader_loaded = true;
        loader_module = webview::detail::load_webview2_loader();
    }
    std::wstring folder;
    webview::detail::webview2_user_data_folder(folder);
    auto* handler = new EnvCreatedHandler;
    const HRESULT hr = webview::detail::create_environment(loader_module, nullptr, folder.empty() ? nullptr : folder.c_str(),
                                                           webview::detail::env_options_from_environment(), handler);
    handler->Release();
    // A failure returned on the spot counts against the same retry limit as one delivered to the
    // handler.
    if (FAILED(hr)) environment_failed(hr);
}

// ---- the wiring

// The set-up's wait for its document-start scripts: the first navigation (or a popup's
// hand-over) comes once every add completed, or when the engine's own bound runs out.
class ScriptWait {
public:
    // The reference keeps the handler, and with it any popup request it carries, alive until the
    // wait is over.
    explicit ScriptWait(SecCtrlHandler* owner) : owner_(owner) { owner_->AddRef(); }
    ~ScriptWait() { owner_->Release(); }
    void hold() { ++outstanding_; }
    // Each script adds one hold to the set-up's own. Two scripts make three, and the release that
    // brings the count to zero ends the wait.
    void release() {
        if (--outstanding_ == 0) finish();
    }
    void finish();
    UINT_PTR timer = 0;

private:
    SecCtrlHandler* owner_;   // one reference
    int outstanding_ = 1;     // the set-up's own hold, given up when every add was made
    // The last completion and the timer can both call finish; the flag lets only the first one
    // act.
    bool done_ = false;
};

// A timer callback without a window receives only the timer's id, so this map leads back to the
// wait. Each entry also keeps its wait alive.
std::map<UINT_PTR, std::shared_ptr<ScriptWait>> script_wait_timers;

void ScriptWait::finish() {
    if (done_) return;
    // Set before anything else runs, so a nested call to finish returns at once and the page is
    // not navigated twice.
    done_ = true;
    if (timer) {
        KillTimer(nullptr, timer);
        script_wait_timers.erase(timer);   // every caller holds a reference of its own
    }
    SecCtrlHandler* owner = owner_;
    // An extra reference for the length of the call, whatever scripts_ready causes to be released.
    owner->AddRef();
    owner->scripts_ready();
    owner->Release();
}

void CALLBACK script_wait_timer(HWND, UINT, UINT_PTR timer, DWORD) {
    auto found = script_wait_timers.find(timer);
    if (found == script_wait_timers.end()) {
        KillTimer(nullptr, timer);
        return;
    }
    // A copy, not a reference into the map: finish erases the map entry, which could otherwise
    // destroy the wait while it is running.
    auto wait = found->second;
    wait->finish();
}

class ScriptAddedHandler final
    : public ComObject<PlainCount, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> {
public:
    explicit ScriptAddedHandler(std::shared_ptr<ScriptWait> wait) : wait_(std::move(wait)) { wait_->hold(); }
    // The result is ignored on purpose of the count: a script that failed to install still
    // releases its hold, so it cannot keep the page from loading.
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT, LPCWSTR) override {
        settle();
        return S_OK;
    }
    // Once, by the completion or by a call that failed and so owes none.
    void settle() {
        if (!wait_) return;
        // Moving the pointer out makes a second settle do nothing, while the local copy keeps the
        // wait alive through release.
        auto wait = std::move(wait_);
        wait->release();
    }

private:
    std::shared_ptr<ScriptWait> wait_;
};

void add_document_script(ICoreWebView2* webview, const std::string& script, const std::shared_ptr<ScriptWait>& wait) {
    auto* done = new ScriptAddedHandler(wait);
    // The completion may come long after this returns; the webview keeps its own reference to the
    // handler until then.
    if (FAILED(webview->AddScriptToExecuteOnDocumentCreated(to_wide(script).c_str(), done))) done->settle();
    done->Release();
}

class SecMsgHandler final : public ComObject<PlainCount, ICoreWebView2WebMessageReceivedEventHandler> {
public:
    explicit SecMsgHandler(std::string id) : id_(std::move(id)) {}
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) override {
        CoTaskText text;
        // Messages that are not strings are ignored.
        if (!args || FAILED(args->TryGetWebMessageAsString(text.out())) || !text) return S_OK;
        std::string sequence, payload;
        // Text without a leading number and colon is not a page call. The drop handler listens to
        // the same event and sees every message too.
        if (!split_page_message(to_utf8(text.get()), &sequence, &payload)) return S_OK;
        std::string origin = "null";
        CoTaskText source;
        if (SUCCEEDED(args->get_Source(source.out())) && source) origin = webview::detail::url_origin(to_utf8(source.get()));
        // For window w1, the message 7:abc from a page without a readable source is sent as CALL
        // w1:7 ["abc","null"]. The payload and origin are quoted, so page text cannot break out of
        // the line.
        send_line("CALL " + id_ + ":" + sequence + " [" + json_quote(payload) + "," + json_quote(origin) + "]");
        return S_OK;
    }

private:
    std::string id_;
};

// Printed as a signed 32-bit number: E_ABORT, 0x80004004, appears as -2147467260.
std::string hr_decimal(HRESULT hr) { return std::to_string(static_cast<long>(hr)); }

// ---- the window procedure's parts

WindowRec* record_of(HWND window) {
    const std::string id = window_id_of(window);
    return id.empty() ? nullptr : find_window(id);
}

void bounds_to_client(HWND window, ICoreWebView2Controller* controller) {
    RECT client{};
    GetClientRect(window, &client);
    controller->put_Bounds(client);
}

void window_destroyed(HWND window) {
    const std::string id = window_id_of(window);
    // A window destroyed before it was registered has nothing to clean up and sends no WINCLOSED.
    if (id.empty()) return;
    drop_menu_commands("menu", window);
    WindowRec* rec = find_window(id);
    // A bar the window does not hold goes with the record; the one it holds goes with the window.
    if (rec->menu.bar && rec->menu.bar != GetMenu(window)) DestroyMenu(rec->menu.bar);
    rec->menu.bar = nullptr;
    // The record leaves the registry before its controller is closed and it is deleted, so later
    // lookups by id cannot reach it. A controller that completes afterwards finds no record and is
    // closed by SecCtrlHandler::Invoke.
    window_registry.erase(id);
    last_winstate.erase(id);
    forget_window_navigation(window, id);
    dpi_before_change.erase(window);
    send_line("WINCLOSED " + id);
    if (rec->controller) {
        // Close shuts the browser view down; Release then gives up the reference taken in
        // SecCtrlHandler::Invoke.
        rec->controller->Close();
        rec->controller->Release();
    }
    if (rec->webview) rec->webview->Release();
    delete rec;
}

LRESULT dpi_changed(HWND window, WPARAM wparam, LPARAM lparam) {
    RECT client{};
    // Measured before the move below, which changes the client area that the new size is computed
    // from.
    GetClientRect(window, &client);
    // Any process may post the message, without its rectangle.
    if (const RECT* suggested = reinterpret_cast<const RECT*>(lparam))
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    auto entry = dpi_before_change.find(window);
    // Without a DPI recorded by WM_GETDPISCALEDSIZE there is no ratio to apply, and the suggested
    // rectangle stands.
    if (entry == dpi_before_change.end()) return 0;
    const int old_dpi = entry->second;
    dpi_before_change.erase(entry);
    const int new_dpi = HIWORD(wparam);
    if (old_dpi == 0 || new_dpi == 0) return 0;
    // From 96 to 144 DPI the factor is 1.5, so a client width of 800 becomes 1200. Scaling the
    // client area, not the outer frame, keeps the page's size in device-independent pixels.
    const double f = static_cast<double>(new_dpi) / old_dpi;
    set_client_size(window, static_cast<int>(std::lround((client.right - client.left) * f)),
                    static_cast<int>(std::lround((client.bottom - client.top) * f)));
    return 0;
}

void set_window_icons(HWND window) {
    HICON big = custom_icon_big ? custom_icon_big : app_icon;
    // Each size prefers its custom icon and falls back on app_icon. With no big icon from either
    // source, neither is set.
    if (!big) return;
    HICON small = custom_icon_small ? custom_icon_small : app_icon;
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

}  // namespace

// ---- pure parts

bool usable_window_id(std::string_view id) {
    // "main" is reserved for the main window.
    if (id.empty() || id == "main") return false;
    // Ids are written into text lines such as CALL id:sequence, where a colon or blank would shift
    // the fields. The unsigned cast lets UTF-8 bytes above 0x7f through.
    for (const char c : id)
        if (c == ':' || static_cast<unsigned char>(c) <= 0x20) return false;
    return true;
}

std::string js_single_quoted(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        // As a signed char, a UTF-8 byte above 0x7f would be negative and would be escaped as a
        // control character; unsigned, it passes unchanged.
        const auto b = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7f) {
            // Always two hex digits, so a newline becomes \x0a and the character after it cannot
            // be read as part of the escape.
            out += "\\x";
            out += digits[b >> 4];
            out += digits[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string secondary_shim(std::string_view id, bool frameless) {
    // The file holds the three pieces, one a line.
    const std::string_view text = secondary_shim_text;
    const size_t first = text.find('\n');
    const size_t second = text.find('\n', first + 1);
    size_t third = text.find('\n', second + 1);
    // The last piece may end without a newline.
    if (third == std::string_view::npos) third = text.size();
    std::string shim(text.substr(0, first));
    // The id goes between the first and second pieces, the frameless flag between the second and
    // third. The line ends themselves are left out.
    shim += js_single_quoted(id);
    shim += text.substr(first + 1, second - first - 1);
    shim += frameless ? "true" : "false";
    shim += text.substr(second + 1, third - second - 1);
    return shim;
}

bool split_page_message(std::string_view text, std::string* sequence, std::string* payload) {
    const size_t colon = text.find(':');
    // Accepts 1 to 15 digits before the first colon. Later colons belong to the payload, so 12:a:b
    // gives 12 and a:b. On false the outputs are left untouched.
    if (colon == std::string_view::npos || colon == 0 || colon >= 16) return false;
    for (size_t i = 0; i < colon; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    *sequence = std::string(text.substr(0, colon));
    *payload = std::string(text.substr(colon + 1));
    return true;
}

int client_pixels(int32_t dips, double scale) {
    // 800 at scale 1.5 gives 1200; a negative size becomes 0 and a huge one stops at 32767, before
    // the conversion to int could overflow.
    return static_cast<int>(std::lround(std::clamp(dips * scale, 0.0, 32767.0)));
}

POINT keep_reachable(int x, int y, int w, const RECT& vs) {
    const int vx = vs.left, vy = vs.top, vw = vs.right - vs.left, vh = vs.bottom - vs.top;
    // Keeps at least 60 pixels of the window inside horizontally. On a screen from 0 to 1920, a
    // window 800 wide at x = -790 moves to -740, and x = 1900 moves to 1860.
    if (x + w <= vx + 59) x = vx + 60 - w;
    if (x >= vx + vw - 59) x = vx + vw - 60;
    // The top may not go above the screen at all, so the title bar stays within reach; at the
    // bottom, 60 pixels must remain.
    if (y < vy) y = vy;
    if (y >= vy + vh - 59) y = vy + vh - 60;
    return POINT{x, y};
}

WindowPlacement window_placement(bool has_position, double x, double y) {
    // The system chooses the place, so the size follows the main window's scale.
    if (!has_position) return {CW_USEDEFAULT, CW_USEDEFAULT, window_scale(main_hwnd)};
    // The size follows the DPI of the screen that holds the requested point.
    const PhysicalPoint at = dip_to_physical(x, y);
    return {at.point.x, at.point.y, at.scale};
}

// ---- the controller's completion

SecCtrlHandler::SecCtrlHandler(std::string id, HWND window, bool transparent, bool frameless)
    : id_(std::move(id)), window_(window), transparent_(transparent), frameless_(frameless) {}

// A handler dropped on any path, such as a refused request or a closed window, still answers its
// popup request.
SecCtrlHandler::~SecCtrlHandler() { complete_pending(); }

// Takes its own references to both objects. A null args_ marks an ordinary window, which
// scripts_ready navigates itself. Call this before the controller completes, and once, as earlier
// pointers are not released here.
void SecCtrlHandler::set_popup_request(ICoreWebView2NewWindowRequestedEventArgs* args, ICoreWebView2Deferral* deferral) {
    if (args) args->AddRef();
    if (deferral) deferral->AddRef();
    args_ = args;
    deferral_ = deferral;
}

void SecCtrlHandler::complete_pending() {
    // Marked as handled before the deferral completes, since completion lets the runtime act on
    // the arguments. Without it the runtime would open a window of its own.
    if (args_) args_->put_Handled(TRUE);
    if (deferral_) {
        deferral_->Complete();
        deferral_->Release();
        // Cleared after release, so the later call from the destructor does nothing.
        deferral_ = nullptr;
    }
    if (args_) {
        args_->Release();
        args_ = nullptr;
    }
}

HRESULT STDMETHODCALLTYPE SecCtrlHandler::Invoke(HRESULT hr, ICoreWebView2Controller* controller) {
    // Only the window this was made for, and only once: a window closed and opened again under
    // the same id has a handler of its own.
    WindowRec* rec = find_window(id_);
    const bool ours = rec && rec->window == window_ && !rec->controller;
    ComGuard<ICoreWebView2> webview;
    if (!ours || FAILED(hr) || !controller || FAILED(controller->get_CoreWebView2(webview.out())) || !webview) {
        // No record will own this controller, so it is closed here.
        if (controller) controller->Close();
        complete_pending();
        return S_OK;
    }
    // The record keeps the controller and the view until window_destroyed releases them; the
    // completion only lends its controller pointer.
    controller->AddRef();
    rec->controller = controller;
    rec->webview = webview.take();
    ICoreWebView2* view = rec->webview;

    // WM_SIZE messages that came before the controller existed could not size it, so the current
    // client area is applied now.
    bounds_to_client(window_, controller);
    // The window may have been shown before this completion, when WM_WINDOWPOSCHANGED had no
    // controller to make visible.
    if (IsWindowVisible(window_)) controller->put_IsVisible(TRUE);

    const bool transparent = transparent_ || rec->transparent;
    ComGuard<ICoreWebView2Controller2> controller2;
    const HRESULT qi =
        controller->QueryInterface(IID_ICoreWebView2Controller2, reinterpret_cast<void**>(controller2.out()));
    // Logged as it stands when the background was not attempted, which tells that case from a
    // failed call.
    HRESULT background = E_ABORT;
    if (transparent && SUCCEEDED(qi) && controller2) background = controller2->put_DefaultBackgroundColor({0, 0, 0, 0});
    controller2.reset();
    drag_log("secwin '" + id_ + "' transparent=" + (transparent ? "1" : "0") + " qi=" + hr_decimal(qi) +
             " setbg=" + hr_decimal(background));

    // The wait starts with its own hold, so a script that settles early cannot start the
    // navigation while others are still being added.
    auto wait = std::make_shared<ScriptWait>(this);
    add_document_script(view, secondary_shim(id_, frameless_ || rec->frameless), wait);
    add_document_script(view, client_script_text, wait);
    std::string inject;
    if (env_text("KORVEL_INJECT", &inject) && !inject.empty()) add_document_script(view, inject, wait);

    EventRegistrationToken token{};
    auto* messages = new SecMsgHandler(id_);
    view->add_WebMessageReceived(messages, &token);
    // The event source holds its own reference once the handler is added.
    messages->Release();
    if (auto view11 = query_interface<ICoreWebView2_11>(view)) {
        // Menus keep their handler for the process's life.
        if (auto* menus = new_ctx_handler(id_)) view11->add_ContextMenuRequested(menus, &token);
    }
    // A popup's filter waits for its hand-over: the runtime takes requests of the new window
    // only once it is set.
    if (!args_) install_file_filter(view);
    // An empty script is skipped, not added.
    if (*drop_script) add_document_script(view, drop_script, wait);
    if (auto* drops = new_drop_msg_handler(rec->start_url)) {
        view->add_WebMessageReceived(drops, &token);
        drops->Release();
    }
    if (auto* keys = new_accel_handler(id_)) {
        controller->add_AcceleratorKeyPressed(keys, &token);
        keys->Release();
    }
    apply_webview_settings(view);
    register_webview_handlers(view, id_);
    controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);

    // Set after the adds but before the set-up's hold is released. If every add failed, that
    // release ends the wait at once, and finish must already know which timer to kill. Should
    // SetTimer fail, the wait relies on the completions alone.
    wait->timer = SetTimer(nullptr, 0, webview::detail::embed_wait_limit_ms, script_wait_timer);
    if (wait->timer) script_wait_timers[wait->timer] = wait;
    wait->release();
    return S_OK;
}

void SecCtrlHandler::scripts_ready() {
    const WindowRec* rec = find_window(id_);
    // The window may have closed while the scripts were being added; the popup request is still
    // completed below.
    if (rec && rec->window == window_ && rec->webview) {
        ICoreWebView2* view = rec->webview;
        if (args_) {
            // The opener's page receives this webview; the launcher does not navigate it.
            args_->put_NewWindow(view);
            install_file_filter(view);
            apply_user_agent(view);
        } else {
            // Navigating only now lets the document-start scripts run in the very first page.
            view->Navigate(to_wide(rec->start_url).c_str());
        }
        if (open_devtools_at_start) view->OpenDevToolsWindow();
    }
    // For a popup this comes after put_NewWindow, because completing the deferral is what makes
    // the runtime read the new view.
    complete_pending();
}

// ---- the window and its controller

void register_secondary_class() {
    if (class_registered) return;
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = secondary_window_proc;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.lpszClassName = L"KorvelSecondary";
    RegisterClassW(&window_class);
    class_registered = true;
}

bool request_controller(HWND window, SecCtrlHandler* handler) {
    // The main webview's environment is reused when there is one, so no second one has to be
    // created.
    if (!shared_environment && main_webview) {
        if (auto webview2 = query_interface<ICoreWebView2_2>(main_webview)) {
            ICoreWebView2Environment* environment = nullptr;
            if (SUCCEEDED(webview2->get_Environment(&environment))) shared_environment = environment;
        }
    }
    if (shared_environment) return SUCCEEDED(shared_environment->CreateCoreWebView2Controller(window, handler));
    // Outside headless mode the environment comes from the main webview alone, so without it the
    // request is refused.
    if (!headless) return false;
    // The queue needs its own reference, as the caller releases its one straight after this call.
    handler->AddRef();
    waiting_windows.emplace_back(window, handler);
    if (!environment_creating) {
        environment_creating = true;
        // A new round gets the full number of attempts, even after an earlier round gave up.
        environment_attempts = 0;
        create_shared_environment();
    }
    return true;
}

void winopen_task(webview_t, WinOpenSpec& spec) {
    assert_ui_thread();
    if (spec.id.empty() || spec.id == "main") return;
    if (!usable_window_id(spec.id)) {
        fputs("launcher: WINOPEN ignored: a window id may hold neither ':' nor blanks nor control characters\n", stderr);
        fflush(stderr);
        return;
    }
    // An id that is already open is shown and brought forward; the rest of the new request is
    // ignored.
    if (const WindowRec* open = find_window(spec.id)) {
        ShowWindow(open->window, SW_SHOW);
        SetForegroundWindow(open->window);
        return;
    }
    register_secondary_class();
    // Asking for square corners also makes the window frameless, whatever the frame setting says.
    const bool frameless = spec.frame == "0" || spec.corners == "1";
    const bool transparent = spec.transparent == "1";
    const DWORD style = frameless ? frameless_style : WS_OVERLAPPEDWINDOW;
    const WindowPlacement placed = window_placement(spec.has_position, spec.x, spec.y);
    int x = placed.x, y = placed.y;
    const double s = placed.scale;
    const int client_w = client_pixels(spec.width, s);
    const int client_h = client_pixels(spec.height, s);
    RECT outer{0, 0, client_w, client_h};
    // The requested size is that of the page, so the frame is added around it. A frameless
    // window's outer size equals its client size.
    if (!frameless) AdjustWindowRect(&outer, style, FALSE);
    const int outer_w = outer.right - outer.left, outer_h = outer.bottom - outer.top;
    // Without a requested position x and y hold CW_USEDEFAULT, which is not a coordinate and must
    // not be clamped.
    if (spec.has_position) {
        const int vx = GetSystemMetrics(SM_XVIRTUALSCREEN), vy = GetSystemMetrics(SM_YVIRTUALSCREEN);
        const RECT virtual_screen{vx, vy, vx + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                                  vy + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
        const POINT kept = keep_reachable(x, y, outer_w, virtual_screen);
        x = kept.x;
        y = kept.y;
    }
    // Without a redirection surface the window has no opaque backing of its own behind the
    // composed web content.
    const DWORD ex_style = frameless || transparent ? WS_EX_NOREDIRECTIONBITMAP : 0;
    // An owned window stays above its owner and is destroyed along with it.
    HWND owner = spec.parent.empty() ? nullptr : window_hwnd(spec.parent);
    const std::string& title = spec.title.empty() ? spec.id : spec.title;
    HWND window = CreateWindowExW(ex_style, L"KorvelSecondary", to_wide(title).c_str(), style, x, y, outer_w, outer_h,
                                  owner, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) return;
    set_window_app_id(window);
    if (headless) set_window_icons(window);
    if (spec.corners == "1") {
        const DWORD square = corner_do_not_round;
        DwmSetWindowAttribute(window, corner_preference, &square, sizeof square);
    }
    auto* rec = new WindowRec;
    rec->window = window;
    rec->transparent = transparent;
    rec->frameless = frameless;
    rec->menu.bar_visible = spec.menu_bar != "0";
    rec->start_url = is_url_target(spec.url) ? spec.url : to_file_url(spec.url);
    // Registered only after creation, so messages sent during CreateWindowExW found no record and
    // took the default handling.
    window_registry[spec.id] = rec;
    // Makes the system send WM_NCCALCSIZE again. The one sent at creation found no record and left
    // the standard frame in place.
    if (frameless) SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    refresh_menu_bar(window);
    // Done after the menu bar is refreshed, since a bar takes height from the client area; this
    // restores the requested page size.
    set_client_size(window, client_w, client_h);
    if (!spec.hidden) ShowWindow(window, SW_SHOW);
    auto* handler = new SecCtrlHandler(spec.id, window, rec->transparent, rec->frameless);
    request_controller(window, handler);
    // Gives up the creator's reference. A pending request holds its own, and after a refusal this
    // destroys the handler.
    handler->Release();
}

LRESULT CALLBACK secondary_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        window_destroyed(window);
        return 0;
    case WM_MOVE:
    case WM_ENTERSIZEMOVE:
    case WM_EXITSIZEMOVE:
        on_geometry_message(window, message);
        break;
    case WM_SIZE:
        // The webview does not follow its parent window by itself, so its bounds are set on each
        // resize.
        if (const WindowRec* rec = record_of(window); rec && rec->controller) bounds_to_client(window, rec->controller);
        emit_winstate(window, GetForegroundWindow() == window ? 1 : 0);
        emit_wingeom(window);
        break;
    case WM_ACTIVATE:
        emit_winstate(window, LOWORD(wparam) != WA_INACTIVE ? 1 : 0);
        break;
    case WM_SETFOCUS:
        if (const WindowRec* rec = record_of(window); rec && rec->controller)
            rec->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        break;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_GETMINMAXINFO: {
        // The default limits are filled in first, then the record's minimum size is applied over
        // them.
        const LRESULT result = DefWindowProcW(window, message, wparam, lparam);
        if (const WindowRec* rec = record_of(window))
            apply_min_track_size(window, reinterpret_cast<MINMAXINFO*>(lparam), rec->min_width, rec->min_height);
        return result;
    }
    case WM_WINDOWPOSCHANGED:
        // A hidden window shown later must also make its webview visible, or the page would stay
        // blank.
        if (reinterpret_cast<const WINDOWPOS*>(lparam)->flags & SWP_SHOWWINDOW)
            if (const WindowRec* rec = record_of(window); rec && rec->controller) rec->controller->put_IsVisible(TRUE);
        break;
    case WM_NCCALCSIZE:
        // Returning 0 with wparam set leaves the proposed rectangle as it is, so the client area
        // covers the whole window and no frame is drawn.
        if (const WindowRec* rec = record_of(window); wparam && rec && rec->frameless) return 0;
        break;
    case WM_COMMAND:
        if (menu_bar_command(wparam)) return 0;
        break;
    case WM_ENTERMENULOOP:
    case WM_EXITMENULOOP:
        track_menu_loop(message);
        break;
    case WM_GETDPISCALEDSIZE:
        // Comes before WM_DPICHANGED, while the old scale can still be read; 1.5 is stored as 144.
        // FALSE leaves the suggested size to the system, and dpi_changed corrects it afterwards.
        dpi_before_change[window] = static_cast<int>(std::lround(window_scale(window) * 96));
        return FALSE;
    case WM_DPICHANGED:
        return dpi_changed(window, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void reset_secondary_windows() {
    // Each queued handler loses the queue's reference, which also lets its destructor answer a
    // waiting popup. The loader stays loaded, and the next request starts from a clean state.
    for (auto& entry : waiting_windows) entry.second->Release();
    waiting_windows.clear();
    if (shared_environment) shared_environment->Release();
    shared_environment = nullptr;
    environment_creating = false;
    environment_attempts = 0;
}
