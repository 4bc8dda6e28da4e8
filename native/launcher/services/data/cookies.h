// cookies.h: COOKIES get, set and delete on the main webview's profile through the WebView2
// cookie manager; get and delete answer from their completion handlers. UI thread.
#pragma once
#include <string>
#include <string_view>

#include "launcher/core/records.h"
#include "launcher/core/text.h"
#include "webview/detail/com.h"
#include "webview/webview.h"

void cookies_task(webview_t engine, TaskRequest& record);   // operation, then its tab fields

// A text property of a WebView2 object (getter of the form HRESULT (LPWSTR*)) in UTF-8; empty
// when the getter fails or gives no text.
template <class T>
std::string com_string(T* object, HRESULT (STDMETHODCALLTYPE T::*getter)(LPWSTR*)) {
    webview::detail::CoTaskText text;
    if (FAILED((object->*getter)(text.out())) || !text) return {};
    return to_utf8(text.get());
}

// The expiry field of COOKIES set, in milliseconds since 1970: true only when the whole text is
// one finite decimal number.
bool parse_cookie_expiry(std::string_view text, double* milliseconds);
// "expires" of a listed cookie: null for a session cookie or a negative expiry, else the whole
// milliseconds, truncated toward zero.
std::string cookie_expires_json(bool session, double seconds);
