// startup.cpp: start-up in its fixed order, the main loop and the shutdown. Nothing after the
// pipe connection may fail the start: a missing controller or handler only leaves its part out.
#include "launcher/core/startup.h"

#include <windows.h>
#include <dwmapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "launcher/core/app_state.h"
#include "launcher/core/env.h"
#include "launcher/core/main_window.h"
#include "launcher/core/messages.h"
#include "launcher/core/page_bridge.h"
#include "launcher/core/pipe_reader.h"
#include "launcher/core/text.h"
#include "launcher/core/ui_handover.h"
#include "launcher/core/wire.h"
#include "launcher/services/keyboard/accel_handler.h"
#include "launcher/services/data/drop_in.h"
#include "launcher/services/media/imaging.h"
#include "launcher/windows/dialogs.h"
#include "launcher/services/menus/popup_menus.h"
#include "launcher/services/menus/tray.h"
#include "launcher/services/shell/app_identity.h"
#include "launcher/services/shell/taskbar.h"
#include "launcher/services/shell/theme.h"
#include "launcher/windows/webview_setup.h"
#include "launcher/windows/window_ops.h"
#include "launcher/windows/window_registry.h"
#include "webview/detail/webview2.h"
#include "webview/detail/webview2_embed.h"
#include "webview/detail/win32_edge_engine.h"
#include "webview/webview.h"

// Takes the launcher from its arguments to a running message loop and on to process exit.
// normal_start resolves the target, connects the pipe and picks one of two modes: headless_start
// keeps only a hidden host window, while the other path creates the webview window, hooks it up
// and navigates. Both leave their window in host_hwnd and start the pipe reader just before the
// loop, so that backend commands find the window ready. Where there is an engine, the dispatch
// gate closes before it is destroyed, and end_process then finishes without returning.
extern const char client_script_text[];

namespace {

constexpr char no_window_station[] =
    "korvel: cannot create the webview window: this process has no visible window station "
    "(service/CI/sandbox session?).\n"
    "korvel: the app code is likely fine; run from an interactive desktop session.\n";

// Only a station we can read and that says it is invisible stops the start.
bool window_station_invisible() {
    HWINSTA station = GetProcessWindowStation();
    if (!station) return false;
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed)) return false;
    return (flags.dwFlags & WSF_VISIBLE) == 0;
}

// The replaced procedure goes into previous_main_proc, a single slot, so only one window may pass
// through here: the webview window or the headless host window. A second call would overwrite the
// first window's procedure.
void subclass(HWND window) {
    previous_main_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(main_window_proc)));
}

// Only the first character counts: "1" and "10" switch on, "true" does not. An empty value reads
// as a null character and gives false.
bool first_char_is_one(const char* name) {
    std::string value;
    return env_switch(name, 8, &value) && value[0] == '1';
}

void load_app_icon() {
    std::string path;
    if (env_switch("KORVEL_ICON", 260, &path)) app_icon = icon_from_file(path);
}

// Detached because nothing joins the reader: it runs until ExitProcess ends it, and destroying a
// joinable std::thread would terminate the process.
void start_reader() { std::thread(pipe_reader).detach(); }

void remove_tray_icon() {
    if (!tray_icon_shown) return;
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = host_hwnd;
    // The shell finds the icon by window and uID together, so both must match the values it was
    // added with.
    data.uID = 1;
    Shell_NotifyIconW(NIM_DELETE, &data);
}

// Has to run before webview_navigate, since document-start scripts reach only documents loaded
// after they are registered. The window label is registered ahead of the client script.
void add_document_start_scripts() {
    webview_add_init_script(main_engine, "window.__KORV_WIN = 'main';");
    webview_add_init_script(main_engine, client_script_text);
    std::string inject;
    // The engine registers nothing for a text that is not UTF-8 whole.
    if (env_text("KORVEL_INJECT", &inject)) webview_add_init_script(main_engine, valid_utf8(inject).c_str());
}

void take_main_webview() {
    void* controller = nullptr;
    if (webview_get_native_handle(main_engine, WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER, &controller) !=
        WEBVIEW_ERROR_OK)
        controller = nullptr;
    // Null when the engine gave no controller; main_webview is then not assigned here. Later steps
    // test the two pointers instead of failing the start.
    main_controller = static_cast<ICoreWebView2Controller*>(controller);
    if (main_controller && FAILED(main_controller->get_CoreWebView2(&main_webview))) main_webview = nullptr;
}

