// engine_driver.exe: drives the main window's engine through its C-style entry points for the
// engine tests, which copy it next to the stand-in WebView2 loader and read what it prints:
// one "key=value" line per observation.
//   engine_driver windows              the three windows, sizing, DPI, close and destroy
//   engine_driver size [<w> <h> [hint]]  the first sizing after a document-start script;
//                                      without w and h the creator sets no size at all
//   engine_driver parent               an engine inside a window the creator gives
//   engine_driver dispatch             100 functions from a worker thread; a forged WM_APP
//   engine_driver full_queue <limit>  20,000 functions from a worker while the UI thread is
//                                      held for 1 s, with posts refused past <limit> meanwhile
//   engine_driver page                 bindings, replies, scripts and web messages; the test
//                                      plays the page through the stand-in's page host
//   engine_driver create <n> [limit]   n creations in a row (limit: the wait for WebView2, ms);
//                                      a message posted before them must still be delivered
//   engine_driver message              the exception of one failed creation
//   engine_driver quit                 a creation that meets a quit message
//   engine_driver rebind               bind a, a document-start script, bind b (the test makes
//                                      every registration fail, so no script has an id)
//   engine_driver bad_parent           a parent that is neither a window nor a window's address
//   engine_driver scaled_size          WM_GETDPISCALEDSIZE and WM_DPICHANGED posted without their data
#include "webview/webview.h"

#include "webview/detail/engine_base.h"
#include "webview/detail/webview2_embed.h"
#include "webview/detail/wake_queue.h"
#include "webview/detail/win32_edge_engine.h"

#include "../support/limited_post.h"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

DWORD ui_thread = 0;

void out(const std::string& key, const std::string& value) {
    std::printf("%s=%s\n", key.c_str(), value.c_str());
    std::fflush(stdout);
}
void out(const std::string& key, long long value) { out(key, std::to_string(value)); }

std::string narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
}

std::string class_of(HWND hwnd) {
    wchar_t name[64] = {};
    GetClassNameW(hwnd, name, 64);
    return narrow(name);
}

std::string rect_text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}
std::string rect_text(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return rect_text(r);
}

std::string client_text(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

HWND native(webview_t w, webview_native_handle_kind_t kind) {
    void* handle = nullptr;
    webview_get_native_handle(w, kind, &handle);
    return static_cast<HWND>(handle);
}

// Engine windows left on this thread: top-level and child ones of the engine's classes, and
// message-only "webview_message" windows.
int engine_windows_left() {
    struct counter {
        int n = 0;
    } c;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM lp) -> BOOL {
            auto* c = reinterpret_cast<counter*>(lp);
            const std::string name = class_of(hwnd);
            if (name == "webview" || name == "webview_widget") ++c->n;
            EnumChildWindows(
                hwnd,
                [](HWND child, LPARAM lp2) -> BOOL {
                    if (class_of(child) == "webview_widget") ++reinterpret_cast<counter*>(lp2)->n;
                    return TRUE;
                },
                lp);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&c));
    for (HWND m = FindWindowExW(HWND_MESSAGE, nullptr, L"webview_message", nullptr); m;
         m = FindWindowExW(HWND_MESSAGE, m, L"webview_message", nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(m, &pid);
        if (pid == GetCurrentProcessId()) ++c.n;
    }
    return c.n;
}

HWND message_window_of_process() {
    for (HWND m = FindWindowExW(HWND_MESSAGE, nullptr, L"webview_message", nullptr); m;
         m = FindWindowExW(HWND_MESSAGE, m, L"webview_message", nullptr)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(m, &pid);
        if (pid == GetCurrentProcessId()) return m;
    }
    return nullptr;
}

