// api.cpp: the C-style entry points over the engine.
#include "webview/webview.h"

#include "webview/detail/c_api.h"
#include "webview/detail/win32_edge_engine.h"

#include <string>

using webview::detail::api_filter;
using webview::detail::engine_base;
using webview::detail::handle_to_engine;

namespace {

// Throws instead of returning a code, so call it only inside work passed to api_filter: thrown
// outside, the exception would leave an extern "C" function.
void raise_if_null(const void* p) {
    if (!p) throw webview::exception(webview::error_invalid_argument, {});
}

}  // namespace

extern "C" {

webview_error_t webview_create(int debug, void* parent_window, webview_t* out_engine) {
    return api_filter([&] {
        // Checked before the engine is built, since without a place for the handle nobody could
        // destroy it. When construction throws, *out_engine keeps its old value.
        if (!out_engine) throw webview::exception(webview::error_invalid_argument, {});
        // A failed construction cleans up after itself before the exception leaves it.
        auto* engine = new webview::detail::win32_edge_engine(debug != 0, parent_window);
        *out_engine = webview::detail::engine_to_handle(engine);
    });
}

webview_error_t webview_destroy(webview_t w) {
    // A null handle gives the invalid-argument code here, unlike a plain delete of null. After
    // success every copy of the handle dangles.
    return api_filter([&] { delete handle_to_engine(w); });
}

webview_error_t webview_run(webview_t w) {
    // ensure_ok turns a failed result into an exception, which api_filter maps back to the code
    // the C caller gets.
    return api_filter([&] { handle_to_engine(w)->run().ensure_ok(); });
}

webview_error_t webview_terminate(webview_t w) {
    return api_filter([&] { handle_to_engine(w)->terminate().ensure_ok(); });
}

webview_error_t webview_dispatch(webview_t w, webview_dispatch_fn fn, void* arg) {
    return api_filter([&] {
        engine_base* engine = handle_to_engine(w);
        raise_if_null(reinterpret_cast<const void*>(fn));
        // The closure copies the three pointers but not what arg points to, so the caller keeps
        // that alive until fn has run.
        engine->dispatch([fn, w, arg] { fn(w, arg); }).ensure_ok();
    });
}

webview_error_t webview_get_native_handle(webview_t w, webview_native_handle_kind_t kind, void** out_handle) {
    return api_filter([&] {
        engine_base* engine = handle_to_engine(w);
        raise_if_null(out_handle);
        switch (kind) {
        case WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW: {
            const auto r = engine->window();
            // Checked before value() is read, so on failure *out_handle is left as it was.
            r.ensure_ok();
            *out_handle = r.value();
            break;
        }
        case WEBVIEW_NATIVE_HANDLE_KIND_UI_WIDGET: {
            const auto r = engine->widget();
            r.ensure_ok();
            *out_handle = r.value();
            break;
        }
        case WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER: {
            const auto r = engine->controller();
            r.ensure_ok();
            *out_handle = r.value();
            break;
        }
        // A C caller can pass any integer as kind; one without a case is rejected.
        default:
            throw webview::exception(webview::error_invalid_argument, {});
        }
    });
}

void webview_set_title(webview_t w, const char* title) {
    // The code from api_filter is dropped because the function returns void: a null handle or
    // title changes nothing and goes unreported.
    api_filter([&] {
        engine_base* engine = handle_to_engine(w);
        raise_if_null(title);
        engine->set_title(title);
    });
}

webview_error_t webview_set_size(webview_t w, int width, int height, webview_hint_t hint) {
    return api_filter([&] { handle_to_engine(w)->set_size(width, height, hint).ensure_ok(); });
}

webview_error_t webview_navigate(webview_t w, const char* url) {
    return api_filter([&] {
        engine_base* engine = handle_to_engine(w);
        raise_if_null(url);
        // The null check has to come first, because *url reads the first character. An empty url
        // "" becomes "about:blank".
        engine->navigate(*url ? std::string(url) : std::string("about:blank")).ensure_ok();
    });
}

void webview_add_init_script(webview_t w, const char* js) {
    api_filter([&] {
        engine_base* engine = handle_to_engine(w);
        raise_if_null(js);
        engine->add_user_script(js);
    });
}

void webview_eval(webview_t w, const char* js) {
    api_filter([&] {
        engine_base* engine = handle_to_engine(w);
        raise_if_null(js);
        engine->eval(js);
    });
}

webview_error_t webview_bind(webview_t w, const char* name, webview_bind_fn fn, void* arg) {
    return api_filter([&] {
        engine_base* engine = handle_to_engine(w);
        raise_if_null(name);
        raise_if_null(reinterpret_cast<const void*>(fn));
        // The lambda turns the engine's strings into C strings. These belong to the engine's
        // arguments, so fn must copy id if it answers through webview_return after it has
        // returned.
        engine
            ->bind(
                name,
                [fn](const std::string& id, const std::string& req, void* user) { fn(id.c_str(), req.c_str(), user); },
                arg)
            .ensure_ok();
    });
}

webview_error_t webview_return(webview_t w, const char* id, int status, const char* result) {
    return api_filter([&] {
        engine_base* engine = handle_to_engine(w);
        // A null id or result ends the call with WEBVIEW_ERROR_OK and resolves nothing; a null
        // handle has already thrown by then.
        if (!id || !result) return;
        engine->resolve(id, status, result).ensure_ok();
    });
}

}  // extern "C"
