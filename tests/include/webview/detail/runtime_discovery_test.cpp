// runtime_discovery_test.cpp: version parsing, the options object, the registry search under
// client ids of the test's own (so nothing else sees them), the browser-folder search against
// the stand-in's version resource, and creation through the loader.
#include "webview/detail/runtime_discovery.h"

#include <gtest/gtest.h>

#include <atomic>

#include "standin_page_host.h"

namespace {

using namespace webview::detail;
using korvel_test::RuntimeRegistration;

// The number is read from the front: leading blanks and a plus sign are passed over, and reading
// stops at the first non-digit, so "12abc" gives 12. No digits, a negative number or a value above
// 2147483647 all give 0, so a result of 0 doesn't tell these apart.
TEST(RuntimeDiscovery, WideToCount) {
    struct Case {
        const wchar_t* text;
        std::uint32_t want;
    } cases[] = {
        {L"1150", 1150}, {L"  42", 42}, {L"+7", 7}, {L"12abc", 12}, {L"", 0}, {L"abc", 0}, {L"-5", 0},
        {L"2147483647", 2147483647u}, {L"2147483648", 0},   // beyond a 32-bit long
        {L"99999999999", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(wide_to_count(c.text), c.want) << std::wstring(c.text).size();
}

// A version has four parts. Missing ones are 0 and a fifth is dropped. A part without a number
// counts as 0 but keeps its place, so "1..3" gives 1, 0, 3, 0 and the 3 doesn't move up.
TEST(RuntimeDiscovery, ParseVersion) {
    struct Case {
        const wchar_t* text;
        version_parts want;
    } cases[] = {
        {L"120.0.1150.91", {120, 0, 1150, 91}}, {L"1.2", {1, 2, 0, 0}}, {L"1.2.3.4.5", {1, 2, 3, 4}},
        {L"", {0, 0, 0, 0}}, {L"1.2.", {1, 2, 0, 0}}, {L"1..3", {1, 0, 3, 0}}, {L"x.1.1150", {0, 1, 1150, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.want);
}

// The getters hand out memory the caller must free, so this copies the text and frees the
// original; the pointer must not be used afterwards. Null becomes an empty string, so a test that
// cares about null has to check the pointer itself.
std::wstring take(LPWSTR text) {
    std::wstring out = text ? text : L"";
    CoTaskMemFree(text);
    return out;
}

TEST(RuntimeDiscovery, OptionsObjectSlots) {
    korvel_env_options options;
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(options.QueryInterface(IID_ICoreWebView2EnvironmentOptions, &out), S_OK);
    EXPECT_EQ(out, static_cast<ICoreWebView2EnvironmentOptions*>(&options));
    EXPECT_EQ(options.QueryInterface(IID_IUnknown, &out), S_OK);
    // out still holds the pointer from the call before, so finding null afterwards proves that a
    // refusal clears it.
    EXPECT_EQ(options.QueryInterface(IID_ICoreWebView2Settings, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(options.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(options.AddRef(), 1u);
    EXPECT_EQ(options.Release(), 1u);
    EXPECT_EQ(options.Release(), 1u);   // fixed: never freed through Release

    options.additional_arguments = L"--lang=fr";
    // The setters report success but change nothing: the getter still returns what the field
    // additional_arguments holds.
    EXPECT_EQ(options.put_AdditionalBrowserArguments(L"--other"), S_OK);
    LPWSTR text = nullptr;
    EXPECT_EQ(options.get_AdditionalBrowserArguments(&text), S_OK);
    EXPECT_EQ(take(text), L"--lang=fr");
    EXPECT_EQ(options.put_TargetCompatibleBrowserVersion(L"1.0.0.0"), S_OK);
    EXPECT_EQ(options.get_TargetCompatibleBrowserVersion(&text), S_OK);
    EXPECT_EQ(take(text), L"89.0.774.44");
    // Starts as a non-null dummy, so that null afterwards can only have been written by the
    // getter. It must not go through take(), which would hide the difference between null and
    // empty.
    text = reinterpret_cast<LPWSTR>(1);
    EXPECT_EQ(options.get_Language(&text), S_OK);
    EXPECT_EQ(text, nullptr);
    BOOL sso = TRUE;
    EXPECT_EQ(options.put_AllowSingleSignOnUsingOSPrimaryAccount(TRUE), S_OK);
    EXPECT_EQ(options.get_AllowSingleSignOnUsingOSPrimaryAccount(&sso), S_OK);
    EXPECT_FALSE(sso);
}

// The variable belongs to the whole process, so it is cleared at the end to keep it from reaching
// later tests. Unset and empty both mean no options object.
TEST(RuntimeDiscovery, OptionsFromEnvironment) {
    const wchar_t* name = L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS";
    SetEnvironmentVariableW(name, nullptr);
    EXPECT_EQ(env_options_from_environment(), nullptr);
    SetEnvironmentVariableW(name, L"");
    EXPECT_EQ(env_options_from_environment(), nullptr);

    SetEnvironmentVariableW(name, L"--disable-gpu");
    ICoreWebView2EnvironmentOptions* first = env_options_from_environment();
    ASSERT_NE(first, nullptr);
    LPWSTR text = nullptr;
    first->get_AdditionalBrowserArguments(&text);
    EXPECT_EQ(take(text), L"--disable-gpu");

    // 2047 characters is the longest value accepted. One more gives null, not a shortened argument
    // list.
    const std::wstring longest(2047, L'a');
    SetEnvironmentVariableW(name, longest.c_str());
    EXPECT_EQ(env_options_from_environment(), first);   // one object, arguments rewritten
    first->get_AdditionalBrowserArguments(&text);
    EXPECT_EQ(take(text), longest);
    SetEnvironmentVariableW(name, std::wstring(2048, L'a').c_str());
    EXPECT_EQ(env_options_from_environment(), nullptr);
    SetEnvironmentVariableW(name, nullptr);
}

// The process id keeps test programs running side by side apart, and the counter separates ids
// made within the same clock tick.
std::wstring unique_client_id() {
    static std::atomic<int> n{0};
    return L"{korvel-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) + L"-" +
           std::to_wstring(n++) + L"}";
}

// The version is the text after the folder's last backslash, and its third number decides: 1150 is
// accepted, 1149 is not. A miss leaves version and path empty.
TEST(RuntimeDiscovery, ClientInfoFromRegistry) {
    const std::wstring suffix = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    struct Case {
        bool machine_wide;
        const wchar_t* folder;
        bool found;
        const wchar_t* version;
    } cases[] = {
        {true, L"C:\\Runtime\\120.0.1150.91", true, L"120.0.1150.91"},
        {false, L"C:\\Runtime\\120.0.1150.91", true, L"120.0.1150.91"},
        {true, L"C:\\Runtime\\120.0.1149.91", false, L""},
        {true, L"C:\\Runtime\\", false, L""},   // no version after the last backslash
        {true, L"120.0.1150.91", false, L""},    // no backslash at all
    };
    for (const auto& c : cases) {
        const std::wstring id = unique_client_id();
        RuntimeRegistration reg(c.machine_wide, c.folder, id);
        ASSERT_TRUE(reg.ok());
        runtime_client client = webview2_client_info(min_runtime_build, c.machine_wide, id);
        EXPECT_EQ(client.found, c.found) << std::wstring(c.folder).size();
        EXPECT_EQ(client.version, c.found ? c.version : L"");
        EXPECT_EQ(client.client_path, c.found ? std::wstring(c.folder) + suffix : L"");
        EXPECT_EQ(client.runtime_kind, 0);
        // The other hive does not hold it.
        EXPECT_FALSE(webview2_client_info(min_runtime_build, !c.machine_wide, id).found);
    }
}

// Both entries share one id but carry different versions, so the answer shows which view was read:
// 120 would mean the 64-bit view, 121 the 32-bit one.
TEST(RuntimeDiscovery, MachineWideEntryIsReadFromThe32BitView) {
    const std::wstring id = unique_client_id();
    RuntimeRegistration in_64_bit_view(true, L"C:\\Runtime\\120.0.1150.91", id, false);
    ASSERT_TRUE(in_64_bit_view.ok());
    EXPECT_FALSE(webview2_client_info(min_runtime_build, true, id).found);
    RuntimeRegistration in_32_bit_view(true, L"C:\\Other\\121.0.1200.1", id, true);
    runtime_client client = webview2_client_info(min_runtime_build, true, id);
    EXPECT_TRUE(client.found);
    EXPECT_EQ(client.version, L"121.0.1200.1");
}

TEST(RuntimeDiscovery, MissingKeyFindsNothing) {
    runtime_client client = webview2_client_info(min_runtime_build, true, unique_client_id());
    EXPECT_FALSE(client.found);
    EXPECT_TRUE(client.client_path.empty() && client.version.empty());
    // The kind is 0 for a miss as well as for a registry hit, so callers must look at found first.
    EXPECT_EQ(client.runtime_kind, 0);
}

TEST(RuntimeDiscovery, BrowserFolderReadsTheClientVersionResource) {
    const std::wstring root = korvel_test::temp_dir();
    // The folder is named "fixed", not after a version, so the version expected below can't have
    // come from the path.
    const std::wstring folder = korvel_test::install_standin_client(root, L"fixed");
    for (const std::wstring& given : {folder, folder + L"\\", folder + L"/"}) {
        runtime_client client = find_webview2_client(given.c_str());
        EXPECT_TRUE(client.found);
        EXPECT_EQ(client.version, L"120.0.2210.55");
        EXPECT_EQ(client.runtime_kind, 1);
        // A separator is added only if the given folder ends in neither kind of slash. One already
        // there is kept as written, so a path ending in "fixed/" continues with "EBWebView"
        // directly.
        const bool separated = given.back() == L'\\' || given.back() == L'/';
        EXPECT_EQ(client.client_path, given + (separated ? L"" : L"\\") + L"EBWebView\\x64\\EmbeddedBrowserWebView.dll");
    }
    // A client library without a version resource counts as 0.0.0.0.
    const std::wstring bare = root + L"\\bare";
    // This lays out the folders and a client library; the copy that follows puts the loader in
    // that library's place.
    korvel_test::install_standin_client(root, L"bare");
    ASSERT_TRUE(korvel_test::copy_file(korvel_test::standin_loader_dll(),
                                       bare + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"));
    EXPECT_FALSE(find_webview2_client(bare.c_str()).found);
    EXPECT_FALSE(find_webview2_client((root + L"\\missing").c_str()).found);
}

// The completion handler of the tests below: counts calls and notes the thread.
struct EnvCompleted final : ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
    // The count starts at 1 for the test's own hold on the object. Release never deletes, so a
    // count back at 1 shows that every other holder has let go.
    ULONG refs = 1;
    int calls = 0;
    DWORD thread = 0;
    HRESULT result = E_PENDING;
    ICoreWebView2Environment* env = nullptr;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT hr, ICoreWebView2Environment* e) override {
        ++calls;
        thread = GetCurrentThreadId();
        result = hr;
        if (e) {
            // The pointer is only lent for the length of this call, so keeping it takes a
            // reference, which the test gives back later.
            e->AddRef();
            env = e;
        }
        return S_OK;
    }
};

// Completions arrive through this thread's message queue, so waiting without dispatching would
// block them. The function returns the same way on success and on timeout; the caller must check
// its condition again.
void pump_for(DWORD ms, const std::function<bool()>& until) {
    const ULONGLONG end = GetTickCount64() + ms;
    while (!until() && GetTickCount64() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        // Wakes early when a message arrives; otherwise the 20 ms limit makes the loop look at the
        // condition and the deadline again.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

TEST(RuntimeDiscovery, CreatesThroughTheLoaderAndCompletesLaterOnThisThread) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HMODULE loader = LoadLibraryW(korvel_test::standin_loader_dll().c_str());
    ASSERT_NE(loader, nullptr);
    EnvCompleted done;
    const std::wstring data = korvel_test::temp_dir();
    EXPECT_EQ(create_environment(loader, nullptr, data.c_str(), nullptr, &done), S_OK);
    EXPECT_EQ(done.calls, 0);   // never inside the call
    EXPECT_GT(done.refs, 1u);   // the runtime holds the handler until it has called it
    pump_for(5000, [&] { return done.calls > 0; });
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.thread, GetCurrentThreadId());
    EXPECT_EQ(done.result, S_OK);
    ASSERT_NE(done.env, nullptr);
    // The handler lives on this stack frame, so a reference still held here would outlast it.
    EXPECT_EQ(done.refs, 1u);
    // Released before the library is unloaded, because this call may run code inside it.
    done.env->Release();
    FreeLibrary(loader);
}

}  // namespace
