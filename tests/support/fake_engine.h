// fake_engine.h: an engine_base over a recording platform: posted functions wait in a queue
// until the test runs them, scripts get ids "s1", "s2"... and every call is logged.
#pragma once
#include "webview/detail/engine_base.h"

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace fake {

// The platform part of a fake script. user_script::impl stays undefined here (the Windows
// engine defines it), so the fake travels behind a cast.
struct script_part {
    std::string id;
    std::vector<std::string>* freed;
    ~script_part() {
        if (freed) freed->push_back(id);
    }
};
inline script_part* part(const webview::detail::user_script& s) {
    return reinterpret_cast<script_part*>(const_cast<webview::detail::user_script&>(s).get_impl());
}

using webview::detail::engine_result;
using webview::detail::handle_result;
using webview::detail::user_script;

class engine : public webview::detail::engine_base {
public:
    explicit engine(bool owns_window = true) : engine_base(owns_window) {}
    ~engine() override {
        if (destroyed) *destroyed = true;
    }

    // Runs every queued function, including those queued meanwhile; returns how many ran.
    int run_pending() {
        int n = 0;
        while (!queue.empty()) {
            auto f = std::move(queue.front());
            queue.pop_front();
            f();
            ++n;
        }
        return n;
    }

    std::vector<std::string> registered_codes() const {
        std::vector<std::string> out;
        for (const auto& s : user_scripts) out.push_back(s.get_code());
        return out;
    }
    std::vector<std::string> registered_ids() {
        std::vector<std::string> out;
        for (auto& s : user_scripts) out.push_back(part(s) ? part(s)->id : "<none>");
        return out;
    }

    using engine_base::bind_script;
    using engine_base::init_script_added;
    using engine_base::size_set;
    using engine_base::user_scripts;

    std::deque<webview::detail::dispatch_fn_t> queue;
    std::vector<std::string> evals, navigations, titles, added, removed;
    // Outlives the engine: scripts are freed by the base, after these members are gone.
    std::vector<std::string>* freed = nullptr;
    struct size_call { int width, height; webview_hint_t hint; };
    std::vector<size_call> sizes;
    int terminations = 0;
    int next_id = 1;
    int loop_iterations = 0;
    bool* destroyed = nullptr;
    // Seams for failure paths.
    bool throw_foreign = false;
    bool refuse_dispatch = false;
    handle_result window_handle = handle_result::failure(webview::error_invalid_state);
    handle_result widget_handle = handle_result::failure(webview::error_invalid_state);
    handle_result controller_handle = handle_result::failure(webview::error_invalid_state);
    engine_result size_outcome = engine_result::success();

protected:
    engine_result navigate_impl(const std::string& url) override {
        if (throw_foreign) throw std::runtime_error("not an engine error");
        navigations.push_back(url);
        return engine_result::success();
    }
    handle_result window_impl() override { return window_handle; }
    handle_result widget_impl() override { return widget_handle; }
    handle_result controller_impl() override { return controller_handle; }
    engine_result run_impl() override { return engine_result::success(); }
    engine_result terminate_impl() override {
        ++terminations;
        return engine_result::success();
    }
    engine_result dispatch_impl(webview::detail::dispatch_fn_t f) override {
        if (refuse_dispatch) return engine_result::failure(webview::error_invalid_state);
        queue.push_back(std::move(f));
        return engine_result::success();
    }
    engine_result set_title_impl(const std::string& title) override {
        titles.push_back(title);
        return engine_result::success();
    }
    engine_result set_size_impl(int width, int height, webview_hint_t hint) override {
        sizes.push_back({width, height, hint});
        return size_outcome;
    }
    engine_result set_html_impl(const std::string&) override { return engine_result::success(); }
    engine_result eval_impl(const std::string& js) override {
        evals.push_back(js);
        return engine_result::success();
    }
    user_script add_user_script_impl(const std::string& js) override {
        added.push_back(js);
        auto* p = new script_part{"s" + std::to_string(next_id++), freed};
        return user_script(js, reinterpret_cast<user_script::impl*>(p),
                           [](user_script::impl* i) { delete reinterpret_cast<script_part*>(i); });
    }
    void remove_user_scripts_impl(std::list<user_script>& scripts) override {
        for (auto& s : scripts) removed.push_back(part(s)->id);
    }
    bool user_scripts_equal_impl(const user_script& a, const user_script& b) override {
        return part(a)->id == part(b)->id;
    }
    // Stands in for the nested pump: delivers queued functions while fn holds.
    void run_loop_while(std::function<bool()> fn) override {
        while (fn() && !queue.empty()) {
            ++loop_iterations;
            auto f = std::move(queue.front());
            queue.pop_front();
            f();
        }
    }
};

}  // namespace fake
