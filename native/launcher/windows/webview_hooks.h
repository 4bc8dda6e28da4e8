// webview_hooks.h: what the features around the windows give them: the behaviour behind each
// per-webview handler (navigation, popups, downloads, page dialogs, the share server), and the
// menu, drag-and-drop, keyboard and taskbar parts of a window. Each owning feature defines its
// entries in its own file. UI thread only.
#pragma once
#include <windows.h>
#include <unknwn.h>

#include <string>

#include "launcher/services/data/drag_log.h"   // drag_log
#include "launcher/services/data/drop_in.h"    // the drop message handler and script
#include "launcher/services/shell/app_identity.h"   // set_window_app_id

struct ICoreWebView2;
struct ICoreWebView2Environment;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2LaunchingExternalUriSchemeEventArgs;
struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2ScriptDialogOpeningEventArgs;
struct ICoreWebView2DownloadStartingEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2ContextMenuRequestedEventHandler;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;

// ---- the handlers' behaviour; window is the id the handler was registered with
void on_navigation_starting(const std::string& window, ICoreWebView2* sender,
                            ICoreWebView2NavigationStartingEventArgs* args);
void on_external_scheme(const std::string& window, ICoreWebView2* sender,
                        ICoreWebView2LaunchingExternalUriSchemeEventArgs* args);
// Runs after the window's queued scripts went into the new document.
void on_content_loading(const std::string& window, ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs* args);
void on_navigation_completed(const std::string& window, ICoreWebView2* sender,
                             ICoreWebView2NavigationCompletedEventArgs* args);
void on_process_failed(const std::string& window, ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args);
void on_new_window(const std::string& window, ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args);
void on_script_dialog(const std::string& window, ICoreWebView2* sender, ICoreWebView2ScriptDialogOpeningEventArgs* args);
void on_download_starting(const std::string& window, ICoreWebView2* sender,
                          ICoreWebView2DownloadStartingEventArgs* args);
void on_popup_title(const std::string& window, ICoreWebView2* sender, IUnknown* args);
// A file:// request of a webview whose environment is given: the network-share server.
void serve_share_request(ICoreWebView2Environment* environment, ICoreWebView2* sender,
                         ICoreWebView2WebResourceRequestedEventArgs* args);
// A window that goes: its deferred and cancelled navigations, generation and watchdogs.
void forget_window_navigation(HWND window, const std::string& id);

// ---- menus
void refresh_menu_bar(HWND window);   // attaches the window's own menu bar, if any
void drop_menu_commands(const std::string& kind, HWND window);
// WM_COMMAND of a menu bar: true when the id was a menu command (run, sent or disabled).
bool menu_bar_command(WPARAM wparam);
// The context-menu handler of a window's webview (CtxHandler): its menu shows for that window.
ICoreWebView2ContextMenuRequestedEventHandler* new_ctx_handler(const std::string& window);

// ---- keyboard: the accelerator handler of a window's controller (AccelHandler).
ICoreWebView2AcceleratorKeyPressedEventHandler* new_accel_handler(const std::string& window);