void pump_for(DWORD ms) {
    const ULONGLONG until = GetTickCount64() + ms;
    while (GetTickCount64() < until) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

long long style_has(HWND hwnd, int index, LONG bits) { return (GetWindowLongW(hwnd, index) & bits) == bits ? 1 : 0; }

int scenario_windows() {
    webview_t w = nullptr;
    out("create", webview_create(0, nullptr, &w));
    if (!w) return 1;
    HWND window = native(w, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW);
    HWND widget = native(w, WEBVIEW_NATIVE_HANDLE_KIND_UI_WIDGET);
    out("window_class", class_of(window));
    out("widget_class", class_of(widget));
    out("widget_parent_is_window", GetParent(widget) == window ? 1 : 0);
    out("controller", native(w, WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER) ? 1 : 0);
    void* untouched = reinterpret_cast<void*>(0x1234);
    out("kind3", webview_get_native_handle(w, static_cast<webview_native_handle_kind_t>(3), &untouched));
    out("kind3_untouched", untouched == reinterpret_cast<void*>(0x1234) ? 1 : 0);
    out("message_only", message_window_of_process() ? 1 : 0);
    out("window_noredirection", style_has(window, GWL_EXSTYLE, WS_EX_NOREDIRECTIONBITMAP));
    out("widget_noredirection", style_has(widget, GWL_EXSTYLE, WS_EX_NOREDIRECTIONBITMAP));
    out("widget_controlparent", style_has(widget, GWL_EXSTYLE, WS_EX_CONTROLPARENT));
    out("count", webview::detail::open_window_count.load());
    out("awareness", GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()));
    out("visible_before_size", IsWindowVisible(window) ? 1 : 0);

    out("set_size", webview_set_size(w, 800, 600, WEBVIEW_HINT_NONE));
    out("client", client_text(window));
    out("visible", IsWindowVisible(window) ? 1 : 0);
    pump_for(100);   // the queued default size must not undo ours
    out("client_after_pump", client_text(window));
    out("widget_client", client_text(widget));

    webview_set_size(w, 500, 400, WEBVIEW_HINT_FIXED);
    out("fixed_client", client_text(window));
    out("fixed_sizing_bits", style_has(window, GWL_STYLE, WS_THICKFRAME) + style_has(window, GWL_STYLE, WS_MAXIMIZEBOX));
    webview_set_size(w, 640, 480, WEBVIEW_HINT_NONE);
    out("none_sizing_bits", style_has(window, GWL_STYLE, WS_THICKFRAME) + style_has(window, GWL_STYLE, WS_MAXIMIZEBOX));

    webview_set_size(w, 300, 200, WEBVIEW_HINT_MIN);
    webview_set_size(w, 1000, 900, WEBVIEW_HINT_MAX);
    out("client_after_hints", client_text(window));
    MINMAXINFO info{};
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    out("min_track", std::to_string(info.ptMinTrackSize.x) + "x" + std::to_string(info.ptMinTrackSize.y));
    out("max_track", std::to_string(info.ptMaxTrackSize.x) + "x" + std::to_string(info.ptMaxTrackSize.y));

    // 96 -> 120 dpi: the window takes the rectangle Windows suggests, position and size.
    RECT before{};
    GetWindowRect(window, &before);
    const RECT suggested{before.left + 40, before.top + 30, before.left + 40 + 910, before.top + 30 + 690};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    out("dpi120_rect", rect_text(window));
    out("dpi120_suggested", rect_text(suggested));
    RECT now{};
    GetClientRect(window, &now);
    SIZE scaled{};
    out("scaled_size_result", SendMessageW(window, 0x02E4, 96, reinterpret_cast<LPARAM>(&scaled)));
    out("scaled_size", std::to_string(scaled.cx) + "x" + std::to_string(scaled.cy));
    out("scaled_size_expected", std::to_string(now.right * 96 / 120) + "x" + std::to_string(now.bottom * 96 / 120));

    PostMessageW(window, WM_CLOSE, 0, 0);
    out("run", webview_run(w));
    out("window_alive", IsWindow(window) ? 1 : 0);
    out("count_after_close", webview::detail::open_window_count.load());
    out("window_handle_after_close", webview_get_native_handle(w, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW, &untouched));
    out("destroy", webview_destroy(w));
    MSG msg;
    out("second_quit", PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) ? 1 : 0);
    out("windows_left", engine_windows_left());
    return 0;
}

