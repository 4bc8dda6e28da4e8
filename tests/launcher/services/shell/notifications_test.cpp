// Notifications in process: the balloon through the tray seam, the toast path against the fake
// toast classes behind the lookup seam, and the Activated handler with fake arguments. Lines
// go to a test backend's pipe.
#include "launcher/services/shell/notifications.h"

#include <gtest/gtest.h>

#include <vector>

#include "launcher/core/app_state.h"
#include "launcher/core/messages.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "launcher/services/menus/tray.h"
#include "launcher/services/shell/app_identity.h"
#include "test_backend.h"
#include "toast_fake.h"
#include "winrt_fake_base.h"

using namespace korvel_test;
using namespace winrt_abi;

namespace {

struct IconCall {
    DWORD message;
    NOTIFYICONDATAW data;
};
// Holds copies of the icon data, because the caller may change or reuse its structure after the
// call. The tests tell an add from a balloon by the order of the entries.
std::vector<IconCall> icon_calls;
BOOL record_icon(DWORD message, NOTIFYICONDATAW* data) {
    icon_calls.push_back({message, *data});
    return TRUE;
}

ToastScript toast_script;
std::vector<std::string> toast_calls;
int lookups = 0;
void note_call(const std::string& json) { toast_calls.push_back(json); }
// Stands in for the Windows Runtime's factory lookup. An id the fake does not know gives
// REGDB_E_CLASSNOTREG, as an unregistered class would. QueryInterface takes the caller's
// reference, so the one from make_toast_factory is released here; without that the object count in
// TearDown would not reach zero.
HRESULT WINAPI fake_lookup(HSTRING id, REFIID iid, void** out) {
    ++lookups;
    *out = nullptr;
    // Set on each lookup because SetUp assigns a whole new script, which wipes the callback.
    toast_script.on_call = note_call;
    IInspectable* factory = make_toast_factory(to_wide(hstring_to_utf8(id)), toast_script);
    if (!factory) return REGDB_E_CLASSNOTREG;
    const HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
}

// Each test starts from reset globals, a recording tray seam and a connected pipe. The toast
// factory is not replaced here: tests that want the toast path set toast_activation_factory
// themselves.
struct Notifications : ::testing::Test {
    TestBackend backend;
    std::wstring shortcut;
    void SetUp() override {
        reset_app_state();
        reset_tray();
        reset_notifications();
        reset_winrt();
        app_title = "korvel-notify-unit";
        host_hwnd = reinterpret_cast<HWND>(0x1234);   // only copied into the icon data
        notify_icon = record_icon;
        icon_calls.clear();
        toast_calls.clear();
        toast_script = {};
        lookups = 0;
        // The toast path writes a shortcut named after app_title, so this path must follow the
        // title set above for TearDown to delete the right file.
        shortcut = start_menu_programs() + L"\\korvel-notify-unit.lnk";
        ASSERT_TRUE(connect_pipe(backend.pipe_name()));
        ASSERT_TRUE(backend.wait_connected());
    }
    void TearDown() override {
        // Notifications are reset first so that the toasts still held are let go before the fake
        // objects are counted.
        reset_notifications();
        // Waits up to 200 times 10 ms, two seconds, for pending activations to finish. Counting
        // earlier could report an object that is only still in use.
        for (int i = 0; i < 200 && toast_activations_pending.load() > 0; ++i) Sleep(10);
        EXPECT_EQ(toast_fake_objects.load(), 0) << "a fake object not released";
        reset_tray();
        reset_winrt();
        reset_wire();
        reset_app_state();
        DeleteFileW(shortcut.c_str());
    }
    static void notify(NotifySpec note) { notify_task(nullptr, note); }
};

}  // namespace

