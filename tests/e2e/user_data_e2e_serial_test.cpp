// The WebView2 user-data folder for an account whose application-data folder cannot be found:
// KORVEL_WEBVIEW2_DATA stands in for it. The folder is made unknown for the whole prefix (the
// user's shell-folder entry names a folder that is not there), so these run one at a time.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <regex>

#include "standin_launcher.h"

using namespace korvel_test;

namespace {

// One registry value, put back as it was when the guard goes.
class SavedValue {
public:
    SavedValue(HKEY root, const wchar_t* path, const wchar_t* name) : name_(name) {
        if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr) != ERROR_SUCCESS)
            key_ = nullptr;
        DWORD size = sizeof data_;
        had_ = key_ && RegQueryValueExW(key_, name_, nullptr, &type_, data_, &size) == ERROR_SUCCESS;
        size_ = size;
    }
    ~SavedValue() {
        if (!key_) return;
        if (had_)
            RegSetValueExW(key_, name_, 0, type_, data_, size_);
        else
            RegDeleteValueW(key_, name_);
        RegCloseKey(key_);
    }
    SavedValue(const SavedValue&) = delete;
    SavedValue& operator=(const SavedValue&) = delete;
    bool set(const std::wstring& text) {
        return key_ && RegSetValueExW(key_, name_, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }

private:
    const wchar_t* name_;
    HKEY key_ = nullptr;
    bool had_ = false;
    DWORD type_ = 0, size_ = 0;
    BYTE data_[MAX_PATH * 4] = {};
};

constexpr const wchar_t* explorer_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";

// Points the user's AppData shell folder at a folder that does not exist, so SHGetFolderPathW
// fails for it. Wine notes each lookup's result under "Shell Folders": that goes back too.
struct AppDataUnknown {
    SavedValue user_entry{HKEY_CURRENT_USER, (std::wstring(explorer_key) + L"User Shell Folders").c_str(), L"AppData"};
    SavedValue noted{HKEY_CURRENT_USER, (std::wstring(explorer_key) + L"Shell Folders").c_str(), L"AppData"};
    bool ok = user_entry.set(temp_dir() + L"\\no-such-folder");
};

}  // namespace

TEST(UserDataFolder, TheVariableServesAnAccountWithoutAnAppDataFolder) {
    AppDataUnknown unknown;
    ASSERT_TRUE(unknown.ok);
    wchar_t app_data[MAX_PATH];
    ASSERT_TRUE(FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, app_data)))
        << "the prefix still finds an application-data folder";

    // The engine alone: without the variable nothing stands in, with it the creation goes on.
    const std::wstring dir = temp_dir();
    const std::wstring driver = dir + L"\\engine_driver.exe";
    ASSERT_TRUE(copy_file(helper_exe("engine_driver"), driver) && install_standin_loader(dir));
    struct Case { std::optional<std::string> data; const char* code; const char* message; };
    const Case cases[] = {
        {std::nullopt, "-1", "message=SHGetFolderPathW failed"},
        {to_utf8(dir + L"\\chosen\\data"), "0", nullptr},
    };
    for (const auto& c : cases) {
        Child child;
        ASSERT_TRUE(child.start(driver, {"message"}, {{"KORVEL_WEBVIEW2_DATA", c.data}}));
        ASSERT_TRUE(child.wait(30s));
        child.wait_output(std::regex("code=-?\\d+"), 2s);
        const std::string out = child.output();
        EXPECT_NE(out.find(std::string("code=") + c.code + "\n"), std::string::npos) << out;
        if (c.message) EXPECT_NE(out.find(c.message), std::string::npos) << out;
    }

    // The launcher starts, with its webviews' data in the folder the variable names.
    StandinLauncher l;
    ASSERT_TRUE(l.start("https://app.example/"));
    auto env = l.host.await_call("CreateCoreWebView2EnvironmentWithOptions", 30s);
    ASSERT_TRUE(env) << l.backend.output();
    EXPECT_EQ(env->value.str("user_data"), to_utf8(l.folder + L"\\data"));
    EXPECT_NE(GetFileAttributesW((l.folder + L"\\data").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
    l.backend.send("QUIT");
    EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
}
