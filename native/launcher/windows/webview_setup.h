// webview_setup.h: what every webview of the process gets, the main one ("main") and each
// secondary or popup one: its event handlers, in a fixed order and under fixed conditions, its
// settings and user agent, the file:// filter of the share server, and the two policy words
// read once at start-up. The handlers' behaviour is their features' (webview_hooks.h). UI thread.
#pragma once
#include <string>

struct ICoreWebView2;

// Empty until filled once from KORVEL_UA; empty keeps the runtime's own.
extern std::wstring user_agent;
// KORVEL_DOWNLOADS and KORVEL_POPUPS; empty means their defaults ("auto", "external").
extern std::string download_policy;
extern std::string popup_policy;

// The handler set of one webview; the webview holds the only reference to each.
void register_webview_handlers(ICoreWebView2* webview, const std::string& window);
// Developer tools, browser accelerator keys and the user agent; null does nothing.
void apply_webview_settings(ICoreWebView2* webview);
// Fills user_agent on the first call, then applies it; null only fills it.
void apply_user_agent(ICoreWebView2* webview);
// Routes file:// requests of the webview to the share server; null does nothing.
void install_file_filter(ICoreWebView2* webview);
void read_policy_env();

// The window's first ContentLoading: its queued scripts run in the new document, in order.
void run_queued_scripts(const std::string& window);

// Tests: user_agent unfilled and both policies empty again.
void reset_webview_setup();
