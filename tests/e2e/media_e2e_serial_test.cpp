// CAPTURE, THUMB and PDF through the real launcher: headless (no WebView2 needed) and on the
// stand-in runtime, with KORVEL_ICON giving the main window its icons. Serial: the capture reads
// the screen, which other suites' windows would cover.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "standin_launcher.h"   // winsock2.h before windows.h
#include "launcher/core/text.h"
#include "launcher/services/media/imaging.h"   // objidl.h, which GDI+ needs, before it
#include <gdiplus.h>

using namespace korvel_test;

namespace {

const EnvChanges headless_env = {{"KORVEL_NO_MAIN_WINDOW", "1"}};

// The UTF-8 path is widened first, so names outside the ANSI code page open too. A file that
// cannot be opened gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(std::filesystem::path(to_wide(path)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The path as the wire carries it: backslashes doubled.
std::string wire_path(const std::wstring& path) {
    // Going byte by byte is fine in UTF-8: a backslash byte never occurs inside a longer sequence.
    std::string out;
    for (char c : to_utf8(path)) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
}

// The JSON after "GOT <id> ", or nullopt if no such line comes in 15 seconds. The id goes into the
// pattern unescaped, so it must be free of regex characters.
std::optional<standin_json::Value> reply_of(TestBackend& backend, const std::string& id) {
    auto line = backend.expect_line("^GOT " + id + " ", 15s);
    if (!line) return std::nullopt;
    // Five is "GOT " plus the blank after the id: for "c1" the JSON starts at index 7.
    return standin_json::parse(line->substr(5 + id.size()));
}

// A window of one colour, on top of everything, where the test puts it.
struct PaintedWindow {
    HWND window = nullptr;
    // Read back through Picture::rgb() this is 0x00C85A, as 200 is C8 and 90 is 5A. The
    // initializer runs before the constructor body, which needs the brush for the window class.
    HBRUSH brush = CreateSolidBrush(RGB(0, 200, 90));
    PaintedWindow(int x, int y, int w, int h) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = brush;
        wc.lpszClassName = L"KorvelCaptureTarget";
        RegisterClassW(&wc);
        // A popup without a border is client area throughout, so the brush fills exactly the
        // rectangle asked for, and the topmost style keeps ordinary windows from covering it.
        window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, wc.lpszClassName, L"", WS_POPUP | WS_VISIBLE, x, y, w,
                                 h, nullptr, nullptr, wc.hInstance, nullptr);
        UpdateWindow(window);
        // Gives the window time to reach the screen, with its messages served, before a test asks
        // for a capture.
        pump(300);
    }
    ~PaintedWindow() {
        DestroyWindow(window);
        DeleteObject(brush);
    }
    static void pump(DWORD ms) {
        const ULONGLONG end = GetTickCount64() + ms;
        while (GetTickCount64() < end) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            Sleep(10);
        }
    }
};

// A picture loaded through GDI+. If loading fails the sizes stay 0 and the bitmap null, so check
// the size before calling rgb(), which does not test the pointer.
struct Picture {
    UINT width = 0, height = 0;
    Gdiplus::GpBitmap* bitmap = nullptr;
    explicit Picture(const std::string& path) {
        using namespace Gdiplus::DllExports;
        if (!gdiplus_running() || GdipCreateBitmapFromFile(to_wide(path).c_str(), &bitmap) != Gdiplus::Ok) return;
        GdipGetImageWidth(bitmap, &width);
        GdipGetImageHeight(bitmap, &height);
    }
    ~Picture() {
        if (bitmap) Gdiplus::DllExports::GdipDisposeImage(bitmap);
    }
    uint32_t rgb(int x, int y) const {
        Gdiplus::ARGB argb = 0;
        Gdiplus::DllExports::GdipBitmapGetPixel(bitmap, x, y, &argb);
        // Drops the alpha byte, leaving 0xRRGGBB.
        return argb & 0xFFFFFF;
    }
};

// A launcher without a main window for each test. SetUp() takes the theme line, so the launcher is
// up before the first command; TearDown() ends it even after a failed ASSERT.
struct HeadlessMedia : ::testing::Test {
    TestBackend backend;
    void SetUp() override {
        ASSERT_TRUE(backend.start_normal("index.html", headless_env));
        ASSERT_TRUE(backend.expect_line("^SYS theme ", 10s)) << backend.output();
    }
    void TearDown() override {
        backend.send("QUIT");
        backend.wait_exit(10s);
    }
};

}  // namespace

