// cookies.cpp: COOKIES and its two completion handlers.
#include "launcher/services/data/cookies.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "launcher/core/app_state.h"
#include "launcher/core/json_text.h"
#include "launcher/core/wire.h"
#include "launcher/core/wire_fields.h"
#include "webview/detail/webview2.h"

using webview::detail::ComGuard;
using webview::detail::ComObject;
using webview::detail::iid_of;
using webview::detail::PlainCount;

namespace {

// Answers cookie requests through the WebView2 cookie manager of the main webview. cookies_task
// obtains the manager and branches on the operation: set finishes synchronously in set_cookie,
// while get and delete start an asynchronous GetCookies and leave the reply to a completion
// handler that walks the list with each_cookie. The request id travels into whichever function or
// handler ends the request, because the reply is sent there. The handlers use a plain reference
// count, so they must be created, called and released on one thread.
constexpr char get_failed[] = "GetCookies failed";

// The returned text carries its own JSON quotes, so cookie_json appends it without json_quote. A
// kind other than lax or strict falls through to none.
const char* same_site_text(COREWEBVIEW2_COOKIE_SAME_SITE_KIND kind) {
    if (kind == COREWEBVIEW2_COOKIE_SAME_SITE_KIND_LAX) return "\"lax\"";
    if (kind == COREWEBVIEW2_COOKIE_SAME_SITE_KIND_STRICT) return "\"strict\"";
    return "\"none\"";
}

std::string cookie_json(ICoreWebView2Cookie* cookie) {
    BOOL session = TRUE, secure = FALSE, http_only = FALSE;
    double expires = -1;
    COREWEBVIEW2_COOKIE_SAME_SITE_KIND same_site = COREWEBVIEW2_COOKIE_SAME_SITE_KIND_NONE;
    // Each default is assigned again on failure, so the result does not depend on what a failed
    // getter left in its out parameter. A cookie whose session flag cannot be read is listed as a
    // session cookie, which makes its expiry null.
    if (FAILED(cookie->get_IsSession(&session))) session = TRUE;
    if (FAILED(cookie->get_Expires(&expires))) expires = -1;
    if (FAILED(cookie->get_IsSecure(&secure))) secure = FALSE;
    if (FAILED(cookie->get_IsHttpOnly(&http_only))) http_only = FALSE;
    if (FAILED(cookie->get_SameSite(&same_site))) same_site = COREWEBVIEW2_COOKIE_SAME_SITE_KIND_NONE;
    std::string json = "{\"name\":" + json_quote(com_string(cookie, &ICoreWebView2Cookie::get_Name));
    json += ",\"value\":" + json_quote(com_string(cookie, &ICoreWebView2Cookie::get_Value));
    json += ",\"domain\":" + json_quote(com_string(cookie, &ICoreWebView2Cookie::get_Domain));
    json += ",\"path\":" + json_quote(com_string(cookie, &ICoreWebView2Cookie::get_Path));
    json += ",\"expires\":" + cookie_expires_json(session != FALSE, expires);
    json += secure ? ",\"secure\":true" : ",\"secure\":false";
    json += http_only ? ",\"httpOnly\":true" : ",\"httpOnly\":false";
    json += ",\"sameSite\":";
    json += same_site_text(same_site);
    json += "}";
    return json;
}

// Each cookie of a completed GetCookies, skipping indexes that fail or give none; false when the
// call failed or the list cannot be counted.
template <class Each>
bool each_cookie(HRESULT result, ICoreWebView2CookieList* list, Each&& each) {
    UINT32 count = 0;
    if (FAILED(result) || !list || FAILED(list->get_Count(&count))) return false;
    for (UINT32 i = 0; i < count; ++i) {
        // The guard is scoped to one pass, so the callback borrows the cookie: a pointer kept
        // after it returns needs a reference of its own.
        ComGuard<ICoreWebView2Cookie> cookie;
        if (SUCCEEDED(list->GetValueAtIndex(i, cookie.out())) && cookie) each(cookie.get());
    }
    return true;
}

class CookiesGetHandler final : public ComObject<PlainCount, ICoreWebView2GetCookiesCompletedHandler> {
public:
    explicit CookiesGetHandler(std::string id) : id_(std::move(id)) {}
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2CookieList* list) override {
        std::string array = "[";
        const bool listed = each_cookie(result, list, [&](ICoreWebView2Cookie* cookie) {
            // The separator depends on what has been written, not on the index, because
            // each_cookie may skip entries. If the first of three cookies is skipped, the array is
            // still "[" when the second arrives, so no stray comma comes before it.
            if (array.size() > 1) array += ',';
            array += cookie_json(cookie);
        });
        if (!listed) {
            reply_error(id_, get_failed);
            return S_OK;
        }
        send_reply(id_, "{\"ok\":true,\"cookies\":" + array + "]}");
        // S_OK goes back to WebView2 on both paths; the caller learns of a failure through the
        // error reply.
        return S_OK;
    }

private:
    std::string id_;
};

