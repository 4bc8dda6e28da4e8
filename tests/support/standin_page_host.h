// standin_page_host.h: the test side of the stand-in WebView2 runtime (build/standin/): where
// its libraries are, how to install them for a program (loader next to the exe, or a runtime
// folder found through the registry), and the page host that the stand-in reports to.
//
// Protocol: loopback TCP, one JSON object per line both ways. The stand-in connects to the
// address in WEBVIEW2_STANDIN_HOST when it is first used in a process and then sends
//   {"call":"<method>","view":N,...}   every call the launcher makes: Navigate {uri},
//       NavigateToString {html}, AddScriptToExecuteOnDocumentCreated {id,script},
//       RemoveScriptToExecuteOnDocumentCreated {id}, ExecuteScript {id,script}, Reload,
//       OpenDevToolsWindow, add_<Event>/remove_<Event> {token}, AddWebResourceRequestedFilter
//       {uri,context}, the settings put_<Name> {value}, the controller's put_IsVisible {value},
//       put_Bounds {left,top,right,bottom}, put_ZoomFactor {value}, MoveFocus {reason},
//       put_DefaultBackgroundColor {a,r,g,b}, Close; CreateCoreWebView2Controller {env,view,
//       parent}; the creation entries {user_data,options,arguments,...}
//   {"event":"<name>","view":N,...}    what came of an event once its handlers (and their
//       deferrals) were done: NavigationStarting {navigation,uri,user,kind,
//       redirected,cancel},
//       NavigationCompleted {navigation,success,status}, PermissionRequested {kind,state},
//       NewWindowRequested {uri,handled,new_window}, ScriptDialogOpening {kind,handled,
//       accepted,result}, LaunchingExternalUriScheme {uri,cancel}, ContextMenuRequested
//       {handled}, AcceleratorKeyPressed {key,kind,handled}, ProcessFailed {kind},
//       DownloadStarting {download,handled,cancel,path},
//       EnvironmentCreated {env}, WebViewReleased {live} (its last reference went; live: the
//       webviews still left in the process), WebResourceRequested {uri, response: null when no
//       handler set one, else {status, reason, headers (the header text as given), body (base64
//       of what the content stream gives from its position on)}}
// and takes what the page does, {"do":"<action>","view":N,...} (view 0 or absent: the newest):
//   message {text | json, source, objects [{"file":path} | null | any other]}
//   navigate {uri, user, kind, error, headers {name: value}, redirected}   title {title}
//   script-result {id, result (any JSON), hr}   permission {kind, uri}
//   new-window {uri, user, features {left,top,width,height}}   dialog {kind, message, default, uri}
//   external-uri {uri}   context-menu   accelerator {key, kind}   process-failed {kind}
//   web-resource {uri, method, headers {name: value}} (a resource request of the page; a header
//       it lacks fails GetHeader)
//   download {uri, path (suggested), operation (false: none)}: download number K, 1, 2, 3 in
//       the process; download-progress {download: K, bytes, total}
//       download-state {download: K, state, reason}
#pragma once
#include <winsock2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "test_backend.h"
#include "../standin/standin_json.h"

