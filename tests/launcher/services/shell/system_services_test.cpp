// The system services in this process: the login item on a private HKEY_CURRENT_USER, and
// the execution state, the recycle bin and sounds through their seams (Wine never fails
// them, and only real Windows shows what they do).
#include "launcher/services/shell/system_services.h"

#include <gtest/gtest.h>

#include <mmsystem.h>

#include <fstream>
#include <string>
#include <vector>

#include "launcher/core/app_state.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "test_backend.h"
#include "user_registry.h"

using namespace korvel_test;

namespace {

constexpr wchar_t run_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Gives each test a connected backend and drives the tasks directly, without a window or message
// loop. TearDown resets the services, the app state and the wire, so replaced seams and titles do
// not reach the next test.
struct Replies : ::testing::Test {
    TestBackend backend;
    void SetUp() override {
        ASSERT_TRUE(connect_pipe(backend.pipe_name()));
        ASSERT_TRUE(backend.wait_connected());
    }
    void TearDown() override {
        reset_system_services();
        reset_app_state();
        reset_wire();
    }
    // The task is a template argument, so one helper serves the login, power, shell, sound and
    // permission tasks. Each call reads one line; a task that stays silent yields "(no reply)",
    // which fails the comparison with a readable text instead of an empty optional.
    template <auto Task>
    std::string ask(const std::string& id, const std::string& args) {
        TaskRequest request{id, args, ""};
        Task(nullptr, request);
        return backend.next_line().value_or("(no reply)");
    }
};

// What the seams saw.
EXECUTION_STATE last_state = 0;
EXECUTION_STATE state_answer = 1;
// Records the requested state and returns the scripted answer. The real call returns the previous
// state, and zero means that it failed.
EXECUTION_STATE WINAPI fake_execution_state(EXECUTION_STATE state) {
    last_state = state;
    return state_answer;
}

// What the last file operation was asked to do, together with the result and the abort flag the
// fake should hand back. Assigning an empty value resets both halves.
struct TrashCall {
    int calls = 0;
    HWND hwnd = nullptr;
    UINT function = 0;
    std::wstring from;   // with its list ending
    FILEOP_FLAGS flags = 0;
    int result = 0;
    BOOL aborted = FALSE;
} trash;
int WINAPI fake_file_operation(LPSHFILEOPSTRUCTW op) {
    ++trash.calls;
    trash.hwnd = op->hwnd;
    trash.function = op->wFunc;
    // The source is a list of zero-terminated names closed by an empty one. The walk steps over
    // each name and its zero and stops at the closing zero, so a single file is stored as its path
    // plus one zero. It is copied because the buffer belongs to the caller.
    const wchar_t* end = op->pFrom;
    while (*end) end += wcslen(end) + 1;
    trash.from.assign(op->pFrom, end);   // the entries, each with its zero
    trash.flags = op->fFlags;
    op->fAnyOperationsAborted = trash.aborted;
    return trash.result;
}

// Beeps and played sounds are kept apart so that a test can tell which of the two ways was taken.
// One answer serves both fakes.
struct SoundCall {
    std::vector<std::wstring> played;
    std::vector<DWORD> flags;
    std::vector<UINT> beeps;
    BOOL answer = TRUE;
} sound;
BOOL WINAPI fake_play_sound(LPCWSTR name, HMODULE, DWORD flags) {
    // Building a string from a null pointer is undefined, so a null name is recorded as visible
    // text.
    sound.played.emplace_back(name ? name : L"(null)");
    sound.flags.push_back(flags);
    return sound.answer;
}
BOOL WINAPI fake_beep(UINT type) {
    sound.beeps.push_back(type);
    return sound.answer;
}

// Gives "(none)" for a missing key or value, and also for a value that is not a plain string,
// since RRF_RT_REG_SZ refuses other types. The size is in bytes, not characters.
std::wstring run_value(const std::wstring& name) {
    wchar_t data[512] = {};
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, run_key, name.c_str(), RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return L"(none)";
    return data;
}

bool run_key_exists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace

// Follows one login item through its life on a private hive, so the real user's startup entries
// stay untouched. The order matters: the first two requests need the key to be missing, and "set
// 1" is what makes it.
TEST_F(Replies, LoginItemIsMadeInAProfileWithoutARunKey) {
    PrivateUserHive hive;
    ASSERT_TRUE(hive.active());
    ASSERT_FALSE(run_key_exists());
    app_title = "Notes";
    const std::string enabled = R"({"status":"enabled"})", disabled = R"({"status":"disabled"})",
                      unsupported = R"({"status":"unsupported"})";
    // Without the key nothing reads or deletes, and nothing makes it but "set 1".
    EXPECT_EQ(ask<login_task>("1", "get\tC:\\\\Apps\\\\Notes.exe"), "GOT 1 " + unsupported);
    EXPECT_EQ(ask<login_task>("2", "set 0\tC:\\\\Apps\\\\Notes.exe"), "GOT 2 " + unsupported);
    EXPECT_FALSE(run_key_exists());
    EXPECT_EQ(ask<login_task>("3", "set 1\tC:\\\\Apps\\\\Notes.exe"), "GOT 3 " + enabled);
    // The doubled backslashes in the request are the wire's escaping and arrive as single ones.
    // The stored path is quoted, so a path with spaces still reads as one program.
    EXPECT_EQ(run_value(L"korvel-Notes"), L"\"C:\\Apps\\Notes.exe\"");
    EXPECT_EQ(ask<login_task>("4", "get\tC:\\\\Apps\\\\Notes.exe"), "GOT 4 " + enabled);
    // An operation without its 0 or 1 changes nothing: the item is still there for the next
    // request to remove.
    EXPECT_EQ(ask<login_task>("5", "set\tC:\\\\Apps\\\\Notes.exe"), "GOT 5 " + unsupported);
    EXPECT_EQ(ask<login_task>("6", "set 0\tC:\\\\Apps\\\\Notes.exe"), "GOT 6 " + disabled);
    EXPECT_EQ(run_value(L"korvel-Notes"), L"(none)");
    // Removing an item that is already gone still answers disabled. The key now exists, which is
    // why the same request no longer says unsupported as it did at the start.
    EXPECT_EQ(ask<login_task>("7", "set 0\tC:\\\\Apps\\\\Notes.exe"), "GOT 7 " + disabled);
    EXPECT_EQ(ask<login_task>("8", "get\tC:\\\\Apps\\\\Notes.exe"), "GOT 8 " + disabled);
    // The framework's runtime, and no executable at all, never touch the registry.
    for (const char* args : {"set 1\tC:\\\\Apps\\\\Kvl.EXE", "set 1\tD:/x/kvl.exe", "set 1", "set 1\t"})
        EXPECT_EQ(ask<login_task>("9", args), "GOT 9 " + unsupported) << args;
    EXPECT_EQ(run_value(L"korvel-Notes"), L"(none)");
}

// Only the exact word "on" asks to stay awake, and only a following "1" adds the display. Anything
// else, "ON" and empty text included, passes ES_CONTINUOUS alone, which clears the earlier
// request.
TEST_F(Replies, PowerPassesTheStateForEachOperation) {
    set_execution_state = fake_execution_state;
    const struct {
        const char* args;
        EXECUTION_STATE state;
    } cases[] = {
        {"on\t1", ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED},
        {"on", ES_CONTINUOUS | ES_SYSTEM_REQUIRED},
        {"on\t0", ES_CONTINUOUS | ES_SYSTEM_REQUIRED},
        {"off\t1", ES_CONTINUOUS},
        {"ON\t1", ES_CONTINUOUS},
        {"", ES_CONTINUOUS},
    };
    for (const auto& c : cases) {
        state_answer = ES_CONTINUOUS;
        // Zero matches none of the expected states, so a task that never reached the seam would
        // fail the check.
        last_state = 0;
        EXPECT_EQ(ask<power_task>("p", c.args), R"(GOT p {"ok":true})") << c.args;
        EXPECT_EQ(last_state, c.state) << c.args;
    }
    state_answer = 0;   // the call failed
    EXPECT_EQ(ask<power_task>("p", "on\t1"), R"(GOT p {"ok":false})");
}

// The fake stands in for the shell, so no file is deleted here. The file must still exist on disk,
// because the task checks that before it asks the shell.
TEST_F(Replies, TrashAsksBeforeDestroyingAndReportsARefusal) {
    shell_file_operation = fake_file_operation;
    host_hwnd = reinterpret_cast<HWND>(0x1234);
    const std::wstring folder = temp_dir();
    const std::wstring file = folder + L"\\doomed.txt";
    std::ofstream(file.c_str()) << "x";
    const std::string path = to_utf8(file);
    std::string escaped;
    // Builds the path as the backend would send it, each backslash doubled, because the task
    // undoes that escaping.
    for (char c : path) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);

