// runtime_discovery.cpp: the WebView2 runtime search, the loader lookup and environment creation.
#include "webview/detail/runtime_discovery.h"

#include <cerrno>
#include <cwchar>
#include <mutex>
#include <vector>

namespace webview::detail {

namespace {

// Finds an installed WebView2 runtime and starts the creation of an environment with it.
// create_environment prefers the loader's export; without it, it searches for the client library,
// loads that and calls its internal export. The search takes the caller's browser folder or else
// the registry, and compares the third version part with a minimum build. After a successful start
// the client library stays loaded.
constexpr const wchar_t* client_state_key = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\";
// Selects the 32-bit registry view, which a 64-bit process would not read by default.
constexpr REGSAM client_state_access = KEY_READ | KEY_WOW64_32KEY;   // 0x20219

// folder + separator + "EBWebView\x64\EmbeddedBrowserWebView.dll"
std::wstring client_dll_path(const std::wstring& folder) {
    std::wstring path = folder;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
    return path + L"EBWebView\\" + L"x64" + L"\\EmbeddedBrowserWebView.dll";
}

// Each failure gives empty text, which parse_version turns into four zeros, so callers need no
// separate error path.
std::wstring product_version(const std::wstring& file) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return {};
    void* value = nullptr;
    UINT length = 0;
    // value points into data, so the text has to be copied out before data goes away.
    if (!VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\ProductVersion", &value, &length) || !value ||
        length == 0)
        return {};
    std::wstring text(static_cast<const wchar_t*>(value), length);
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

// The REG_SZ text of a value; empty when it cannot be read.
std::wstring read_string_value(HKEY key, const wchar_t* name) {
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size);
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) return {};
    // size is in bytes. The extra zeroed element leaves room when the byte count is odd: 10 bytes
    // give 6 elements, 11 bytes also 6.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    // Offers only the size asked for, so a value that grew between the two calls fails and reads
    // as empty.
    DWORD read = size;
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &read) != ERROR_SUCCESS)
        return {};
    // Registry text may be stored with or without its terminating zero; trailing zeros are
    // stripped so that both forms compare equal.
    std::wstring text(buffer.data(), read / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

// The updater's entry can outlive the runtime it names; without its client library the entry
// counts as none, so the search goes on and a missing runtime is known at once.
bool client_library_present(const runtime_client& client) {
    if (!client.found) return false;
    const DWORD attributes = GetFileAttributesW(client.client_path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// COM hands ownership of returned strings to the caller, who frees them with CoTaskMemFree, so
// they must come from this allocator. The copy includes the terminating zero.
wchar_t* co_task_copy(const std::wstring& text) {
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy) std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Held for the rest of the process: an environment created inside the client library calls
// back into it long after the creating call returned.
std::mutex kept_client_lock;
// Read and written under kept_client_lock only.
HMODULE kept_client = nullptr;

void keep_client_loaded(HMODULE module) {
    std::lock_guard<std::mutex> guard(kept_client_lock);
    // Each LoadLibraryW call adds a reference, so a later environment from the same library
    // arrives here with one more than needed.
    if (kept_client == module) {
        FreeLibrary(module);   // one reference is enough
        return;
    }
    if (!kept_client) kept_client = module;
    // A second, different client library (another browser folder) keeps its own reference.
}

// Drops the launcher's reference, unless the library says through DllCanUnloadNow that it is
// still in use.
void release_client(HMODULE module) {
    using can_unload_fn = HRESULT(STDAPICALLTYPE*)();
    auto can_unload = reinterpret_cast<can_unload_fn>(GetProcAddress(module, "DllCanUnloadNow"));
    if (!can_unload || can_unload() == S_OK) FreeLibrary(module);
}

}  // namespace

reg_key::~reg_key() {
    if (key_) RegCloseKey(key_);
}

// Reads the leading decimal digits and ignores what follows, so "44 beta" gives 44. Text without a
// number, a negative number or one out of range gives 0.
std::uint32_t wide_to_count(const std::wstring& text) {
    const wchar_t* start = text.c_str();
    wchar_t* end = nullptr;
    // wcstol sets errno on overflow but does not clear it on success, so an old ERANGE would spoil
    // a good number.
    errno = 0;
    long value = std::wcstol(start, &end, 10);   // long is 32 bits on Windows
    if (end == start || errno == ERANGE || value < 0) return 0;
    return static_cast<std::uint32_t>(value);
}

// "120.0.2210.91" stores 120, 0 and 2210 at its three dots and 91 after the loop. Missing parts
// stay 0, and parts after the fourth are ignored.
version_parts parse_version(const std::wstring& text) {
    version_parts parts{0, 0, 0, 0};
    std::size_t stored = 0;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size() && stored < parts.size(); ++i) {
        if (text[i] != L'.') continue;
        parts[stored++] = wide_to_count(text.substr(begin, i - begin));
        begin = i + 1;
    }
    if (stored < parts.size()) parts[stored] = wide_to_count(text.substr(begin));
    return parts;
}

// The version is not stored apart: it is the last component of the registered folder. A folder
// ending in \120.0.2210.91 gives build 2210 for the comparison. Whether the library file exists is
// left to client_library_present.
runtime_client webview2_client_info(std::uint32_t min_build, bool machine_wide, const std::wstring& client_id) {
    runtime_client result;
    reg_key key;
    std::wstring path = std::wstring(client_state_key) + client_id;
    if (RegOpenKeyExW(machine_wide ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, path.c_str(), 0, client_state_access,
                      key.out()) != ERROR_SUCCESS)
        return result;
    std::wstring folder = read_string_value(key.get(), L"EBWebView");
    std::size_t slash = folder.rfind(L'\\');
    std::wstring version = slash == std::wstring::npos ? std::wstring() : folder.substr(slash + 1);
    if (parse_version(version)[2] < min_build) return result;
    result.found = true;
    result.runtime_kind = 0;
    result.version = version;
    result.client_path = client_dll_path(folder);
    return result;
}

// A given folder is final: when its library is absent or too old, the registry is not tried.
// Otherwise the machine-wide runtime wins over the user's own. runtime_kind records which way it
// was found, 1 for a folder and 0 for the registry, and create_environment passes it on.
runtime_client find_webview2_client(const wchar_t* browser_folder) {
    if (browser_folder) {
        runtime_client result;
        std::wstring path = client_dll_path(browser_folder);
        std::wstring version = product_version(path);
        if (parse_version(version)[2] < min_runtime_build) return result;
        result.found = true;
        result.client_path = path;
        result.version = version;
        result.runtime_kind = 1;
        return result;
    }
    runtime_client machine = webview2_client_info(min_runtime_build, true, runtime_client_id);
    if (client_library_present(machine)) return machine;
    runtime_client user = webview2_client_info(min_runtime_build, false, runtime_client_id);
    return client_library_present(user) ? user : runtime_client{};
}

HMODULE load_webview2_loader() {
    std::vector<wchar_t> exe(MAX_PATH);
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (n == 0) break;
        // A truncated path returns the full buffer size, so only a smaller n proves the path
        // complete; otherwise the buffer doubles and the call is repeated.
        if (n < exe.size()) {
            std::wstring path(exe.data(), n);
            std::size_t slash = path.find_last_of(L"\\/");
            if (slash != std::wstring::npos) {
                path = path.substr(0, slash + 1) + L"WebView2Loader.dll";
                if (HMODULE module = LoadLibraryExW(path.c_str(), nullptr, 0)) return module;
            }
            break;
        }
        exe.resize(exe.size() * 2);
    }
    // The flag limits this lookup to the system directory, leaving out the current directory and
    // PATH.
    return LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HRESULT create_environment(HMODULE loader, const wchar_t* browser_folder, const wchar_t* user_data_folder,
                           ICoreWebView2EnvironmentOptions* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // A null loader, or one without the export, is no error: the direct search below takes over.
    if (loader) {
        auto create = reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFn>(
            GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions"));
        if (create) return create(browser_folder, user_data_folder, options, handler);
    }
    runtime_client client = find_webview2_client(browser_folder);
    if (!client.found) return static_cast<HRESULT>(0xFFFFFFFF);
    HMODULE module = LoadLibraryW(client.client_path.c_str());
    if (!module) {
        // Read at once, since a later API call may overwrite it. HRESULT_FROM_WIN32(0) would be
        // S_OK, so a zero error is reported as E_FAIL.
        DWORD error = GetLastError();
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }
    auto create = reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternalFn>(
        GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal"));
    if (!create) {
        release_client(module);
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    }
    HRESULT hr = create(true, client.runtime_kind, user_data_folder, options, handler);
    // Success only means that creation has started; the handler is called later from code inside
    // this module, so it must not be unloaded here.
    if (SUCCEEDED(hr))
        keep_client_loaded(module);
    else
        release_client(module);   // no completion will run inside it
    return hr;
}

HRESULT STDMETHODCALLTYPE korvel_env_options::get_AdditionalBrowserArguments(LPWSTR* value) {
    if (!value) return E_POINTER;
    *value = co_task_copy(additional_arguments);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE korvel_env_options::get_Language(LPWSTR* value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE korvel_env_options::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
    if (!value) return E_POINTER;
    *value = co_task_copy(L"89.0.774.44");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE korvel_env_options::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
    if (!allow) return E_POINTER;
    *allow = FALSE;
    return S_OK;
}

ICoreWebView2EnvironmentOptions* env_options_from_environment() {
    // One object serves every call, so the returned pointer stays valid after the function returns
    // and the caller must not delete it.
    static korvel_env_options options;   // thread-safe first use; destroyed at exit
    wchar_t buffer[2048];
    DWORD n = GetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", buffer, 2048);
    // 0 means the variable is unset or empty. A value that doesn't fit returns the size needed, at
    // least 2048, so 2047 characters plus the terminator is the longest accepted.
    if (n < 1 || n > 2047) return nullptr;
    options.additional_arguments.assign(buffer, n);
    return &options;
}

}  // namespace webview::detail
