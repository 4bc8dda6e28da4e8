// A download a real page starts (Chromium behind the stand-in runtime): its link's file is
// placed in the prefix's Downloads folder, reported started and done, and holds the bytes the
// page's server sent.
#include <gtest/gtest.h>

#include <cstdio>

#include "loopback_web.h"
#include "real_page_launcher.h"

using namespace korvel_test;

namespace {

const char* const home_page = R"(<!doctype html><html><head><title>Downloads</title></head><body>
<a id="file" href="/payload.txt" download="page-bytes.txt">get it</a>
</body></html>
)";
const char* const payload = "the bytes the page's server sent\n";

std::string read_file(const std::string& path) {
    std::string text;
    if (FILE* f = _wfopen(to_wide(path).c_str(), L"rb")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        fclose(f);
    }
    return text;
}

}  // namespace

TEST(DownloadsRealPage, ALinksFileIsStartedDoneAndHoldsThePagesBytes) {
    LoopbackWeb web;
    web.page("/", home_page);
    web.page("/payload.txt", payload);
    char user[128] = {};
    ASSERT_GT(GetEnvironmentVariableA("USERNAME", user, sizeof user), 0u);
    const std::string path = std::string("C:\\users\\") + user + "\\Downloads\\page-bytes.txt";
    DeleteFileW(to_wide(path).c_str());

    TestBackend backend;
    backend.pass_navigations(true);
    std::string why;
    ASSERT_TRUE(start_real_page_launcher(backend, web.url("/"), "korvel-downloads", &why)) << why;
    ASSERT_TRUE(web.await_request("/", nullptr, 60s));
    std::this_thread::sleep_for(500ms);   // the page's load completes after its request
    ASSERT_TRUE(backend.send("EVAL document.getElementById('file').click()"));

    std::string json_path;
    for (char c : path) json_path += c == '\\' ? std::string("\\\\") : std::string(1, c);
    const std::string head = "DOWNLOAD {\"id\":1,\"url\":\"" + web.url("/payload.txt") +
                             "\",\"filename\":\"page-bytes.txt\",\"path\":\"" + json_path + "\",\"state\":";
    EXPECT_EQ(backend.expect_line("^DOWNLOAD ", 30s), head + "\"started\"}") << backend.output();
    EXPECT_EQ(backend.expect_line("^DOWNLOAD .*\"state\":\"(done|cancelled|failed)\"", 30s), head + "\"done\"}");
    EXPECT_EQ(read_file(path), payload);
    DeleteFileW(to_wide(path).c_str());

    backend.send("QUIT");
    EXPECT_EQ(backend.wait_exit(15s), 0u) << backend.output();
}
