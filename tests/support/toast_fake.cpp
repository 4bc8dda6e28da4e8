// toast_fake.cpp: see the header. The toast holds its Activated handlers the way the Windows
// Runtime does, one reference each until the toast goes.
#include "toast_fake.h"

#include <activation.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "launcher/core/json_text.h"
#include "launcher/core/text.h"
#include "winrt_fake_base.h"

using namespace winrt_abi;

// All three counters are atomic because the thread started by Show changes them while the test's
// thread may be reading. A test that wants to check for leaks has to wait for
// toast_activations_pending to reach zero first, since a running activation still holds
// references.
std::atomic<int> toast_fake_objects{0};
std::atomic<int> toast_fake_toasts{0};
std::atomic<int> toast_activations_pending{0};

namespace {

template <class... I>
using Inspectable = FakeInspectable<toast_fake_objects, I...>;

using CreateString = HRESULT(WINAPI*)(PCNZWCH, UINT32, HSTRING*);
using RawBuffer = PCWSTR(WINAPI*)(HSTRING, UINT32*);

// The library is loaded once and kept for the life of the process, so the function pointers cached
// in text_of and make_text stay valid.
HMODULE combase() {
    static const HMODULE library = LoadLibraryW(L"combase.dll");
    return library;
}

// A null HSTRING is the Windows Runtime's empty string, so it gives empty text and not an error.
// The buffer still belongs to the handle, so it is copied, with its length, which keeps any
// embedded null characters.
std::wstring text_of(HSTRING text) {
    static const auto raw = reinterpret_cast<RawBuffer>(GetProcAddress(combase(), "WindowsGetStringRawBuffer"));
    UINT32 length = 0;
    const PCWSTR chars = raw && text ? raw(text, &length) : nullptr;
    return chars ? std::wstring(chars, length) : std::wstring();
}

// The caller owns the returned handle. Null can mean failure, but also empty text, because
// WindowsCreateString represents a string of length zero as a null handle.
HSTRING make_text(const std::wstring& text) {
    static const auto create = reinterpret_cast<CreateString>(GetProcAddress(combase(), "WindowsCreateString"));
    HSTRING out = nullptr;
    if (!create || FAILED(create(text.c_str(), UINT32(text.size()), &out))) return nullptr;
    return out;
}

// QueryInterface over the listed interfaces, IUnknown and IInspectable giving the first.
template <class First, class... Rest>
HRESULT answer(First* self, REFIID riid, void** out, Rest*... others) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Both base interfaces give the First pointer, so repeated queries return one identity, as COM
    // requires. Storing into void* drops the type, so callers pass every further interface already
    // cast to its own base; the fold then stores the first one whose id matches and stops.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, fake_iid_inspectable) || IsEqualIID(riid, webview::detail::iid_of<First>))
        *out = self;
    else
        (void)(... || (IsEqualIID(riid, webview::detail::iid_of<Rest>) && (*out = others)));
    if (!*out) return E_NOINTERFACE;
    // Each COM interface begins with the IUnknown methods, so the untyped pointer can be used as
    // IUnknown whichever interface was chosen. The reference added here belongs to the caller.
    static_cast<IUnknown*>(*out)->AddRef();
    return S_OK;
}

// One scripted call. It only refers to the script and the name, so it must not outlive the method
// that makes it. With fail_step "Show", a Step named "Show" yields fail_hr and one named "LoadXml"
// yields S_OK; an empty fail_step matches no name.
struct Step {
    const ToastScript& script;
    const char* name;
    HRESULT result() const { return script.fail_step == name ? script.fail_hr : S_OK; }
    // The fields are pasted in unchecked, so they must start with a comma and already be quoted
    // JSON: ,"id":"x" gives {"call":"CreateToastNotifierWithId","id":"x"}.
    void log(const std::string& fields = "") const {
        if (script.on_call) script.on_call("{\"call\":\"" + std::string(name) + "\"" + fields + "}");
    }
};