TEST_F(HeadlessMedia, CaptureTakesTheWholeMonitorIntoAFileOfItsOwnEachTime) {
    // Covers x from 200 to 319 and y from 150 to 229; the pixels read below are chosen from that.
    PaintedWindow target(200, 150, 120, 80);
    ASSERT_TRUE(backend.send("CAPTURE c1"));
    auto first = reply_of(backend, "c1");
    ASSERT_TRUE(first) << backend.output();
    ASSERT_TRUE(first->boolean_or("ok")) << first->raw;
    // The test counts on a desktop with a single display of exactly this size.
    EXPECT_EQ(first->integer("width"), 1280);
    EXPECT_EQ(first->integer("height"), 1024);
    const std::string path = first->str("path");
    EXPECT_TRUE(std::regex_search(path, std::regex(R"(\\kvp[0-9A-Fa-f]{1,4}\.tmp\.png$)"))) << path;
    {
        // GDI+ keeps the file open until the bitmap is disposed, so the block ends that before the
        // file is read again below.
        Picture picture(path);
        ASSERT_EQ(picture.width, 1280u);
        ASSERT_EQ(picture.height, 1024u);
        // The centre, 200 + 60 and 150 + 40. The next two points lie five pixels inside and five
        // outside the top left corner, so a shifted or scaled capture shows.
        EXPECT_EQ(picture.rgb(260, 190), 0x00C85Au);   // inside the painted window
        EXPECT_EQ(picture.rgb(205, 155), 0x00C85Au);
        EXPECT_NE(picture.rgb(195, 145), 0x00C85Au);   // just outside it
    }

    ASSERT_TRUE(backend.send("CAPTURE c2 0"));
    auto second = reply_of(backend, "c2");
    ASSERT_TRUE(second && second->boolean_or("ok"));
    EXPECT_NE(second->str("path"), path);
    // A PNG file starts with one byte that is no letter, then "PNG". Reading the first file again
    // after the second capture shows that it is still there.
    EXPECT_EQ(read_file(path).substr(1, 3), "PNG");
    EXPECT_EQ(read_file(second->str("path")).substr(1, 3), "PNG");

    // Displays count from 0, so with a single one both 1 and -1 are out of range.
    ASSERT_TRUE(backend.send("CAPTURE c3 1"));
    ASSERT_TRUE(backend.send("CAPTURE c4 -1"));
    EXPECT_EQ(backend.expect_line("^GOT c3 "), R"(GOT c3 {"ok":false,"error":"no such display"})");
    EXPECT_EQ(backend.expect_line("^GOT c4 "), R"(GOT c4 {"ok":false,"error":"no such display"})");
}

TEST_F(HeadlessMedia, ThumbAndPdfAnswerWithoutAMainWebview) {
    const std::wstring folder = temp_dir();
    const std::wstring file = folder + L"\\picture source.txt";
    std::ofstream(std::filesystem::path(file)) << "content";
    ASSERT_TRUE(backend.send("THUMB t1 " + wire_path(folder + L"\\missing.txt") + "\t64"));
    EXPECT_EQ(backend.expect_line("^GOT t1 "), R"(GOT t1 {"ok":false,"error":"no thumbnail"})");
    // The size after the tab may be left out.
    ASSERT_TRUE(backend.send("THUMB t2 " + wire_path(file)));
    auto thumb = reply_of(backend, "t2");
    ASSERT_TRUE(thumb);
    ASSERT_TRUE(thumb->boolean_or("ok")) << thumb->raw;
    EXPECT_NE(GetFileAttributesW(to_wide(thumb->str("path")).c_str()), INVALID_FILE_ATTRIBUTES);

    // Without any webview PDF gives this same answer, whether it is meant for the main window or
    // for a name that does not exist.
    const char* too_old = R"({"ok":false,"error":"WebView2 runtime too old for PrintToPdf"})";
    ASSERT_TRUE(backend.send("PDF p1 " + wire_path(folder + L"\\p1.pdf")));
    ASSERT_TRUE(backend.send("PDF@nosuch p2 " + wire_path(folder + L"\\p2.pdf")));
    EXPECT_EQ(backend.expect_line("^GOT p1 "), std::string("GOT p1 ") + too_old);
    EXPECT_EQ(backend.expect_line("^GOT p2 "), std::string("GOT p2 ") + too_old);
}

// The stand-in's PDF switch is read once per process: one launcher per case.
TEST(StandinPdf, PrintsTheMainPageOrReportsWhyNot) {
    const struct {
        const char* mode;
        const char* reply;   // empty: success
    } cases[] = {{"", ""},
                 {"fail", R"({"ok":false,"error":"pdf failed to start"})"},
                 {"error", R"({"ok":false,"error":"pdf failed"})"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        StandinLauncher launcher;
        EnvChanges env;
        if (*c.mode) env.emplace_back("WEBVIEW2_STANDIN_PDF", c.mode);
        ASSERT_TRUE(launcher.start("about:blank", env));
        const int view = launcher.main_view();
        // PDF prints what the main view holds, so the command waits until the view has been told
        // to navigate.
        ASSERT_TRUE(launcher.host.await_call("Navigate", 30s));
        const std::wstring pdf = launcher.folder + L"\\page.pdf";
        ASSERT_TRUE(launcher.backend.send("PDF p3 " + wire_path(pdf)));
        auto line = launcher.backend.expect_line("^GOT p3 ", 15s);
        ASSERT_TRUE(line) << launcher.backend.output();
        // The call reaches the runtime in all three cases, also where the reply says that printing
        // failed to start.
        auto printed = launcher.host.await_call("PrintToPdf");
        ASSERT_TRUE(printed);
        EXPECT_EQ(printed->value.integer("view"), view);
        // The runtime gets the path with single backslashes; the doubled ones belong to the wire,
        // and the JSON reply below carries them again.
        EXPECT_EQ(printed->value.str("path"), to_utf8(pdf));
        if (!*c.reply) {
            EXPECT_EQ(*line, "GOT p3 {\"ok\":true,\"path\":" + std::string("\"") + wire_path(pdf) + "\"}");
            EXPECT_EQ(read_file(to_utf8(pdf)).substr(0, 4), "%PDF");
        } else {
            EXPECT_EQ(*line, std::string("GOT p3 ") + c.reply);
        }
        EXPECT_TRUE(launcher.backend.quiet_for(300ms));   // exactly one answer
        launcher.backend.send("QUIT");
        EXPECT_EQ(launcher.backend.wait_exit(15s), 0u);
    }
}