// One notification without an icon makes two shell calls: an add with the plain icon data, then a
// modify carrying only the balloon. The title field holds 64 characters and the text field 256, so
// with the terminating zero 70 becomes 63 and 300 becomes 255.
TEST_F(Notifications, BalloonAddsTheIconOnceAndCutsTitleAndText) {
    winrt_state = 0;   // as after a failed load: the Windows Runtime is never looked up again
    notify({"n1", std::string(70, 'T'), std::string(300, 'b'), "", "", false});
    EXPECT_EQ(winrt_state, 0);
    ASSERT_EQ(icon_calls.size(), 2u);
    EXPECT_EQ(icon_calls[0].message, DWORD(NIM_ADD));
    const NOTIFYICONDATAW& icon = icon_calls[0].data;
    EXPECT_EQ(icon.cbSize, 976u);
    EXPECT_EQ(icon.hWnd, host_hwnd);
    EXPECT_EQ(icon.uID, 1u);
    EXPECT_EQ(icon.uFlags, UINT(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(icon.uCallbackMessage, msg_tray_callback);
    EXPECT_NE(icon.hIcon, nullptr);
    EXPECT_EQ(std::wstring(icon.szTip), L"korvel-notify-unit");
    EXPECT_TRUE(tray_icon_shown);

    EXPECT_EQ(icon_calls[1].message, DWORD(NIM_MODIFY));
    const NOTIFYICONDATAW& balloon = icon_calls[1].data;
    EXPECT_EQ(balloon.cbSize, 976u);
    EXPECT_EQ(balloon.uID, 1u);
    EXPECT_EQ(balloon.uFlags, UINT(NIF_INFO));
    EXPECT_EQ(std::wstring(balloon.szInfoTitle), std::wstring(63, L'T'));
    EXPECT_EQ(std::wstring(balloon.szInfo), std::wstring(255, L'b'));
    // The last value of the spec is the sound: false adds NIIF_NOSOUND here, and true leaves it
    // out in the second notification below.
    EXPECT_EQ(balloon.dwInfoFlags, DWORD(NIIF_INFO | NIIF_NOSOUND));
    EXPECT_EQ(last_notification_id, "n1");
    // The icon's own data stays what a recreated tray adds back.
    EXPECT_EQ(tray_icon_data.uFlags, UINT(NIF_MESSAGE | NIF_ICON | NIF_TIP));

    notify({"n2", "T", "B", "S", "", true});
    // Two calls came from the first notification, so a third means just one modify: the icon
    // already shown is reused.
    ASSERT_EQ(icon_calls.size(), 3u) << "a second icon added";
    EXPECT_EQ(icon_calls[2].message, DWORD(NIM_MODIFY));
    EXPECT_EQ(std::wstring(icon_calls[2].data.szInfo), L"S\nB");
    EXPECT_EQ(icon_calls[2].data.dwInfoFlags, DWORD(NIIF_INFO));
    EXPECT_EQ(last_notification_id, "n2");
    // A click on a balloon carries no id of its own, so the line names the last notification, n2
    // and not n1.
    balloon_clicked();
    EXPECT_EQ(backend.next_line(), "NOTIFYCLICK n2");
    EXPECT_TRUE(backend.quiet_for(50ms)) << "NOTIFY never replies";
}

// Runs the whole toast path on the fakes: the document is loaded, a notifier is made for the app
// id, the toast is shown, and the scripted activation comes back as a line on the pipe. The button
// has no label, so its id "r" serves as the content.
TEST_F(Notifications, ToastShowsTheDocumentUnderTheAppIdAndReportsActivation) {
    toast_activation_factory = fake_lookup;
    toast_script.activate_ms = 0;
    toast_script.arguments = L"action:r";
    toast_script.offer_reply = true;
    toast_script.reply = L"a\nb";
    notify({"n1", "Hi", "", "", R"([{"id":"r","reply":true}])", true});
    EXPECT_TRUE(icon_calls.empty()) << "a balloon beside the toast";
    EXPECT_EQ(last_notification_id, "n1");
    EXPECT_EQ(toast_app_id, L"korvel.korvel-notify-unit");
    EXPECT_NE(GetFileAttributesW(shortcut.c_str()), INVALID_FILE_ATTRIBUTES) << "no Start-menu shortcut";
    const std::vector<std::string> expected = {
        R"({"call":"LoadXml","xml":"<toast><visual><binding template=\"ToastGeneric\"><text>Hi</text></binding></visual>)"
        R"(<actions><input id=\"reply\" type=\"text\" placeHolderContent=\"\"/>)"
        R"(<action content=\"r\" arguments=\"action:r\" hint-inputId=\"reply\"/></actions></toast>"})",
        R"({"call":"CreateToastNotifierWithId","id":"korvel.korvel-notify-unit"})",
        R"({"call":"Show"})",
    };
    EXPECT_EQ(toast_calls, expected);
    // Tabs separate the fields, so the line break in the reply has to travel as a backslash and an
    // n to keep the message on one line.
    EXPECT_EQ(backend.next_line(), "NOTIFYACTION n1\tr\ta\\nb");
    EXPECT_EQ(lookups, 3);
}

