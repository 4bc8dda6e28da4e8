// exports.cpp: the library's entry points. Built three times: as WebView2Loader.dll
// (STANDIN_LOADER: the loader's exports), the same without GetAvailableCoreWebView2BrowserVersionString
// (STANDIN_NO_VERSION_EXPORT), and as EmbeddedBrowserWebView.dll (STANDIN_CLIENT: the runtime's
// internal entry; the version resource comes with it).
#include "environment.h"

namespace standin {
HMODULE self_module = nullptr;
}

using namespace standin;

#if defined(STANDIN_LOADER)

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    return start_environment(Object()
                                 .add("call", "CreateCoreWebView2EnvironmentWithOptions")
                                 .add("browser_folder", utf8(browser_folder))
                                 .add("browser_folder_given", browser_folder != nullptr),
                             options, user_data, handler);
}

#if !defined(STANDIN_NO_VERSION_EXPORT)
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(
    PCWSTR browser_folder, LPWSTR* version) {
    report(Object()
               .add("call", "GetAvailableCoreWebView2BrowserVersionString")
               .add("browser_folder_given", browser_folder != nullptr));
    if (!version) return E_POINTER;
    *version = nullptr;
    if (knobs().no_version) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return put_string(version, wide(knobs().version));
}
#endif

#endif

#if defined(STANDIN_CLIENT)

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool check_running_instance, int runtime_type, PCWSTR user_data, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // Only the low byte of the first argument counts: it is a one-byte bool.
    return start_environment(Object()
                                 .add("call", "CreateWebViewEnvironmentWithOptionsInternal")
                                 .add("check_running_instance", check_running_instance)
                                 .add("runtime_kind", runtime_type),
                             options, user_data, handler);
}

#endif

// Freed while still owing completions, the library drops them with its windows instead of
// letting them run in unmapped code: the test then sees a completion that never comes.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        self_module = instance;
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH && !reserved) {
        drop_pumps();
        close_host();
        unregister_classes(instance);
    }
    return TRUE;
}