struct FakePropertyValue final : Inspectable<IPropertyValue> {
    std::wstring value;
    explicit FakePropertyValue(std::wstring v) : value(std::move(v)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { return answer<IPropertyValue>(this, riid, out); }
    HRESULT STDMETHODCALLTYPE get_Type(PropertyType* type) override { return *type = PropertyType_String, S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsNumericScalar(boolean* v) override { return *v = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE GetUInt8(BYTE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInt16(INT16*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUInt16(UINT16*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInt32(INT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUInt32(UINT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInt64(INT64*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUInt64(UINT64*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSingle(FLOAT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDouble(DOUBLE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetChar16(WCHAR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetBoolean(boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetString(HSTRING* out) override { return (*out = make_text(value)) ? S_OK : E_OUTOFMEMORY; }
};

// The value set of the toast's inputs: only Lookup is reached.
struct FakeUserInput final : Inspectable<IPropertySet, IMap_HSTRING_IInspectable> {
    bool has_reply;
    std::wstring reply;
    FakeUserInput(bool given, std::wstring r) : has_reply(given), reply(std::move(r)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer<IPropertySet>(this, riid, out, static_cast<IMap_HSTRING_IInspectable*>(this));
    }
    HRESULT STDMETHODCALLTYPE Lookup(HSTRING key, IInspectable** value) override {
        *value = nullptr;
        // A reply that was not given looks exactly like an unknown key, so the handler under test
        // has to cope with a failing Lookup.
        if (!has_reply || text_of(key) != L"reply") return HRESULT(0x8000000B);   // E_BOUNDS
        *value = new FakePropertyValue(reply);
        return S_OK;
    }
};

struct FakeActivatedArgs final : Inspectable<IToastActivatedEventArgs, IToastActivatedEventArgs2> {
    std::wstring arguments;
    bool with_input, reply_given;
    std::wstring reply;
    FakeActivatedArgs(std::wstring a, bool input, bool given, std::wstring r)
        : arguments(std::move(a)), with_input(input), reply_given(given), reply(std::move(r)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        // The class always implements the second interface, so this refusal has to come before
        // answer, which would find it. A null out falls through to the E_POINTER there.
        if (out && !with_input && IsEqualIID(riid, IID_IToastActivatedEventArgs2)) return *out = nullptr, E_NOINTERFACE;
        return answer<IToastActivatedEventArgs>(this, riid, out, static_cast<IToastActivatedEventArgs2*>(this));
    }
    HRESULT STDMETHODCALLTYPE get_Arguments(HSTRING* out) override {
        *out = make_text(arguments);
        return S_OK;
    }
    // Each call makes a new input object that the caller must release. The cast selects the same
    // base that answer returns for IInspectable, so both routes give one pointer.
    HRESULT STDMETHODCALLTYPE get_UserInput(IInspectable** out) override {
        *out = static_cast<IPropertySet*>(new FakeUserInput(reply_given, reply));
        return S_OK;
    }
};

// The XML is neither parsed nor kept; it only reaches the log. The script is a copy, so the
// document does not depend on the factory that made it.
struct FakeXmlDocument final : Inspectable<IXmlDocument, IXmlDocumentIO> {
    ToastScript script;
    explicit FakeXmlDocument(const ToastScript& s) : script(s) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer<IXmlDocument>(this, riid, out, static_cast<IXmlDocumentIO*>(this));
    }
    HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override {
        const Step step{script, "LoadXml"};
        // Logged before the result is decided, so a call scripted to fail is still recorded.
        step.log(",\"xml\":" + json_quote(to_utf8(text_of(xml))));
        return step.result();
    }
};

struct FakeToast final : Inspectable<IToastNotification> {
    std::mutex lock;
    std::vector<ITypedEventHandler_ToastNotification_IInspectable*> handlers;
    FakeToast() { ++toast_fake_toasts; }
    // Handlers are released only here. A handler that itself holds a reference to the toast
    // therefore keeps both alive, which shows as toast_fake_toasts staying above zero.
    ~FakeToast() override {
        for (auto* handler : handlers) handler->Release();
        --toast_fake_toasts;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { return answer<IToastNotification>(this, riid, out); }
    HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument** value) override { return *value = nullptr, E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable** value) override { return *value = nullptr, E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_Dismissed(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_Activated(ITypedEventHandler_ToastNotification_IInspectable* handler, EventRegistrationToken* token) override {
        if (!handler || !token) return E_POINTER;
        std::lock_guard<std::mutex> hold(lock);
        handler->AddRef();
        handlers.push_back(handler);
        // The token is the handler count after the addition, so the first is 1 and none is zero.
        token->value = INT64(handlers.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken) override { return E_NOTIMPL; }

    // The handlers are copied and referenced under the lock but invoked outside it, so a handler
    // may call add_Activated without deadlock; one added that way waits for the next activation.
    // The caller must hold a reference to the toast throughout.
    void activate(IInspectable* args) {
        std::vector<ITypedEventHandler_ToastNotification_IInspectable*> now;
        {
            std::lock_guard<std::mutex> hold(lock);
            now = handlers;
            for (auto* handler : now) handler->AddRef();
        }
        for (auto* handler : now) {
            handler->Invoke(this, args);
            handler->Release();
        }
    }
};

struct FakeNotifier final : Inspectable<IToastNotifier> {
    ToastScript script;
    explicit FakeNotifier(const ToastScript& s) : script(s) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override { return answer<IToastNotifier>(this, riid, out); }
    HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) override {
        const Step step{script, "Show"};
        step.log();
        if (!notification) return E_POINTER;
        if (FAILED(step.result())) return step.result();
        if (script.activate_ms >= 0) {
            // The downcast requires a notification made by ToastFactory, not another
            // implementation of the interface.
            auto* toast = static_cast<FakeToast*>(notification);
            // The caller may release the toast as soon as Show returns, so the thread needs a
            // reference of its own, taken before it starts.
            toast->AddRef();
            // Raised before the thread exists, so a test that polls right after Show cannot
            // mistake a thread not yet started for a finished one.
            ++toast_activations_pending;
            // The script is captured by value because the notifier may be gone when the thread
            // wakes. The delay counts from the thread's start, so with 0 the handlers may run
            // before Show has returned.
            std::thread([toast, s = script] {
                Sleep(DWORD(s.activate_ms));
                // offer_reply decides both flags: without it the handler gets no second interface,
                // with it the reply is found even when its text is empty.
                IInspectable* args = make_toast_activated_args(s.arguments, s.offer_reply, s.offer_reply, s.reply);
                toast->activate(args);
                args->Release();
                toast->Release();
                // Last, after both releases, so zero means the thread has let go of its objects.
                // The thread is detached, so this counter is the way to wait for it.
                --toast_activations_pending;
            }).detach();
        }
        return S_OK;
    }
};

struct XmlDocumentFactory final : Inspectable<IActivationFactory> {
    ToastScript script;
    explicit XmlDocumentFactory(const ToastScript& s) : script(s) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer<IActivationFactory>(this, riid, out);
    }
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override {
        *instance = nullptr;
        // This step is not logged, only checked for a scripted failure.
        const HRESULT hr = Step{script, "ActivateInstance"}.result();
        if (SUCCEEDED(hr)) *instance = static_cast<IXmlDocument*>(new FakeXmlDocument(script));
        return hr;
    }
};

// A statics or factory interface beside IActivationFactory, as RoGetActivationFactory asks it.
template <class Statics>
struct StaticsFactory : Inspectable<IActivationFactory, Statics> {
    ToastScript script;
    explicit StaticsFactory(const ToastScript& s) : script(s) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        return answer<IActivationFactory>(this, riid, out, static_cast<Statics*>(this));
    }
    // Classes with a statics interface are created through its methods, so plain activation is
    // refused.
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable** instance) override { return *instance = nullptr, E_NOTIMPL; }
};

struct ToastFactory final : StaticsFactory<IToastNotificationFactory> {
    using StaticsFactory::StaticsFactory;
    HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content, IToastNotification** out) override {
        *out = nullptr;
        // The scripted failure wins over the check for null content. The content is not stored in
        // the toast.
        const HRESULT hr = Step{script, "CreateToastNotification"}.result();
        if (FAILED(hr)) return hr;
        if (!content) return E_INVALIDARG;
        *out = new FakeToast();
        return S_OK;
    }
};

struct ToastManager final : StaticsFactory<IToastNotificationManagerStatics> {
    using StaticsFactory::StaticsFactory;
    // Only the variant with an id works, so code that leaves out the application id fails here.
    HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** out) override { return *out = nullptr, E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING id, IToastNotifier** out) override {
        *out = nullptr;
        const Step step{script, "CreateToastNotifierWithId"};
        step.log(",\"id\":" + json_quote(to_utf8(text_of(id))));
        const HRESULT hr = step.result();
        if (SUCCEEDED(hr)) *out = new FakeNotifier(script);
        return hr;
    }
};

}  // namespace

// "Show,0x80004005" sets step and code, "Show" alone means E_FAIL. An empty step returns false,
// though out has been changed by then.
bool parse_toast_fail(const char* text, ToastScript* out) {
    const char* comma = std::strchr(text, ',');
    out->fail_step = comma ? std::string(text, comma) : std::string(text);
    // Base 0 accepts hex and decimal. The unsigned parse matters: failure codes have the top bit
    // set, and strtol would clamp them to 0x7FFFFFFF.
    out->fail_hr = comma ? HRESULT(std::strtoul(comma + 1, nullptr, 0)) : E_FAIL;
    return !out->fail_step.empty();
}

// "200,open,a\nb" waits 200 ms, passes "open" and offers a reply of two lines. "200,open," offers
// an empty reply, "200,open" none. Arguments end at the second comma, while the reply may contain
// commas. Without any comma, out stays untouched.
bool parse_toast_activate(const char* text, ToastScript* out) {
    const char* comma = std::strchr(text, ',');
    if (!comma) return false;
    out->activate_ms = std::atoi(text);
    const char* second = std::strchr(comma + 1, ',');
    out->arguments = to_wide(second ? std::string(comma + 1, second) : std::string(comma + 1));
    out->offer_reply = second != nullptr;
    std::string reply;
    if (second)
        for (const char* p = second + 1; *p; ++p) {
            // A backslash that ends the text has nothing to escape and is kept as it is.
            if (*p != '\\' || !p[1]) {
                reply += *p;
                continue;
            }
            ++p;
            // Any other escaped character stands for itself, so a doubled backslash gives one.
            reply += *p == 'n' ? '\n' : *p == 't' ? '\t' : *p == 'r' ? '\r' : *p;
        }
    out->reply = to_wide(reply);
    return true;
}

// The match is exact, including case. The caller owns the one reference of the new factory.
IInspectable* make_toast_factory(const std::wstring& class_id, const ToastScript& script) {
    if (class_id == L"Windows.Data.Xml.Dom.XmlDocument") return new XmlDocumentFactory(script);
    if (class_id == L"Windows.UI.Notifications.ToastNotification") return static_cast<IActivationFactory*>(new ToastFactory(script));
    if (class_id == L"Windows.UI.Notifications.ToastNotificationManager") return static_cast<IActivationFactory*>(new ToastManager(script));
    return nullptr;
}

IInspectable* make_toast_activated_args(const std::wstring& arguments, bool with_input, bool reply_given, const std::wstring& reply) {
    return static_cast<IToastActivatedEventArgs*>(new FakeActivatedArgs(arguments, with_input, reply_given, reply));
}
