// toast_fake.h: the three Windows Runtime classes of a toast (XmlDocument, ToastNotification,
// ToastNotificationManager) with scripted failures and a scripted activation, shared by the
// in-process notification tests and the stand-in Windows Runtime library, which hands these
// factories out for the classes it is registered for.
#pragma once
#include <windows.h>

#include <atomic>
#include <string>

#include "webview/detail/winrt_abi.h"

struct ToastScript {
    // "ActivateInstance", "LoadXml", "CreateToastNotification", "CreateToastNotifierWithId" or
    // "Show": that call fails with fail_hr. Empty: nothing fails.
    std::string fail_step;
    HRESULT fail_hr = E_FAIL;
    // When not negative, Show runs the toast's Activated handlers that long after it returned,
    // from a thread of its own, with these arguments and (when offered) the reply box's text.
    int activate_ms = -1;
    std::wstring arguments;
    bool offer_reply = false;
    std::wstring reply;
    // Each LoadXml, CreateToastNotifierWithId and Show as one JSON object; may be null.
    void (*on_call)(const std::string& json) = nullptr;
};

// WINRT_STANDIN_FAIL: "<step>[,<hr>]", the HRESULT in C notation (0x80004005 or decimal).
bool parse_toast_fail(const char* text, ToastScript* out);
// WINRT_STANDIN_ACTIVATE: "<ms>,<arguments>[,<reply>]", the reply with backslash escapes.
bool parse_toast_activate(const char* text, ToastScript* out);

// The activation factory of one of the three classes (one reference; it also answers
// IActivationFactory), or null for any other class id.
IInspectable* make_toast_factory(const std::wstring& class_id, const ToastScript& script);

// What the system passes to an Activated handler: IToastActivatedEventArgs with the arguments,
// and, with_input, IToastActivatedEventArgs2 whose user input holds "reply" (when reply_given).
IInspectable* make_toast_activated_args(const std::wstring& arguments, bool with_input, bool reply_given, const std::wstring& reply);

// Fake objects not yet freed; toasts among them; activations still to run.
extern std::atomic<int> toast_fake_objects;
extern std::atomic<int> toast_fake_toasts;
extern std::atomic<int> toast_activations_pending;
