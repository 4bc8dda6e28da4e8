// Downloads end to end on the stand-in runtime: the page starts a download, the launcher places
// it by its download policy and reports it as DOWNLOAD lines; the operation's progress and end
// follow. The prefix's Downloads folder holds report.pdf first.
#include <gtest/gtest.h>

#include <cstdio>

#include "dialog_reading.h"
#include "launcher/core/json_text.h"
#include "standin_launcher.h"

using namespace korvel_test;
using standin_json::Object;

namespace {

const std::string url = "https://example.invalid/r";

std::string env_text(const char* name) {
    char value[256] = {};
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    // For a value that does not fit, the call returns the size it needs, which is at least 256.
    // Such a value and an unset variable both give an empty string, never a cut one.
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

// The prefix's own Downloads folder, as the launcher finds it.
std::string downloads() { return "C:\\users\\" + env_text("USERNAME") + "\\Downloads"; }
std::string download_path(const std::string& name) { return downloads() + "\\" + name; }
std::string json_path(const std::string& name) { return json_quote(download_path(name)); }

bool exists(const std::string& name) {
    return GetFileAttributesW(to_wide(download_path(name)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Failed deletes are ignored, as a file may well not exist. A test that lets more names pile up
// than "report (9).pdf" has to widen the range.
void remove_reports() {
    DeleteFileW(to_wide(download_path("report.pdf")).c_str());
    for (int n = 2; n <= 9; ++n) DeleteFileW(to_wide(download_path("report (" + std::to_string(n) + ").pdf")).c_str());
    DeleteFileW(to_wide(download_path("asked.txt")).c_str());
}

// from: the download's URL, empty without an operation to give it.
std::string line_of(int id, const std::string& name, const std::string& path_json, const std::string& rest,
                    const std::string& from = url) {
    // The name and URL go in unescaped, so they must hold no quote or backslash. path_json is
    // ready JSON, a quoted path or null, and rest starts with its own comma, as in
    // ,"state":"done".
    return "DOWNLOAD {\"id\":" + std::to_string(id) + ",\"url\":\"" + from + "\",\"filename\":\"" + name +
           "\",\"path\":" + path_json + rest + "}";
}
std::string started(int id, const std::string& name, const std::string& from = url) {
    return line_of(id, name, json_path(name), ",\"state\":\"started\"", from);
}

struct Downloads : ::testing::Test {
    StandinLauncher l;
    // Stays 0 until start() has found the main view.
    int view = 0;

    void SetUp() override {
        CreateDirectoryW(to_wide(downloads()).c_str(), nullptr);
        // Clears what an aborted run left behind: an old "report (2).pdf" would push the first
        // download to "report (3).pdf".
        remove_reports();
        FILE* f = _wfopen(to_wide(download_path("report.pdf")).c_str(), L"wb");
        ASSERT_TRUE(f) << download_path("report.pdf");
        fputs("%PDF-1.4 placed first\n", f);
        fclose(f);
    }
    void TearDown() override {
        l.backend.send("QUIT");
        EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
        // Done after the launcher has been awaited, so that it no longer holds or creates any of
        // these files.
        remove_reports();
    }
    void start(EnvChanges env = {}) {
        ASSERT_TRUE(l.start("https://app.example/index.html", std::move(env)));
        view = l.main_view();
        ASSERT_NE(view, 0);
        ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
    }
    // The result says only that the action was sent; where the file goes is learnt from next() and
    // settled(). With operation false the runtime gives no operation, and the reported URL is then
    // empty.
    bool download(const std::string& name, bool operation = true) {
        return l.host.send(Object()
                               .add("do", "download")
                               .add("view", view)
                               .add("uri", url)
                               .add("path", download_path(name))
                               .add("operation", operation));
    }
    // Builds the action without sending it, so that several can go out together in one burst.
    Object progress(int id, long long bytes, long long total) {
        return Object().add("do", "download-progress").add("download", id).add("bytes", bytes).add("total", total);
    }
    // In these tests state 2 ends as done, and state 1 ends by its reason: 26 as cancelled, 2 as
    // failed.
    Object state(int id, int state, int reason = 0) {
        return Object().add("do", "download-state").add("download", id).add("state", state).add("reason", reason);
    }
    // A timeout becomes "(none)", which shows up as a plain mismatch in the comparison.
    std::string next(Ms timeout = 10s) { return l.backend.expect_line("^DOWNLOAD ", timeout).value_or("(none)"); }
    // The runtime's view of download id once it settled.
    std::optional<HostReport> settled(int id, Ms timeout = 10s) {
        return l.host.await_event("DownloadStarting", timeout,
                                  [id](const standin_json::Value& v) { return v.integer("download") == id; });
    }
};

}  // namespace

TEST_F(Downloads, PlacedBesideAnExistingFileAndReportedToTheEnd) {
    start();
    ASSERT_TRUE(download("report.pdf"));
    EXPECT_EQ(next(), started(1, "report (2).pdf"));
    auto first = settled(1);
    ASSERT_TRUE(first);
    // The fallbacks here and in the next check are the wrong values, so a missing field fails the
    // test too.
    EXPECT_TRUE(first->value.boolean_or("handled", false));
    EXPECT_FALSE(first->value.boolean_or("cancel", true));
    EXPECT_EQ(first->value.str("path"), download_path("report (2).pdf"));

    const std::string path2 = json_path("report (2).pdf");
    // The first progress event is reported; one right after it is not.
    ASSERT_TRUE(l.host.send_burst({progress(1, 10, 100), progress(1, 20, 100)}));
    EXPECT_EQ(next(), line_of(1, "report (2).pdf", path2, ",\"state\":\"progress\",\"bytes\":10,\"total\":100"));
    EXPECT_TRUE(l.backend.quiet_for(150ms));
    // With the quiet wait before it, at least 450 ms have passed since the reported progress, so
    // the next one is no longer held back.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(l.host.send(progress(1, 30, 0)));
    // A total of 0 is reported as -1.
    EXPECT_EQ(next(), line_of(1, "report (2).pdf", path2, ",\"state\":\"progress\",\"bytes\":30,\"total\":-1"));
    ASSERT_TRUE(l.host.send(state(1, 2)));
    EXPECT_EQ(next(), line_of(1, "report (2).pdf", path2, ",\"state\":\"done\""));

    // Its path is free again once it ended (the stand-in writes no file).
    ASSERT_TRUE(download("report.pdf"));
    EXPECT_EQ(next(), started(2, "report (2).pdf"));
    ASSERT_TRUE(l.host.send(state(2, 1, 26)));
    // A cancelled download reports a null path, while the failed one below keeps its path and puts
    // the reason number in its error.
    EXPECT_EQ(next(), line_of(2, "report (2).pdf", "null", ",\"state\":\"cancelled\""));

    ASSERT_TRUE(download("report.pdf"));
    EXPECT_EQ(next(), started(3, "report (2).pdf"));
    ASSERT_TRUE(l.host.send(state(3, 1, 2)));
    EXPECT_EQ(next(), line_of(3, "report (2).pdf", path2,
                              ",\"state\":\"failed\",\"error\":\"download interrupted (2)\""));
    EXPECT_TRUE(l.backend.quiet_for(300ms));
}

TEST_F(Downloads, TwoDownloadsOfOneNameUnderWayGetDifferentPaths) {
    start();
    ASSERT_TRUE(download("report.pdf"));
    ASSERT_TRUE(download("report.pdf"));
    EXPECT_EQ(next(), started(1, "report (2).pdf"));
    // No "report (2).pdf" exists on disk, so the second name can only come from the path the first
    // download still holds.
    EXPECT_EQ(next(), started(2, "report (3).pdf"));
    // Ending the first frees "report (2).pdf" while the second still holds "report (3).pdf", so
    // the next download gets the lower name again.
    ASSERT_TRUE(l.host.send(state(1, 2)));
    EXPECT_EQ(next(), line_of(1, "report (2).pdf", json_path("report (2).pdf"), ",\"state\":\"done\""));
    // Without an operation nothing reports the end, so nothing holds its path.
    ASSERT_TRUE(download("report.pdf", false));
    EXPECT_EQ(next(), started(3, "report (2).pdf", ""));
    // Repeated because only a second download of this kind can show that the first one kept no
    // hold on the path.
    ASSERT_TRUE(download("report.pdf", false));
    EXPECT_EQ(next(), started(4, "report (2).pdf", ""));
    auto fourth = settled(4);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(fourth->value.str("path"), download_path("report (2).pdf"));
    EXPECT_TRUE(l.backend.quiet_for(300ms));
}

TEST_F(Downloads, DenyCancelsInTheRuntimeAndWritesNothing) {
    start({{"KORVEL_DOWNLOADS", "deny"}});
    ASSERT_TRUE(download("report.pdf"));
    EXPECT_EQ(next(), line_of(1, "report.pdf", "null", ",\"state\":\"denied\""));
    auto denied = settled(1);
    ASSERT_TRUE(denied);
    // The runtime is told both to cancel and that the event is handled.
    EXPECT_TRUE(denied->value.boolean_or("cancel", false));
    EXPECT_TRUE(denied->value.boolean_or("handled", false));
    EXPECT_EQ(denied->value.str("path"), download_path("report.pdf")) << "left as the runtime suggested";
    EXPECT_FALSE(exists("report (2).pdf"));
}

TEST_F(Downloads, AskSavesWhereTheDialogSaysOrCancels) {
    start({{"KORVEL_DOWNLOADS", "ask"}});
    ASSERT_TRUE(download("asked.txt"));
    // The event waits on its deferral while the dialog is up.
    EXPECT_FALSE(settled(1, 500ms));
    ASSERT_TRUE(answer_process_dialog(l.backend.launcher().pid(), IDOK)) << "no Save-As dialog";
    EXPECT_EQ(next(), started(1, "asked.txt"));
    auto saved = settled(1);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->value.boolean_or("cancel", true));
    EXPECT_EQ(saved->value.str("path"), download_path("asked.txt"));

    ASSERT_TRUE(download("asked.txt"));
    ASSERT_TRUE(answer_process_dialog(l.backend.launcher().pid(), IDCANCEL)) << "no Save-As dialog";
    // No state action was sent for this download: the cancelled line comes from dismissing the
    // dialog alone.
    EXPECT_EQ(next(), line_of(2, "asked.txt", "null", ",\"state\":\"cancelled\""));
    auto dismissed = settled(2);
    ASSERT_TRUE(dismissed);
    EXPECT_TRUE(dismissed->value.boolean_or("cancel", false));
}
