// The pure parts of downloads: free names in a folder, the suggested file name, the DOWNLOAD
// JSON and the progress throttle.
#include "launcher/windows/downloads.h"

#include <gtest/gtest.h>

#include <set>

namespace {

const std::string folder = "C:\\users\\u\\Downloads";

std::string in_folder(const std::string& name) { return folder + "\\" + name; }

// Held paths are kept outside the fixture, so one left behind would change the names that a later
// test gets.
struct Downloads : ::testing::Test {
    void TearDown() override { reset_downloads(); }
};

}  // namespace

// The number goes before the last dot, so "a.tar.gz" becomes "a.tar (2).gz". In ".profile" that
// dot comes first and the stem is empty, which leaves " (2).profile". Counting starts at 2 and
// takes the first gap, even if higher numbers are present.
TEST_F(Downloads, FreeNameNumbersTheStemAndKeepsTheExtension) {
    struct Case {
        std::string name;
        std::set<std::string> present;
        std::string expected;
    };
    const Case cases[] = {
        {"report.pdf", {}, "report.pdf"},
        {"report.pdf", {"report.pdf"}, "report (2).pdf"},
        {"report.pdf", {"report.pdf", "report (2).pdf"}, "report (3).pdf"},
        {"report.pdf", {"report.pdf", "report (3).pdf"}, "report (2).pdf"},
        {"README", {"README"}, "README (2)"},
        {".profile", {".profile"}, " (2).profile"},
        {"a.tar.gz", {"a.tar.gz"}, "a.tar (2).gz"},
    };
    for (const auto& c : cases) {
        std::set<std::string> present;
        for (const auto& p : c.present) present.insert(in_folder(p));
        // Whether a file exists is asked through the function passed in, so no disk is touched. It
        // gets full paths, hence in_folder for the names that are present.
        EXPECT_EQ(free_download_path(folder, c.name, [&](const std::string& p) { return present.count(p) != 0; }),
                  in_folder(c.expected))
            << c.name;
    }
}

// The plain name again would overwrite the file that is there.
TEST_F(Downloads, FreeNameCountsPast999) {
    auto taken = [](const std::string& p) {
        // The plain name and the numbers 2 to 999 are taken, so 1000 is the first one free.
        if (p == in_folder("report.pdf")) return true;
        for (int n = 2; n <= 999; ++n)
            if (p == in_folder("report (" + std::to_string(n) + ").pdf")) return true;
        return false;
    };
    EXPECT_EQ(free_download_path(folder, "report.pdf", taken), in_folder("report (1000).pdf"));
}

TEST_F(Downloads, APathHeldByARunningDownloadIsSkippedUntilFreed) {
    // No file exists for this test, so a name can only be refused because a download holds it.
    auto nothing = [](const std::string&) { return false; };
    hold_download_path(in_folder("report.pdf"));
    EXPECT_EQ(free_download_path(folder, "report.pdf", nothing), in_folder("report (2).pdf"));
    EXPECT_EQ(free_download_path(folder, "REPORT.PDF", nothing), in_folder("REPORT (2).PDF")) << "case is no difference";
    // Held twice (a Save-As choice of the same path): one end frees one hold.
    hold_download_path(in_folder("report.pdf"));
    // Holds are counted: after two holds and one release the path is still held, and only the
    // second release frees it.
    free_download_path_hold(in_folder("report.pdf"));
    EXPECT_TRUE(download_path_held(in_folder("report.pdf")));
    free_download_path_hold(in_folder("report.pdf"));
    EXPECT_FALSE(download_path_held(in_folder("report.pdf")));
    EXPECT_EQ(free_download_path(folder, "report.pdf", nothing), in_folder("report.pdf"));
    hold_download_path(in_folder("x"));
    reset_downloads();
    EXPECT_FALSE(download_path_held(in_folder("x")));
}

// The name starts after the last slash of either kind. If nothing follows it, or the path is
// empty, the name is "download".
TEST_F(Downloads, FileNameOfASuggestedPath) {
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\users\\u\\Downloads\\report.pdf", "report.pdf"},
        {"/tmp/a/b.txt", "b.txt"},
        {"C:\\dir/mixed\\name", "name"},
        {"plain", "plain"},
        {"", "download"},
        {"C:\\dir\\", "download"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(download_file_name(path), name) << path;
}

TEST_F(Downloads, DownloadJson) {
    const std::string url = "https://example.invalid/r";
    const std::string path = "C:\\users\\u\\Downloads\\report (2).pdf";
    // Bytes of -1 leave out both "bytes" and "total", and an empty error leaves out "error".
    EXPECT_EQ(download_json(1, url, "report (2).pdf", path, "started", "", -1, -1),
              R"({"id":1,"url":"https://example.invalid/r","filename":"report (2).pdf","path":"C:\\users\\u\\Downloads\\report (2).pdf","state":"started"})");
    // The total of 100 does not appear, because the bytes are unknown. An empty path is written as
    // null, while an empty url stays an empty string.
    EXPECT_EQ(download_json(2, url, "r.pdf", "", "denied", "", -1, 100),
              R"({"id":2,"url":"https://example.invalid/r","filename":"r.pdf","path":null,"state":"denied"})");
    EXPECT_EQ(download_json(3, url, "r.pdf", "C:\\r.pdf", "progress", "", 10, 100),
              R"({"id":3,"url":"https://example.invalid/r","filename":"r.pdf","path":"C:\\r.pdf","state":"progress","bytes":10,"total":100})");
    // With known bytes the total is always written, and one of 0 or less becomes -1 for unknown.
    for (int64_t unknown : {int64_t{0}, int64_t{-5}})
        EXPECT_EQ(download_json(3, url, "r.pdf", "C:\\r.pdf", "progress", "", 0, unknown),
                  R"({"id":3,"url":"https://example.invalid/r","filename":"r.pdf","path":"C:\\r.pdf","state":"progress","bytes":0,"total":-1})");
    // The expected text below has a closing parenthesis followed by a quote, which would end a
    // plain raw string early; the j in its delimiter prevents that.
    EXPECT_EQ(download_json(4, "", "a\"b", "C:\\a\"b", "failed", "download interrupted (2)", -1, -1),
              R"j({"id":4,"url":"","filename":"a\"b","path":"C:\\a\"b","state":"failed","error":"download interrupted (2)"})j");
}

TEST(ProgressThrottle, FirstThenOnePer250Ms) {
    ProgressThrottle throttle;
    // The time runs from the last tick that was due, not from the last one asked about: after 5,
    // 254 is 249 ms later and too early, and 255 is exactly 250 and due. The refused 400 does not
    // delay 505.
    const std::pair<uint64_t, bool> ticks[] = {
        {5, true}, {6, false}, {254, false}, {255, true}, {400, false}, {505, true}, {10000, true}, {10249, false},
    };
    for (const auto& [now, due] : ticks) EXPECT_EQ(throttle.due(now), due) << now;
    // A start at 0 must not look like a last report at 0, which would hold back the first one.
    ProgressThrottle at_zero;
    EXPECT_TRUE(at_zero.due(0)) << "the first is due whatever the clock says";
    EXPECT_FALSE(at_zero.due(249));
}
