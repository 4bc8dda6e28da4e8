// runtime_discovery.h: finding the WebView2 runtime and starting an environment, through the
// loader library when the program ships one, else through the installed runtime's own client
// library found in the updater's registry entries or in a given browser folder.
#pragma once
#include "webview/detail/webview2.h"

#include <array>
#include <cstdint>
#include <string>

namespace webview::detail {

// Result of a runtime search; when found is false both texts are empty and runtime_kind is 0.
struct runtime_client {
    bool found = false;
    std::wstring client_path;   // full path of EmbeddedBrowserWebView.dll
    std::wstring version;       // e.g. 120.0.2210.55
    std::int32_t runtime_kind = 0;   // 0 registry, 1 a browser folder the caller gave
};

// major, minor, build, patch; a missing component is 0.
using version_parts = std::array<std::uint32_t, 4>;

inline constexpr std::uint32_t min_runtime_build = 1150;
// The updater's client id of the WebView2 runtime (its ClientState key).
inline constexpr const wchar_t* runtime_client_id = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// Owns one open registry key; closed when the owner goes.
class reg_key {
public:
    reg_key() = default;
    reg_key(const reg_key&) = delete;
    reg_key& operator=(const reg_key&) = delete;
    virtual ~reg_key();
    HKEY get() const { return key_; }
    HKEY* out() { return &key_; }

private:
    HKEY key_ = nullptr;
};

// Base-10 text to a non-negative 32-bit count; no digits, overflow or a negative value give 0.
std::uint32_t wide_to_count(const std::wstring& text);
version_parts parse_version(const std::wstring& text);

runtime_client webview2_client_info(std::uint32_t min_build, bool machine_wide, const std::wstring& client_id);
// browser_folder null: the registry (machine-wide first, then the current user); an entry
// whose client library is not there is passed over.
runtime_client find_webview2_client(const wchar_t* browser_folder);

// "WebView2Loader.dll" from the program's own folder, else from the system folder; never
// through the default search, which includes the working directory (the temporary folder
// once the launcher has started). Null when there is none.
HMODULE load_webview2_loader();

// A success means the runtime calls the handler later on this (UI) thread; a failure means it
// never will. Without a usable loader the found client library stays loaded for the rest of
// the process: the environment and its completions run inside it.
HRESULT create_environment(HMODULE loader, const wchar_t* browser_folder, const wchar_t* user_data_folder,
                           ICoreWebView2EnvironmentOptions* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The one options object, holding WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS; null when the
// variable is absent, empty or 2048 characters or longer.
ICoreWebView2EnvironmentOptions* env_options_from_environment();

// Process-wide and never freed through Release: its reference count is fixed at 1.
class korvel_env_options final : public ComObject<FixedCount, ICoreWebView2EnvironmentOptions> {
public:
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

    std::wstring additional_arguments;   // rewritten by each env_options_from_environment
};

}  // namespace webview::detail