// Deletes by listing first and comparing afterwards, so the reply can say how many cookies went.
// Name, domain and path must all match exactly, including case. No match is still a success, with
// "removed" at 0.
class CookiesDeleteHandler final : public ComObject<PlainCount, ICoreWebView2GetCookiesCompletedHandler> {
public:
    CookiesDeleteHandler(std::string id, std::string name, std::string domain, std::string path,
                         ICoreWebView2CookieManager* manager)
        : id_(std::move(id)), name_(std::move(name)), domain_(std::move(domain)), path_(std::move(path)),
          manager_(manager) {
        // The guard takes over a reference without adding one, so it is added here. The handler
        // runs after cookies_task has released its own manager guard and needs the manager alive
        // for DeleteCookie.
        manager->AddRef();
    }
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2CookieList* list) override {
        int removed = 0;
        const bool listed = each_cookie(result, list, [&](ICoreWebView2Cookie* cookie) {
            if (com_string(cookie, &ICoreWebView2Cookie::get_Name) == name_ &&
                com_string(cookie, &ICoreWebView2Cookie::get_Domain) == domain_ &&
                com_string(cookie, &ICoreWebView2Cookie::get_Path) == path_ &&
                SUCCEEDED(manager_->DeleteCookie(cookie)))
                ++removed;
        });
        if (!listed) {
            reply_error(id_, get_failed);
            return S_OK;
        }
        send_reply(id_, "{\"ok\":true,\"removed\":" + std::to_string(removed) + "}");
        return S_OK;
    }

private:
    std::string id_, name_, domain_, path_;
    ComGuard<ICoreWebView2CookieManager> manager_;
};

// Takes over the caller's reference to the handler. If GetCookies fails to start, the error is
// sent here, since no completion can be expected to send it.
void start_get_cookies(const std::string& id, ICoreWebView2CookieManager* manager, const std::wstring& uri,
                       ICoreWebView2GetCookiesCompletedHandler* handler) {
    if (FAILED(manager->GetCookies(uri.c_str(), handler))) reply_error(id, get_failed);
    // Drops the creator's reference on both paths. While a call is pending WebView2 holds its own,
    // and the handler goes away when that one is released.
    handler->Release();
}

