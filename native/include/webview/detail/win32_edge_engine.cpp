// win32_edge_engine.cpp: the engine's windows, its message loop, functions handed to the UI
// thread, sizing with DPI, the title-bar theme and process DPI awareness.
#include "webview/detail/win32_edge_engine.h"

#include "webview/detail/json/strict_text.h"
#include "webview/detail/runtime_discovery.h"
#include "webview/detail/system_theme.h"
#include "webview/detail/webview2_embed.h"

#include <dwmapi.h>


namespace webview::detail {

// Runs a WebView2 browser inside three cooperating windows on one UI thread. Construction loads
// the loader, checks that a runtime exists, creates the top-level, child and message-only windows
// in that order and then embeds the browser. Each window stores the engine in its user data during
// WM_NCCREATE, and the window procedures use that pointer to pass on size, focus, theme and DPI
// changes. Functions from dispatch go into a queue and are run when the message-only window
// receives its wake-up. Teardown works in a fixed order: COM references go first, then the
// windows, the queue, the loader and finally COM itself.
unsigned embed_wait_limit_ms = 60000;

namespace {

// The window handle stored at an address, or null when that memory cannot be read.
HWND window_at(void* address) {
    // VirtualQuery describes a run of pages with the same attributes, so the test against its end
    // also rejects an address whose eight or four handle bytes would spill into the next region.
    MEMORY_BASIC_INFORMATION info{};
    if (!VirtualQuery(address, &info, sizeof info) || info.State != MEM_COMMIT) return nullptr;
    if (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) return nullptr;
    const auto end = static_cast<char*>(info.BaseAddress) + info.RegionSize;
    if (static_cast<char*>(address) + sizeof(HWND) > end) return nullptr;
    return *static_cast<HWND*>(address);
}

constexpr const wchar_t* window_class = L"webview";
constexpr const wchar_t* widget_class = L"webview_widget";
constexpr const wchar_t* message_class = L"webview_message";
constexpr int program_icon_id = 32512;
constexpr UINT msg_getdpiscaledsize = 0x02E4;   // WM_GETDPISCALEDSIZE

// Only presence counts, not the value. The last error is cleared first because an empty variable
// also returns 0, and then only ERROR_ENVVAR_NOT_FOUND tells a missing one apart. A value too long
// for the buffer returns the size it needs, which is above 0 as well.
bool env_exists(const wchar_t* name) {
    wchar_t value[2];
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(name, value, 2);
    return n > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

// Each lookup loads and frees the library again; user32 stays mapped in any GUI process.
class library {
public:
    explicit library(const wchar_t* name) : module_(LoadLibraryW(name)) {}
    ~library() {
        if (module_) FreeLibrary(module_);
    }
    // A copy would free the same module reference twice.
    library(const library&) = delete;
    library& operator=(const library&) = delete;
    template <class Fn>
    Fn get(const char* name) const {
        // Null covers both a library that did not load and an export that is absent, so callers
        // need a single test.
        return module_ ? reinterpret_cast<Fn>(GetProcAddress(module_, name)) : nullptr;
    }

private:
    HMODULE module_;
};

SIZE client_size(HWND hwnd) {
    RECT r{};
    GetClientRect(hwnd, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// The zeroed structure leaves the class without a background brush, cursor or menu. The module
// handle has to match the instance passed to CreateWindowExW, because a class is found by name and
// module together.
void register_class(const wchar_t* name, WNDPROC proc, HICON icon) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hIcon = icon;
    wc.lpszClassName = name;
    RegisterClassExW(&wc);   // a class that exists already is simply reused
}

template <class Engine>
Engine* engine_of(HWND hwnd) {
    // Null before WM_NCCREATE has stored the pointer and again after WM_DESTROY has cleared it, so
    // each window procedure must test the result.
    return reinterpret_cast<Engine*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// WM_NCCREATE: the engine given to CreateWindowExW and its window learn each other.
template <class Engine>
Engine* attach_engine(HWND hwnd, LPARAM lp, HWND Engine::*slot) {
    // The last argument of CreateWindowExW arrives here as lpCreateParams. The slot is filled
    // while CreateWindowExW is still running, which is why create_windows ignores the return value
    // and tests the member instead.
    auto* engine = static_cast<Engine*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    engine->*slot = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(engine));
    return engine;
}

// WM_DESTROY: both forget each other, so no later message reaches the engine through it.
template <class Engine>
void detach_engine(HWND hwnd, Engine* engine, HWND Engine::*slot) {
    engine->*slot = nullptr;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
}

}  // namespace

LRESULT CALLBACK teardown_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcW(hwnd, msg, wp, lp);
}

int window_dpi(HWND window) {
    library user32(L"user32.dll");
    using get_dpi_fn = UINT(WINAPI*)(HWND);
    if (auto get_dpi = user32.get<get_dpi_fn>("GetDpiForWindow")) return static_cast<int>(get_dpi(window));
    return 96;
}

// The client rectangle starts at 0,0 and is grown outwards, so its left and top usually turn
// negative. With -8 and 808 on the horizontal axis the outer width is 808 - (-8) = 816.
SIZE window_frame_size(HWND window, int client_width, int client_height, int at_dpi) {
    // The style is read from the window itself, so a style change must be applied before this is
    // called; set_size_impl keeps that order.
    const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    RECT r{0, 0, client_width, client_height};
    library user32(L"user32.dll");
    using adjust_fn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    if (auto adjust = user32.get<adjust_fn>("AdjustWindowRectExForDpi"))
        adjust(&r, style, FALSE, 0, static_cast<UINT>(at_dpi));
    else
        AdjustWindowRect(&r, style, FALSE);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

void apply_title_bar_theme(HWND window) {
    const bool dark = system_dark_mode();

    // Loaded once for the process, released at exit.
    static const struct dwm_library {
        HMODULE module = LoadLibraryW(L"dwmapi.dll");
        ~dwm_library() {
            if (module) FreeLibrary(module);
        }
    } dwm;
    if (!dwm.module) return;
    using set_attribute_fn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
    auto set_attribute = reinterpret_cast<set_attribute_fn>(GetProcAddress(dwm.module, "DwmSetWindowAttribute"));
    if (!set_attribute) return;
    // The attribute is a four-byte BOOL and its size is passed along, so a one-byte C++ bool would
    // not fit here.
    const BOOL value = dark ? TRUE : FALSE;   // light is set explicitly as 0
    // 20 is immersive dark mode; Windows 10 before 20H1 knew it as 19.
    if (FAILED(set_attribute(window, 20, &value, sizeof value))) set_attribute(window, 19, &value, sizeof value);
}

// Tries the finest awareness first and stops at the first one granted. It must run before the
// process creates its first window, and create_windows therefore calls it ahead of
// CreateWindowExW.
void set_dpi_awareness() {
    library user32(L"user32.dll");
    using set_context_fn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
    bool done = false;
    if (auto set_context = user32.get<set_context_fn>("SetProcessDpiAwarenessContext")) {
        DPI_AWARENESS_CONTEXT context = DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2;
        library ntdll(L"ntdll.dll");
        using get_version_fn = LONG(WINAPI*)(PRTL_OSVERSIONINFOW);
        // RtlGetVersion reports the real system version, regardless of what the program's manifest
        // declares. Build 14393 of Windows 10 is below 15063 and gets per-monitor v1, while build
        // 19045 keeps v2.
        if (auto get_version = ntdll.get<get_version_fn>("RtlGetVersion")) {
            RTL_OSVERSIONINFOW v{};
            v.dwOSVersionInfoSize = sizeof v;
            if (get_version(&v) == 0 &&
                (v.dwMajorVersion < 10 || (v.dwMajorVersion == 10 && v.dwMinorVersion == 0 && v.dwBuildNumber < 15063)))
                context = DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE;
        }
        done = set_context(context) != FALSE;
        // Already decided for the process (an earlier engine, a manifest): nothing to fall back to.
        if (!done && GetLastError() == ERROR_ACCESS_DENIED) return;
        // Wine refuses per-monitor v2 but grants per-monitor v1.
        if (!done && context == DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)
            done = set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE) != FALSE;
    }
    if (!done) {
        library shcore(L"shcore.dll");
        using set_awareness_fn = HRESULT(WINAPI*)(int);
        if (auto set_awareness = shcore.get<set_awareness_fn>("SetProcessDpiAwareness"))
            done = SUCCEEDED(set_awareness(2));   // PROCESS_PER_MONITOR_DPI_AWARE
    }
    // The last resort makes the process aware of the system DPI only, not of each monitor's. Its
    // result is ignored because nothing is left to try.
    if (!done) {
        using set_aware_fn = BOOL(WINAPI*)();
        if (auto set_aware = user32.get<set_aware_fn>("SetProcessDPIAware")) set_aware();
    }
}

// ---- construction and destruction ---------------------------------------------------------

win32_edge_engine::win32_edge_engine(bool debug, void* parent_window) : engine_base(parent_window == nullptr) {
    // A constructor that throws never gets its destructor run, so whatever was acquired up to that
    // point has to be released here before the exception goes on.
    try {
        // Comes before create_windows, which asks this module for the runtime version. A null
        // module is tolerated there.
        loader_module = load_webview2_loader();
        create_windows(parent_window);
        // The callback captures this, so it must not fire once the engine is gone; tear_down
        // detaches the COM handler before anything else.
        embed(widget, debug, [this](const std::string& message, const std::wstring& source) {
            on_call_message(message, source);
        }).ensure_ok();
        dispatch_size_default();
    } catch (...) {
        // Nothing queued is run for an engine that never came to life.
        tear_down(false);
        throw;
    }
}

win32_edge_engine::~win32_edge_engine() { tear_down(true); }

void win32_edge_engine::create_windows(void* parent_window) {
    // Is there a runtime at all?
    bool available = false;
    using version_fn = GetAvailableCoreWebView2BrowserVersionStringFn;
    auto get_version = loader_module
                           ? reinterpret_cast<version_fn>(GetProcAddress(loader_module, "GetAvailableCoreWebView2BrowserVersionString"))
                           : nullptr;
    if (get_version) {
        LPWSTR version = nullptr;
        // The null folder asks for the installed runtime rather than a fixed copy. The returned
        // string belongs to the caller and is freed with CoTaskMemFree once it has been tested.
        const HRESULT hr = get_version(nullptr, &version);
        available = SUCCEEDED(hr) && version;
        if (version) CoTaskMemFree(version);
    } else {
        const runtime_client client = find_webview2_client(nullptr);
        available = client.found && !client.version.empty();
    }
    if (!available) throw webview::exception(error_missing_dependency, "WebView2 is unavailable");

    HINSTANCE instance = GetModuleHandleA(nullptr);
    const bool transparent = env_exists(L"KORVEL_TRANSPARENT");
    // Only an engine with its own window initializes COM and sets the DPI awareness. Inside a
    // given parent, both are left to the creator of that window.
    if (owns_window) {
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (hr == RPC_E_CHANGED_MODE)
            throw webview::exception(error_invalid_state,
                                     "CoInitializeEx already called with a different concurrency model");
        if (hr != S_OK && hr != S_FALSE) throw webview::exception(error_unspecified, "Unexpected result from CoInitializeEx");
        // Set only after the failures above have thrown, because a failed CoInitializeEx must not
        // be balanced by CoUninitialize.
        com_initialized = true;   // S_FALSE needs its own CoUninitialize too

        set_dpi_awareness();

        auto icon = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(program_icon_id), IMAGE_ICON,
                                                  GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                                                  LR_DEFAULTCOLOR));
        register_class(window_class, webview_window_proc, icon);
        // The window starts hidden and with no size; set_size_impl gives it dimensions and shows
        // it the first time.
        CreateWindowExW(transparent ? WS_EX_NOREDIRECTIONBITMAP : 0, window_class, L"", WS_OVERLAPPEDWINDOW,
                        CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr, instance, this);
        if (!window) throw webview::exception(error_invalid_state, "Window is null");
        // Called only once the window exists. It is matched by one on_window_destroyed, either
        // from WM_DESTROY or from tear_down, whichever comes first.
        on_window_created();
        dpi = window_dpi(window);
    } else {
        auto given = static_cast<HWND>(parent_window);
        // The value is tried as a handle first and read as an address only if that fails. When
        // neither works the exception leads to tear_down, which just clears the member because the
        // window is not owned.
        window = IsWindow(given) ? given : window_at(parent_window);
        // A stale handle is neither a window nor the address of one: refused, not read blindly.
        if (!IsWindow(window)) throw webview::exception(error_invalid_argument, "Parent is not a window");
        dpi = window_dpi(window);
    }