int scenario_size(bool sized, int width, int height, int hint) {
    webview_t w = nullptr;
    out("create", webview_create(0, nullptr, &w));
    if (!w) return 1;
    HWND window = native(w, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW);
    out("dpi", webview::detail::window_dpi(window));
    // A script added before the window is shown queues the default size once more.
    webview_add_init_script(w, "window.sized = 1;");
    out("client_before", client_text(window));
    if (sized) out("set_size", webview_set_size(w, width, height, static_cast<webview_hint_t>(hint)));
    pump_for(300);   // every queued default size has run
    out("client", client_text(window));
    out("visible", IsWindowVisible(window) ? 1 : 0);
    webview_destroy(w);
    return 0;
}

int scenario_parent() {
    // An engine inside a creator's window leaves COM to the creator.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"driver_parent";
    RegisterClassExW(&wc);
    HWND parent = CreateWindowExW(0, L"driver_parent", L"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                  wc.hInstance, nullptr);
    for (int by_address = 0; by_address < 2; ++by_address) {
        const std::string p = by_address ? "address_" : "window_";
        webview_t w = nullptr;
        out(p + "create", webview_create(0, by_address ? static_cast<void*>(&parent) : parent, &w));
        if (!w) return 1;
        out(p + "window_is_parent", native(w, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW) == parent ? 1 : 0);
        out(p + "widget_in_parent", GetParent(native(w, WEBVIEW_NATIVE_HANDLE_KIND_UI_WIDGET)) == parent ? 1 : 0);
        out(p + "count", webview::detail::open_window_count.load());
        int own = 0;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND hwnd, LPARAM lp) -> BOOL {
                if (class_of(hwnd) == "webview") ++*reinterpret_cast<int*>(lp);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&own));
        out(p + "own_windows", own);
        out(p + "destroy", webview_destroy(w));
        out(p + "parent_alive", IsWindow(parent) ? 1 : 0);
    }
    return 0;
}

struct dispatch_log {
    webview_t engine = nullptr;
    std::vector<int> order;
    bool all_on_ui = true;
};
struct dispatch_arg {
    dispatch_log* log;
    int index;
};

// The layout the engine's posted functions have: a forged copy must not be run.
struct forged_function {
    std::function<void()> fn;
    const void* owner;
};

int scenario_dispatch() {
    webview_t w = nullptr;
    out("create", webview_create(0, nullptr, &w));
    if (!w) return 1;
    webview_set_size(w, 320, 240, WEBVIEW_HINT_NONE);
    dispatch_log log;
    log.engine = w;
    std::vector<dispatch_arg> args(100);
    for (int i = 0; i < 100; ++i) args[i] = dispatch_arg{&log, i};

    std::atomic<bool> forged_ran{false};
    auto* forged = new forged_function{[&forged_ran] { forged_ran = true; }, w};
    PostMessageW(message_window_of_process(), WM_APP, 0, reinterpret_cast<LPARAM>(forged));

    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            webview_dispatch(
                w,
                [](webview_t engine, void* raw) {
                    auto* a = static_cast<dispatch_arg*>(raw);
                    if (GetCurrentThreadId() != ui_thread || engine != a->log->engine) a->log->all_on_ui = false;
                    a->log->order.push_back(a->index);
                    if (a->index == 99) webview_terminate(engine);
                },
                &args[i]);
        }
    });
    out("run", webview_run(w));
    worker.join();
    bool in_order = log.order.size() == 100;
    for (std::size_t i = 0; in_order && i < log.order.size(); ++i) in_order = log.order[i] == static_cast<int>(i);
    out("dispatched", static_cast<long long>(log.order.size()));
    out("in_order", in_order ? 1 : 0);
    out("on_ui_thread", log.all_on_ui ? 1 : 0);
    out("forged_ran", forged_ran ? 1 : 0);
    out("destroy", webview_destroy(w));
    return 0;
}

