// The installed runtime as the launcher finds it without a loader, or with one that cannot tell
// the version: through the updater's registry entry (the real client id, seeded in the prefix, so these run one at a time). An
// entry can outlive its runtime; only one whose client library is there counts.
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "standin_page_host.h"   // winsock2.h before windows.h
#include "launcher/core/text.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

// An install folder named like a runtime version, with nothing in it.
std::wstring stale_install() {
    const std::wstring folder = temp_dir() + L"\\120.0.2210.55";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

// A copy of a program in a folder of its own, with no loader beside it.
std::wstring copy_alone(const std::wstring& program, const std::wstring& name) {
    const std::wstring exe = temp_dir() + L"\\" + name;
    EXPECT_TRUE(copy_file(program, exe));
    return exe;
}

}  // namespace

TEST(RuntimeAvailability, AnEntryWithoutItsClientLibraryIsNoRuntimeAtOnce) {
    RuntimeRegistration stale(true, stale_install());
    ASSERT_TRUE(stale.ok());

    // The engine says "missing" (-5) without trying to start the runtime.
    Child driver;
    ASSERT_TRUE(driver.start(copy_alone(helper_exe("engine_driver"), L"engine_driver.exe"), {"create", "1"},
                             {{"KORVEL_WEBVIEW2_DATA", to_utf8(temp_dir())}}));
    ASSERT_TRUE(driver.wait(20s)) << driver.output();
    driver.wait_output(std::regex("elapsed_ms=\\d+"), 2s);
    std::smatch code, elapsed;
    const std::string out = driver.output();
    ASSERT_TRUE(std::regex_search(out, code, std::regex("code=(-?\\d+)"))) << out;
    EXPECT_EQ(code[1].str(), "-5") << out;
    ASSERT_TRUE(std::regex_search(out, elapsed, std::regex("elapsed_ms=(\\d+)"))) << out;
    EXPECT_LT(std::stoi(elapsed[1]), 2000) << out;

    // The launcher ends at once with its message, instead of after every retry.
    TestBackend backend;
    ASSERT_TRUE(backend.launcher().start(copy_alone(launcher_exe(), L"korvel-launcher.exe"),
                                         {"https://app.example/", backend.pipe_name(), "korvel-test", "800x600"},
                                         {{"KORVEL_WEBVIEW2_DATA", to_utf8(temp_dir())}}));
    ASSERT_TRUE(backend.wait_connected());
    EXPECT_EQ(backend.wait_exit(5s), 1u) << backend.output();
    EXPECT_TRUE(backend.launcher().wait_output(std::regex("installed\\?\\)\n"), 5s)) << backend.output();
}

TEST(RuntimeAvailability, AStaleMachineEntryGivesWayToTheUsersRuntime) {
    RuntimeRegistration stale(true, stale_install());
    RuntimeRegistration user(false, install_standin_client(temp_dir(), L"120.0.2210.55"));
    ASSERT_TRUE(stale.ok() && user.ok());

    PageHost host;
    TestBackend backend;
    EnvChanges env = host.env();
    env.emplace_back("KORVEL_WEBVIEW2_DATA", to_utf8(temp_dir()));
    ASSERT_TRUE(backend.launcher().start(copy_alone(launcher_exe(), L"korvel-launcher.exe"),
                                         {"https://app.example/", backend.pipe_name(), "korvel-test", "800x600"}, env));
    ASSERT_TRUE(backend.wait_connected());
    EXPECT_TRUE(host.await_call("CreateCoreWebView2Controller", 10s)) << backend.output();
    EXPECT_TRUE(backend.expect_line("^SYS theme ", 10s)) << backend.output();
    backend.send("QUIT");
    EXPECT_EQ(backend.wait_exit(10s), 0u) << backend.output();
}

// A loader that cannot tell the runtime's version: the registry answers whether there is one,
// even though that loader could create an environment by itself.
TEST(RuntimeAvailability, ALoaderWithoutTheVersionExportLeavesItToTheRegistry) {
    for (const bool registered : {true, false}) {
        SCOPED_TRACE(registered ? "runtime registered" : "no runtime registered");
        std::unique_ptr<RuntimeRegistration> user;
        if (registered) {
            user = std::make_unique<RuntimeRegistration>(false, install_standin_client(temp_dir(), L"120.0.2210.55"));
            ASSERT_TRUE(user->ok());
        }
        const std::wstring folder = temp_dir();
        ASSERT_TRUE(copy_file(launcher_exe(), folder + L"\\korvel-launcher.exe"));
        ASSERT_TRUE(copy_file(standin_loader_without_version_dll(), folder + L"\\WebView2Loader.dll"));

        PageHost host;
        TestBackend backend;
        EnvChanges env = host.env();
        env.emplace_back("KORVEL_WEBVIEW2_DATA", to_utf8(folder + L"\\data"));
        ASSERT_TRUE(backend.launcher().start(folder + L"\\korvel-launcher.exe",
                                             {"https://app.example/", backend.pipe_name(), "korvel-test", "800x600"},
                                             env));
        ASSERT_TRUE(backend.wait_connected());
        if (registered) {
            EXPECT_TRUE(host.await_call("CreateCoreWebView2Controller", 10s)) << backend.output();
            EXPECT_TRUE(backend.expect_line("^SYS theme ", 10s)) << backend.output();
            backend.send("QUIT");
            EXPECT_EQ(backend.wait_exit(10s), 0u) << backend.output();
        } else {
            EXPECT_EQ(backend.wait_exit(5s), 1u) << backend.output();
            EXPECT_TRUE(backend.launcher().wait_output(std::regex("installed\\?\\)\n"), 5s)) << backend.output();
            EXPECT_TRUE(host.calls("CreateCoreWebView2Controller").empty());
        }
    }
}
