// wine_share.h: a network share as Wine serves one: the prefix's dosdevices/unc/<host>/<share>/
// folder is read as \\host\share\... . Made under a host of its own and removed again when the
// share goes.
#pragma once
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "launcher/core/text.h"

namespace korvel_test {

class WineShare {
public:
    explicit WineShare(const std::string& share = "media")
        : host_("korvel-share-" + std::to_string(GetCurrentProcessId())), share_(share) {
        wchar_t prefix[MAX_PATH];
        const DWORD n = GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return;
        std::wstring unix_path(prefix, n);
        for (auto& c : unix_path) c = c == L'/' ? L'\\' : c;
        host_folder_ = L"Z:" + unix_path + L"\\dosdevices\\unc\\" + to_wide(host_);
        std::error_code error;
        std::filesystem::create_directories(folder(), error);
        ok_ = !error;
    }
    ~WineShare() {
        std::error_code error;
        if (!host_folder_.empty()) std::filesystem::remove_all(host_folder_, error);
    }
    WineShare(const WineShare&) = delete;
    WineShare& operator=(const WineShare&) = delete;

    bool ok() const { return ok_; }
    const std::string& host() const { return host_; }
    // The share's folder as this process reaches it directly.
    std::wstring folder() const { return host_folder_ + L"\\" + to_wide(share_); }
    // \\host\share\<relative> and file://host/share/<relative> ('/' separators, taken as given).
    std::wstring unc(std::string_view relative) const {
        std::wstring path = to_wide("\\\\" + host_ + "\\" + share_ + "\\" + std::string(relative));
        for (auto& c : path) c = c == L'/' ? L'\\' : c;
        return path;
    }
    std::string url(std::string_view relative) const { return "file://" + host_ + "/" + share_ + "/" + std::string(relative); }

    // Writes a file (its folders made) under the share; relative uses '/'.
    bool put(std::string_view relative, std::string_view bytes) const {
        std::wstring path = folder() + L"\\" + to_wide(std::string(relative));
        for (auto& c : path) c = c == L'/' ? L'\\' : c;
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        DWORD written = 0;
        const BOOL wrote = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(file);
        return wrote && written == bytes.size();
    }

private:
    std::string host_, share_;
    std::wstring host_folder_;
    bool ok_ = false;
};

}  // namespace korvel_test