    trash = {};
    EXPECT_EQ(ask<shell_task>("t1", "trash\t" + escaped), R"(GOT t1 {"ok":true})");
    ASSERT_EQ(trash.calls, 1);
    EXPECT_EQ(trash.hwnd, host_hwnd);
    EXPECT_EQ(trash.function, static_cast<UINT>(FO_DELETE));
    // The one zero is the end of the name itself; the zero that closes the list is where the fake
    // stopped reading.
    EXPECT_EQ(trash.from, file + std::wstring(1, L'\0'));
    EXPECT_EQ(trash.flags, FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | 0x4000);

    // The user said no to a permanent delete, or the shell failed.
    trash.aborted = TRUE;
    // The shell returns 0 here and only the abort flag is set, so success needs both a zero result
    // and no abort. The next request checks the other half.
    EXPECT_EQ(ask<shell_task>("t2", "trash\t" + escaped), R"(GOT t2 {"ok":false,"error":"trash failed"})");
    trash.aborted = FALSE;
    trash.result = 0x7C;
    EXPECT_EQ(ask<shell_task>("t3", "trash\t" + escaped), R"(GOT t3 {"ok":false,"error":"trash failed"})");

    // A relative path would act on the working directory: it names no file here.
    trash = {};
    // Makes the folder with doomed.txt current, so a relative name would find a real file. The
    // refusals therefore show that the form of the path is rejected, not that the file is missing.
    SetCurrentDirectoryW(folder.c_str());
    for (const char* relative : {"doomed.txt", ".\\\\doomed.txt", "\\\\doomed.txt", "", "C:doomed.txt"})
        EXPECT_EQ(ask<shell_task>("t4", std::string("trash\t") + relative),
                  R"(GOT t4 {"ok":false,"error":"no such file"})")
            << relative;
    EXPECT_EQ(ask<shell_task>("t5", "trash\t" + escaped + "-missing"), R"(GOT t5 {"ok":false,"error":"no such file"})");
    // The counter was reset before the refused paths, so zero means that none of them reached the
    // shell.
    EXPECT_EQ(trash.calls, 0);
}