// Each step of the toast path is made to fail in turn. The toast must leave nothing behind,
// neither in live_toasts nor among the fake objects, and the same notification must then appear as
// a balloon.
TEST_F(Notifications, AFailingStepFallsBackToTheBalloonAndReleasesEverything) {
    toast_activation_factory = fake_lookup;
    for (const char* step : {"ActivateInstance", "LoadXml", "CreateToastNotification", "CreateToastNotifierWithId", "Show"}) {
        SCOPED_TRACE(step);
        toast_script.fail_step = step;
        icon_calls.clear();
        // The step's name doubles as the notification id, so the check on last_notification_id
        // below cannot pass on a value left by the round before.
        notify({step, "T", "", "", "", true});
        EXPECT_TRUE(live_toasts.empty());
        EXPECT_EQ(toast_fake_objects.load(), 0);
        ASSERT_FALSE(icon_calls.empty()) << "no balloon";
        // Only the last call is checked, because the first round also adds the icon while later
        // rounds find it shown.
        EXPECT_EQ(icon_calls.back().message, DWORD(NIM_MODIFY));
        EXPECT_EQ(last_notification_id, step);
    }
}

// Shown toasts are held in live_toasts, at most 32 of them, oldest first. The 33rd pushes out the
// first: the former second entry moves to the front, and the fake's own count stays at 32, which
// shows that the dropped toast was really released.
TEST_F(Notifications, TheThirtyThirdToastReleasesTheFirst) {
    toast_activation_factory = fake_lookup;
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(show_toast({"n" + std::to_string(i), "T", "", "", "", true}));
    ASSERT_EQ(live_toasts.size(), 32u);
    EXPECT_EQ(toast_fake_toasts.load(), 32);
    IToastNotification* second = live_toasts[1];
    ASSERT_TRUE(show_toast({"n32", "T", "", "", "", true}));
    EXPECT_EQ(live_toasts.size(), 32u);
    EXPECT_EQ(live_toasts.front(), second);
    EXPECT_EQ(toast_fake_toasts.load(), 32) << "the first toast still held";
    EXPECT_EQ(last_notification_id, "n32");
    // The identity is taken once: one notifier id for every toast.
    EXPECT_EQ(toast_app_id, L"korvel.korvel-notify-unit");
}

// Calls the handler directly with made-up arguments. Text that starts with "action:" reports a
// button, the rest being its id, even when that is empty; other text, or no arguments object,
// counts as a click on the body.
TEST_F(Notifications, ActivatedHandlerReportsBodyButtonsAndReplies) {
    // No notification is sent in this test, so the runtime has to be loaded here before strings
    // and arguments are made.
    ASSERT_TRUE(load_winrt());
    struct Case {
        const wchar_t* arguments;   // null: no arguments object at all
        bool with_input;
        bool reply_given;
        const wchar_t* reply;
        std::string line;
    };
    // The backslash itself is escaped too, or a typed backslash and n could not be told from a
    // line break. The reply x, backslash, y, tab, z, carriage return arrives with all three
    // special characters written as two-character escapes.
    const Case cases[] = {
        {L"", true, false, L"", "NOTIFYCLICK t1"},
        {nullptr, false, false, L"", "NOTIFYCLICK t1"},
        {L"launch", true, false, L"", "NOTIFYCLICK t1"},
        {L"action:ok", true, false, L"", "NOTIFYACTION t1\tok\t"},
        {L"action:ok", false, false, L"", "NOTIFYACTION t1\tok\t"},
        {L"action:r", true, true, L"a\nb", "NOTIFYACTION t1\tr\ta\\nb"},
        {L"action:r", false, true, L"a\nb", "NOTIFYACTION t1\tr\t"},   // no IToastActivatedEventArgs2
        {L"action:r", true, true, L"x\\y\tz\r", "NOTIFYACTION t1\tr\tx\\\\y\\tz\\r"},
        {L"action:", true, false, L"", "NOTIFYACTION t1\t\t"},
    };
    ITypedEventHandler_ToastNotification_IInspectable* handler = new_toast_activated_handler("t1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        IInspectable* args = c.arguments ? make_toast_activated_args(c.arguments, c.with_input, c.reply_given, c.reply) : nullptr;
        EXPECT_EQ(handler->Invoke(nullptr, args), S_OK);
        if (args) args->Release();
        EXPECT_EQ(backend.next_line(), c.line);
    }
    EXPECT_EQ(toast_fake_objects.load(), 0) << "an argument, value set or value not released";

    // Starts as a non-null value so that the check below proves a refused interface clears the
    // pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(handler->QueryInterface(fake_iid_inspectable, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(handler->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    for (const IID& iid : {IID_IUnknown, IID_ITypedEventHandler_ToastNotification_IInspectable}) {
        ASSERT_EQ(handler->QueryInterface(iid, &out), S_OK);
        EXPECT_EQ(out, static_cast<void*>(handler));
        // A granted interface adds a reference to the one the test holds, making two, so releasing
        // it must return 1. The final release below returns 0 and ends the handler.
        EXPECT_EQ(handler->Release(), 1u);
    }
    EXPECT_EQ(handler->Release(), 0u);
}
