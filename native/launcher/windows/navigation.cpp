// navigation.cpp: the question, deferral, retry and pass state machine, and the NAV lines.
#include "launcher/windows/navigation.h"

#include "launcher/core/json_text.h"

// Keeps each window's navigation state in maps shared by the functions here, which are driven by
// events, answers and timers. A start that needs an answer is cancelled and kept under a token in
// pending_navs, then settled by resolve_nav. An allowed one goes to navigate_with_retry, or first
// to deferred_navs while the cancelled navigation is still in flight. Issuing it leaves a one-time
// pass in allowed_navs, which navigation_starting consumes when the new start arrives. Timer
// callbacks receive only a timer id, so separate maps lead from that id back to the token, window
// or retry.
std::map<std::string, PendingNav> pending_navs;
std::map<UINT_PTR, std::string> navq_timers;
int navq_counter = 0;
std::map<std::string, int> nav_generation;
std::map<std::string, AllowedNav> allowed_navs;
std::map<std::string, uint64_t> inflight_navs;
std::map<std::string, DeferredNav> deferred_navs;
std::map<UINT_PTR, std::string> deferred_nav_timers;
std::map<UINT_PTR, NavRetry> nav_retries;
std::map<std::string, std::string> last_nav_url;

NavSeam nav_seam = real_nav_seam();

namespace {

constexpr UINT question_ms = 400;
constexpr UINT defer_ms = 2000;
constexpr UINT retry_ms = 1000;
// The limit is inclusive: a pass given at tick 5000 still counts at 15000, but not at 15001.
constexpr uint64_t pass_ms = 10000;
// Attempts run from 0 to 3, so one allowed navigation is issued at most four times.
constexpr int max_retries = 3;

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string next_token() { return "n" + std::to_string(++navq_counter); }

// The question is fully registered before its line goes out, so that even an immediate answer
// finds it. The timer comes first because its id is stored in the record before the record is
// moved into the map.
void ask(const std::string& token, PendingNav nav, const std::string& line) {
    nav.timer = nav_seam.set_timer(question_ms, navq_timeout);
    navq_timers[nav.timer] = token;
    pending_navs[token] = std::move(nav);
    nav_seam.send(line);
}

// The URL is remembered because a failed completion arrives without one; navigation_completed
// takes it from here.
void report_start(const std::string& window, const std::string& url) {
    last_nav_url[window] = url;
    emit_nav(window, "start", url, "");
}

}  // namespace

NavDecision nav_decision(const std::string& text) {
    if (text == "deny") return nav_deny;
    if (text == "external") return nav_external;
    return nav_allow;
}

bool navigation_starting(const std::string& window, const NavStart& start) {
    const std::string& url = start.url;
    // Counted before any decision, so every start, whoever caused it, tells a waiting retry timer
    // that the window has moved on.
    ++nav_generation[window];
    // The pass goes with the window's next start, whatever its URL.
    const auto pass = allowed_navs.find(window);
    if (pass != allowed_navs.end()) {
        // Copied because erasing the entry would leave the iterator dangling. The pass is used up
        // even when its URL or age does not match.
        const AllowedNav allowed = pass->second;
        allowed_navs.erase(pass);
        if (allowed.url == url && nav_seam.now() - allowed.time <= pass_ms) {
            report_start(window, url);
            return false;
        }
    }
    // A navigation the window starts itself replaces an allowed one still waiting.
    drop_deferred_nav(window);
    const bool web = starts_with(url, "http://") || starts_with(url, "https://");
    // These starts run unasked. The seam can only load a URL or reload, so a cancelled history
    // step or form submission could not be repeated faithfully.
    if (!web || start.kind == 1 || start.carries_body) {
        report_start(window, url);
        return false;
    }
    // Remembers which navigation is being cancelled, so that resolve_nav can tell whether its
    // completion is still to come.
    inflight_navs[window] = start.navigation;
    const std::string token = next_token();
    PendingNav nav;
    nav.window = window;
    nav.url = url;
    nav.reload = start.kind == 0;
    nav.navigation = start.navigation;
    nav.handle = nav_seam.window_handle(window);
    ask(token, std::move(nav), "NAVQ " + token + " " + window + "\t" + url + "\tmain");
    return true;
}

