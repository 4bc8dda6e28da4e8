// runtime_discovery_serial_test.cpp: the runtime's real registry entry (the updater's client id
// of WebView2), seeded in the prefix, so these run one at a time and remove it again; and the
// probe program that starts an environment like the launcher, through the loader next to it or
// through the registry with no loader at all.
#include "webview/detail/runtime_discovery.h"

#include <gtest/gtest.h>

#include "launcher/core/text.h"
#include "standin_page_host.h"

namespace {

using namespace webview::detail;
using namespace korvel_test;

const std::wstring client_suffix = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

TEST(RuntimeRegistry, MachineWideFirstThenCurrentUser) {
    const std::wstring root = temp_dir();
    struct Case {
        const wchar_t* machine;   // version folder under HKLM, or null for no entry
        const wchar_t* user;      // under HKCU
        const wchar_t* want;      // the version found, or null
    } cases[] = {
        {L"120.0.1150.91", L"121.0.1200.0", L"120.0.1150.91"},
        {L"120.0.1149.0", L"120.0.1150.0", L"120.0.1150.0"},   // below the minimum: skipped
        {nullptr, L"120.0.1150.0", L"120.0.1150.0"},
        {L"120.0.1149.0", L"120.0.1149.5", nullptr},
        {nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        std::unique_ptr<RuntimeRegistration> machine, user;
        // Entries count only with their client library in place.
        if (c.machine)
            machine = std::make_unique<RuntimeRegistration>(true, install_standin_client(root + L"\\m", c.machine));
        if (c.user) user = std::make_unique<RuntimeRegistration>(false, install_standin_client(root + L"\\u", c.user));
        runtime_client client = find_webview2_client(nullptr);
        EXPECT_EQ(client.found, c.want != nullptr);
        if (!c.want) continue;
        EXPECT_EQ(client.version, c.want);
        const std::wstring hive = c.machine && std::wstring(c.want) == c.machine ? L"\\m\\" : L"\\u\\";
        EXPECT_EQ(client.client_path, root + hive + c.want + client_suffix);
        EXPECT_EQ(client.runtime_kind, 0);
    }
}

struct EnvCompleted final : ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
    ULONG refs = 1;
    int calls = 0;
    HRESULT result = E_PENDING;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE Invoke(HRESULT hr, ICoreWebView2Environment*) override {
        ++calls;
        result = hr;
        return S_OK;
    }
};

TEST(RuntimeRegistry, NoRuntimeGivesMinusOneAndNoCompletion) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring root = temp_dir();
    RuntimeRegistration old(true, install_standin_client(root, L"120.0.1149.0"));
    EnvCompleted done;
    // kernel32 has no creation export: the same as no loader at all.
    EXPECT_EQ(create_environment(GetModuleHandleW(L"kernel32.dll"), nullptr, nullptr, nullptr, &done),
              static_cast<HRESULT>(0xFFFFFFFF));
    EXPECT_EQ(done.refs, 1u);
}

TEST(RuntimeRegistry, LoaderWithoutTheExportFallsBackToTheRegistry) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring root = temp_dir();
    RuntimeRegistration reg(true, install_standin_client(root, L"120.0.2210.55"));
    EnvCompleted done;
    EXPECT_EQ(create_environment(GetModuleHandleW(L"kernel32.dll"), nullptr, nullptr, nullptr, &done), S_OK);
    const ULONGLONG end = GetTickCount64() + 5000;
    while (done.calls == 0 && GetTickCount64() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(10);
    }
    EXPECT_EQ(done.calls, 1);
    EXPECT_EQ(done.result, S_OK);
}

// Copied as a client library, this program says through DllCanUnloadNow that it is still in use.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }

TEST(RuntimeRegistry, ClientWithoutTheEntryFailsAndIsReleasedUnlessInUse) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    struct Case {
        std::wstring library;   // laid out as the runtime's client library
        bool stays_loaded;
    } cases[] = {
        {standin_loader_dll(), false},   // neither the creation entry nor DllCanUnloadNow
        {self, true},
    };
    for (const auto& c : cases) {
        const std::wstring install = install_standin_client(temp_dir(), L"120.0.2210.55");
        const std::wstring client = install + client_suffix;
        ASSERT_TRUE(copy_file(c.library, client));
        RuntimeRegistration reg(true, install);
        ASSERT_TRUE(reg.ok());
        EnvCompleted done;
        EXPECT_TRUE(FAILED(create_environment(nullptr, nullptr, nullptr, nullptr, &done)));
        EXPECT_EQ(done.refs, 1u);
        EXPECT_EQ(GetModuleHandleW(client.c_str()) != nullptr, c.stays_loaded) << to_utf8(c.library);
    }
}

// A copy of the probe in a folder of its own, so that what sits next to it is the test's choice.
std::wstring probe_in(const std::wstring& folder) {
    const std::wstring exe = folder + L"\\env_probe.exe";
    EXPECT_TRUE(copy_file(helper_exe("env_probe"), exe));
    return exe;
}

