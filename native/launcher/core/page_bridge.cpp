// page_bridge.cpp: page calls out, answers in, and the page commands of the backend.
#include "launcher/core/page_bridge.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "launcher/core/app_state.h"
#include "launcher/core/env.h"
#include "launcher/core/pending_services.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "webview/detail/webview2.h"
#include "webview/detail/webview2_embed.h"

namespace {

bool json_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t skip_blanks(std::string_view s, size_t i) {
    while (i < s.size() && json_blank(s[i])) ++i;
    return i;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool scan_string(std::string_view s, size_t& i) {
    ++i;   // the opening quote
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
            ++i;
            return true;
        }
        if (c < 0x20) return false;
        if (c != '\\') {
            ++i;
            continue;
        }
        if (++i >= s.size()) return false;
        if (s[i] == 'u') {
            for (size_t k = 1; k <= 4; ++k)
                if (i + k >= s.size() || !is_hex(s[i + k])) return false;
            i += 5;
            continue;
        }
        if (std::string_view("\"\\/bfnrt").find(s[i]) == std::string_view::npos) return false;
        ++i;
    }
    return false;
}

bool scan_digits(std::string_view s, size_t& i) {
    const size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i > start;
}

bool scan_number(std::string_view s, size_t& i) {
    if (s[i] == '-') ++i;
    if (i < s.size() && s[i] == '0') {
        ++i;
    } else if (!scan_digits(s, i)) {
        return false;
    }
    if (i < s.size() && s[i] == '.' && !scan_digits(s, ++i)) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!scan_digits(s, i)) return false;
    }
    return true;
}

bool scan_word(std::string_view s, size_t& i, std::string_view word) {
    if (s.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
}

// After '{' or ',' in an object: blanks, a key and its colon.
bool scan_key(std::string_view s, size_t& i) {
    i = skip_blanks(s, i);
    if (i >= s.size() || s[i] != '"' || !scan_string(s, i)) return false;
    i = skip_blanks(s, i);
    if (i >= s.size() || s[i] != ':') return false;
    ++i;
    return true;
}

// The whole text is one JSON array, blanks around it allowed; *close is its final ']'. Nesting
// is tracked on the heap: a page decides how deep its parameters go.
bool json_array_text(std::string_view s, size_t* close) {
    size_t i = skip_blanks(s, 0);
    if (i >= s.size() || s[i] != '[') return false;
    std::vector<char> open;
    bool want_value = true;
    for (;;) {
        i = skip_blanks(s, i);
        if (i >= s.size()) return false;
        const char c = s[i];
        if (want_value) {
            if (c == '[' || c == '{') {
                open.push_back(c);
                i = skip_blanks(s, i + 1);
                if (i < s.size() && s[i] == (c == '[' ? ']' : '}')) {
                    ++i;
                    open.pop_back();
                    want_value = false;
                    if (open.empty()) break;
                    continue;
                }
                if (c == '{' && !scan_key(s, i)) return false;
                continue;
            }
            bool ok = false;
            if (c == '"') {
                ok = scan_string(s, i);
            } else if (c == '-' || is_digit(c)) {
                ok = scan_number(s, i);
            } else {
                ok = scan_word(s, i, "true") || scan_word(s, i, "false") || scan_word(s, i, "null");
            }
            if (!ok) return false;
            want_value = false;
            continue;
        }
        const char top = open.back();
        if (c == ',') {
            ++i;
            if (top == '{' && !scan_key(s, i)) return false;
            want_value = true;
            continue;
        }
        if (c != (top == '[' ? ']' : '}')) return false;
        ++i;
        open.pop_back();
        if (open.empty()) break;
    }
    *close = i - 1;
    return skip_blanks(s, i) == s.size();
}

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

// Answers a FIND once its script has run in the page.
class FindResultHandler final : public ICoreWebView2ExecuteScriptCompletedHandler {
public:
    explicit FindResultHandler(std::string id) : id_(std::move(id)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_ICoreWebView2ExecuteScriptCompletedHandler) {
            *out = static_cast<ICoreWebView2ExecuteScriptCompletedHandler*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        if (refs_ == 1) {
            delete this;
            return 0;
        }
        return --refs_;
    }
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, LPCWSTR result) override {
        std::string value = "{\"found\":false}";
        if (SUCCEEDED(error) && result) {
            std::string text = to_utf8(result);
            if (!text.empty() && text != "null") value = std::move(text);
        }
        resolve_request(main_engine, id_, 0, value);
        return S_OK;
    }

private:
    uint32_t refs_ = 1;   // WebView2 calls it on the UI thread only
    std::string id_;
};

}  // namespace

