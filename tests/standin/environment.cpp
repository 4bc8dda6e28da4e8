// environment.cpp: environment creation (with its failure knobs) and controller creation.
#include "environment.h"

#include "controller.h"

#include <atomic>

namespace standin {

namespace {

// Answers the calls that create environments and controllers, with failures that the knobs can
// switch on. A call is reported first, then checked, then counted against the knobs, which choose
// between an immediate error, a failing completion, silence (for controllers) and success.
// Completions go through the pump window obtained in start_environment, which the environment
// keeps for its controllers. These counters are shared by the whole process.
std::atomic<int> next_view_id{1};
std::atomic<int> next_env_id{1};
std::atomic<int> controller_calls{0};
std::atomic<int> env_calls{0};

// Gives an empty text for null options, an object without the interface, a failing getter or a
// null string. The getter's string belongs to the caller and is freed here.
std::string options_arguments(IUnknown* options) {
    if (!options) return {};
    ICoreWebView2EnvironmentOptions* typed = nullptr;
    if (FAILED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions, reinterpret_cast<void**>(&typed))) ||
        !typed)
        return {};
    LPWSTR args = nullptr;
    std::string text;
    if (SUCCEEDED(typed->get_AdditionalBrowserArguments(&args)) && args) {
        text = utf8(args);
        CoTaskMemFree(args);
    }
    typed->Release();
    return text;
}

}  // namespace

Environment::Environment(HWND pump, std::wstring user_data)
    : id_(next_env_id++), pump_(pump), user_data_(std::move(user_data)) {}

HRESULT STDMETHODCALLTYPE Environment::CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    // Taken before the checks, so a refused call uses up an id as well: if view 1 is refused for a
    // bad parent, the next call reports view 2.
    const int view_id = next_view_id++;
    report(Object()
               .add("call", "CreateCoreWebView2Controller")
               .add("env", id_)
               .add("view", view_id)
               .add("parent", hex(reinterpret_cast<std::uintptr_t>(parent))));
    if (!handler) return E_POINTER;
    if (!IsWindow(parent)) return E_INVALIDARG;
    const Knobs& k = knobs();
    const int call = ++controller_calls;
    if (call == k.controller_fail_at) return k.controller_fail_at_hr;
    // A negative count means every call. With a count of 2, calls 1 and 2 are affected and call 3
    // succeeds; calls refused above were never counted.
    const bool knob_applies = k.controller_fail_count < 0 || call <= k.controller_fail_count;
    if (k.controller_never && knob_applies) {
        handler->AddRef();   // held and never called
        return S_OK;
    }
    Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> h(handler);
    Ref<Environment> self(this);
    if (k.controller_fail && knob_applies) {
        HRESULT hr = k.controller_hr;
        later_on(pump_, [h, self, hr] { h->Invoke(hr, nullptr); });
        return S_OK;
    }
    auto create = [h, self, parent, view_id] {
        RECT client{};
        // For a parent that is gone this fails and leaves the zeroed rectangle, so the window is
        // made 0 by 0 under HWND_MESSAGE.
        GetClientRect(parent, &client);
        // A late completion succeeds even for a parent that went meanwhile, as the runtime's may.
        const bool alive = IsWindow(parent);
        HWND window = CreateWindowExW(0, view_class, L"", alive ? WS_CHILD | WS_CLIPSIBLINGS : 0, 0, 0, client.right,
                                      client.bottom, alive ? parent : HWND_MESSAGE, nullptr, self_module, nullptr);
        if (!window) {
            h->Invoke(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), nullptr);
            return;
        }
        auto* view = new WebView(view_id, self.get());
        auto* controller = new Controller(view, window);
        h->Invoke(S_OK, controller);
        controller->Release();   // the handler keeps what it needs
    };
    if (k.controller_delay_ms > 0)
        later_on_after(pump_, k.controller_delay_ms, create);
    else
        later_on(pump_, create);
    return S_OK;
}

HRESULT start_environment(Object call, IUnknown* options, LPCWSTR user_data,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    call.add("user_data", utf8(user_data)).add("options", options != nullptr).add("arguments", options_arguments(options));
    report(call);
    if (!handler) return E_POINTER;
    // The runtime wants a single-threaded apartment on the calling thread.
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    // A thread without COM is refused, and so is a multithreaded apartment, both before the call
    // is counted.
    HRESULT apartment = CoGetApartmentType(&type, &qualifier);
    if (apartment == CO_E_NOTINITIALIZED) return CO_E_NOTINITIALIZED;
    if (SUCCEEDED(apartment) && type != APTTYPE_STA && type != APTTYPE_MAINSTA) return RPC_E_CHANGED_MODE;

    const Knobs& k = knobs();
    HWND pump = pump_for_this_thread();
    Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> h(handler);
    // A count of 1 fails the first call and lets the second through. Unlike the controller count,
    // a negative value here fails none.
    if (++env_calls <= k.env_fail_count) {
        if (!k.env_fail_async) return k.env_fail_hr;
        HRESULT hr = k.env_fail_hr;
        later_on(pump, [h, hr] { h->Invoke(hr, nullptr); });
        return S_OK;
    }
    // Copied because the caller's string need not live until the posted callback runs.
    std::wstring folder = user_data ? user_data : L"";
    later_on(pump, [h, pump, folder] {
        auto* env = new Environment(pump, folder);
        report(Object().add("event", "EnvironmentCreated").add("env", env->id()));
        h->Invoke(S_OK, env);
        env->Release();
    });
    return S_OK;
}

}  // namespace standin
