// secondary_windows.h: the windows of class "KorvelSecondary" that WINOPEN opens and that
// popups become: each with its own controller, its record in window_registry and no engine.
// Here they are created, given a WebView2 environment (the main webview's, or a shared one made
// in headless mode with retries), wired with the shim that carries their page calls as CALL
// lines, the client script and the per-webview set-up, navigated, and forgotten with WINCLOSED
// when they go. UI thread only.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"
#include "webview/detail/com.h"
#include "webview/detail/webview2.h"

// The WINOPEN task.
void winopen_task(webview_t engine, WinOpenSpec& record);

// A name RET, EVAL@ and WINOP can reach and a page call can carry: not empty, not "main", no
// ':' (a request id's separator) and no byte up to 0x20.
bool usable_window_id(std::string_view id);
// The text between single quotes of a script: backslash, quote and control bytes escaped.
std::string js_single_quoted(std::string_view text);
// The shim every secondary document gets first: window.__KORV_WIN, __KORV_FRAMELESS, the page
// calls as web messages "<seq>:<payload>" and window.__korvResolve for their answers.
std::string secondary_shim(std::string_view id, bool frameless);
// A page message "<seq>:<payload>": seq 1 to 15 decimal digits. False for anything else.
bool split_page_message(std::string_view text, std::string* sequence, std::string* payload);
// Device-independent pixels at a scale, held within what a window can measure (0 to 32767): a
// size from the wire must not overflow the rounding.
int client_pixels(int32_t dips, double scale);
// Where a new window goes and the scale its size follows: at a requested point (device-
// independent pixels), that point on the screen that holds it; else CW_USEDEFAULT at the main
// window's scale.
struct WindowPlacement {
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    double scale = 1.0;
};
WindowPlacement window_placement(bool has_position, double x, double y);
// The x and y that keep 60 pixels of a window of outer width w reachable on the virtual screen.
POINT keep_reachable(int x, int y, int w, const RECT& virtual_screen);

// The controller-creation completion of one window. A popup's request (its event arguments and
// deferral) is completed whatever becomes of the window.
class SecCtrlHandler final
    : public webview::detail::ComObject<webview::detail::PlainCount,
                                        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> {
public:
    SecCtrlHandler(std::string id, HWND window, bool transparent, bool frameless);
    // Makes it a popup's: takes a reference to each.
    void set_popup_request(ICoreWebView2NewWindowRequestedEventArgs* args, ICoreWebView2Deferral* deferral);
    const std::string& id() const { return id_; }
    HWND window() const { return window_; }

    HRESULT STDMETHODCALLTYPE Invoke(HRESULT hr, ICoreWebView2Controller* controller) override;
    // put_Handled(TRUE), the deferral completed, both let go; nothing for a WINOPEN window.
    void complete_pending();
    // Once every document-start script was added (or the wait gave up): the first navigation
    // or the popup's hand-over, then the developer tools.
    void scripts_ready();

protected:
    ~SecCtrlHandler() override;

private:
    std::string id_;
    HWND window_;   // the window it was made for: a later window of the same id is not it
    bool transparent_;
    bool frameless_;
    ICoreWebView2NewWindowRequestedEventArgs* args_ = nullptr;   // one reference, popups only
    ICoreWebView2Deferral* deferral_ = nullptr;                  // one reference, popups only
};

void register_secondary_class();
// True: the handler's Invoke runs later (or the handler waits for the environment). False:
// nothing was started and a popup's caller finishes its request itself.
bool request_controller(HWND window, SecCtrlHandler* handler);
LRESULT CALLBACK secondary_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// ---- state of this feature
extern ICoreWebView2Environment* shared_environment;   // one reference, for the process's life
extern std::vector<std::pair<HWND, SecCtrlHandler*>> waiting_windows;   // one reference each
extern bool environment_creating;
extern int environment_attempts;

// Tests: the state above back to its start values (references released, nothing freed twice).
void reset_secondary_windows();
