// system_services.cpp: the login item, the execution state, the shell operations, sounds and
// the permission table.
#include "launcher/services/shell/system_services.h"

#include <mmsystem.h>
#include <shlobj.h>

#include <string>

#include "launcher/core/app_state.h"
#include "launcher/core/json_text.h"
#include "launcher/core/system_entry.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "launcher/core/wire_fields.h"

// mingw-w64's shellapi.h may predate it.
#ifndef FOF_WANTNUKEWARNING
#define FOF_WANTNUKEWARNING 0x4000
#endif

namespace {

// winmm (and msacm32 under it) loads with the first sound, not at start.
BOOL WINAPI play_sound_from_winmm(LPCWSTR sound, HMODULE module, DWORD flags) {
    // Resolved once, at the first call. If the function cannot be found, the null is kept and each
    // call returns FALSE, which sound_task reports as not ok.
    static const auto play = system_entry<decltype(&PlaySoundW)>(L"winmm.dll", "PlaySoundW");
    return play && play(sound, module, flags);
}

}  // namespace

// The tasks below call Windows through these four pointers, so a test can put its own functions in
// place; reset_system_services restores the same defaults.
EXECUTION_STATE(WINAPI* set_execution_state)(EXECUTION_STATE) = SetThreadExecutionState;
int(WINAPI* shell_file_operation)(LPSHFILEOPSTRUCTW) = SHFileOperationW;
BOOL(WINAPI* play_sound)(LPCWSTR, HMODULE, DWORD) = play_sound_from_winmm;
BOOL(WINAPI* message_beep)(UINT) = MessageBeep;

void reset_system_services() {
    set_execution_state = SetThreadExecutionState;
    shell_file_operation = SHFileOperationW;
    play_sound = play_sound_from_winmm;
    message_beep = MessageBeep;
}

namespace {

constexpr char reply_ok[] = "{\"ok\":true}";
constexpr char reply_not_ok[] = "{\"ok\":false}";
constexpr wchar_t run_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr REGSAM run_key_access = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;   // 0x2001F

bool separator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Under the framework's runtime (kvl.exe) the backend is in development mode: no login item.
bool runtime_executable(const std::string& path) {
    // Compares the file name alone and ignores case, so "C:\Tools\KVL.EXE" matches as well.
    return ascii_lower(last_path_part(path)) == "kvl.exe";
}

// The operation is matched as a whole: "get", "set 1" or "set 0". Any other text falls through to
// "unsupported" without touching a value. The returned strings are literals, so the pointer stays
// valid.
const char* login_status(const std::string& operation, const std::string& executable) {
    if (executable.empty() || runtime_executable(executable)) return "unsupported";
    HKEY key = nullptr;
    // A fresh profile may have no Run key: writing the item makes it.
    const LSTATUS opened = operation == "set 1"
                               ? RegCreateKeyExW(HKEY_CURRENT_USER, run_key, 0, nullptr, 0, run_key_access, nullptr,
                                                 &key, nullptr)
                               : RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, run_key_access, &key);
    if (opened != ERROR_SUCCESS) return "unsupported";
    // Uses the full title, unlike app_user_model_id: "My App" gives "korvel-My App". An item is
    // found again only under the title it was written with.
    const std::wstring name = L"korvel-" + to_wide(app_title);
    const char* status = "unsupported";
    if (operation == "get") {
        // Asks only whether the value exists; the command stored in it is not compared with the
        // executable.
        status = RegQueryValueExW(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS ? "enabled"
                                                                                                       : "disabled";
    } else if (operation == "set 1") {
        const std::wstring data = L"\"" + to_wide(executable) + L"\"";
        // The registry wants bytes, terminator included: C:\a.exe has 8 characters, 10 with its
        // quotes and 11 with the terminator, which makes 22 bytes.
        const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
        status = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes) ==
                         ERROR_SUCCESS
                     ? "enabled"
                     : "unsupported";
    } else if (operation == "set 0") {
        RegDeleteValueW(key, name.c_str());
        status = "disabled";
    }
    RegCloseKey(key);
    return status;
}

void open_path(const std::string& id, const std::wstring& path) {
    const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr,
                                                                SW_SHOWNORMAL));
    // ShellExecuteW returns a value above 32 on success and an error code otherwise; a missing
    // file gives "cannot open (2)".
    if (static_cast<int>(result) <= 32)
        reply_error(id, "cannot open (" + std::to_string(static_cast<int>(result)) + ")");
    else
        send_reply(id, reply_ok);
}

void reveal_path(const std::string& id, const std::wstring& path) {
    PIDLIST_ABSOLUTE item = ILCreateFromPathW(path.c_str());
    if (!item) return reply_error(id, "no such file");
    // With a count of zero the item itself is selected in its parent folder.
    SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    ILFree(item);
    send_reply(id, reply_ok);
}

