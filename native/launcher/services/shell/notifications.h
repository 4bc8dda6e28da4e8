// notifications.h: NOTIFY as a Windows toast, or as a balloon from the tray icon when the
// Windows Runtime or any step of the toast fails; clicks and buttons come back as NOTIFYCLICK
// and NOTIFYACTION. UI thread, except the toast's Activated handler.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"
#include "launcher/services/shell/winrt.h"
#include "webview/detail/winrt_abi.h"

// The id of the last notification shown, toast or balloon: what a balloon click reports.
extern std::string last_notification_id;
// The AppUserModelID of every toast, fixed by the first one.
extern std::wstring toast_app_id;
// The toasts shown, oldest first, one reference each; the 33rd releases the first.
extern std::vector<winrt_abi::IToastNotification*> live_toasts;
// Seam for tests: the class lookup of the toast path (RoGetActivationFactory when null).
extern WinrtLookup toast_activation_factory;

// NOTIFY: a toast, else a balloon. Never replies.
void notify_task(webview_t engine, NotifySpec& record);
// True when a toast was handed to the system.
bool show_toast(const NotifySpec& note);
// The balloon for a record (NIF_INFO on icon 1 of host_hwnd), title and text cut to fit.
NOTIFYICONDATAW balloon_data(const NotifySpec& note);
// The tray callback's NIN_BALLOONUSERCLICK.
void balloon_clicked();

// The Activated handler of one toast (one reference): NOTIFYCLICK for the body, NOTIFYACTION
// for a button, with the reply box's text. Any thread.
winrt_abi::ITypedEventHandler_ToastNotification_IInspectable* new_toast_activated_handler(const std::string& id);

// Tests: no toast held, no identity, no id; the seam cleared.
void reset_notifications();
