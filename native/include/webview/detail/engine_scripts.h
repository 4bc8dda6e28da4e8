// engine_scripts.h: the page bridge the embedding adds at document start to the main webview.
#pragma once
#include <string>
#include <string_view>

namespace webview::detail {

// Keeps WebView2's own posting function before any page script can replace it.
inline constexpr std::string_view post_capture_script =
    "window.__korvelPost = window.chrome.webview.postMessage.bind(window.chrome.webview);";

// The body of the bridge's post member on WebView2.
inline constexpr std::string_view korvel_post_fn =
    "function(message) {\n  return window.__korvelPost(message);\n}";

// Defines window.__webview__ (pending calls, call, onReply, onBind, onUnbind); post(message)
// returns post_fn applied to the message.
std::string bridge_script(std::string_view post_fn);

}  // namespace webview::detail
