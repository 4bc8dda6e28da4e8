// cookie_manager.cpp: the cookie manager, one store per process like a profile's. Its calls are
// reported; GetCookies completes later on the calling thread. WEBVIEW2_STANDIN_COOKIES=fail
// refuses GetCookies at once, =error completes it with E_FAIL and no list. With a page host of
// real pages the store is Chromium's: the host sets, deletes and lists the cookies of the
// process's browser context and answers each GetCookies with {"do":"cookies","id":..}.
#include "webview.h"

#include <map>
#include <mutex>

namespace standin {

namespace {

// Keeps cookies in one process-wide manager or, with real pages, reports the calls for the page
// host to act on. A caller's cookie is read through its interface into plain CookieData and goes
// out again as a new Cookie, so changing a returned cookie leaves the store alone until
// AddOrUpdateCookie gets it. GetCookies filters the store and queues the answer on the calling
// thread's pump. With real pages it parks the handler under a new id instead, and
// finish_get_cookies matches the host's line to it. One lock guards the store, another the parked
// calls.
struct CookieData {
    std::wstring name, value, domain, path;
    // -1 goes with a session cookie; put_Expires overwrites it.
    double expires = -1;
    bool session = true;   // until an expiry is set
    bool http_only = false;
    bool secure = false;
    COREWEBVIEW2_COOKIE_SAME_SITE_KIND same_site = COREWEBVIEW2_COOKIE_SAME_SITE_KIND_LAX;
    // These three fields identify a cookie. They are compared exactly, so the domains .shop.test
    // and shop.test make two entries.
    bool same_key(const CookieData& o) const { return name == o.name && domain == o.domain && path == o.path; }
};

// Name, domain and path have no setter, so a cookie's key is fixed once the object exists.
class Cookie final : public ComObject<ICoreWebView2Cookie, IID_ICoreWebView2Cookie> {
public:
    explicit Cookie(CookieData data) : d_(std::move(data)) {}
    const CookieData& data() const { return d_; }

    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* out) override { return put_string(out, d_.name); }
    HRESULT STDMETHODCALLTYPE get_Value(LPWSTR* out) override { return put_string(out, d_.value); }
    HRESULT STDMETHODCALLTYPE put_Value(LPCWSTR value) override {
        if (!value) return E_INVALIDARG;
        d_.value = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Domain(LPWSTR* out) override { return put_string(out, d_.domain); }
    HRESULT STDMETHODCALLTYPE get_Path(LPWSTR* out) override { return put_string(out, d_.path); }
    HRESULT STDMETHODCALLTYPE get_Expires(double* out) override { return give(out, d_.expires); }
    HRESULT STDMETHODCALLTYPE put_Expires(double expires) override {
        report(Object().add("call", "Cookie.put_Expires").add("expires", expires));
        d_.expires = expires;
        // Any expiry does this, even -1, and no setter here makes the cookie a session cookie
        // again.
        d_.session = false;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsHttpOnly(BOOL* out) override { return give(out, BOOL(d_.http_only)); }
    HRESULT STDMETHODCALLTYPE put_IsHttpOnly(BOOL value) override { return store(d_.http_only, value != FALSE); }
    HRESULT STDMETHODCALLTYPE get_SameSite(COREWEBVIEW2_COOKIE_SAME_SITE_KIND* out) override {
        return give(out, d_.same_site);
    }
    HRESULT STDMETHODCALLTYPE put_SameSite(COREWEBVIEW2_COOKIE_SAME_SITE_KIND kind) override { return store(d_.same_site, kind); }
    HRESULT STDMETHODCALLTYPE get_IsSecure(BOOL* out) override { return give(out, BOOL(d_.secure)); }
    HRESULT STDMETHODCALLTYPE put_IsSecure(BOOL value) override { return store(d_.secure, value != FALSE); }
    HRESULT STDMETHODCALLTYPE get_IsSession(BOOL* out) override { return give(out, BOOL(d_.session)); }

private:
    template <class F, class V>
    static HRESULT store(F& field, V value) {
        field = value;
        return S_OK;
    }
    CookieData d_;
};

class CookieList final : public ComObject<ICoreWebView2CookieList, IID_ICoreWebView2CookieList> {
public:
    explicit CookieList(std::vector<CookieData> cookies) : cookies_(std::move(cookies)) {}
    HRESULT STDMETHODCALLTYPE get_Count(UINT32* out) override { return give(out, UINT32(cookies_.size())); }
    // Each call builds a new Cookie that the caller must release, so asking twice for one index
    // gives two objects.
    HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2Cookie** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // With 3 cookies the last valid index is 2; an empty list refuses every index.
        if (index >= cookies_.size()) return E_INVALIDARG;
        *out = new Cookie(cookies_[index]);
        return S_OK;
    }

private:
    std::vector<CookieData> cookies_;
};

// What the launcher handed in, read through the interface as the runtime would.
CookieData read_cookie(ICoreWebView2Cookie* cookie) {
    CookieData d;
    // The getter's string is the caller's to free, so it is copied and then released. A failed
    // getter or a null string counts as empty, and CoTaskMemFree accepts null.
    auto text = [&](HRESULT (STDMETHODCALLTYPE ICoreWebView2Cookie::*getter)(LPWSTR*)) {
        LPWSTR s = nullptr;
        std::wstring out = SUCCEEDED((cookie->*getter)(&s)) && s ? s : L"";
        CoTaskMemFree(s);
        return out;
    };
    d.name = text(&ICoreWebView2Cookie::get_Name);
    d.value = text(&ICoreWebView2Cookie::get_Value);
    d.domain = text(&ICoreWebView2Cookie::get_Domain);
    d.path = text(&ICoreWebView2Cookie::get_Path);
    BOOL flag = FALSE;
    // flag is shared by the three getters, so it is copied only on success; otherwise a failure
    // would pass on the previous getter's answer instead of leaving the default.
    if (SUCCEEDED(cookie->get_IsSession(&flag))) d.session = flag;
    cookie->get_Expires(&d.expires);
    if (SUCCEEDED(cookie->get_IsHttpOnly(&flag))) d.http_only = flag;
    if (SUCCEEDED(cookie->get_IsSecure(&flag))) d.secure = flag;
    cookie->get_SameSite(&d.same_site);
    return d;
}

// Changes A to Z only, whatever the locale.
std::wstring lower(std::wstring text) {
    for (auto& c : text)
        if (c >= L'A' && c <= L'Z') c = c - L'A' + L'a';
    return text;
}

// The cookies a request to uri carries: the host within the domain, the path below the cookie's.
bool sent_to(const CookieData& cookie, const std::wstring& uri) {
    const size_t scheme = uri.find(L"://");
    // After an https scheme the separator is at 5, so the host starts at 8. Without a separator
    // the text is taken to start with the host.
    const size_t host_start = scheme == std::wstring::npos ? 0 : scheme + 3;
    // A port, path, query or fragment ends the host. With none of them this is npos, and the
    // substr below takes all the rest.
    const size_t host_end = uri.find_first_of(L":/?#", host_start);
    const std::wstring host = lower(uri.substr(host_start, host_end - host_start));
    size_t path_start = uri.find(L'/', host_start);
    std::wstring path = path_start == std::wstring::npos ? L"/" : uri.substr(path_start);
    // Without a query or fragment the search gives npos and the whole path stays.
    path = path.substr(0, path.find_first_of(L"?#"));
    std::wstring domain = lower(cookie.domain);
    // Domains with and without the leading dot match the same hosts.
    if (!domain.empty() && domain[0] == L'.') domain.erase(0, 1);
    const bool in_domain =
        host == domain || (host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
                           host[host.size() - domain.size() - 1] == L'.');
    // An empty cookie path counts as the root, which is a prefix of every path built above.
    const std::wstring cookie_path = cookie.path.empty() ? L"/" : cookie.path;
    return in_domain && path.compare(0, cookie_path.size(), cookie_path) == 0;
}

// The same spellings from_host compares against; any other kind is reported as Lax.
const char* same_site_name(COREWEBVIEW2_COOKIE_SAME_SITE_KIND kind) {
    return kind == COREWEBVIEW2_COOKIE_SAME_SITE_KIND_STRICT ? "Strict"
           : kind == COREWEBVIEW2_COOKIE_SAME_SITE_KIND_NONE ? "None"
                                                             : "Lax";
}

// A cookie as the host lists it: Chromium's Network.Cookie.
CookieData from_host(const standin_json::Value& c) {
    CookieData d;
    d.name = wide(c.str("name")), d.value = wide(c.str("value"));
    d.domain = wide(c.str("domain")), d.path = wide(c.str("path"));
    d.session = c.boolean_or("session", true);
    // A session cookie gets -1 whatever expiry the line carries.
    d.expires = d.session ? -1 : c.real("expires", -1);
    d.http_only = c.boolean_or("httpOnly"), d.secure = c.boolean_or("secure");
    const std::string same_site = c.str("sameSite");
    // Any other text becomes Lax, which is also the default in CookieData.
    d.same_site = same_site == "Strict" ? COREWEBVIEW2_COOKIE_SAME_SITE_KIND_STRICT
                  : same_site == "None" ? COREWEBVIEW2_COOKIE_SAME_SITE_KIND_NONE
                                        : COREWEBVIEW2_COOKIE_SAME_SITE_KIND_LAX;
    return d;
}

// GetCookies calls the host has not answered yet, by id: the handler and its thread's pump.
std::mutex pending_lock;
// GetCookies adds an entry and finish_get_cookies takes it out, so an id is answered at most once.
// The Ref keeps the handler alive in between.
std::map<std::int64_t, std::pair<Ref<ICoreWebView2GetCookiesCompletedHandler>, HWND>> pending_gets;

// No caller's code runs while lock_ is held: cookies handed in are read before it is taken, and
// handlers are queued after it is released.
class CookieManager final : public ComObject<ICoreWebView2CookieManager, IID_ICoreWebView2CookieManager> {
public:
    // Only builds the cookie; it enters the store through AddOrUpdateCookie. The report comes
    // before the argument checks, so refused calls show up too.
    HRESULT STDMETHODCALLTYPE CreateCookie(LPCWSTR name, LPCWSTR value, LPCWSTR domain, LPCWSTR path,
                                           ICoreWebView2Cookie** cookie) override {
        report(Object()
                   .add("call", "CookieManager.CreateCookie")
                   .add("name", utf8(name))
                   .add("value", utf8(value))
                   .add("domain", utf8(domain))
                   .add("path", utf8(path)));
        if (!cookie) return E_POINTER;
        *cookie = nullptr;
        // Empty strings pass here; an empty domain is refused later, by AddOrUpdateCookie.
        if (!name || !value || !domain || !path) return E_INVALIDARG;
        CookieData d;
        d.name = name, d.value = value, d.domain = domain, d.path = path;
        *cookie = new Cookie(std::move(d));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CopyCookie(ICoreWebView2Cookie* from, ICoreWebView2Cookie** cookie) override {
        // Read through the getters, because the source may be any object with this interface.
        if (!from || !cookie) return E_POINTER;
        *cookie = new Cookie(read_cookie(from));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCookies(LPCWSTR uri, ICoreWebView2GetCookiesCompletedHandler* handler) override {
        const std::string mode = knobs().cookies_mode;
        report(Object().add("call", "CookieManager.GetCookies").add("uri", utf8(uri)).add("knob", mode));
        if (!handler) return E_POINTER;
        if (mode == "fail") return E_FAIL;
        // A cookie knob wins over the page host: any mode text, such as error, is answered from
        // here even with real pages.
        if (real_pages && mode.empty()) {
            const std::int64_t id = new_token();
            {
                std::lock_guard<std::mutex> guard(pending_lock);
                // Parked before the report below, since the host may answer as soon as it sees the
                // line and finish_get_cookies drops an id it can't find.
                pending_gets[id] = {Ref<ICoreWebView2GetCookiesCompletedHandler>(handler), pump_for_this_thread()};
            }
            report(Object().add("call", "CookieManager.HostGetCookies").add("id", static_cast<long long>(id)).add("uri", utf8(uri)));
            return S_OK;
        }
        std::vector<CookieData> found;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // A null or empty uri asks for every cookie.
            for (const auto& c : store_)
                if (!uri || !*uri || sent_to(c, uri)) found.push_back(c);
        }
        Ref<ICoreWebView2GetCookiesCompletedHandler> h(handler);
        // false hands the new object's first reference to the Ref; adding another would leak the
        // list.
        Ref<CookieList> list(new CookieList(std::move(found)), false);
        const bool error = mode == "error";
        // The lambda's copies of h and list keep both alive until the pump runs it, after this
        // call has returned.
        later_on(pump_for_this_thread(), [h, list, error] {
            if (error)
                h->Invoke(E_FAIL, nullptr);
            else
                h->Invoke(S_OK, list.get());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddOrUpdateCookie(ICoreWebView2Cookie* cookie) override {
        if (!cookie) return E_INVALIDARG;
        CookieData d = read_cookie(cookie);
        report(Object()
                   .add("call", "CookieManager.AddOrUpdateCookie")
                   .add("name", utf8(d.name))
                   .add("domain", utf8(d.domain))
                   .add("path", utf8(d.path))
                   .add("value", utf8(d.value))
                   .add("session", d.session)
                   .add("expires", d.expires)
                   .add("secure", d.secure)
                   .add("httpOnly", d.http_only)
                   .add("sameSite", same_site_name(d.same_site)));
        if (d.domain.empty()) return E_INVALIDARG;   // as Microsoft documents
        if (real_pages) return S_OK;                 // the host sets it in Chromium
        std::lock_guard<std::mutex> guard(lock_);
        // An update replaces the whole cookie in its place, so the store holds one entry for each
        // key. d is moved from there, which is fine because the function returns at once.
        for (auto& c : store_)
            if (c.same_key(d)) {
                c = std::move(d);
                return S_OK;
            }
        store_.push_back(std::move(d));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DeleteCookie(ICoreWebView2Cookie* cookie) override {
        if (!cookie) return E_INVALIDARG;
        const CookieData d = read_cookie(cookie);
        report(Object()
                   .add("call", "CookieManager.DeleteCookie")
                   .add("name", utf8(d.name))
                   .add("domain", utf8(d.domain))
                   .add("path", utf8(d.path)));
        if (real_pages) return S_OK;   // the host deletes it in Chromium
        // Only the key counts: the value and flags of the cookie passed in may differ from the
        // stored ones. Finding no match is still S_OK.
        return remove_if([&](const CookieData& c) { return c.same_key(d); });
    }
    HRESULT STDMETHODCALLTYPE DeleteCookies(LPCWSTR name, LPCWSTR uri) override {
        if (!name || !uri) return E_INVALIDARG;
        return remove_if([&](const CookieData& c) { return c.name == name && sent_to(c, uri); });
    }
    HRESULT STDMETHODCALLTYPE DeleteCookiesWithDomainAndPath(LPCWSTR name, LPCWSTR domain, LPCWSTR path) override {
        if (!name || !domain || !path) return E_INVALIDARG;
        // The domain is compared as text here: shop.test doesn't remove a cookie stored under
        // .shop.test.
        return remove_if([&](const CookieData& c) { return c.name == name && c.domain == domain && c.path == path; });
    }
    HRESULT STDMETHODCALLTYPE DeleteAllCookies() override {
        return remove_if([](const CookieData&) { return true; });
    }

private:
    template <class Pred>
    HRESULT remove_if(Pred&& doomed) {
        // The predicate runs under the lock, so it must not call back into the manager; std::mutex
        // can't be taken twice by one thread.
        std::lock_guard<std::mutex> guard(lock_);
        std::erase_if(store_, doomed);
        return S_OK;
    }
    std::mutex lock_;
    std::vector<CookieData> store_;
};

}  // namespace

void finish_get_cookies(const standin_json::Value& line) {
    std::pair<Ref<ICoreWebView2GetCookiesCompletedHandler>, HWND> waiting;
    {
        std::lock_guard<std::mutex> guard(pending_lock);
        auto it = pending_gets.find(line.integer("id"));
        // An id that is unknown or already answered is ignored.
        if (it == pending_gets.end()) return;
        // Copied out with its own reference, so the entry can be erased and the lock dropped
        // before the cookies are parsed.
        waiting = it->second;
        pending_gets.erase(it);
    }
    std::vector<CookieData> cookies;
    // A line without a list ends as S_OK with an empty list, not as an error.
    if (const standin_json::Value* list = line.get("cookies"))
        for (const auto& c : list->items) cookies.push_back(from_host(c));
    Ref<CookieList> result(new CookieList(std::move(cookies)), false);
    auto handler = waiting.first;
    // The answer goes to the pump of the thread that called GetCookies, whichever thread handles
    // the host's line.
    later_on(waiting.second, [handler, result] { handler->Invoke(S_OK, result.get()); });
}

// Every view hands out the same manager, so a cookie set through one view is found through the
// others.
HRESULT STDMETHODCALLTYPE WebView::get_CookieManager(ICoreWebView2CookieManager** manager) {
    if (!manager) return E_POINTER;
    // Its first reference is never released, so callers that balance their references can't
    // destroy it.
    static CookieManager* const store = new CookieManager();   // lives as long as the process
    store->AddRef();
    *manager = store;
    return S_OK;
}

}  // namespace standin