// The question carries no navigation id, because nothing is issued again: resolve_nav either opens
// the URI externally or drops it. Silence counts as allow, which opens nothing here.
void external_scheme(const std::string& window, const std::string& uri) {
    const std::string token = next_token();
    PendingNav nav;
    nav.window = window;
    nav.url = uri;
    nav.external = true;
    nav.handle = nav_seam.window_handle(window);
    ask(token, std::move(nav), "NAVQ " + token + " " + window + "\t" + uri + "\t");
}

void CALLBACK navq_timeout(HWND, UINT, UINT_PTR timer, DWORD) {
    // A Windows timer repeats until it is killed, so each callback here kills its own first.
    nav_seam.kill_timer(timer);
    const auto found = navq_timers.find(timer);
    if (found == navq_timers.end()) return;
    const std::string token = found->second;
    navq_timers.erase(found);
    resolve_nav(token, nav_allow);
}

void resolve_nav(const std::string& token, NavDecision decision) {
    const auto found = pending_navs.find(token);
    if (found == pending_navs.end()) return;   // unknown, answered or timed out
    // Copied and removed before acting, so a second answer or a late timeout for the same token
    // finds nothing.
    PendingNav nav = found->second;
    pending_navs.erase(found);
    if (nav.timer) {
        nav_seam.kill_timer(nav.timer);
        navq_timers.erase(nav.timer);
        nav.timer = 0;
    }
    if (decision == nav_external) {
        nav_seam.open_external(nav.url);
        return;
    }
    // A denied navigation needs no further step, since it was already cancelled at its start.
    if (nav.external || decision == nav_deny) return;
    const auto inflight = inflight_navs.find(nav.window);
    if (inflight != inflight_navs.end() && inflight->second == nav.navigation) {
        // The stopped navigation has not completed: issuing now would be cancelled with it.
        drop_deferred_nav(nav.window);
        // The timer covers a completion that never arrives: after 2000 ms the navigation is issued
        // anyway.
        DeferredNav deferred{nav, nav_seam.set_timer(defer_ms, deferred_nav_timeout)};
        deferred_nav_timers[deferred.timer] = nav.window;
        deferred_navs[nav.window] = std::move(deferred);
        return;
    }
    navigate_with_retry(nav, 0);
}

void navigate_with_retry(const PendingNav& nav, int attempt) {
    // Only into the window that was asked about: another one under its id is not it.
    const HWND target = nav_seam.webview_window(nav.window);
    if (!target || target != nav.handle) return;
    // The pass, the generation and the retry timer are all in place before navigate, because the
    // start it causes looks for the pass and raises the generation.
    allowed_navs[nav.window] = {nav.url, nav_seam.now()};
    const auto generation = nav_generation.find(nav.window);
    NavRetry retry{nav, generation == nav_generation.end() ? 0 : generation->second, attempt};
    nav_retries[nav_seam.set_timer(retry_ms, nav_retry_timer)] = std::move(retry);
    nav_seam.navigate(target, nav.url, nav.reload);
}

void CALLBACK nav_retry_timer(HWND, UINT, UINT_PTR timer, DWORD) {
    nav_seam.kill_timer(timer);
    const auto found = nav_retries.find(timer);
    if (found == nav_retries.end()) return;
    const NavRetry retry = found->second;
    nav_retries.erase(found);
    const auto generation = nav_generation.find(retry.nav.window);
    const int now = generation == nav_generation.end() ? 0 : generation->second;
    // An unchanged generation means no navigation has started since the issue. With 5 stored,
    // finding 5 a second later issues again as the next attempt, while 6 ends the matter.
    if (now == retry.generation && retry.attempt < max_retries) navigate_with_retry(retry.nav, retry.attempt + 1);
}

