// navigation.h: the backend's say over where a window's webview goes. An http or https
// navigation is stopped and asked about with a NAVQ line; NAVR, or 400 ms of silence (allow),
// decides; an allowed one is issued again by us, once the stopped one has completed, and passes
// unasked once. External URI schemes are asked the same way and open only on "external". NAV
// lines report what happens. Written against a small seam so that tests run it on fake time.
// UI thread only.
#pragma once
#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

// What the state machine needs from the world.
struct NavSeam {
    void (*send)(const std::string& line);
    UINT_PTR (*set_timer)(UINT ms, TIMERPROC proc);   // a thread timer
    void (*kill_timer)(UINT_PTR timer);
    uint64_t (*now)();                                // milliseconds, GetTickCount64
    // The window behind a window id whose webview exists; null for none.
    HWND (*webview_window)(const std::string& window);
    // The window behind a window id, webview or not; null for none.
    HWND (*window_handle)(const std::string& window);
    void (*navigate)(HWND window, const std::string& url, bool reload);
    void (*open_external)(const std::string& url);
};
// The real one by default; tests put their own.
extern NavSeam nav_seam;
// The URL in the system's browser (ShellExecute "open"); failures are the shell's to report.
void open_in_system_browser(const std::string& url);
NavSeam real_nav_seam();

enum NavDecision { nav_allow = 0, nav_deny = 1, nav_external = 2 };
// "deny" and "external", exactly; any other text allows.
NavDecision nav_decision(const std::string& text);

struct PendingNav {
    std::string window;
    std::string url;
    UINT_PTR timer = 0;     // the 400 ms question; 0 once killed
    bool reload = false;
    bool external = false;
    uint64_t navigation = 0;
    HWND handle = nullptr;  // the window asked about; a new one under the same id is not it
};
struct DeferredNav {
    PendingNav nav;
    UINT_PTR timer = 0;     // 2000 ms; 0 once fired
};
struct NavRetry {
    PendingNav nav;
    int generation = 0;
    int attempt = 0;
};
struct AllowedNav {
    std::string url;
    uint64_t time = 0;
};

extern std::map<std::string, PendingNav> pending_navs;
extern std::map<UINT_PTR, std::string> navq_timers;
extern int navq_counter;
extern std::map<std::string, int> nav_generation;
extern std::map<std::string, AllowedNav> allowed_navs;
extern std::map<std::string, uint64_t> inflight_navs;
extern std::map<std::string, DeferredNav> deferred_navs;
extern std::map<UINT_PTR, std::string> deferred_nav_timers;
extern std::map<UINT_PTR, NavRetry> nav_retries;
extern std::map<std::string, std::string> last_nav_url;

// What a NavigationStarting says, as plain values.
struct NavStart {
    std::string url;
    int kind = 2;              // 0 reload, 1 back or forward, 2 new document
    uint64_t navigation = 0;
    bool carries_body = false; // a form submission: its body cannot be issued again
};
// True when the navigation is to be cancelled.
bool navigation_starting(const std::string& window, const NavStart& start);
void external_scheme(const std::string& window, const std::string& uri);
void navigation_completed(const std::string& window, uint64_t navigation, bool success, int status,
                          const std::string& source);
void resolve_nav(const std::string& token, NavDecision decision);
void navigate_with_retry(const PendingNav& nav, int attempt);
void run_deferred_nav(const std::string& window);
void drop_deferred_nav(const std::string& window);
void CALLBACK navq_timeout(HWND, UINT, UINT_PTR timer, DWORD);
void CALLBACK nav_retry_timer(HWND, UINT, UINT_PTR timer, DWORD);
void CALLBACK deferred_nav_timeout(HWND, UINT, UINT_PTR timer, DWORD);

// The error text of a failed navigation's status; empty for those that send no line (9, 14).
std::string nav_error_text(int status);
// Sends a NAV line when the URL is of interest: empty, about:blank, http(s): or file:.
void emit_nav(const std::string& window, const std::string& kind, const std::string& url,
              const std::string& error);
// A window that went: its deferred, in-flight, generation and watchdog entries.
void forget_navigation_of(const std::string& window);

// Tests: every map empty, the counter 0, the real seam back.
void reset_navigation();