struct ProbeRun {
    std::optional<DWORD> code;
    std::string output;
};

ProbeRun run_probe(const std::wstring& exe, const EnvChanges& env = {}, const std::wstring& cwd = {}) {
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    if (!cwd.empty()) SetCurrentDirectoryW(cwd.c_str());   // the child inherits it
    Child child;
    const bool started = child.start(exe, {to_utf8(temp_dir())}, env);
    SetCurrentDirectoryW(previous);
    EXPECT_TRUE(started);
    ProbeRun run;
    run.code = child.wait(20s);
    run.output = child.output();
    return run;
}

TEST(RuntimeProbe, LoaderNextToTheProgram) {
    const std::wstring dir = temp_dir();
    const std::wstring exe = probe_in(dir);
    ASSERT_TRUE(install_standin_loader(dir));
    PageHost host;
    ProbeRun run = run_probe(exe, host.env());
    EXPECT_EQ(run.code, 0u) << run.output;
    EXPECT_NE(run.output.find("loader: yes"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("environment completed: hr=0x00000000 ui-thread=1 env=1"), std::string::npos);
    auto call = host.await_call("CreateCoreWebView2EnvironmentWithOptions");
    ASSERT_TRUE(call);
    EXPECT_FALSE(call->value.boolean_or("browser_folder_given", true));
    EXPECT_TRUE(host.await_event("NavigationCompleted", 1s));
}

TEST(RuntimeProbe, RegistryRuntimeWithoutLoaderStaysUsableAfterTheCall) {
    const std::wstring dir = temp_dir();
    const std::wstring exe = probe_in(dir);
    RuntimeRegistration reg(true, install_standin_client(temp_dir(), L"120.0.2210.55"));
    ASSERT_TRUE(reg.ok());
    PageHost host;
    EnvChanges env = host.env();
    env.push_back({"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--standin-flag"});
    ProbeRun run = run_probe(exe, env);
    // The client library must stay loaded: its completion and the controller run inside it.
    EXPECT_EQ(run.code, 0u) << run.output;
    EXPECT_NE(run.output.find("loader: no"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("environment completed: hr=0x00000000 ui-thread=1 env=1"), std::string::npos);
    EXPECT_NE(run.output.find("navigation completed: success=1 ui-thread=1"), std::string::npos);
    auto call = host.await_call("CreateWebViewEnvironmentWithOptionsInternal");
    ASSERT_TRUE(call);
    EXPECT_TRUE(call->value.boolean_or("check_running_instance", false));
    EXPECT_EQ(call->value.integer("runtime_kind", -1), 0);
    EXPECT_EQ(call->value.str("arguments"), "--standin-flag");
}

TEST(RuntimeProbe, LoaderInTheWorkingDirectoryIsNotUsed) {
    const std::wstring dir = temp_dir();
    const std::wstring exe = probe_in(dir);
    const std::wstring cwd = temp_dir();
    ASSERT_TRUE(install_standin_loader(cwd));
    ProbeRun run = run_probe(exe, {}, cwd);
    EXPECT_NE(run.output.find("loader: no"), std::string::npos) << run.output;
    EXPECT_EQ(run.code, 1u) << run.output;   // and no runtime in the registry either
}

// The failure knobs, as a program using the loader sees them.
TEST(RuntimeProbe, StandinFailureKnobs) {
    struct Case {
        const char* name;
        const char* value;
        DWORD code;
    } cases[] = {
        {"WEBVIEW2_STANDIN_ENV_FAIL", "1", 1},
        {"WEBVIEW2_STANDIN_ENV_FAIL", "1,0x80070005,async", 3},
        {"WEBVIEW2_STANDIN_CONTROLLER_FAIL", "0x80004004", 3},
        {"WEBVIEW2_STANDIN_CONTROLLER_FAIL", "0x8007139F", 3},
        {"WEBVIEW2_STANDIN_CONTROLLER_FAIL", "never", 2},
        {"WEBVIEW2_STANDIN_SETTINGS_FAIL", "get_Settings", 4},
        {"WEBVIEW2_STANDIN_SETTINGS_FAIL", "put_IsStatusBarEnabled,put_AreDevToolsEnabled", 4},
        {"WEBVIEW2_STANDIN_ADDSCRIPT", "fail", 4},
        {"WEBVIEW2_STANDIN_ADDSCRIPT", "never", 2},
        {"WEBVIEW2_STANDIN_ADDSCRIPT", "never@2", 0},   // only the second call hangs
    };
    const std::wstring dir = temp_dir();
    const std::wstring exe = probe_in(dir);
    ASSERT_TRUE(install_standin_loader(dir));
    for (const auto& c : cases) {
        ProbeRun run = run_probe(exe, {{c.name, c.value}});
        EXPECT_EQ(run.code, c.code) << c.name << "=" << c.value << "\n" << run.output;
    }
}

}  // namespace