int scenario_full_queue(int limit) {
    webview_t w = nullptr;
    out("create", webview_create(0, nullptr, &w));
    if (!w) return 1;
    webview_set_size(w, 320, 240, WEBVIEW_HINT_NONE);
    using korvel_test::LimitedPost;
    LimitedPost::limit = limit;
    webview::detail::post_wake_message = LimitedPost::post;
    static constexpr int total = 20000;
    dispatch_log log;
    log.engine = w;
    log.order.reserve(total);
    webview_dispatch(
        w,
        [](webview_t, void*) { LimitedPost::hold(1000); },
        nullptr);
    std::vector<dispatch_arg> args(total);
    for (int i = 0; i < total; ++i) args[i] = dispatch_arg{&log, i};
    std::thread worker([&] {
        while (!LimitedPost::held) Sleep(1);
        for (int i = 0; i < total; ++i) {
            webview_dispatch(
                w,
                [](webview_t engine, void* raw) {
                    auto* a = static_cast<dispatch_arg*>(raw);
                    if (GetCurrentThreadId() != ui_thread) a->log->all_on_ui = false;
                    a->log->order.push_back(a->index);
                    if (a->index == total - 1) webview_terminate(engine);
                },
                &args[i]);
        }
    });
    out("run", webview_run(w));
    worker.join();
    bool in_order = log.order.size() == total;
    for (std::size_t i = 0; in_order && i < log.order.size(); ++i) in_order = log.order[i] == static_cast<int>(i);
    out("in_order", in_order ? 1 : 0);
    out("dispatched", static_cast<long long>(log.order.size()));
    out("on_ui_thread", log.all_on_ui ? 1 : 0);
    out("refused", LimitedPost::refused > 0 ? 1 : 0);
    out("posts_while_held", LimitedPost::posts_while_held.load());
    webview::detail::post_wake_message = PostMessageW;
    out("destroy", webview_destroy(w));
    return 0;
}

void on_page_call(const char* id, const char* req, void* arg) {
    auto w = static_cast<webview_t>(arg);
    const auto& queue = webview::detail::web_message_queue;
    const std::string request = req;
    std::string line = std::string(id) + "|" + request + "|ui=" + (GetCurrentThreadId() == ui_thread ? "1" : "0");
    if (request.find("report") != std::string::npos) {
        line += "|size=" + std::to_string(queue.size());
        if (!queue.empty()) {
            line += "|front=" + queue.front().message + "|front_source=" + narrow(queue.front().source);
            line += "|back_source=" + narrow(queue.back().source);
        }
    }
    out("call", line);
    if (request.find("resolve") != std::string::npos) webview_return(w, id, 0, "{\"v\":1}");
    if (request.find("reject") != std::string::npos) webview_return(w, id, 1, "\"no\"");
    if (request.find("stop") != std::string::npos) webview_terminate(w);
}

int scenario_page() {
    webview::detail::set_own_page_url("https://app.example/index.html");
    webview_t w = nullptr;
    out("create", webview_create(0, nullptr, &w));
    if (!w) return 1;
    out("bind", webview_bind(w, "echo", on_page_call, w));
    out("bind_again", webview_bind(w, "echo", on_page_call, w));
    webview_add_init_script(w, "window.first = 1;");
    webview_add_init_script(w, "window.second = 2;");
    out("set_size", webview_set_size(w, 640, 480, WEBVIEW_HINT_NONE));
    out("navigate", webview_navigate(w, ""));
    out("ready", 1);
    out("run", webview_run(w));
    out("destroy", webview_destroy(w));
    return 0;
}

int scenario_create(int times) {
    // Each failed creation frees the loader; pinned here, the stand-in keeps counting its calls
    // across the creations instead of starting afresh with every load.
    LoadLibraryW(L"WebView2Loader.dll");
    // Queued before the waits for WebView2 pump: whichever loop takes it must deliver it.
    static int probe_messages = 0;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_APP + 7) ++probe_messages;
        return DefWindowProcW(hwnd, msg, wp, lp);
    };
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"driver_probe";
    RegisterClassExW(&wc);
    HWND probe = CreateWindowExW(0, L"driver_probe", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    PostMessageW(probe, WM_APP + 7, 0, 0);
    const ULONGLONG started = GetTickCount64();
    webview_t last = nullptr;
    for (int i = 0; i < times; ++i) {
        webview_t w = nullptr;
        const webview_error_t code = webview_create(0, nullptr, &w);
        out("code", code);
        out("handle", w ? 1 : 0);
        if (w) {
            if (last) webview_destroy(last);
            last = w;
        }
    }
    out("elapsed_ms", static_cast<long long>(GetTickCount64() - started));
    // Completions that come late must find nothing of a failed engine.
    pump_for(500);
    out("probe_messages", probe_messages);
    out("count", webview::detail::open_window_count.load());
    out("windows_left", engine_windows_left());
    if (last) out("destroy", webview_destroy(last));
    out("windows_after_destroy", engine_windows_left());
    return 0;
}