    register_class(widget_class, widget_window_proc, nullptr);
    // WS_EX_CONTROLPARENT lets keyboard navigation of a dialog reach inside the child. The child
    // has no size yet and gets one from the WM_SIZE handling of the top-level window.
    CreateWindowExW(WS_EX_CONTROLPARENT | (transparent ? WS_EX_NOREDIRECTIONBITMAP : 0), widget_class, nullptr,
                    WS_CHILD, 0, 0, 0, 0, window, nullptr, instance, this);
    if (!widget) throw webview::exception(error_invalid_state, "Widget window is null");

    register_class(message_class, message_window_proc, nullptr);
    // HWND_MESSAGE makes a window that is never visible, is not enumerated and gets no broadcasts;
    // it exists to receive posted messages.
    CreateWindowExW(0, message_class, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, this);
    if (!message_window) throw webview::exception(error_invalid_state, "Message window is null");
}

// Each member is tested and then cleared, so this copes with a construction that stopped halfway
// and with windows the user has already closed.
void win32_edge_engine::tear_down(bool drain) {
    // Detaching comes before the release because WebView2 may still hold its own reference and
    // call the handler later.
    if (com_handler) {
        com_handler->detach();
        com_handler->Release();
        com_handler = nullptr;
    }
    if (core_webview) {
        core_webview->Release();
        core_webview = nullptr;
    }
    if (controller) {
        controller->Release();
        controller = nullptr;
    }
    // With the procedures swapped, WM_DESTROY no longer clears the members or reports the
    // destruction, so the lines below do both by hand. A given parent keeps its own procedure.
    const auto teardown_proc = reinterpret_cast<LONG_PTR>(teardown_window_proc);
    if (widget) SetWindowLongPtrW(widget, GWLP_WNDPROC, teardown_proc);
    if (window && owns_window) SetWindowLongPtrW(window, GWLP_WNDPROC, teardown_proc);
    if (widget) {
        DestroyWindow(widget);
        widget = nullptr;
    }
    if (window) {
        if (owns_window) {
            DestroyWindow(window);
            on_window_destroyed(true);
        }
        window = nullptr;   // a parent given by the creator is not ours to destroy
    }
    // What was handed over runs now, in order; no message has to make it round the loop.
    if (owns_window && drain) run_queued_functions(true);
    if (message_window) {
        SetWindowLongPtrW(message_window, GWLP_WNDPROC, teardown_proc);
        DestroyWindow(message_window);
        message_window = nullptr;
    }
    // An engine inside a given parent also ends up here with its pending functions, since they are
    // run above only for an owned window.
    queued.drain([](dispatch_fn_t&) {});   // a failed construction: never run, only freed
    if (loader_module) {
        FreeLibrary(loader_module);
        loader_module = nullptr;
    }
    // Has to stay last, after the COM objects are released, and on the thread that called
    // CoInitializeEx.
    if (com_initialized) {
        CoUninitialize();
        com_initialized = false;
    }
}

