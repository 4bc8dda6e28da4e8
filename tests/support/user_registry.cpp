// user_registry.cpp: the redirection of HKEY_CURRENT_USER for one test process.
#include "user_registry.h"

namespace korvel_test {

// Gives one process a private HKEY_CURRENT_USER: a key named after the process id is made under
// the real one, then the predefined handle is pointed at it. root_ is non-null only while that
// redirection stands, and set and remove_value work through it. The destructor undoes the steps in
// reverse.
PrivateUserHive::PrivateUserHive() {
    path_ = L"Software\\KorvelTests\\hive" + std::to_wstring(GetCurrentProcessId());
    // Process ids are reused, so values left by an earlier run must not show up here.
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_, nullptr) !=
        ERROR_SUCCESS) {
        root_ = nullptr;
        return;
    }
    if (RegOverridePredefKey(HKEY_CURRENT_USER, root_) != ERROR_SUCCESS) {
        RegCloseKey(root_);
        root_ = nullptr;
    }
}

PrivateUserHive::~PrivateUserHive() {
    if (!root_) return;
    // Must come before the delete: path_ is relative to the real HKCU and would otherwise be
    // looked up inside the hive.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(root_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
}

bool PrivateUserHive::set(const wchar_t* subkey, const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
    HKEY key = nullptr;
    if (!root_ || RegCreateKeyExW(root_, subkey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const LSTATUS status = RegSetValueExW(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

bool PrivateUserHive::set_dword(const wchar_t* subkey, const wchar_t* name, DWORD value) {
    // REG_DWORD data is the value's bytes in memory order: 1 is stored as 01 00 00 00.
    const auto* bytes = reinterpret_cast<const BYTE*>(&value);
    return set(subkey, name, REG_DWORD, std::vector<BYTE>(bytes, bytes + sizeof value));
}

bool PrivateUserHive::remove_value(const wchar_t* subkey, const wchar_t* name) {
    HKEY key = nullptr;
    if (!root_ || RegOpenKeyExW(root_, subkey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return true;
    const LSTATUS status = RegDeleteValueW(key, name);
    RegCloseKey(key);
    // A value that was already absent counts as removed.
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

}  // namespace korvel_test