// Handlers made here live as long as the process: their creation reference is never released.
void install_main_handlers() {
    if (main_webview) {
        // ContextMenuRequested exists only from this interface on. With an older WebView2 runtime
        // the query fails and context_menu_handler_installed is not set.
        ICoreWebView2_11* webview11 = nullptr;
        if (SUCCEEDED(main_webview->QueryInterface(IID_ICoreWebView2_11, reinterpret_cast<void**>(&webview11))) &&
            webview11) {
            if (auto* handler = new_ctx_handler("main")) {
                EventRegistrationToken token{};
                webview11->add_ContextMenuRequested(handler, &token);
                context_menu_handler_installed = true;
            }
            // Gives back only the reference that QueryInterface added; main_webview keeps its own.
            webview11->Release();
        }
    }
    // RegisterDragDrop works only on a thread that has called OleInitialize, which normal_start
    // does near its beginning.
    if (IDropTarget* target = new_drop_target()) RegisterDragDrop(main_hwnd, target);
    if (main_webview) {
        // The handler gets the URL in the same form as the one normal_start navigates to, built by
        // the same expression.
        if (auto* handler = new_drop_msg_handler(target_is_url ? start_target : to_file_url(start_target))) {
            EventRegistrationToken token{};
            main_webview->add_WebMessageReceived(handler, &token);
        }
        if (*drop_script) webview_add_init_script(main_engine, drop_script);
    }
    if (main_controller) {
        if (auto* handler = new_accel_handler("main")) {
            EventRegistrationToken token{};
            main_controller->add_AcceleratorKeyPressed(handler, &token);
        }
    }
}

// A cloaked window still counts as shown to the system, but the compositor does not draw it on the
// screen.
void set_cloak(BOOL on) { DwmSetWindowAttribute(main_hwnd, DWMWA_CLOAK, &on, sizeof on); }

// The client area gets exactly the requested device-independent size, whatever the frame.
void exact_client_size(int width, int height) {
    // At a scale of 1.5, 960x640 becomes 1440x960 physical pixels. The clamp works on the double
    // before rounding, so a huge request ends at 32767 instead of overflowing, and a negative one
    // becomes 0.
    const double s = window_scale(main_hwnd);
    // Held within what a window can measure.
    const int want_w = static_cast<int>(std::lround(std::clamp(width * s, 0.0, 32767.0)));
    const int want_h = static_cast<int>(std::lround(std::clamp(height * s, 0.0, 32767.0)));
    SIZE outer{};
    // If the outer size cannot be worked out, the window keeps the size that webview_set_size gave
    // it.
    if (outer_size_for_client(main_hwnd, want_w, want_h, &outer))
        SetWindowPos(main_hwnd, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOMOVE);
}

[[noreturn]] void end_process() {
    // Removed first, because the notification area can go on showing the icon of a process that
    // has already ended.
    remove_tray_icon();
    ExitProcess(0);
}

// main_engine is not set on this path, so post_to_ui queues its tasks for host_hwnd and the loop
// below wakes up to run them. The window must therefore exist before the reader starts. It returns
// only when the window cannot be created.
int headless_start() {
    headless = true;
    // Must precede the first window, because DPI awareness cannot be changed reliably once windows
    // exist.
    webview::detail::set_dpi_awareness();
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW host_class{};
    host_class.lpfnWndProc = DefWindowProcW;
    host_class.hInstance = instance;
    host_class.lpszClassName = L"KorvelHost";
    // The result is not checked: if registration fails, CreateWindowExW fails too and is reported
    // below.
    RegisterClassW(&host_class);
    // Without WS_VISIBLE the window stays hidden. It is a top-level window, not a message-only
    // one, so broadcast messages reach it.
    host_hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, L"KorvelHost", to_wide(app_title).c_str(), 0, 0, 0, 0, 0, nullptr,
                                nullptr, instance, nullptr);
    if (!host_hwnd) {
        fputs("launcher: cannot create the host window\n", stderr);
        return 1;
    }
    subclass(host_hwnd);
    ensure_shortcut_at_startup();
    read_policy_env();
    autodlg_arm();
    load_app_icon();
    accessory_mode = env_switch_is("KORVEL_ACTIVATION", 64, "accessory");
    emit_theme();
    start_reader();
    MSG msg;
    // Stops on WM_QUIT, which gives 0, and also on an error, which gives -1.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    end_process();
}

}  // namespace

StartArgs parse_start_args(const std::vector<std::string>& args) {
    StartArgs start;
    if (!args.empty()) start.target = args[0];
    if (args.size() > 1) start.pipe = args[1];
    if (args.size() > 2) start.title = args[2];
    if (args.size() > 3) start.size = args[3];
    // Only the numbers found are stored, so the defaults fill the gaps: "800x600" gives 800 and
    // 600, "800" gives 800 and 640, and "big" leaves 960 and 640.
    scan_int_pair(start.size, 'x', &start.width, &start.height);
    return start;
}

std::string absolute_target(const std::string& target) {
    if (target.empty()) return target;
    const std::wstring path = to_wide(target);
    // The first call counts the terminating null, the second does not. For "ui\a.html" in C:\app
    // they give 17 and 16, and the resize drops the spare character.
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (!size) return target;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    // A length that no longer fits means the result grew between the two calls, for instance after
    // a change of directory; the target is then returned as it came.
    if (!length || length >= size) return target;
    full.resize(length);
    return to_utf8(full);
}

