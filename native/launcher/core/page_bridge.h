// page_bridge.h: the two directions between pages and backend. A page call of the main window
// becomes a CALL line with the caller's origin; an answer to any request id (RET, and the
// finished DLG, FIND and STOPFIND requests) is settled where that id belongs. Also the tasks of
// the page commands EVAL, TITLE, PRINT, RELOAD, FIND and STOPFIND. UI thread only.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"
#include "webview/detail/url_origin.h"

// Bound as the page name "__invoke"; the engine calls it with the call's id and parameters.
void invoke_binding(const char* id, const char* params, void* arg);

// 1 to 64 hexadecimal digits: the ids the engine generates for page calls.
bool valid_call_id(std::string_view id);

// The CALL parameters: the page's first parameter and the origin, as every window sends them
// (only the origin for an empty array). Anything more the page passes is dropped, so that it
// cannot put an origin of its choice where the backend reads it. False, and nothing to send,
// unless the parameters are one JSON array.
bool params_with_origin(std::string_view params, std::string_view origin, std::string* out);

// The origin a CALL line carries: the engine's, which the clipboard permission goes by too.
using webview::detail::url_origin;

// The source URI that arrived with the page call of that id, no longer held; empty when none is.
std::wstring take_call_source(std::string_view id);

// Finishes a request: "q<digits>" is the backend's own (GOT), "<window>:<digits>" a secondary
// window's page call, anything else a main-page call held by the engine (dropped without one).
void resolve_request(webview_t engine, const std::string& id, int32_t status, const std::string& value);

// Runs a script in a secondary or popup window, or queues it until its first document loads.
void eval_in_window(const std::string& window, const std::string& script);

// The find script called with its text and flags.
std::string find_call_script(std::string_view text, bool match_case, bool forward);

void ret_task(webview_t engine, RetRecord& ret);
void eval_window_task(webview_t engine, TextPair& pair);   // {window or "*", script}
void title_task(webview_t engine, TextArg& title);
void main_eval_task(webview_t engine, TextArg& script);
void reload_task(webview_t engine);
void find_task(webview_t engine, FindRequest& find);
void stopfind_task(webview_t engine, TextArg& request);    // {request id}
