// system_theme.cpp: the one registry read of the app theme.
#include "webview/detail/system_theme.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace webview::detail {

bool system_dark_mode() {
    bool dark = false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // Sized first: a value of another type or length is read whole instead of failing.
    DWORD size = 0;
    const LSTATUS probe = RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, nullptr, nullptr, &size);
    if ((probe == ERROR_SUCCESS || probe == ERROR_MORE_DATA) && size > 0) {
        std::vector<BYTE> data(size);
        if (RegQueryValueExW(key, L"AppsUseLightTheme", nullptr, nullptr, data.data(), &size) == ERROR_SUCCESS &&
            size >= 4) {
            DWORD light = 0;
            memcpy(&light, data.data(), sizeof light);
            dark = light == 0;
        }
    }
    RegCloseKey(key);
    return dark;
}

}  // namespace webview::detail
