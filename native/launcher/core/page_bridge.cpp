// page_bridge.cpp: page calls out, answers in, and the page commands of the backend.
#include "launcher/core/page_bridge.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "launcher/core/app_state.h"
#include "launcher/core/env.h"
#include "launcher/core/json_text.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "launcher/windows/window_registry.h"
#include "webview/detail/com.h"
#include "webview/detail/engine_base.h"
#include "webview/detail/webview2.h"

namespace {

// Carries page calls to the backend and routes answers back by the form of their request id. A
// page call enters through invoke_binding, which checks the id, replaces extra parameters with the
// caller's origin and sends a CALL line. Answers, those of find and stopfind included, meet in
// resolve_request, which picks the backend, a secondary window or the main engine. Scripts for
// other windows go through eval_in_window, which holds them back until the window has content.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An empty text fails, so a prefix with nothing after it does not count as a numbered id.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (!is_digit(c)) return false;
    return true;
}

// The window named by a request id "<window>:<rest>"; no colon or an empty name mean main.
std::string request_window(const std::string& id) {
    const size_t colon = id.find(':');
    if (colon == std::string::npos || colon == 0) return "main";
    return id.substr(0, colon);
}

// The engine converts strictly, and a text that is not UTF-8 whole would become nothing: bad
// bytes become U+FFFD instead, as in every other window.
void eval_main(webview_t engine, const std::string& script) {
    if (engine) webview_eval(engine, valid_utf8(script).c_str());
}

// Null when the window is unknown or has no webview yet, so callers must check before use.
ICoreWebView2* request_webview(const std::string& window) {
    if (window == "main") return main_webview;
    WindowRec* rec = find_window(window);
    return rec ? rec->webview : nullptr;
}

constexpr char find_script[] =
    R"JS((function(t,cs,fwd){try{if(!window.find(t,cs,!fwd,true,false,false,false))return{found:false,matches:0,activeMatch:0};)JS"
    R"JS(var sel=getSelection(),sc=null,so=0;if(sel&&sel.rangeCount>0){var r=sel.getRangeAt(0);sc=r.startContainer;so=r.startOffset;})JS"
    R"JS(var skip={SCRIPT:1,STYLE:1,NOSCRIPT:1};var w=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT,{acceptNode:function(n){)JS"
    R"JS(var p=n.parentElement;return p&&skip[p.tagName]?NodeFilter.FILTER_REJECT:NodeFilter.FILTER_ACCEPT;}});)JS"
    R"JS(var all='',pos=-1,n;while((n=w.nextNode())){if(n===sc)pos=all.length+so;all+=n.nodeValue;})JS"
    R"JS(if(!cs){t=t.toLowerCase();all=all.toLowerCase();}var count=0,active=0,i=t.length?all.indexOf(t):-1;)JS"
    R"JS(while(i>=0){count++;if(pos>=0&&i<=pos)active=count;i=all.indexOf(t,i+t.length);})JS"
    R"JS(return{found:true,matches:count,activeMatch:active};}catch(e){return{found:true};}})()JS";

// Answers a FIND once its script has run in the page, or once ExecuteScript refused it. The
// request is answered once, whichever comes.
class FindResultHandler final
    : public webview::detail::ComObject<webview::detail::PlainCount, ICoreWebView2ExecuteScriptCompletedHandler> {
public:
    explicit FindResultHandler(std::string id) : id_(std::move(id)) {}

    HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR result) override {
        if (answered_) return S_OK;
        answered_ = true;
        // Stands as the answer when the script failed or gave no value, so the request is settled
        // in those cases too.
        std::string value = "{\"found\":false}";
        if (SUCCEEDED(error) && result) {
            std::string text = to_utf8(result);
            if (!text.empty() && text != "null") value = std::move(text);
        }
        resolve_request(main_engine, id_, 0, value);
        return S_OK;
    }

private:
    std::string id_;
    bool answered_ = false;
};

}  // namespace

// Checked before the id is put unquoted into a CALL line: with hexadecimal digits only, it cannot
// bring in a blank or a line break that would shift the fields.
bool valid_call_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (const char c : id)
        if (!is_hex(c)) return false;
    return true;
}

bool params_with_origin(std::string_view params, std::string_view origin, std::string* out) {
    size_t close = 0, first_end = 0;
    if (!json_array_text(params, &close, &first_end)) return false;
    std::string text = "[";
    // With parameters ["a",1] and origin "null" the result is ["a","null"]; an empty array gives
    // ["null"]. The first value is copied as its original text, from the first non-blank after the
    // bracket to first_end.
    if (first_end != std::string_view::npos) {
        const size_t first = json_skip_blanks(params, json_skip_blanks(params, 0) + 1);
        text.append(params.substr(first, first_end - first));
        text += ',';
    }
    text += json_quote(origin);
    text += ']';
    *out = std::move(text);
    return true;
}

std::wstring take_call_source(std::string_view id) {
    return webview::detail::take_pending_call_source(std::string(id));
}

