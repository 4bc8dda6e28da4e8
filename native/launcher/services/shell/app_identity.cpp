// app_identity.cpp: the AppUserModelID, the window property store and the Start-menu shortcut.
#include "launcher/services/shell/app_identity.h"

#include <objbase.h>
#include <propidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <mutex>

#include "launcher/core/app_state.h"
#include "launcher/core/text.h"
#include "webview/detail/com.h"

using webview::detail::ComGuard;

namespace {

// The AppUserModel property set: id 5, relaunch command 2, display name 4, icon 3.
constexpr GUID app_model_format = {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}};
constexpr PROPERTYKEY key_app_id = {app_model_format, 5};
constexpr PROPERTYKEY key_relaunch_command = {app_model_format, 2};
constexpr PROPERTYKEY key_relaunch_name = {app_model_format, 4};
constexpr PROPERTYKEY key_relaunch_icon = {app_model_format, 3};

// Starts with a backslash because start_menu_programs appends it straight to the AppData folder,
// which comes back without a trailing one.
constexpr wchar_t programs_below_appdata[] = L"\\Microsoft\\Windows\\Start Menu\\Programs";

// Tests single bytes, so a character that takes several bytes in UTF-8 drops out whole: its bytes
// all lie above 0x7F and fail each range.
bool id_byte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// A VT_LPWSTR value owning a CoTaskMemAlloc copy; skipped when the copy fails.
void set_text(IPropertyStore* store, const PROPERTYKEY& key, const std::wstring& text) {
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
    if (!copy) return;
    memcpy(copy, text.c_str(), bytes);
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_LPWSTR;
    value.pwszVal = copy;
    store->SetValue(key, value);
    // Frees the copy as well: PropVariantClear releases a VT_LPWSTR with CoTaskMemFree, which is
    // why the text may not come from new or a std::wstring buffer.
    PropVariantClear(&value);
}

using PropertyStoreForWindow = HRESULT(WINAPI*)(HWND, REFIID, void**);

PropertyStoreForWindow property_store_for_window() {
    // Looked up once, and a null result is kept too. The library is never freed, so the pointer
    // stays valid for the life of the process.
    static const PropertyStoreForWindow found = [] {
        HMODULE shell = LoadLibraryW(L"shell32.dll");
        return shell ? reinterpret_cast<PropertyStoreForWindow>(GetProcAddress(shell, "SHGetPropertyStoreForWindow"))
                     : nullptr;
    }();
    return found;
}

// A failure before the file is loaded returns both fields empty. After that each field is filled
// on its own, so a shortcut without an id gives a path and an empty id, which
// ensure_start_menu_shortcut treats as out of date.
StoredShortcut read_shell_link(const std::wstring& file) {
    StoredShortcut stored;
    ComGuard<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.out()))) ||
        !link)
        return stored;
    ComGuard<IPersistFile> persist;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persist.out()))) ||
        FAILED(persist->Load(file.c_str(), STGM_READ)))
        return stored;
    wchar_t path[MAX_PATH] = {};
    if (SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH))) stored.path = path;
    ComGuard<IPropertyStore> store;
    if (SUCCEEDED(link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(store.out()))) && store) {
        PROPVARIANT value;
        PropVariantInit(&value);
        if (SUCCEEDED(store->GetValue(key_app_id, &value)) && value.vt == VT_LPWSTR && value.pwszVal)
            stored.id = value.pwszVal;
        PropVariantClear(&value);
    }
    return stored;
}

// The id goes into the property store of the link object, not of the file, so it has to be set and
// committed before Save writes the link out. A link without a property store is still saved, just
// without the id.
void write_shell_link(const std::wstring& folder, const std::wstring& file, const std::wstring& target,
                      const std::wstring& id) {
    ComGuard<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(link.out()))) ||
        !link)
        return;
    link->SetPath(target.c_str());
    ComGuard<IPropertyStore> store;
    if (SUCCEEDED(link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(store.out()))) && store) {
        set_text(store.get(), key_app_id, id);
        store->Commit();
    }
    // Save does not create folders, so this comes first. The result is ignored because an existing
    // folder also reports an error code.
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    ComGuard<IPersistFile> persist;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(persist.out()))) && persist)
        persist->Save(file.c_str(), TRUE);
}

}  // namespace

// A title of "My App!" gives "korvel.MyApp". The prefix is seven characters long, and
// ensure_shortcut_at_startup and take_identity cut it off with substr(7), so all three must change
// together.
std::wstring app_user_model_id() {
    std::string kept;
    for (char c : app_title)
        if (id_byte(static_cast<unsigned char>(c))) kept += c;
    return L"korvel." + to_wide(kept.empty() ? "app" : kept);
}

std::wstring read_app_exe() {
    wchar_t value[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"KORVEL_APP_EXE", value, MAX_PATH);
    // On success n excludes the terminator; when the buffer is too small it is the size needed, so
    // a 300-character path gives 301 and is refused here. An unset variable gives 0.
    return n >= 1 && n < MAX_PATH ? std::wstring(value, n) : std::wstring();
}

const std::wstring& app_exe() {
    static std::once_flag once;
    static std::wstring exe;
    std::call_once(once, [] { exe = read_app_exe(); });
    return exe;
}

void set_window_app_id(HWND window) {
    if (app_exe().empty() || !window) return;
    const PropertyStoreForWindow get_store = property_store_for_window();
    if (!get_store) return;
    ComGuard<IPropertyStore> store;
    if (FAILED(get_store(window, IID_IPropertyStore, reinterpret_cast<void**>(store.out()))) || !store) return;
    set_text(store.get(), key_app_id, app_user_model_id());
    // Quoted so that a path with spaces stays one argument of the command line.
    set_text(store.get(), key_relaunch_command, L"\"" + app_exe() + L"\"");
    set_text(store.get(), key_relaunch_name, to_wide(app_title));
    // The shell's "file,index" form: the first icon in the executable.
    set_text(store.get(), key_relaunch_icon, app_exe() + L",0");
    store->Commit();
}

StoredShortcut (*read_shortcut)(const std::wstring& file) = read_shell_link;

std::wstring start_menu_programs() {
    wchar_t appdata[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appdata))) return {};
    return appdata + std::wstring(programs_below_appdata);
}

void ensure_start_menu_shortcut(const std::wstring& id, const std::wstring& name) {
    const std::wstring folder = start_menu_programs();
    if (folder.empty()) return;
    const std::wstring file = folder + L"\\" + name + L".lnk";
    std::wstring target = app_exe();
    if (target.empty()) {
        wchar_t self[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        target = self;
    }
    if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
        const StoredShortcut stored = read_shortcut(file);
        // An unreadable shortcut has empty fields, so it fails this test and is written anew.
        // Leaving a matching file alone avoids a disk write at each start.
        if (_wcsicmp(stored.path.c_str(), target.c_str()) == 0 && stored.id == id) return;
    }
    write_shell_link(folder, file, target, id);
}

void ensure_shortcut_at_startup() {
    if (app_exe().empty()) return;
    const std::wstring id = app_user_model_id();
    // Without the prefix, "korvel.MyApp" names the file MyApp.lnk. The reduced title holds no
    // character that a file name forbids.
    ensure_start_menu_shortcut(id, id.substr(7));
}