int scenario_message() {
    try {
        webview::detail::win32_edge_engine engine(false, nullptr);
        out("code", 0);
    } catch (const webview::exception& e) {
        out("code", e.code());
        out("message", e.message());
    }
    return 0;
}

void ignore_call(const char*, const char*, void*) {}

int scenario_rebind() {
    webview_t w = nullptr;
    out("create", webview_create(0, nullptr, &w));
    if (!w) return 1;
    out("bind_a", webview_bind(w, "a", ignore_call, nullptr));
    webview_add_init_script(w, "window.user_marker = 1;");
    out("bind_b", webview_bind(w, "b", ignore_call, nullptr));
    out("destroy", webview_destroy(w));
    return 0;
}

int scenario_bad_parent() {
    webview_t w = nullptr;
    // What a stale handle looks like: no window, and no readable memory either.
    out("create", webview_create(0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1234)), &w));
    out("handle", w ? 1 : 0);
    if (w) webview_destroy(w);
    return 0;
}

int scenario_scaled_size() {
    webview_t w = nullptr;
    out("create", webview_create(0, nullptr, &w));
    if (!w) return 1;
    webview_set_size(w, 320, 240, WEBVIEW_HINT_NONE);
    HWND window = native(w, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW);
    // Any process on the desktop can post this; its lParam is then no SIZE.
    out("posted", PostMessageW(window, 0x02E4, 120, 0) ? 1 : 0);
    out("posted_dpi_change", PostMessageW(window, WM_DPICHANGED, MAKEWPARAM(120, 120), 0) ? 1 : 0);   // no rectangle
    pump_for(300);
    SIZE size{};
    out("sent_answer", SendMessageW(window, 0x02E4, 192, reinterpret_cast<LPARAM>(&size)));
    out("sent_size", std::to_string(size.cx) + "x" + std::to_string(size.cy));
    out("destroy", webview_destroy(w));
    return 0;
}

int run_scenario(int argc, wchar_t** argv) {
    const std::wstring what = argc > 1 ? argv[1] : L"";
    if (what == L"windows") return scenario_windows();
    if (what == L"size")
        return scenario_size(argc > 3, argc > 3 ? _wtoi(argv[2]) : 0, argc > 3 ? _wtoi(argv[3]) : 0,
                             argc > 4 ? _wtoi(argv[4]) : WEBVIEW_HINT_NONE);
    if (what == L"parent") return scenario_parent();
    if (what == L"dispatch") return scenario_dispatch();
    if (what == L"full_queue") return scenario_full_queue(argc > 2 ? _wtoi(argv[2]) : 10000);
    if (what == L"page") return scenario_page();
    if (what == L"create") {
        if (argc > 3) webview::detail::embed_wait_limit_ms = static_cast<unsigned>(_wtoi(argv[3]));
        return scenario_create(argc > 2 ? _wtoi(argv[2]) : 1);
    }
    if (what == L"message") return scenario_message();
    if (what == L"rebind") return scenario_rebind();
    if (what == L"bad_parent") return scenario_bad_parent();
    if (what == L"scaled_size") return scenario_scaled_size();
    if (what == L"quit") {
        // A quit message already queued arrives during the wait for WebView2.
        PostQuitMessage(0);
        webview_t w = nullptr;
        out("code", webview_create(0, nullptr, &w));
        out("handle", w ? 1 : 0);
        out("count", webview::detail::open_window_count.load());
        out("windows_left", engine_windows_left());
        return 0;
    }
    std::fprintf(stderr, "engine_driver: unknown scenario\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    ui_thread = GetCurrentThreadId();
    const int rc = run_scenario(argc, argv);
    out("end", 1);   // the reader knows it has everything
    return rc;
}
