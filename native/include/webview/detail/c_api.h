// c_api.h: what every C-style entry point shares: the handle check and the exception filter.
#pragma once
#include "webview/detail/engine_base.h"
#include "webview/errors.h"
#include "webview/webview.h"

#include <exception>

namespace webview::detail {

// The handle given out by webview_create is the engine's engine_base address.
inline webview_t engine_to_handle(engine_base* engine) { return static_cast<webview_t>(engine); }

inline engine_base* handle_to_engine(webview_t w) {
    if (!w) throw webview::exception(error_invalid_argument, "Cannot cast null pointer to webview instance");
    return static_cast<engine_base*>(w);
}

// Runs work, turning a webview::exception into its code and anything else into -1; nothing
// escapes to the C caller.
template <typename Work>
webview_error_t api_filter(Work&& work) noexcept {
    try {
        work();
        return WEBVIEW_ERROR_OK;
    } catch (const webview::exception& e) {
        return static_cast<webview_error_t>(e.code());
    } catch (...) {
        return WEBVIEW_ERROR_UNSPECIFIED;
    }
}

}  // namespace webview::detail
