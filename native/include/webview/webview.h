// webview.h: the C-style entry points through which the launcher drives the engine.
// The engine stays opaque; every function returns a code (or nothing) and never throws.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Opaque engine handle; null is never a valid engine.
typedef void* webview_t;

// Codes shared with the engine's own errors (webview::exception carries the same values).
typedef enum {
    WEBVIEW_ERROR_MISSING_DEPENDENCY = -5,
    WEBVIEW_ERROR_CANCELED = -4,
    WEBVIEW_ERROR_INVALID_STATE = -3,
    WEBVIEW_ERROR_INVALID_ARGUMENT = -2,
    WEBVIEW_ERROR_UNSPECIFIED = -1,
    WEBVIEW_ERROR_OK = 0,
    WEBVIEW_ERROR_DUPLICATE = 1
} webview_error_t;

// How webview_set_size applies its width and height.
typedef enum {
    WEBVIEW_HINT_NONE = 0,   // set the size
    WEBVIEW_HINT_MIN = 1,    // minimum tracking size
    WEBVIEW_HINT_MAX = 2,    // maximum size
    WEBVIEW_HINT_FIXED = 3   // set the size, not resizable
} webview_hint_t;

// What webview_get_native_handle gives out.
typedef enum {
    WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW = 0,          // top-level HWND
    WEBVIEW_NATIVE_HANDLE_KIND_UI_WIDGET = 1,          // widget HWND hosting the control
    WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER = 2  // ICoreWebView2Controller*
} webview_native_handle_kind_t;

// Page call: id and request are NUL-terminated UTF-8, valid only during the call.
typedef void (*webview_bind_fn)(const char* id, const char* req, void* arg);
// Runs on the UI thread.
typedef void (*webview_dispatch_fn)(webview_t w, void* arg);

// debug non-zero enables the developer tools; parent_window null makes the engine's own window.
// On success *out_engine receives the engine; on failure it is left untouched.
webview_error_t webview_create(int debug, void* parent_window, webview_t* out_engine);
webview_error_t webview_destroy(webview_t w);
webview_error_t webview_run(webview_t w);
// Posts the quit message to the calling thread, so only the UI thread ends the loop this way.
webview_error_t webview_terminate(webview_t w);
// Any thread; the caller keeps the engine alive until the function has run.
webview_error_t webview_dispatch(webview_t w, webview_dispatch_fn fn, void* arg);
// On success *out_handle receives the handle; on failure it is left untouched.
webview_error_t webview_get_native_handle(webview_t w, webview_native_handle_kind_t kind,
                                          void** out_handle);
void webview_set_title(webview_t w, const char* title);
webview_error_t webview_set_size(webview_t w, int width, int height, webview_hint_t hint);
// An empty URL loads "about:blank".
webview_error_t webview_navigate(webview_t w, const char* url);
// The script runs at the start of every later document.
void webview_add_init_script(webview_t w, const char* js);
// Runs in the current document; no result.
void webview_eval(webview_t w, const char* js);
// 1 (duplicate) when the name is already bound.
webview_error_t webview_bind(webview_t w, const char* name, webview_bind_fn fn, void* arg);
// status 0 resolves the page's promise, any other rejects it; result is JSON text.
webview_error_t webview_return(webview_t w, const char* id, int status, const char* result);

#ifdef __cplusplus
}
#endif
