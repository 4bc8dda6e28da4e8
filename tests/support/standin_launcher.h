// standin_launcher.h: a launcher in normal mode on the stand-in WebView2 runtime. The launcher
// is copied into a folder of its own with the stand-in's loader beside it, so that the runtime is
// found there and nowhere else (other tests need a prefix without one); the page host plays
// the page.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "standin_page_host.h"   // winsock2.h before windows.h
#include "launcher_windows.h"
#include "launcher/core/text.h"
#include "test_backend.h"

namespace korvel_test {

struct StandinLauncher {
    PageHost host;
    TestBackend backend;
    std::wstring folder = temp_dir();
    // The main window's WINSTATE lines follow its activation, which other programs on the same
    // desktop change at any time; suites about window state set this to see them.
    bool window_events = false;

    // Navigation questions and NAV lines (the start page's among them) are not what most suites
    // read: every page may open at once. Suites about navigation turn this off.
    StandinLauncher() { backend.pass_navigations(true); }

    // The launcher copy with the loader beside it; start() makes it when it is not there yet.
    std::wstring exe() const { return folder + L"\\korvel-launcher.exe"; }
    bool prepare() {
        if (GetFileAttributesW(exe().c_str()) != INVALID_FILE_ATTRIBUTES) return true;
        return copy_file(launcher_exe(), exe()) && install_standin_loader(folder);
    }

    // Starts with the test backend's pipe; title and size as given.
    bool start(const std::string& target, EnvChanges env = {}, const std::string& title = "korvel-test",
               const std::string& size = "800x600") {
        return start_with({target, backend.pipe_name(), title, size}, std::move(env));
    }
    // The same with the command line as given.
    bool start_with(const std::vector<std::string>& args, EnvChanges env = {}) {
        if (!prepare()) return false;
        if (!window_events) backend.ignore_prefix("WINSTATE main ");
        for (auto& e : host.env()) env.push_back(e);
        env.emplace_back("KORVEL_WEBVIEW2_DATA", to_utf8(folder + L"\\data"));
        return backend.launcher().start(exe(), args, env) && backend.wait_connected();
    }

    // The stand-in's view of the main webview: the one whose controller was created first.
    int main_view() {
        auto created = host.await_call("CreateCoreWebView2Controller", 60s);
        return created ? static_cast<int>(created->value.integer("view")) : 0;
    }

    // Started, the main webview created and the theme line sent: the main view, else 0.
    int start_main(const std::string& target, EnvChanges env = {}) {
        if (!start(target, std::move(env))) return 0;
        const int view = main_view();
        return view && backend.expect_line("^SYS theme ", 30s) ? view : 0;
    }

    HWND main_window() { return await_window(backend.launcher().pid(), L"webview", 30s); }

    // Started, its theme line sent and its first page navigated: the main window, else null.
    HWND start_shown(const std::string& target, EnvChanges env = {}) {
        if (!start(target, std::move(env)) || !backend.expect_line("^SYS theme (light|dark)$", 30s)) return nullptr;
        HWND window = main_window();
        return window && host.await_call("Navigate", 10s) ? window : nullptr;
    }
};

}  // namespace korvel_test
