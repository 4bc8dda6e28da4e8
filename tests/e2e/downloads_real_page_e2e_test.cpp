// A download a real page starts (Chromium behind the stand-in runtime): its link's file is
// placed in the prefix's Downloads folder, reported started and done, and holds the bytes the
// page's server sent.
#include <gtest/gtest.h>

#include <cstdio>

#include "launcher/core/json_text.h"
#include "loopback_web.h"
#include "real_page_launcher.h"

using namespace korvel_test;

namespace {

const char* const home_page = R"(<!doctype html><html><head><title>Downloads</title></head><body>
<a id="file" href="/payload">get it</a>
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

struct DownloadsRealPage : ::testing::Test {
    LoopbackWeb web;
    TestBackend backend;
    std::string path;

    void SetUp() override {
        web.page("/", home_page);
        web.attachment("/payload", "page-bytes.txt", payload);
        char user[128] = {};
        ASSERT_GT(GetEnvironmentVariableA("USERNAME", user, sizeof user), 0u);
        path = std::string("C:\\users\\") + user + "\\Downloads\\page-bytes.txt";
        DeleteFileW(to_wide(path).c_str());
    }
    void TearDown() override {
        DeleteFileW(to_wide(path).c_str());
        backend.send("QUIT");
        EXPECT_EQ(backend.wait_exit(15s), 0u) << backend.output();
    }
    // The page loaded, then its link clicked.
    void click_link(EnvChanges env = {}) {
        backend.pass_navigations(true);
        std::string why;
        ASSERT_TRUE(start_real_page_launcher(backend, temp_dir(), web.url("/"), "korvel-downloads", &why, std::move(env))) << why;
        ASSERT_TRUE(web.await_request("/", nullptr, 60s));
        std::this_thread::sleep_for(500ms);   // the page's load completes after its request
        ASSERT_TRUE(backend.send("EVAL document.getElementById('file').click()"));
    }
    // The line's start up to its state, with the path as JSON text (null when empty).
    std::string head(const std::string& at) {
        const std::string json = at.empty() ? "null" : json_quote(at);
        return "DOWNLOAD {\"id\":1,\"url\":\"" + web.url("/payload") +
               "\",\"filename\":\"page-bytes.txt\",\"path\":" + json + ",\"state\":";
    }
};

}  // namespace

TEST_F(DownloadsRealPage, ALinksFileIsStartedDoneAndHoldsThePagesBytes) {
    click_link();
    EXPECT_EQ(backend.expect_line("^DOWNLOAD ", 30s), head(path) + "\"started\"}") << backend.output();
    EXPECT_EQ(backend.expect_line("^DOWNLOAD .*\"state\":\"(done|cancelled|failed)\"", 30s), head(path) + "\"done\"}");
    EXPECT_EQ(read_file(path), payload);
}

TEST_F(DownloadsRealPage, DeniedTheBrowserCancelsItAndNoFileAppears) {
    click_link({{"KORVEL_DOWNLOADS", "deny"}});
    EXPECT_EQ(backend.expect_line("^DOWNLOAD ", 30s), head("") + "\"denied\"}") << backend.output();
    EXPECT_TRUE(backend.quiet_for(1500ms));
    EXPECT_EQ(GetFileAttributesW(to_wide(path).c_str()), INVALID_FILE_ATTRIBUTES);
}