// Field order after the operation: name, value, domain, path, expiry in milliseconds, secure,
// httpOnly, sameSite. The expiry is checked before anything is created, so bad text leaves the
// stored cookies untouched.
void set_cookie(const std::string& id, ICoreWebView2CookieManager* manager, const std::vector<std::string>& fields) {
    const std::string expiry = unescape_arg(tab_field(fields, 5));
    double expires_ms = 0;
    // Text that is no number must not store some other expiry (atof reads "abc" as 1970).
    if (!expiry.empty() && !parse_cookie_expiry(expiry, &expires_ms)) return reply_error(id, "invalid cookie");
    ComGuard<ICoreWebView2Cookie> cookie;
    if (FAILED(manager->CreateCookie(to_wide(unescape_arg(tab_field(fields, 1))).c_str(),
                                     to_wide(unescape_arg(tab_field(fields, 2))).c_str(),
                                     to_wide(unescape_arg(tab_field(fields, 3))).c_str(),
                                     to_wide(unescape_arg(tab_field(fields, 4))).c_str(), cookie.out())))
        return reply_error(id, "invalid cookie");
    if (!cookie) return send_reply(id, "{\"ok\":true}");
    // Without an expiry field the property is not set, and the cookie stays a session cookie. With
    // "1500" the stored value is 1.5 seconds.
    if (!expiry.empty()) cookie->put_Expires(expires_ms / 1000);   // WebView2 counts seconds
    // Only the exact text "1" turns a flag on; an empty field or "true" turns it off.
    cookie->put_IsSecure(unescape_arg(tab_field(fields, 6)) == "1");
    cookie->put_IsHttpOnly(unescape_arg(tab_field(fields, 7)) == "1");
    const std::string same_site = unescape_arg(tab_field(fields, 8));
    // Any other text matches none of the three tests and leaves the value CreateCookie gave.
    if (same_site == "lax") cookie->put_SameSite(COREWEBVIEW2_COOKIE_SAME_SITE_KIND_LAX);
    if (same_site == "strict") cookie->put_SameSite(COREWEBVIEW2_COOKIE_SAME_SITE_KIND_STRICT);
    if (same_site == "none") cookie->put_SameSite(COREWEBVIEW2_COOKIE_SAME_SITE_KIND_NONE);
    // Up to here the changes touch just the cookie object; this call puts it in the profile, so
    // the properties must be set before it.
    if (FAILED(manager->AddOrUpdateCookie(cookie.get()))) return reply_error(id, "invalid cookie");
    send_reply(id, "{\"ok\":true}");
}

}  // namespace

// The view need not end in a zero, which strtod requires, hence the copy. The end pointer must
// reach the end of the copy, so "12x" fails although strtod reads 12 from it. On failure
// *milliseconds is left unchanged.
bool parse_cookie_expiry(std::string_view text, double* milliseconds) {
    const std::string copy(text);
    char* end = nullptr;
    const double value = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value)) return false;
    *milliseconds = value;
    return true;
}

std::string cookie_expires_json(bool session, double seconds) {
    // Written as a negated comparison so that NaN, which fails every comparison, also gives null.
    if (session || !(seconds >= 0) || !std::isfinite(seconds)) return "null";
    // The largest finite double has 309 digits before the point, so the buffer holds any of them.
    // For example, 12.3456 seconds becomes 12345.6 and is written as 12345.
    char text[400];
    std::snprintf(text, sizeof text, "%.0f", std::trunc(seconds * 1000));
    return text;
}

void cookies_task(webview_t, TaskRequest& record) {
    const std::string id = record.first;
    const auto fields = split_tabs(record.second);
    ComGuard<ICoreWebView2_2> webview;
    ComGuard<ICoreWebView2CookieManager> manager;
    // The cookie manager is reached through ICoreWebView2_2, so a runtime without that interface
    // gets the same error as a missing webview.
    if (!main_webview ||
        FAILED(main_webview->QueryInterface(iid_of<ICoreWebView2_2>, reinterpret_cast<void**>(webview.out()))) ||
        !webview || FAILED(webview->get_CookieManager(manager.out())) || !manager)
        return reply_error(id, "no webview");
    const std::string operation = tab_field(fields, 0);
    if (operation == "get")
        return start_get_cookies(id, manager.get(), to_wide(unescape_arg(tab_field(fields, 1))),
                                 new CookiesGetHandler(id));
    if (operation == "set") return set_cookie(id, manager.get(), fields);
    // The handler receives the three match fields and adds its own reference to the manager,
    // because the guard here releases on return, before the completion arrives.
    if (operation == "delete")
        return start_get_cookies(id, manager.get(), L"",
                                 new CookiesDeleteHandler(id, unescape_arg(tab_field(fields, 1)),
                                                          unescape_arg(tab_field(fields, 2)),
                                                          unescape_arg(tab_field(fields, 3)), manager.get()));
    reply_error(id, "bad cookies op");
}