namespace korvel_test {

// The stand-in's libraries (Wine paths).
std::wstring standin_loader_dll();              // WebView2Loader.dll
std::wstring standin_loader_without_version_dll();   // lacks GetAvailableCoreWebView2BrowserVersionString
std::wstring standin_client_dll();              // EmbeddedBrowserWebView.dll, version 120.0.2210.55
// dwmapi.dll that keeps each window's dark title bar as its property "standin.dark_title_bar"
// (1 light, 2 dark); a program loads it from its folder with the Wine override dwmapi=n.
std::wstring standin_dwmapi_dll();

bool copy_file(const std::wstring& from, const std::wstring& to);
// Copies the loader into a folder, e.g. next to a copy of the program that needs it.
bool install_standin_loader(const std::wstring& folder);
// Lays out <root>\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll and returns
// <root>\<version>, the install folder the updater's registry value names.
std::wstring install_standin_client(const std::wstring& root, const std::wstring& version);

// A TCP socket listening on 127.0.0.1 at a port of the system's choice (winsock started);
// INVALID_SOCKET, and *port 0, when it cannot listen.
SOCKET loopback_listener(int* port);

// "127.0.0.1:port" of the real-page host that tools/test starts for the suites named real_page;
// empty when it runs none.
std::string real_page_host();
// A request to that host on a connection of its own (e.g. {"host":"drop",...}, see
// tests/pagehost/host.mjs): its answer {"host":..,"ok":..,"error":..}; nullopt without one.
std::optional<standin_json::Value> real_page_host_request(const standin_json::Object& request, Ms timeout = 30s);

inline constexpr const wchar_t* webview2_client_id = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The updater's entry of an installed runtime: "EBWebView" under
// SOFTWARE\Microsoft\EdgeUpdate\ClientState\<client id>, in HKLM's 32-bit view or in HKCU.
// The key is deleted again when the registration goes.
class RuntimeRegistration {
public:
    RuntimeRegistration(bool machine_wide, const std::wstring& install_folder,
                        const std::wstring& client_id = webview2_client_id, bool wow64_32 = true);
    ~RuntimeRegistration();
    RuntimeRegistration(const RuntimeRegistration&) = delete;
    RuntimeRegistration& operator=(const RuntimeRegistration&) = delete;
    bool ok() const { return ok_; }

private:
    bool machine_wide_;
    std::wstring client_id_;
    REGSAM view_;
    bool ok_ = false;
};

struct HostReport {
    int connection = 0;   // 1 for the first process that connected, and so on
    std::string line;
    standin_json::Value value;
};

class PageHost {
public:
    PageHost();
    ~PageHost();
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    int port() const { return port_; }
    // WEBVIEW2_STANDIN_HOST for the program under test.
    EnvChanges env() const;

    // ExecuteScript calls are answered with null unless a test answers them itself.
    void auto_answer_scripts(bool on);

    // The next report after the last one awaited whose "call" (or "event") has this name and
    // that the predicate accepts; nullopt on time-out.
    using Match = std::function<bool(const standin_json::Value&)>;
    std::optional<HostReport> await_call(const std::string& name, Ms timeout = 5s, Match match = {});
    std::optional<HostReport> await_event(const std::string& name, Ms timeout = 5s, Match match = {});
    std::vector<HostReport> reports();                 // everything so far
    std::vector<HostReport> calls(const std::string& name);
    bool connected(Ms timeout = 5s);

    // What the page does (sent to the newest connection).
    bool send(const standin_json::Object& action);
    // Several actions in one write, so that the stand-in plays them in one go, as a page's
    // burst of messages arrives before anything else runs.
    bool send_burst(const std::vector<standin_json::Object>& actions);
    bool post_message(int view, const std::string& text, const std::string& source = {});
    bool post_json_message(int view, const std::string& json, const std::string& source = {});
    bool navigate(int view, const std::string& uri, bool user = true, int error = 0);
    bool answer_script(int id, const std::string& result_json);
    bool request_permission(int view, int kind);
    bool set_title(int view, const std::string& title);

private:
    bool stopping();
    void accept_loop();
    void read_loop(SOCKET s, int connection);
    std::optional<HostReport> await(const std::string& key, const std::string& name, Ms timeout, const Match& match);

    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::thread accept_thread_;
    std::vector<std::thread> readers_;
    std::vector<SOCKET> sockets_;
    std::mutex mutex_;
    std::mutex send_mutex_;
    std::condition_variable changed_;
    std::vector<HostReport> reports_;
    std::size_t cursor_ = 0;
    bool auto_scripts_ = true;
    bool stopping_ = false;
};

}  // namespace korvel_test
