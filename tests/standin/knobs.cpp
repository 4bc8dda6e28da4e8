// knobs.cpp: the failure knobs, read from the environment once, at first use.
#include "standin.h"

#include <cstdlib>

namespace standin {

namespace {

// A variable that is unset or empty leaves the defaults of Knobs as they are.
Knobs read_knobs() {
    Knobs k;
    if (std::string v = env_text("WEBVIEW2_STANDIN_ENV_FAIL"); !v.empty()) {
        auto parts = split(v, ',');
        k.env_fail_count = std::atoi(parts[0].c_str());
        if (parts.size() > 1) k.env_fail_hr = parse_hr(parts[1], E_FAIL);
        // The third part counts only when it is exactly "async", and it needs the second part
        // before it.
        k.env_fail_async = parts.size() > 2 && parts[2] == "async";
    }
    if (std::string v = env_text("WEBVIEW2_STANDIN_CONTROLLER_FAIL"); !v.empty()) {
        auto parts = split(v, ',');
        // The first part is either the word "never" or a result code; the count after the comma is
        // read in both cases. "never,2" sets controller_never and a count of 2.
        if (parts[0] == "never")
            k.controller_never = true;
        else
            k.controller_fail = true, k.controller_hr = parse_hr(parts[0], E_FAIL);
        if (parts.size() > 1) k.controller_fail_count = std::atoi(parts[1].c_str());
    }
    if (std::string v = env_text("WEBVIEW2_STANDIN_CONTROLLER_FAIL_AT"); !v.empty()) {
        auto parts = split(v, ',');
        k.controller_fail_at = std::atoi(parts[0].c_str());
        if (parts.size() > 1) k.controller_fail_at_hr = parse_hr(parts[1], E_FAIL);
    }
    if (std::string v = env_text("WEBVIEW2_STANDIN_SETTINGS_FAIL"); !v.empty()) k.settings_fail = split(v, ',');
    if (std::string v = env_text("WEBVIEW2_STANDIN_ADDSCRIPT"); !v.empty()) {
        // The number after '@' is a delay for "late" and goes to addscript_only for other modes:
        // "late@200" gives 200 ms. Without '@', find returns npos, so the whole text becomes the
        // mode and the number is 0.
        auto at = v.find('@');
        k.addscript_mode = v.substr(0, at);
        const int number = at != std::string::npos ? std::atoi(v.c_str() + at + 1) : 0;
        if (k.addscript_mode == "late")
            k.addscript_late_ms = number;
        else
            k.addscript_only = number;
    }
    if (std::string v = env_text("WEBVIEW2_STANDIN_NO"); !v.empty()) k.no_interfaces = split(v, ',');
    if (std::string v = env_text("WEBVIEW2_STANDIN_CONTROLLER_DELAY"); !v.empty())
        k.controller_delay_ms = std::atoi(v.c_str());
    if (std::string v = env_text("WEBVIEW2_STANDIN_VERSION"); !v.empty()) {
        if (v == "none")
            k.no_version = true;
        else
            k.version = v;
    }
    k.executescript_fail = env_text("WEBVIEW2_STANDIN_EXECUTESCRIPT") == "fail";
    // Values other than "fail" and "error" are ignored here, whereas the PDF mode below is stored
    // as it comes.
    if (std::string v = env_text("WEBVIEW2_STANDIN_COOKIES"); v == "fail" || v == "error") k.cookies_mode = v;
    k.pdf_mode = env_text("WEBVIEW2_STANDIN_PDF");
    return k;
}

}  // namespace

// The static is filled by the first call, so a test has to set its variables before anything in
// the library asks for a knob; later changes have no effect.
const Knobs& knobs() {
    static const Knobs k = read_knobs();
    return k;
}

bool settings_call_fails(const char* name) {
    for (const auto& n : knobs().settings_fail)
        if (n == name) return true;
    return false;
}

// Only the interfaces in the table can be refused. A name may be given in full or without its
// common prefix: "_4" matches ICoreWebView2_4 and "Controller2" matches ICoreWebView2Controller2.
// Names outside the table are ignored.
bool interface_refused(REFIID riid) {
    static const struct {
        const char* name;
        const IID* iid;
    } refusable[] = {
        {"ICoreWebView2_4", &IID_ICoreWebView2_4},
        {"ICoreWebView2_11", &IID_ICoreWebView2_11},
        {"ICoreWebView2_18", &IID_ICoreWebView2_18},
        {"ICoreWebView2Controller2", &IID_ICoreWebView2Controller2},
        {"ICoreWebView2Settings2", &IID_ICoreWebView2Settings2},
        {"ICoreWebView2Settings3", &IID_ICoreWebView2Settings3},
        {"ICoreWebView2NavigationStartingEventArgs3", &IID_ICoreWebView2NavigationStartingEventArgs3},
        {"ICoreWebView2WebMessageReceivedEventArgs2", &IID_ICoreWebView2WebMessageReceivedEventArgs2},
    };
    const auto& names = knobs().no_interfaces;
    if (names.empty()) return false;
    for (const auto& entry : refusable) {
        if (!IsEqualIID(riid, *entry.iid)) continue;
        for (const auto& n : names)
            if (n == entry.name || "ICoreWebView2" + n == entry.name) return true;
    }
    return false;
}

}  // namespace standin
