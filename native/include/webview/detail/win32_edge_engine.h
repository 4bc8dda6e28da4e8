// win32_edge_engine.h: the Windows half of the main window's engine: its top-level window
// ("webview"), the child that hosts WebView2 ("webview_widget") and the message-only window
// ("webview_message") that runs the functions handed to the UI thread.
#pragma once
#include "webview/detail/engine_base.h"
#include "webview/detail/wake_queue.h"
#include "webview/detail/webview2.h"
#include "webview/detail/webview2_embed.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace webview::detail {

class webview2_com_handler;

// The wake-up of the message window: it runs the functions queued by dispatch, in order.
inline constexpr UINT msg_run_function = WM_APP;

// Constructed by webview_create on the UI thread; every failure raises webview::exception and
// leaves nothing behind (no window, no count, no COM handler that reaches the engine).
class win32_edge_engine final : public engine_base {
public:
    // parent_window: null for the engine's own window; a window, or the address of one.
    win32_edge_engine(bool debug, void* parent_window);
    ~win32_edge_engine() override;

protected:
    engine_result navigate_impl(const std::string& url) override;
    handle_result window_impl() override;
    handle_result widget_impl() override;
    handle_result controller_impl() override;
    engine_result run_impl() override;
    engine_result terminate_impl() override;
    engine_result dispatch_impl(dispatch_fn_t f) override;
    engine_result set_title_impl(const std::string& title) override;
    engine_result set_size_impl(int width, int height, webview_hint_t hint) override;
    engine_result set_html_impl(const std::string& html) override;
    engine_result eval_impl(const std::string& js) override;
    user_script add_user_script_impl(const std::string& js) override;
    void remove_user_scripts_impl(std::list<user_script>& scripts) override;
    bool user_scripts_equal_impl(const user_script& first, const user_script& second) override;
    void run_loop_while(std::function<bool()> fn) override;

private:
    void create_windows(void* parent_window);
    engine_result embed(HWND widget_window, bool debug, message_callback on_msg);
    // Shared by the destructor and a failed construction; drain runs what was posted first.
    void tear_down(bool drain);

    static LRESULT CALLBACK webview_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK widget_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK message_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    void on_dpi_changed(int new_dpi, const RECT* suggested);
    // The wake-up's share of the queue, or everything queued (before destruction).
    void run_queued_functions(bool all);

    bool com_initialized = false;
    HWND window = nullptr;           // own window or the creator's parent; null once destroyed
    HWND widget = nullptr;           // null once destroyed
    HWND message_window = nullptr;   // null once destroyed
    SIZE min_size{0, 0};
    SIZE max_size{0, 0};
    ICoreWebView2* core_webview = nullptr;            // one reference
    ICoreWebView2Controller* controller = nullptr;    // one reference
    webview2_com_handler* com_handler = nullptr;      // the creation reference
    HMODULE loader_module = nullptr;                  // "WebView2Loader.dll", may be null
    std::int32_t dpi = 96;                            // last DPI applied to the top-level window
    bool window_shown = false;
    wake_queue<dispatch_fn_t> queued;   // functions handed to the UI thread, oldest first
};

// Does nothing but DefWindowProcW: installed on the engine's windows just before they are
// destroyed, so that their destruction never reaches the engine.
LRESULT CALLBACK teardown_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

// Dark or light title bar after the user's app theme (AppsUseLightTheme).
void apply_title_bar_theme(HWND window);
// Outer size of a window of this style whose client area is width x height at this DPI.
SIZE window_frame_size(HWND window, int client_width, int client_height, int window_dpi);
// The window's DPI (GetDpiForWindow), 96 where the system has no such function.
int window_dpi(HWND window);
// Per-monitor DPI awareness for the process, falling back step by step to what the system
// grants (Wine refuses per-monitor v2). Also used by the headless start-up.
void set_dpi_awareness();

// How long the engine waits for WebView2 to hand over a controller before the creation fails
// with -3; WebView2 may fail to call back at all (it owes no completion after some failures).
extern unsigned embed_wait_limit_ms;

}  // namespace webview::detail