// A path qualifies with a drive letter, a colon and a slash of either kind, or with a server and a
// share, both non-empty, followed by another slash. So "C:a.txt" fails, as it depends on the
// drive's current folder, and "\\server\share" fails because nothing follows the share.
TEST(FullyQualifiedPath, OnlyDriveAndShareRootsQualify) {
    const struct {
        const wchar_t* path;
        bool qualified;
    } cases[] = {
        {L"C:\\a.txt", true},       {L"c:/a.txt", true},           {L"\\\\server\\share\\a", true},
        {L"//server/share/a", true}, {L"\\\\server\\share", false}, {L"\\\\server\\\\a", false},
        {L"\\\\\\share\\a", false},  {L"\\\\server", false},        {L"C:a.txt", false},
        {L"\\a.txt", false},         {L"a.txt", false},             {L"..\\a.txt", false},
        {L"1:\\a", false},           {L"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(fully_qualified_path(c.path), c.qualified) << to_utf8(c.path);
}

// Empty text beeps, the full path of an existing file is played as a file, and another name is
// played as a system alias. Both kinds of playing are asynchronous, so the reply does not wait for
// the sound to end.
TEST_F(Replies, SoundChoosesBeepFileOrAliasAndFollowsTheResult) {
    play_sound = fake_play_sound;
    message_beep = fake_beep;
    sound = {};
    const std::wstring wav = temp_dir() + L"\\chime.wav";
    std::ofstream(wav.c_str()) << "RIFF";
    std::string escaped;
    for (char c : to_utf8(wav)) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);

    // The empty id leaves two spaces in the reply: the id's place is kept even when it has no
    // text.
    EXPECT_EQ(ask<sound_task>("", ""), R"(GOT  {"ok":true})");
    EXPECT_EQ(ask<sound_task>("s1", escaped), R"(GOT s1 {"ok":true})");
    EXPECT_EQ(ask<sound_task>("s2", "SystemExclamation"), R"(GOT s2 {"ok":true})");
    ASSERT_EQ(sound.beeps, std::vector<UINT>{MB_OK});
    ASSERT_EQ(sound.played.size(), 2u);
    EXPECT_EQ(sound.played[0], wav);
    EXPECT_EQ(sound.flags[0], static_cast<DWORD>(SND_FILENAME | SND_ASYNC));
    EXPECT_EQ(sound.played[1], L"SystemExclamation");
    EXPECT_EQ(sound.flags[1], static_cast<DWORD>(SND_ALIAS | SND_ASYNC));

    // One failing answer is used for both ways, showing that the reply follows the alias sound as
    // well as the beep.
    sound.answer = FALSE;
    EXPECT_EQ(ask<sound_task>("s3", "SystemHand"), R"(GOT s3 {"ok":false})");
    EXPECT_EQ(ask<sound_task>("s4", ""), R"(GOT s4 {"ok":false})");
}

// Names are matched exactly: "Camera" and "camera " with a trailing space are both unsupported.
// The shell operations follow the same rule, so "TRASH" is an unknown operation and not a delete.
TEST_F(Replies, PermissionsAndUnknownOperations) {
    const std::string granted = R"({"status":"granted"})", unsupported = R"({"status":"unsupported"})";
    for (const char* name : {"accessibility", "screen", "notifications", "microphone", "camera"})
        EXPECT_EQ(ask<permission_task>("q", name), "GOT q " + granted) << name;
    for (const char* name : {"Camera", "automation", "", "camera "})
        EXPECT_EQ(ask<permission_task>("q", name), "GOT q " + unsupported) << name;
    for (const char* op : {"Open\tC:\\\\x", "TRASH\tC:\\\\x", "", "delete\tC:\\\\x"})
        EXPECT_EQ(ask<shell_task>("h", op), R"(GOT h {"ok":false,"error":"unknown op"})") << op;
}
