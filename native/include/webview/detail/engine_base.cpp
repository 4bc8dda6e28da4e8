// engine_base.cpp: bindings, document-start scripts, page messages and replies, window count.
#include "webview/detail/engine_base.h"

#include "webview/detail/json/json.h"
#include "webview/detail/json/strict_text.h"

#include <memory>
#include <utility>

namespace webview::detail {

std::atomic<std::int32_t> open_window_count{0};

std::multimap<std::string, std::wstring> pending_call_sources;

std::wstring take_pending_call_source(const std::string& id) {
    const auto found = pending_call_sources.find(id);   // the earliest of equal ids
    if (found == pending_call_sources.end()) return {};
    std::wstring source = std::move(found->second);
    pending_call_sources.erase(found);
    return source;
}

namespace {

// Every document gets one page function per bound name, in name order, from its start.
std::string make_bind_script(const std::map<std::string, binding_context>& bindings) {
    std::string names = "[";
    for (const auto& [name, context] : bindings) {
        if (names.size() > 1) names += ',';
        names += json_escape(name);
    }
    names += ']';
    return "(function() {\n  'use strict';\n  var methods = " + names +
           ";\n  methods.forEach(function(name) {\n    window.__webview__.onBind(name);\n  });\n})()";
}

}  // namespace

engine_result engine_base::bind(const std::string& name, binding_fn_t fn, void* arg) {
    // A name that is not valid UTF-8 would blank the whole bind script, and every binding with it.
    if (!name.empty() && strict_to_wide(name).empty()) return engine_result::failure(error_invalid_argument);
    if (bindings.count(name) != 0) return engine_result::failure(error_duplicate);
    bindings.emplace(name, binding_context{std::move(fn), arg});

    const std::string script = make_bind_script(bindings);
    bind_script = bind_script ? replace_user_script(*bind_script, script) : add_user_script(script);

    // The current document already ran its scripts: give it the new function as well.
    eval_impl("if (window.__webview__) {\nwindow.__webview__.onBind(" + json_escape(name) + ")\n}");
    return engine_result::success();
}

engine_result engine_base::resolve(const std::string& id, int status, const std::string& result) {
    // The page parses the JSON text itself, so it travels as a string literal.
    std::string result_arg = result.empty() ? std::string("undefined") : json_escape(result);
    std::string script =
        "window.__webview__.onReply(" + json_escape(id) + ", " + std::to_string(status) + ", " + result_arg + ")";
    if (std::this_thread::get_id() == ui_thread) return eval_impl(script);
    return dispatch([this, script = std::move(script)] { eval_impl(script); });
}

engine_result engine_base::dispatch(dispatch_fn_t f) { return dispatch_impl(std::move(f)); }

engine_result engine_base::set_size(int width, int height, webview_hint_t hint) {
    // Set even when the platform fails or throws: the creator has decided the size.
    struct mark_set {
        bool& flag;
        ~mark_set() { flag = true; }
    } mark{size_set};
    return set_size_impl(width, height, hint);
}

user_script* engine_base::add_user_script(const std::string& js) {
    user_scripts.push_back(add_user_script_impl(js));
    return &user_scripts.back();
}

user_script* engine_base::replace_user_script(const user_script& old, const std::string& new_code) {
    // Scripts whose registration gave no id all compare equal: when the caller holds one of the
    // entries itself, only that entry is replaced, so every other keeps its own code.
    const user_script* target = nullptr;
    for (const user_script& entry : user_scripts)
        if (&entry == &old) target = &entry;
    remove_user_scripts_impl(user_scripts);
    user_script* replaced = nullptr;
    for (user_script& entry : user_scripts) {
        const bool is_old = target ? &entry == target : user_scripts_equal_impl(entry, old);
        // In place, so the order of all document-start scripts survives.
        entry = add_user_script_impl(is_old ? new_code : entry.get_code());
        if (is_old) replaced = &entry;
    }
    return replaced;
}

void engine_base::on_message(const std::string& message) { on_call_message(message, {}); }

void engine_base::on_call_message(const std::string& message, std::wstring source) {
    std::string id = json_value_of(message, "id");
    const std::string method = json_value_of(message, "method");
    std::string params = json_value_of(message, "params");
    const auto found = bindings.find(method);
    if (found == bindings.end()) return;  // the page's promise stays pending

    // Held now, while the call is known to be this one; the callback takes it.
    const auto held = pending_call_sources.emplace(id, std::move(source));
    // Never inside the web-message event itself: the callback runs from the message loop.
    const engine_result posted = dispatch([callback = found->second.callback, arg = found->second.arg, id,
                                           params = std::move(params)] { callback(id, params, arg); });
    if (!posted.ok()) pending_call_sources.erase(held);   // no callback will come for it
}

void engine_base::on_window_created() { open_window_count.fetch_add(1); }

void engine_base::on_window_destroyed(bool skip_termination) {
    std::int32_t count = open_window_count.load();
    while (count != 0) {
        if (open_window_count.compare_exchange_weak(count, count - 1)) {
            if (count - 1 != 0) return;
            break;
        }
    }
    if (skip_termination) return;
    terminate_impl();
}

void engine_base::dispatch_size_default() {
    if (!owns_window || !init_script_added) return;
    dispatch([this] {
        if (size_set) return;
        set_size_impl(640, 480, WEBVIEW_HINT_NONE);
        size_set = true;
    });
}

void engine_base::deplete_run_loop_event_queue() {
    // Shared, so a marker left queued by an early quit never points at a dead frame.
    auto done = std::make_shared<bool>(false);
    dispatch([done] { *done = true; });
    run_loop_while([done] { return !*done; });
}

}  // namespace webview::detail
