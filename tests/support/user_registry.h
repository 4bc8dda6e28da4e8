// user_registry.h: HKEY_CURRENT_USER of this process redirected to a fresh key of its own, so
// that a test can set user settings (the app theme, say) without touching the prefix that
// parallel suites share. Undone, and the key deleted, when the object goes.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

namespace korvel_test {

class PrivateUserHive {
public:
    PrivateUserHive();
    ~PrivateUserHive();
    PrivateUserHive(const PrivateUserHive&) = delete;
    PrivateUserHive& operator=(const PrivateUserHive&) = delete;

    bool active() const { return root_ != nullptr; }
    // A value of that type and bytes under the redirected HKCU (sub-keys created as needed).
    bool set(const wchar_t* subkey, const wchar_t* name, DWORD type, const std::vector<BYTE>& data);
    bool set_dword(const wchar_t* subkey, const wchar_t* name, DWORD value);
    bool remove_value(const wchar_t* subkey, const wchar_t* name);

private:
    std::wstring path_;   // below the real HKCU
    HKEY root_ = nullptr;
};

}  // namespace korvel_test
