// The application identity: the id made from the title, KORVEL_APP_EXE's limits, and the
// Start-menu shortcut as a real file of this prefix's Programs folder, its stored path and id
// given by a stand-in reader (Wine keeps no id in a shortcut).
#include "launcher/services/shell/app_identity.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <fstream>
#include <sstream>
#include <string>

#include "launcher/core/app_state.h"
#include "launcher/core/text.h"

namespace {

// Binary mode keeps the bytes exact for the comparison with the marker. A file that cannot be
// opened gives an empty string, which differs from "marker" and so counts as not kept.
std::string file_bytes(const std::wstring& path) {
    std::ifstream in(to_utf8(path), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::wstring own_exe() {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return self;
}

// At namespace scope because read_shortcut is a plain function pointer: the lambda that replaces
// it cannot capture, so it reads its answer from here.
StoredShortcut injected;

struct Shortcut : ::testing::Test {
    // Process id and tick count keep this name apart from real shortcuts and from another run
    // working in the same Programs folder.
    const std::wstring name = L"korvel-identity-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64());
    std::wstring file;
    void SetUp() override {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // The tests expect the shortcut to point at own_exe(), so an executable named by the
        // environment would make them fail for the wrong reason.
        ASSERT_TRUE(app_exe().empty()) << "this suite runs without KORVEL_APP_EXE";
        ASSERT_FALSE(start_menu_programs().empty());
        file = start_menu_programs() + L"\\" + name + L".lnk";
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp. The file name may then still be
        // empty, and the delete just fails.
        DeleteFileW(file.c_str());
        read_shortcut = default_reader;
        CoUninitialize();
    }
    // A file in the shortcut's place that no shell would write.
    void plant_marker() {
        // An ofstream makes no folders, so the Programs folder has to exist first. When it is
        // already there the call fails and the result is ignored.
        CreateDirectoryW(start_menu_programs().c_str(), nullptr);
        std::ofstream(to_utf8(file), std::ios::binary) << "marker";
    }
    // Taken while the fixture is constructed, before a test body can replace the reader, so
    // TearDown can put the original back for the next test.
    StoredShortcut (*const default_reader)(const std::wstring&) = read_shortcut;
};

}  // namespace

// ASCII letters, digits, '-', '.' and '_' stay and the rest is dropped: "a-b.c_d/e" loses only its
// slash and becomes "korvel.a-b.c_de". A title with nothing left falls back to "korvel.app", so
// the id never ends in a bare dot.
TEST(AppUserModelId, KeepsAsciiLettersDigitsAndThreeMarks) {
    struct Case { const char* title; const wchar_t* id; };
    const Case cases[] = {
        {"My App! 2", L"korvel.MyApp2"},
        {"a-b.c_d/e", L"korvel.a-b.c_de"},
        {"", L"korvel.app"},
        {"\xC3\x84\xC3\x96\xC3\x9C", L"korvel.app"},        // only non-ASCII letters
        {"\xE6\x97\xA5\xE6\x9C\xAC x", L"korvel.x"},         // every byte of a multi-byte letter goes
        {"  !?  ", L"korvel.app"},
    };
    for (const auto& c : cases) {
        app_title = c.title;
        EXPECT_EQ(app_user_model_id(), c.id) << c.title;
    }
    // app_title is global and this test has no fixture to clean up after it.
    reset_app_state();
}

// 259 characters plus the terminating zero fill a MAX_PATH buffer of 260. A longer value is
// treated as if none were set, not cut, since a cut path would name another file.
TEST(AppExe, CountsOnlyValuesThatFitTwoHundredFiftyNine) {
    struct Case { size_t length; bool counts; };
    for (const auto& c : {Case{1, true}, Case{259, true}, Case{260, false}, Case{300, false}}) {
        const std::wstring value(c.length, L'x');
        SetEnvironmentVariableW(L"KORVEL_APP_EXE", value.c_str());
        EXPECT_EQ(read_app_exe(), c.counts ? value : L"") << c.length;
    }
    SetEnvironmentVariableW(L"KORVEL_APP_EXE", L"");
    EXPECT_EQ(read_app_exe(), L"");
    // Null removes the variable, where the empty string above asks for a variable without a value.
    // Both must read as empty, and removing it last keeps the value from later tests in this
    // process.
    SetEnvironmentVariableW(L"KORVEL_APP_EXE", nullptr);
    EXPECT_EQ(read_app_exe(), L"");
}

TEST_F(Shortcut, WrittenWhenMissingWithThisProgramAsTarget) {
    ensure_start_menu_shortcut(L"korvel.test", name);
    ASSERT_NE(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES) << "the shortcut exists";
    // The real reader is still in place here, so the path comes from the file just written. Only
    // the path is checked, without regard to case, as Windows paths compare that way.
    const StoredShortcut stored = read_shortcut(file);
    EXPECT_EQ(_wcsicmp(stored.path.c_str(), own_exe().c_str()), 0) << to_utf8(stored.path);
}

// The path is compared without case and the id with it. Each case plants a marker file and lets
// the injected reader claim a path and id for it. If the marker's bytes survive, the shortcut was
// left alone; if they are gone, it was written anew.
TEST_F(Shortcut, KeptOnlyWhenTargetAndIdMatch) {
    struct Case { const char* what; std::wstring path; std::wstring id; bool kept; };
    std::wstring upper = own_exe();
    for (auto& c : upper) c = towupper(c);
    const Case cases[] = {
        {"same", own_exe(), L"korvel.test", true},
        {"path differs in case only", upper, L"korvel.test", true},
        {"another id", own_exe(), L"korvel.other", false},
        {"id differs in case", own_exe(), L"korvel.Test", false},
        {"another path", L"C:\\elsewhere.exe", L"korvel.test", false},
        {"nothing readable", L"", L"", false},
    };
    for (const auto& c : cases) {
        plant_marker();
        injected = {c.path, c.id};
        read_shortcut = [](const std::wstring&) { return injected; };
        ensure_start_menu_shortcut(L"korvel.test", name);
        EXPECT_EQ(file_bytes(file) == "marker", c.kept) << c.what;
        DeleteFileW(file.c_str());
    }
}
