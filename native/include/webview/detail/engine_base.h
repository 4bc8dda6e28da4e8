// engine_base.h: the platform-free half of the engine: named bindings and their bind script,
// document-start scripts kept in order, page messages, replies to page calls, and the count of
// open engine windows. The platform (the Win32/WebView2 engine) derives and fills in the *_impl.
#pragma once
#include "webview/detail/user_script.h"
#include "webview/errors.h"
#include "webview/webview.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <thread>

namespace webview::detail {

// Engine-owned top-level windows that exist; the last one destroyed ends the message loop.
extern std::atomic<std::int32_t> open_window_count;

// The source URI of every page call handed to the UI thread, by call id, until its callback
// takes it (of two equal ids the earlier first). Each call carries its own, however many other
// messages arrive before its callback runs; only calls still pending are held. UI thread only.
extern std::multimap<std::string, std::wstring> pending_call_sources;
// The source held for that call id, removed; empty when none is held.
std::wstring take_pending_call_source(const std::string& id);

using dispatch_fn_t = std::function<void()>;
using binding_fn_t = std::function<void(const std::string& id, const std::string& req, void* arg)>;

struct binding_context {
    binding_fn_t callback;
    void* arg;
};

class engine_base {
public:
    // Made on the UI thread, which it notes.
    explicit engine_base(bool owns_window) : owns_window(owns_window), ui_thread(std::this_thread::get_id()) {}
    engine_base(const engine_base&) = delete;
    engine_base& operator=(const engine_base&) = delete;
    virtual ~engine_base() = default;

    // Name already bound: failure 1, nothing changed.
    engine_result bind(const std::string& name, binding_fn_t fn, void* arg);
    // Settles the page's promise of call id: status 0 resolves, any other rejects. An empty
    // result settles with undefined. Any thread; on the UI thread the reply script goes out at
    // once, so it keeps its place among the scripts that thread evaluates.
    engine_result resolve(const std::string& id, int status, const std::string& result);
    // Runs f on the UI thread, in posting order. Any thread.
    engine_result dispatch(dispatch_fn_t f);

    // Platform operations as the entry points use them.
    engine_result navigate(const std::string& url) { return navigate_impl(url); }
    handle_result window() { return window_impl(); }
    handle_result widget() { return widget_impl(); }
    handle_result controller() { return controller_impl(); }
    engine_result run() { return run_impl(); }
    engine_result terminate() { return terminate_impl(); }
    engine_result set_title(const std::string& title) { return set_title_impl(title); }
    // Marks the size as applied whatever the outcome, so the queued default size stays away.
    engine_result set_size(int width, int height, webview_hint_t hint);
    engine_result set_html(const std::string& html) { return set_html_impl(html); }
    engine_result eval(const std::string& js) { return eval_impl(js); }

    // Queues the 640 x 480 default size when the engine owns its window and the bridge is in.
    void dispatch_size_default();
    // Runs every function posted so far (used before the message window goes away).
    void deplete_run_loop_event_queue();

protected:
    virtual engine_result navigate_impl(const std::string& url) = 0;
    virtual handle_result window_impl() = 0;
    virtual handle_result widget_impl() = 0;
    virtual handle_result controller_impl() = 0;
    virtual engine_result run_impl() = 0;
    virtual engine_result terminate_impl() = 0;
    virtual engine_result dispatch_impl(dispatch_fn_t f) = 0;
    virtual engine_result set_title_impl(const std::string& title) = 0;
    virtual engine_result set_size_impl(int width, int height, webview_hint_t hint) = 0;
    virtual engine_result set_html_impl(const std::string& html) = 0;
    virtual engine_result eval_impl(const std::string& js) = 0;

public:
    // Registers a document-start script; the returned entry stays valid for the engine's life.
    virtual user_script* add_user_script(const std::string& js);

protected:
    virtual user_script add_user_script_impl(const std::string& js) = 0;
    virtual void remove_user_scripts_impl(std::list<user_script>& scripts) = 0;
    virtual bool user_scripts_equal_impl(const user_script& first, const user_script& second) = 0;

public:
    // Re-registers every script in order with old's code replaced; the last replaced entry or null.
    virtual user_script* replace_user_script(const user_script& old, const std::string& new_code);
    // A string web message of the main webview: {"id", "method", "params"}.
    virtual void on_message(const std::string& message);
    // The same with the URI of the document that sent it, held for the call's callback.
    void on_call_message(const std::string& message, std::wstring source);
    virtual void on_window_created();
    virtual void on_window_destroyed(bool skip_termination = false);

protected:
    // Pumps messages while fn holds; a quit message or a queue error ends it early.
    virtual void run_loop_while(std::function<bool()> fn) = 0;

    std::map<std::string, binding_context> bindings;  // names only grow
    user_script* bind_script = nullptr;                // entry of user_scripts, null until the first bind
    std::list<user_script> user_scripts;               // entries never move
    bool init_script_added = false;
    bool size_set = false;
    bool owns_window;
    std::thread::id ui_thread;   // the thread that made the engine and runs its loop
};

}  // namespace webview::detail