// ---- window procedures ---------------------------------------------------------------------

LRESULT CALLBACK win32_edge_engine::webview_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        attach_engine(hwnd, lp, &win32_edge_engine::window);
        library user32(L"user32.dll");
        using get_context_fn = DPI_AWARENESS_CONTEXT(WINAPI*)(HWND);
        using equal_fn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT, DPI_AWARENESS_CONTEXT);
        using enable_fn = BOOL(WINAPI*)(HWND);
        auto get_context = user32.get<get_context_fn>("GetWindowDpiAwarenessContext");
        auto equal = user32.get<equal_fn>("AreDpiAwarenessContextsEqual");
        if (get_context && equal) {
            DPI_AWARENESS_CONTEXT context = get_context(hwnd);
            // Per-monitor v2 scales the title bar by itself, whereas v1 has to ask for it, and the
            // request is only valid during WM_NCCREATE.
            if (context && equal(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) {
                if (auto enable = user32.get<enable_fn>("EnableNonClientDpiScaling")) enable(hwnd);
            }
        }
        apply_title_bar_theme(hwnd);
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    auto* engine = engine_of<win32_edge_engine>(hwnd);
    // Some messages, such as WM_GETMINMAXINFO, reach an overlapped window before WM_NCCREATE, when
    // no engine is attached yet.
    if (!engine) return DefWindowProcW(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_DESTROY:
        detach_engine(hwnd, engine, &win32_edge_engine::window);
        engine->on_window_destroyed(false);
        return 0;
    case WM_SIZE:
        // MoveWindow sends WM_SIZE to the widget, whose own procedure then updates the browser's
        // bounds, so one resize travels through both windows. The widget is still null while the
        // top-level window is being created.
        if (engine->widget) {
            RECT r{};
            GetClientRect(GetParent(engine->widget), &r);
            MoveWindow(engine->widget, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        // Activation gives the focus to the top-level window, so it is passed on to the page.
        // There is no controller until embedding has finished.
        if (LOWORD(wp) != WA_INACTIVE && engine->controller)
            engine->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        return 0;
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SETTINGCHANGE:
        if (lp && lstrcmpW(reinterpret_cast<LPCWSTR>(lp), L"ImmersiveColorSet") == 0)
            apply_title_bar_theme(engine->window);
        return 0;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lp);
        // Used as stored: no DPI scaling.
        if (engine->max_size.cx > 0 && engine->max_size.cy > 0) {
            // The maximized size and the largest size reachable by dragging are limited together.
            // A pair with a zero or negative part is skipped and the system's defaults stay.
            info->ptMaxSize = POINT{engine->max_size.cx, engine->max_size.cy};
            info->ptMaxTrackSize = info->ptMaxSize;
        }
        if (engine->min_size.cx > 0 && engine->min_size.cy > 0)
            info->ptMinTrackSize = POINT{engine->min_size.cx, engine->min_size.cy};
        return 0;
    }
    case WM_DPICHANGED:
        engine->on_dpi_changed(HIWORD(wp), reinterpret_cast<const RECT*>(lp));
        return 0;
    case msg_getdpiscaledsize: {
        // Any process can post this message: without a SIZE or with an absurd DPI it is declined.
        auto* out = reinterpret_cast<SIZE*>(lp);
        if (!out || wp == 0 || wp > 96 * 64) return FALSE;
        // The products are taken in 64 bits so that a large client area cannot overflow. Going
        // from 96 to 144 DPI, a width of 800 becomes 800 * 144 / 96 = 1200.
        const std::int64_t old_dpi = engine->dpi > 0 ? engine->dpi : 96;
        const std::int64_t new_dpi = static_cast<std::int64_t>(wp);
        const SIZE client = client_size(hwnd);
        out->cx = static_cast<LONG>(client.cx * new_dpi / old_dpi);
        out->cy = static_cast<LONG>(client.cy * new_dpi / old_dpi);
        return TRUE;
    }
    default:
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
}

// Windows suggests the rectangle that keeps the window's place and size on the new monitor (for a
// maximized window, the new monitor's maximized rectangle). Without one the message was posted
// by someone else: declined.
void win32_edge_engine::on_dpi_changed(int new_dpi, const RECT* suggested) {
    if (!suggested) return;
    // This sends WM_SIZE before it returns, so the widget and the browser have followed by the
    // time the new DPI is stored.
    SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    dpi = new_dpi;
}

LRESULT CALLBACK win32_edge_engine::widget_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        attach_engine(hwnd, lp, &win32_edge_engine::widget);
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    auto* engine = engine_of<win32_edge_engine>(hwnd);
    if (engine && msg == WM_DESTROY) {
        detach_engine(hwnd, engine, &win32_edge_engine::widget);
        return 0;
    }
    if (engine && msg == WM_SIZE) {
        // The bounds are relative to the widget, so its client rectangle can be used directly.
        // Before the controller exists the message is simply absorbed.
        if (engine->widget && engine->controller) {
            RECT r{};
            GetClientRect(engine->widget, &r);
            engine->controller->put_Bounds(r);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK win32_edge_engine::message_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        attach_engine(hwnd, lp, &win32_edge_engine::message_window);
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    auto* engine = engine_of<win32_edge_engine>(hwnd);
    if (engine && msg == WM_DESTROY) {
        detach_engine(hwnd, engine, &win32_edge_engine::message_window);
        return 0;
    }
    if (engine && msg == msg_run_function) {
        // The message carries nothing: any process may post it, and then queued work runs early.
        engine->run_queued_functions(false);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// ---- platform operations -------------------------------------------------------------------

engine_result win32_edge_engine::navigate_impl(const std::string& url) {
    // Without a browser the call does nothing and still reports success; set_html_impl and
    // eval_impl behave the same way.
    if (core_webview) core_webview->Navigate(strict_to_wide(url).c_str());
    return engine_result::success();
}

handle_result win32_edge_engine::window_impl() {
    return window ? handle_result::success(window) : handle_result::failure(error_invalid_state);
}

handle_result win32_edge_engine::widget_impl() {
    return widget ? handle_result::success(widget) : handle_result::failure(error_invalid_state);
}

handle_result win32_edge_engine::controller_impl() {
    return controller ? handle_result::success(controller) : handle_result::failure(error_invalid_state);
}

engine_result win32_edge_engine::run_impl() {
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error, so comparing with 0 ends the loop on
    // both. The null window takes in messages for every window of this thread.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return engine_result::success();
}

engine_result win32_edge_engine::terminate_impl() {
    // WM_QUIT goes to the queue of the calling thread, so this must run on the thread that runs
    // the loop.
    PostQuitMessage(0);
    return engine_result::success();
}

engine_result win32_edge_engine::dispatch_impl(dispatch_fn_t f) {
    // The message window is both the target of the wake-up and the sign that the engine still
    // accepts work. After tear_down has cleared it, f is dropped.
    if (message_window) queued.push(std::move(f), message_window, msg_run_function);
    return engine_result::success();
}

void win32_edge_engine::run_queued_functions(bool all) {
    // Each call has its own try block, so one function that throws does not keep the later ones
    // from running.
    const auto run = [](dispatch_fn_t& fn) {
        try {
            fn();
        } catch (...) {
            // Nothing may unwind through the window procedure.
        }
    };
    if (all)
        queued.drain(run);
    else
        queued.serve(message_window, msg_run_function, run);
}

engine_result win32_edge_engine::set_title_impl(const std::string& title) {
    SetWindowTextW(window, strict_to_wide(title).c_str());
    return engine_result::success();
}

// A fixed size removes the resizable border and the maximize box, and the other hints bring them
// back. The minimum and maximum hints only store a limit for WM_GETMINMAXINFO and leave the
// current size alone.
engine_result win32_edge_engine::set_size_impl(int width, int height, webview_hint_t hint) {
    constexpr LONG sizing_bits = WS_THICKFRAME | WS_MAXIMIZEBOX;
    LONG style = GetWindowLongA(window, GWL_STYLE);
    bool resize = true;
    if (hint == WEBVIEW_HINT_FIXED) {
        style &= ~sizing_bits;
    } else {
        style |= sizing_bits;
        if (hint == WEBVIEW_HINT_MAX) {
            max_size = SIZE{width, height};
            resize = false;
        } else if (hint == WEBVIEW_HINT_MIN) {
            min_size = SIZE{width, height};
            resize = false;
        }
    }
    SetWindowLongA(window, GWL_STYLE, style);
    if (resize) {
        // Width and height are given for 96 DPI and describe the client area. At 144 DPI, 800 x
        // 600 becomes 1200 x 900, and the frame is added to that.
        dpi = window_dpi(window);
        const int client_width = static_cast<int>(static_cast<std::int64_t>(width) * dpi / 96);
        const int client_height = static_cast<int>(static_cast<std::int64_t>(height) * dpi / 96);
        const SIZE outer = window_frame_size(window, client_width, client_height, dpi);
        // SWP_FRAMECHANGED makes Windows recompute the frame, since it keeps cached frame data
        // after a style change.
        SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    // The first call shows the window whatever the hint was, and later calls leave its visibility
    // alone. A given parent is never shown from here.
    if (owns_window && !window_shown) {
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
        SetFocus(window);
        window_shown = true;
    }
    return engine_result::success();
}

engine_result win32_edge_engine::set_html_impl(const std::string& html) {
    if (core_webview) core_webview->NavigateToString(strict_to_wide(html).c_str());
    return engine_result::success();
}

engine_result win32_edge_engine::eval_impl(const std::string& js) {
    // The null handler means the script's result is discarded.
    if (core_webview) core_webview->ExecuteScript(strict_to_wide(js).c_str(), nullptr);
    return engine_result::success();
}

void win32_edge_engine::run_loop_while(std::function<bool()> fn) {
    MSG msg;
    // The condition is checked only between messages and GetMessageW blocks, so whatever makes it
    // false must happen while a message is handled on this thread or be followed by one.
    while (fn()) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The wait gives up, but the quit still belongs to the loop that runs the engine.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        // On an error msg holds nothing usable, so the wait ends without dispatching it.
        if (got < 0) return;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace webview::detail