int normal_start(const std::vector<std::string>& args) {
    // Has to come before any other thread starts: until a thread is noted, on_ui_thread answers
    // true everywhere and the checks in run_task catch nothing.
    note_ui_thread();   // this thread runs the message loop, in both modes
    const StartArgs start = parse_start_args(args);
    app_title = start.title;
    start_target = start.target;
    target_is_url = is_url_target(start_target);
    // A relative path means the folder the launcher was started in, not the temporary folder.
    if (!target_is_url) start_target = absolute_target(start_target);

    // Makes this thread a single-threaded COM apartment, which WebView2 and drag and drop both
    // require.
    OleInitialize(nullptr);
    wchar_t temp[260];
    if (GetTempPathW(260, temp)) SetCurrentDirectoryW(temp);
    if (window_station_invisible()) {
        fputs(no_window_station, stderr);
        return 3;
    }
    if (!connect_pipe(start.pipe)) return 1;
    send_hello();

    std::string debug;
    if (env_switch("KORVEL_DEBUG", 8, &debug)) {
        debug_enabled = true;
        // Whatever value env_switch accepts turns debugging on; only the exact text "open" also
        // opens the developer tools.
        open_devtools_at_start = debug == "open";
    }
    browser_accelerators_enabled = first_char_is_one("KORVEL_BROWSERACCEL");
    // Branches off before webview_create, so headless mode creates no webview.
    if (env_switch_is("KORVEL_NO_MAIN_WINDOW", 4, "1")) return headless_start();

    webview_t engine = nullptr;
    if (webview_create(debug_enabled ? 1 : 0, nullptr, &engine) != WEBVIEW_ERROR_OK || !engine) {
        fputs("launcher: failed to create webview (is the WebView2 runtime installed?)\n", stderr);
        return 1;
    }
    // Set before the reader starts, because post_to_ui reads this pointer from other threads
    // without a lock to choose its path.
    main_engine = engine;
    void* window = nullptr;
    if (webview_get_native_handle(main_engine, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW, &window) != WEBVIEW_ERROR_OK)
        window = nullptr;
    // Both handles name the same window here, so code that uses host_hwnd, such as
    // remove_tray_icon, works in either mode.
    main_hwnd = host_hwnd = static_cast<HWND>(window);
    if (main_hwnd) subclass(main_hwnd);
    main_transparent = first_char_is_one("KORVEL_TRANSPARENT");
    set_window_app_id(main_hwnd);
    ensure_shortcut_at_startup();
    webview_bind(main_engine, "__invoke", invoke_binding, nullptr);
    add_document_start_scripts();
    take_main_webview();
    apply_webview_settings(main_webview);
    if (open_devtools_at_start && main_webview) main_webview->OpenDevToolsWindow();
    read_policy_env();
    if (main_webview) register_webview_handlers(main_webview, "main");
    autodlg_arm();
    install_main_handlers();
    install_file_filter(main_webview);
    if (main_controller) main_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    apply_user_agent(main_webview);

    const bool accessory = env_switch_is("KORVEL_ACTIVATION", 64, "accessory");
    const bool cloaked = accessory || env_switch_is("KORVEL_DEFER_SHOW", 64, "1");
    // The cloak covers sizing, icon and navigation until the window has been hidden, so that a
    // window meant to start hidden does not flash up.
    if (cloaked) set_cloak(TRUE);
    webview_set_title(main_engine, app_title.c_str());
    webview_set_size(main_engine, start.width, start.height, WEBVIEW_HINT_NONE);
    exact_client_size(start.width, start.height);
    load_app_icon();
    if (app_icon) {
        // WM_SETICON does not copy the icon, so app_icon must stay valid as long as the window
        // uses it.
        SendMessageW(main_hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(app_icon));
        SendMessageW(main_hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(app_icon));
    }

    const std::string url = target_is_url ? start_target : to_file_url(start_target);
    if (launcher_debug_env()) fprintf(stderr, "launcher: navigate %s\n", url.c_str());
    // Only the application's own pages may read the clipboard.
    webview::detail::set_own_page_url(url);
    // Comes after the scripts, handlers and own-page URL are in place, so the first page already
    // has them.
    webview_navigate(main_engine, url.c_str());
    // Accessory mode wins over a deferred show: the window is hidden without starting the timer.
    if (accessory) {
        accessory_mode = true;
        ShowWindow(main_hwnd, SW_HIDE);
        set_skip_taskbar(false);
    } else if (env_switch_is("KORVEL_DEFER_SHOW", 8, "1")) {
        deferred_show = true;
        ShowWindow(main_hwnd, SW_HIDE);
        // WM_TIMER goes to the window's procedure, which subclass has replaced with
        // main_window_proc; nothing in this function shows the window again.
        SetTimer(main_hwnd, timer_deferred_show, deferred_show_ms, nullptr);
    }
    // Lifted only after ShowWindow has hidden the window; the other order would let it appear
    // briefly.
    if (cloaked) set_cloak(FALSE);
    emit_theme();
    start_reader();

    try {
        // An exception ends the loop like a normal quit, so the shutdown steps below still run.
        webview_run(main_engine);
    } catch (...) {
    }
    // Taking dispatch_lock waits for a post that is already inside the engine's dispatch; later
    // posts see closing and are dropped. Destroying the engine first could leave another thread
    // calling into a freed one.
    close_dispatch_gate();
    webview_destroy(main_engine);
    end_process();
}
