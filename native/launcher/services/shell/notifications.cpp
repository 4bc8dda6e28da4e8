// notifications.cpp: the toast goes through the Windows Runtime's XmlDocument,
// ToastNotification and ToastNotificationManager; every failure on the way falls back to the
// balloon, so a NOTIFY is never lost silently on a system that has a tray.
#include "launcher/services/shell/notifications.h"

#include <activation.h>
#include <shobjidl.h>

#include "launcher/core/app_state.h"
#include "launcher/core/messages.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "launcher/services/menus/tray.h"
#include "launcher/services/shell/app_identity.h"
#include "launcher/services/shell/toast_xml.h"

using namespace winrt_abi;
using webview::detail::AtomicCount;
using webview::detail::ComGuard;
using webview::detail::ComObject;

std::string last_notification_id;
std::wstring toast_app_id;
std::vector<IToastNotification*> live_toasts;
WinrtLookup toast_activation_factory = nullptr;

namespace {

constexpr DWORD notify_icon_data_size = 976;
constexpr size_t max_live_toasts = 32;

// Backslash, line feed, tab and carriage return as the wire writes them.
std::string escape_field(const std::string& text) {
    // Line feed and tab would otherwise break the line and its tab-separated fields. The backslash
    // is doubled so that a typed "\n" can be told from a real line feed.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

template <class I>
bool query(IUnknown* object, ComGuard<I>& out) {
    // A call that succeeds but hands back null counts as a failure, so callers may use the pointer
    // whenever this returns true.
    return object && SUCCEEDED(object->QueryInterface(webview::detail::iid_of<I>, reinterpret_cast<void**>(out.out()))) && out;
}

template <class I>
bool factory(const wchar_t* class_id, REFIID iid, ComGuard<I>& out) {
    return winrt_factory(class_id, iid, reinterpret_cast<void**>(out.out()), toast_activation_factory);
}

// An HSTRING out-parameter, deleted with the holder.
class HOut {
public:
    HOut() = default;
    HOut(const HOut&) = delete;
    HOut& operator=(const HOut&) = delete;
    ~HOut() {
        if (h_) winrt.WindowsDeleteString(h_);
    }
    HSTRING* out() { return &h_; }
    std::string utf8() const { return hstring_to_utf8(h_); }

private:
    HSTRING h_ = nullptr;
};

// Walks from the event arguments to the user's input map, looks up the entry "reply" and reads it
// as a string. A toast without a reply box ends up empty in the same way as a failed step, so the
// caller cannot tell the two apart.
std::string reply_text(IInspectable* args) {
    ComGuard<IToastActivatedEventArgs2> args2;
    ComGuard<IInspectable> inputs;
    ComGuard<IMap_HSTRING_IInspectable> map;
    if (!query(args, args2) || FAILED(args2->get_UserInput(inputs.out())) || !query(inputs.get(), map)) return {};
    ComGuard<IInspectable> value;
    {
        HText key(L"reply");
        if (!key.get() || FAILED(map->Lookup(key.get(), value.out()))) return {};
    }
    ComGuard<IPropertyValue> property;
    HOut text;
    if (!query(value.get(), property) || FAILED(property->GetString(text.out()))) return {};
    return text.utf8();
}

// Holds only its own constant copy of the id, because Invoke can run off the UI thread, after the
// NotifySpec is gone and while other toasts change last_notification_id.
class ToastActivatedHandler final : public ComObject<AtomicCount, ITypedEventHandler_ToastNotification_IInspectable> {
public:
    explicit ToastActivatedHandler(std::string id) : id_(std::move(id)) {}

    HRESULT STDMETHODCALLTYPE Invoke(IToastNotification*, IInspectable* args) override {
        std::string arguments;
        ComGuard<IToastActivatedEventArgs> activated;
        if (query(args, activated)) {
            HOut text;
            if (SUCCEEDED(activated->get_Arguments(text.out()))) arguments = text.utf8();
        }
        // rfind from position 0 tests the prefix only. Arguments that could not be read stay empty
        // and so count as a click on the body; "action:yes" goes on as a button whose action is
        // "yes".
        if (arguments.rfind("action:", 0) != 0) {
            send_line("NOTIFYCLICK " + id_);
            return S_OK;
        }
        send_line("NOTIFYACTION " + id_ + "\t" + arguments.substr(7) + "\t" + escape_field(reply_text(args)));
        return S_OK;
    }

private:
    const std::string id_;
};

// A negative winrt_state means loading has not been tried, so load_winrt runs at the first toast
// and a failed load is not repeated while the state stays at its result.
bool winrt_ready() {
    if (winrt_state < 0) load_winrt();
    if (winrt_state != 1) return false;
    // Called for every toast and never balanced: the UI thread's apartment stays as it is.
    const HRESULT init = winrt.RoInitialize(RO_INIT_SINGLETHREADED);
    // S_FALSE means the thread was initialized before, RPC_E_CHANGED_MODE that it already has the
    // other kind of apartment. The runtime can be used in both cases.
    return init == S_OK || init == S_FALSE || init == RPC_E_CHANGED_MODE;
}

// Runs before the first toast is shown: Windows ties a desktop program's toasts to a Start-menu
// shortcut with the same id. Once toast_app_id is set, a later change of title no longer alters
// it.
void take_identity() {
    if (!toast_app_id.empty()) return;
    toast_app_id = app_user_model_id();
    SetCurrentProcessExplicitAppUserModelID(toast_app_id.c_str());
    ensure_start_menu_shortcut(toast_app_id, toast_app_id.substr(7));
}

// The document, loaded with the toast's XML; null when any step fails.
ComGuard<IXmlDocument> load_document(const std::string& xml) {
    // The new instance is asked for IXmlDocumentIO, which has LoadXml, and then for IXmlDocument,
    // the interface create_toast needs. Both belong to the same object.
    ComGuard<IActivationFactory> documents;
    ComGuard<IInspectable> instance;
    ComGuard<IXmlDocumentIO> io;
    ComGuard<IXmlDocument> document;
    if (!factory(L"Windows.Data.Xml.Dom.XmlDocument", IID_IActivationFactory, documents) ||
        FAILED(documents->ActivateInstance(instance.out())) || !query(instance.get(), io))
        return {};
    {
        HText text(to_wide(xml));
        if (!text.get() || FAILED(io->LoadXml(text.get()))) return {};
    }
    if (!query(io.get(), document)) return {};
    return document;
}

ComGuard<IToastNotification> create_toast(IXmlDocument* document) {
    ComGuard<IToastNotificationFactory> toasts;
    ComGuard<IToastNotification> toast;
    if (!factory(L"Windows.UI.Notifications.ToastNotification", IID_IToastNotificationFactory, toasts) ||
        FAILED(toasts->CreateToastNotification(document, toast.out())))
        toast.reset();
    return toast;
}

// Needs toast_app_id, so take_identity must have run before.
bool show(IToastNotification* toast) {
    ComGuard<IToastNotificationManagerStatics> manager;
    ComGuard<IToastNotifier> notifier;
    if (!factory(L"Windows.UI.Notifications.ToastNotificationManager", IID_IToastNotificationManagerStatics, manager)) return false;
    {
        HText id(toast_app_id);
        if (!id.get() || FAILED(manager->CreateToastNotifierWithId(id.get(), notifier.out())) || !notifier) return false;
    }
    return SUCCEEDED(notifier->Show(toast));
}

// Writes no terminator: the target must be zeroed beforehand, and the last unit is left as it is.
// The 64 units of szInfoTitle thus take at most 63 of text.
void copy_cut(wchar_t* target, size_t capacity, const std::wstring& text) {
    text.copy(target, std::min(text.size(), capacity - 1));
}

}  // namespace

ITypedEventHandler_ToastNotification_IInspectable* new_toast_activated_handler(const std::string& id) {
    return new ToastActivatedHandler(id);
}

// Until show succeeds, neither live_toasts nor last_notification_id changes, so on false
// notify_task can go on to the balloon with nothing to undo.
bool show_toast(const NotifySpec& note) {
    if (!winrt_ready()) return false;
    take_identity();
    ComGuard<IToastNotification> toast;
    {
        const ComGuard<IXmlDocument> document = load_document(toast_document(note));
        if (document) toast = create_toast(document.get());
    }
    if (!toast) return false;
    {
        // Registered before the toast is shown, so that an early click finds the handler. The
        // toast keeps its own reference, and the guard gives up the first one at the end of this
        // block.
        ComGuard<ITypedEventHandler_ToastNotification_IInspectable> handler(new_toast_activated_handler(note.tag));
        EventRegistrationToken token{};
        toast->add_Activated(handler.get(), &token);   // a failure only loses the activation
    }
    if (!show(toast.get())) return false;
    // The reference moves from the guard to the list, which holds plain pointers; whoever removes
    // an entry must call Release, as the loop below and reset_notifications do.
    live_toasts.push_back(toast.take());
    while (live_toasts.size() > max_live_toasts) {
        live_toasts.front()->Release();
        live_toasts.erase(live_toasts.begin());
    }
    last_notification_id = note.tag;
    return true;
}

// The window and uID pick out the icon. With NIF_INFO as the only flag, NIM_MODIFY leaves its
// image, tip and callback as they were.
NOTIFYICONDATAW balloon_data(const NotifySpec& note) {
    NOTIFYICONDATAW data{};
    data.cbSize = notify_icon_data_size;
    data.hWnd = host_hwnd;
    data.uID = 1;
    data.uFlags = NIF_INFO;
    copy_cut(data.szInfoTitle, std::size(data.szInfoTitle), to_wide(note.title));
    copy_cut(data.szInfo, std::size(data.szInfo), to_wide(balloon_text(note)));
    data.dwInfoFlags = note.sound ? NIIF_INFO : NIIF_INFO | NIIF_NOSOUND;
    return data;
}

void notify_task(webview_t, NotifySpec& note) {
    if (show_toast(note)) return;
    if (!tray_icon_shown) {
        // The icon as a tray without items would have it; it stays until TRAYREMOVE or exit.
        tray_icon_data = NOTIFYICONDATAW{};
        tray_icon_data.cbSize = notify_icon_data_size;
        tray_icon_data.hWnd = host_hwnd;
        tray_icon_data.uID = 1;
        // NIF_MESSAGE is what brings a click on the balloon back to host_hwnd; without it
        // balloon_clicked would have no event to answer.
        tray_icon_data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        tray_icon_data.uCallbackMessage = msg_tray_callback;
        tray_icon_data.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
        copy_cut(tray_icon_data.szTip, std::size(tray_icon_data.szTip), tray_tip(TrayRecord{}));
        notify_icon(NIM_ADD, &tray_icon_data);
        tray_icon_shown = true;
    }
    last_notification_id = note.tag;
    // A copy of its own: the icon's data stays what a recreated tray adds back.
    NOTIFYICONDATAW balloon = balloon_data(note);
    notify_icon(NIM_MODIFY, &balloon);
}

// The shell's balloon message carries no notification id, so the one kept by notify_task or
// show_toast is reported.
void balloon_clicked() { send_line("NOTIFYCLICK " + last_notification_id); }

void reset_notifications() {
    for (IToastNotification* toast : live_toasts) toast->Release();
    live_toasts.clear();
    toast_app_id.clear();
    last_notification_id.clear();
    toast_activation_factory = nullptr;
}