void invoke_binding(const char* id_text, const char* params_text, void*) {
    const std::string id = id_text ? id_text : "";
    if (!valid_call_id(id)) {
        take_call_source(id);   // its entry goes; the page's promise stays pending
        return;
    }
    const std::string_view params = params_text ? params_text : "[]";
    // Sent as the text "null" when no source was held for the call, so the backend still finds an
    // origin in its place.
    std::string origin = "null";
    const std::wstring source = take_call_source(id);
    if (!source.empty()) origin = url_origin(to_utf8(source));
    std::string sent;
    // Parameters that are not one JSON array send nothing; the source entry has already been taken
    // by then.
    if (!params_with_origin(params, origin, &sent)) return;
    if (launcher_debug_env()) fprintf(stderr, "launcher: CALL %s %s\n", id.c_str(), sent.c_str());
    send_line("CALL " + id + " " + sent);
}

void resolve_request(webview_t engine, const std::string& id, int32_t status, const std::string& value) {
    // "q12" sends "GOT 12 " and the value; the status is not part of that line. A "q" without
    // digits after it falls through to the cases below.
    if (id.size() > 1 && id[0] == 'q' && all_digits(std::string_view(id).substr(1))) {
        send_line("GOT " + id.substr(1) + " " + value);
        return;
    }
    const size_t colon = id.find(':');
    if (colon != std::string::npos) {
        const std::string sequence = id.substr(colon + 1);
        // The sequence goes into the script unquoted, so anything but digits is dropped. "w2:7"
        // with status 0 runs __korvResolve(7,true,...) in w2; a nonzero status passes false.
        if (!all_digits(sequence)) return;
        eval_in_window(id.substr(0, colon), "window.__korvResolve(" + sequence + "," + (status ? "false" : "true") +
                                                "," + json_quote(value) + ")");
        return;
    }
    if (!engine) return;
    try {
        // The engine drops a reply script that is not valid UTF-8 whole, and the page would wait
        // for ever: bad bytes become U+FFFD instead.
        webview_return(engine, id.c_str(), status ? 1 : 0, valid_utf8(value).c_str());
    } catch (...) {
    }
}

void eval_in_window(const std::string& window, const std::string& script) {
    WindowRec* rec = find_window(window);
    // A window that is already gone has nobody waiting, so the script is dropped, not queued.
    if (!rec) return;
    // Before its first document loads a script would run in the blank one that goes.
    if (rec->webview && rec->content_loaded)
        rec->webview->ExecuteScript(to_wide(script).c_str(), nullptr);
    else
        rec->pending_scripts.push_back(script);
}

// The text is quoted as JSON, so quotes and backslashes in it stay inside the string argument.
// Searching a forward without case appends "a",false,true) to the script.
std::string find_call_script(std::string_view text, bool match_case, bool forward) {
    std::string script = find_script;
    script += json_quote(text);
    script += match_case ? ",true" : ",false";
    script += forward ? ",true)" : ",false)";
    return script;
}

void ret_task(webview_t engine, RetRecord& ret) { resolve_request(engine, ret.id, ret.status, ret.value); }

void eval_window_task(webview_t engine, TextPair& pair) {
    const std::string& window = pair.first;
    const std::string& script = pair.second;
    if (window == "main") {
        eval_main(engine, script);
    } else if (window == "*") {
        eval_main(engine, script);
        for (const auto& entry : window_registry) eval_in_window(entry.first, script);
    } else {
        eval_in_window(window, script);
    }
}

void title_task(webview_t engine, TextArg& title) {
    if (engine) webview_set_title(engine, valid_utf8(title.text).c_str());
}

void main_eval_task(webview_t engine, TextArg& script) { eval_main(engine, script.text); }

// Without the main webview interface the engine reloads by script; without an engine either, each
// registered window that has a webview is reloaded.
void reload_task(webview_t engine) {
    if (main_webview) {
        main_webview->Reload();
    } else if (engine) {
        webview_eval(engine, "location.reload()");
    } else {
        for (const auto& entry : window_registry)
            if (entry.second->webview) entry.second->webview->Reload();
    }
}

void find_task(webview_t engine, FindRequest& find) {
    ICoreWebView2* webview = request_webview(request_window(find.id));
    // Answered here because no script will run whose completion could do it.
    if (!webview || find.text.empty()) {
        resolve_request(engine, find.id, 0, "{\"found\":false}");
        return;
    }
    auto* handler = new FindResultHandler(find.id);
    const HRESULT hr =
        webview->ExecuteScript(to_wide(find_call_script(find.text, find.match_case, find.forward)).c_str(), handler);
    // No completion comes for a script that was refused: the search found nothing.
    if (FAILED(hr)) handler->Invoke(hr, nullptr);
    // Gives up this function's own reference; a script that was accepted keeps the handler alive
    // until its completion.
    handler->Release();
}

void stopfind_task(webview_t engine, TextArg& request) {
    if (ICoreWebView2* webview = request_webview(request_window(request.text)))
        webview->ExecuteScript(L"getSelection().removeAllRanges()", nullptr);
    // Answers "true" even when the window has no webview, so the caller does not wait.
    resolve_request(engine, request.text, 0, "true");
}
