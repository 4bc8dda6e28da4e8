// real_page_launcher.h: a launcher on the stand-in runtime whose page host is the real-page host
// (Chromium) that tools/test starts for the suites named real_page.
#pragma once
#include <string>

#include "standin_page_host.h"   // winsock2.h before windows.h
#include "launcher/core/text.h"
#include "test_backend.h"

namespace korvel_test {

// Starts a copy of the launcher in the folder (its profile below it) on the target and waits for
// its pipe; false (the reason in *why) without a real-page host or when it does not start.
inline bool start_real_page_launcher(TestBackend& backend, const std::wstring& folder, const std::string& target,
                                     const std::string& title, std::string* why, EnvChanges env = {}) {
    const std::string host = real_page_host();
    if (host.empty()) {
        *why = "KORVEL_REAL_PAGE_HOST is not set: tools/test starts the real-page host for the suites named real_page";
        return false;
    }
    const std::wstring exe = folder + L"\\korvel-launcher.exe";
    if (!copy_file(launcher_exe(), exe) || !install_standin_loader(folder)) {
        *why = "no launcher copy";
        return false;
    }
    env.emplace_back("WEBVIEW2_STANDIN_HOST", host);
    env.emplace_back("KORVEL_WEBVIEW2_DATA", to_utf8(folder + L"\\data"));
    if (!backend.launcher().start(exe, {target, backend.pipe_name(), title, "800x600"}, env) ||
        !backend.wait_connected()) {
        *why = backend.output();
        return false;
    }
    return true;
}

}  // namespace korvel_test