void CALLBACK deferred_nav_timeout(HWND, UINT, UINT_PTR timer, DWORD) {
    nav_seam.kill_timer(timer);
    const auto found = deferred_nav_timers.find(timer);
    if (found == deferred_nav_timers.end()) return;
    const std::string window = found->second;
    deferred_nav_timers.erase(found);
    const auto deferred = deferred_navs.find(window);
    // The timer is already dead and its map entry gone, so 0 keeps drop_deferred_nav from handling
    // it again. Clearing the in-flight entry ends the wait for the missing completion.
    if (deferred != deferred_navs.end()) deferred->second.timer = 0;
    inflight_navs.erase(window);
    run_deferred_nav(window);
}

void run_deferred_nav(const std::string& window) {
    const auto found = deferred_navs.find(window);
    if (found == deferred_navs.end()) return;
    // Copied because drop_deferred_nav destroys the stored record.
    const PendingNav nav = found->second.nav;
    drop_deferred_nav(window);
    navigate_with_retry(nav, 0);
}

void drop_deferred_nav(const std::string& window) {
    const auto found = deferred_navs.find(window);
    if (found == deferred_navs.end()) return;
    if (found->second.timer) {
        nav_seam.kill_timer(found->second.timer);
        deferred_nav_timers.erase(found->second.timer);
    }
    deferred_navs.erase(found);
}

void navigation_completed(const std::string& window, uint64_t navigation, bool success, int status,
                          const std::string& source) {
    const auto inflight = inflight_navs.find(window);
    // Completions of other navigations leave the wait untouched; only the cancelled one, matched
    // by id, releases the deferred navigation.
    if (inflight != inflight_navs.end() && inflight->second == navigation) {
        inflight_navs.erase(inflight);
        const auto deferred = deferred_navs.find(window);
        if (deferred != deferred_navs.end() && deferred->second.nav.navigation == navigation) run_deferred_nav(window);
    }
    if (success) {
        emit_nav(window, "finish", source, "");
        return;
    }
    const std::string error = nav_error_text(status);
    // An empty text marks a failure that is deliberately not reported.
    if (error.empty()) return;
    const auto last = last_nav_url.find(window);
    emit_nav(window, "fail", last == last_nav_url.end() ? std::string() : last->second, error);
}

std::string nav_error_text(int status) {
    if (status >= 1 && status <= 5) return "certificate error";
    switch (status) {
    case 7: return "timeout";
    case 8: return "invalid server response";
    case 9: return "";
    case 10: return "connection reset";
    case 11: return "internet disconnected";
    case 12: return "cannot connect";
    case 13: return "host name not resolved";
    case 14: return "";
    // Statuses without a text of their own keep their number: 6 becomes "web error 6".
    default: return "web error " + std::to_string(status);
    }
}

void emit_nav(const std::string& window, const std::string& kind, const std::string& url, const std::string& error) {
    const bool of_interest = url.empty() || url == "about:blank" || starts_with(url, "http://") ||
                             starts_with(url, "https://") || starts_with(url, "file://");
    if (!of_interest) return;
    std::string line = "NAV {\"window\":" + json_quote(window) + ",\"kind\":" + json_quote(kind) +
                       ",\"url\":" + json_quote(url);
    if (!error.empty()) line += ",\"error\":" + json_quote(error);
    nav_seam.send(line + "}");
}

void forget_navigation_of(const std::string& window) {
    drop_deferred_nav(window);
    inflight_navs.erase(window);
    nav_generation.erase(window);
    // Retries are keyed by timer, so all of them are searched. An open question stays, but its
    // stored window handle keeps it from navigating a successor under the same id.
    for (auto it = nav_retries.begin(); it != nav_retries.end();) {
        if (it->second.nav.window == window) {
            nav_seam.kill_timer(it->first);
            it = nav_retries.erase(it);
        } else {
            ++it;
        }
    }
}

void reset_navigation() {
    pending_navs.clear();
    navq_timers.clear();
    navq_counter = 0;
    nav_generation.clear();
    allowed_navs.clear();
    inflight_navs.clear();
    deferred_navs.clear();
    deferred_nav_timers.clear();
    nav_retries.clear();
    last_nav_url.clear();
    nav_seam = real_nav_seam();
}