// Takes the path by value because it adds a character to it below.
void trash_path(const std::string& id, std::wstring path) {
    // A relative path would name a file of the working directory, which is the temporary folder.
    if (!fully_qualified_path(path) || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return reply_error(id, "no such file");
    // With the terminator of c_str this makes the two nulls in a row that end the list. Without it
    // the shell would read on past the path for further names.
    path.push_back(L'\0');   // pFrom is a list ended by an empty entry
    SHFILEOPSTRUCTW operation{};
    operation.hwnd = host_hwnd;
    operation.wFunc = FO_DELETE;
    operation.pFrom = path.c_str();
    // Where no recycle bin exists (network shares, some removable drives) the shell asks
    // before it deletes for good, instead of destroying the file unasked.
    operation.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_WANTNUKEWARNING;
    // The call can return 0 although the user declined the warning, so the aborted flag is tested
    // as well.
    if (shell_file_operation(&operation) != 0 || operation.fAnyOperationsAborted)
        return reply_error(id, "trash failed");
    send_reply(id, reply_ok);
}

}  // namespace

// Accepts a drive letter with colon and separator, or a share with a separator after its name.
// "C:\a" passes, while "C:a" and "\a" fail because they depend on the current directory or drive.
bool fully_qualified_path(std::wstring_view path) {
    const auto letter = [](wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); };
    if (path.size() >= 3 && letter(path[0]) && path[1] == L':' && separator(path[2])) return true;
    if (path.size() < 2 || !separator(path[0]) || !separator(path[1])) return false;
    // For "\\srv\share\x" server_end stops at 5 and share_end at 11, inside the 13 characters, so
    // the path passes. "\\srv\share" runs to its end without a further separator and fails, as
    // does an empty server or share name.
    size_t server_end = 2;
    while (server_end < path.size() && !separator(path[server_end])) ++server_end;
    if (server_end == 2 || server_end == path.size()) return false;
    size_t share_end = server_end + 1;
    while (share_end < path.size() && !separator(path[share_end])) ++share_end;
    return share_end > server_end + 1 && share_end < path.size();
}

void login_task(webview_t, TaskRequest& record) {
    const auto fields = split_tabs(record.second);
    const char* status = login_status(tab_field(fields, 0), unescape_arg(tab_field(fields, 1)));
    send_reply(record.first, std::string("{\"status\":") + json_quote(status) + "}");
}

// Each request replaces the thread's former state; requests are not counted, so one "off" ends
// several "on". ES_CONTINUOUS alone clears the earlier flags. Windows keeps this state per thread,
// so "on" and "off" have to run on the same one.
void power_task(webview_t, TaskRequest& record) {
    const auto fields = split_tabs(record.second);
    EXECUTION_STATE state = ES_CONTINUOUS;
    if (tab_field(fields, 0) == "on") {
        state |= ES_SYSTEM_REQUIRED;
        if (tab_field(fields, 1) == "1") state |= ES_DISPLAY_REQUIRED;
    }
    // The call returns the previous state, and 0 only when it fails.
    send_reply(record.first, set_execution_state(state) != 0 ? reply_ok : reply_not_ok);
}

void shell_task(webview_t, TaskRequest& record) {
    const auto fields = split_tabs(record.second);
    const std::string operation = tab_field(fields, 0);
    // Unescaped after the split, so that a tab written as an escape inside the path is not taken
    // for a field separator.
    std::wstring path = to_wide(unescape_arg(tab_field(fields, 1)));
    if (operation == "open") return open_path(record.first, path);
    if (operation == "reveal") return reveal_path(record.first, path);
    if (operation == "trash") return trash_path(record.first, std::move(path));
    reply_error(record.first, "unknown op");
}

// An empty name gives the default beep. An existing file is played as a file, and any other name,
// a folder's included, is tried as a system sound alias such as "SystemAsterisk".
void sound_task(webview_t, TaskRequest& record) {
    const std::string sound = unescape_arg(record.second);
    BOOL played;
    if (sound.empty()) {
        played = message_beep(MB_OK);
    } else {
        const std::wstring name = to_wide(sound);
        const DWORD attributes = GetFileAttributesW(name.c_str());
        const bool file = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        // SND_ASYNC returns at once, so the reply tells that the sound was started, not that it
        // has finished.
        played = play_sound(name.c_str(), nullptr, (file ? SND_FILENAME : SND_ALIAS) | SND_ASYNC);
    }
    send_reply(record.first, played ? reply_ok : reply_not_ok);
}

// Answers from a fixed list without asking Windows. The name must match exactly, so "Camera" is
// "unsupported".
void permission_task(webview_t, TaskRequest& record) {
    static constexpr std::string_view granted[] = {"accessibility", "screen", "notifications", "microphone", "camera"};
    bool known = false;
    for (std::string_view name : granted) known = known || record.second == name;
    send_reply(record.first, known ? "{\"status\":\"granted\"}" : "{\"status\":\"unsupported\"}");
}