bool valid_call_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (const char c : id)
        if (!is_hex(c)) return false;
    return true;
}

bool params_with_origin(std::string_view params, std::string_view origin, std::string* out) {
    size_t close = 0;
    if (!json_array_text(params, &close)) return false;
    const size_t first = skip_blanks(params, skip_blanks(params, 0) + 1);
    std::string text(params.substr(0, close));
    if (first != close) text += ',';
    text += json_quote(origin);
    text += ']';
    *out = std::move(text);
    return true;
}

std::string url_origin(std::string_view url) {
    const size_t sep = url.find("://");
    if (sep == std::string_view::npos) return "null";
    std::string scheme(url.substr(0, sep));
    for (char& c : scheme)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (scheme == "file") return "file://";
    std::string_view authority = url.substr(sep + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    // User name and password are no part of an origin; the host follows the last '@'.
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    const size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        if (port == "0" || (scheme == "http" && port == "80") || (scheme == "https" && port == "443"))
            authority = authority.substr(0, colon);
    }
    return scheme + "://" + std::string(authority);
}

std::wstring take_call_source(std::string_view id) {
    return take_call_source_from(webview::detail::web_message_queue, id);
}

void invoke_binding(const char* id_text, const char* params_text, void*) {
    const std::string id = id_text ? id_text : "";
    if (!valid_call_id(id)) {
        take_call_source(id);   // its entry goes; the page's promise stays pending
        return;
    }
    const std::string_view params = params_text ? params_text : "[]";
    std::string origin = "null";
    const std::wstring source = take_call_source(id);
    if (!source.empty()) origin = url_origin(to_utf8(source));
    std::string sent;
    if (!params_with_origin(params, origin, &sent)) return;
    if (launcher_debug_env()) fprintf(stderr, "launcher: CALL %s %s\n", id.c_str(), sent.c_str());
    send_line("CALL " + id + " " + sent);
}

void resolve_request(webview_t engine, const std::string& id, int32_t status, const std::string& value) {
    if (id.size() > 1 && id[0] == 'q' && all_digits(std::string_view(id).substr(1))) {
        send_line("GOT " + id.substr(1) + " " + value);
        return;
    }
    const size_t colon = id.find(':');
    if (colon != std::string::npos) {
        const std::string sequence = id.substr(colon + 1);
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
    if (!rec) return;
    if (rec->webview)
        rec->webview->ExecuteScript(to_wide(script).c_str(), nullptr);
    else
        rec->pending_scripts.push_back(script);
}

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
        if (engine) webview_eval(engine, script.c_str());
    } else if (window == "*") {
        if (engine) webview_eval(engine, script.c_str());
        for (const auto& entry : window_registry) eval_in_window(entry.first, script);
    } else {
        eval_in_window(window, script);
    }
}

void title_task(webview_t engine, TextArg& title) {
    if (engine) webview_set_title(engine, title.text.c_str());
}

void main_eval_task(webview_t engine, TextArg& script) {
    if (engine) webview_eval(engine, script.text.c_str());
}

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
    if (!webview || find.text.empty()) {
        resolve_request(engine, find.id, 0, "{\"found\":false}");
        return;
    }
    auto* handler = new FindResultHandler(find.id);
    webview->ExecuteScript(to_wide(find_call_script(find.text, find.match_case, find.forward)).c_str(), handler);
    handler->Release();
}

void stopfind_task(webview_t engine, TextArg& request) {
    if (ICoreWebView2* webview = request_webview(request_window(request.text)))
        webview->ExecuteScript(L"getSelection().removeAllRanges()", nullptr);
    resolve_request(engine, request.text, 0, "true");
}
