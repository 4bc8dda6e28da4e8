// The taskbar button: the progress mapping, the badge's pixels and icon, the FLASHWINFO of
// ATTENTION, all recorded through a stand-in ITaskbarList3 and FlashWindowEx (Wine's do nothing).
#include "launcher/services/shell/taskbar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "launcher/core/app_state.h"
#include "plain_window.h"
#include "webview/detail/com.h"

using korvel_test::PlainWindow;
using webview::detail::ComObject;
using webview::detail::PlainCount;

namespace {

// Records what the taskbar is told, one text per call.
struct RecordingTaskbar : ComObject<PlainCount, ITaskbarList3, ITaskbarList2, ITaskbarList> {
    // In call order, so comparing the whole vector checks the order and the number of calls as
    // well as their texts.
    std::vector<std::string> calls;
    HWND window = nullptr;   // of the last call
    // The handle as it was passed, neither copied nor destroyed here, so it stays usable only
    // while the code that made the icon keeps it alive.
    HICON overlay = nullptr;

    // The methods that just return S_OK leave no text in calls, so a test can't notice when one of
    // them is used.
    HRESULT STDMETHODCALLTYPE HrInit() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, WINBOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND w, ULONGLONG done, ULONGLONG total) override {
        window = w;
        calls.push_back("value " + std::to_string(done) + "/" + std::to_string(total));
        return S_OK;
    }
    // The flag is written as a decimal number: TBPF_NORMAL gives "state 2" and TBPF_NOPROGRESS
    // gives "state 0".
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND w, TBPFLAG flags) override {
        window = w;
        calls.push_back("state " + std::to_string(flags));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND w, HICON icon, LPCWSTR description) override {
        window = w;
        overlay = icon;
        // The description is narrowed one wide unit to one char, which keeps ASCII such as "badge"
        // intact. A null description becomes the word null, so removing the overlay reads "overlay
        // none null".
        calls.push_back(std::string("overlay ") + (icon ? "icon" : "none") + " " +
                        (description ? std::string(description, description + wcslen(description)) : "null"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return S_OK; }
};

// The hooks set in SetUp capture nothing and find the current recorder through this global, as
// flash_window finds flashes.
RecordingTaskbar* recorder = nullptr;
std::vector<FLASHWINFO> flashes;

// SetUp puts the recorder and the flash hook in place and makes the plain window the main window;
// the tests then call the task functions directly and read back what was recorded.
struct Taskbar : ::testing::Test {
    PlainWindow main{WS_OVERLAPPEDWINDOW, false};   // hidden: the focus of other suites stays put
    void SetUp() override {
        ASSERT_TRUE(main.window);
        recorder = new RecordingTaskbar();
        taskbar_list = [] { return static_cast<ITaskbarList3*>(recorder); };
        flash_window = [](FLASHWINFO* info) {
            // The struct is copied, because the pointer need not stay valid after the call
            // returns.
            flashes.push_back(*info);
            return TRUE;
        };
        // This vector outlives the fixture, so entries of an earlier test would otherwise be
        // counted in the next one.
        flashes.clear();
        main_hwnd = main.window;
    }
    void TearDown() override {
        // The resets come before the Release, so the recorder still exists while the taskbar code
        // lets go of its state.
        reset_taskbar();
        reset_app_state();
        recorder->Release();
        recorder = nullptr;
    }
};

// D6, 45 and 41 are 214, 69 and 65. Blue sits in the lowest byte here, the reverse of a COLORREF,
// so the RGB macro's value can't be compared with a pixel directly.
constexpr uint32_t red_pixel = 0xFF000000u | 0xD64541;   // 0xAARRGGBB of RGB(214, 69, 65)

// Rows follow each other without padding: in a 16 pixel badge, x 15 of row 1 is index 31.
uint32_t pixel(const BadgeBitmap& b, int x, int y) { return b.pixels[y * b.size + x]; }
// Each colour byte must be above 192 and the alpha is ignored. The disc's red fails on green and
// blue (69 and 65), and so do the darker blends at the edges of a glyph.
bool whitish(uint32_t p) { return (p & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && ((p >> 16) & 0xFF) > 0xC0; }
// Rows from the first to the last that hold a white text pixel.
int text_height(const BadgeBitmap& b) {
    int top = -1, bottom = -1;
    for (int y = 0; y < b.size; ++y)
        for (int x = 0; x < b.size; ++x)
            if (whitish(pixel(b, x, y))) {
                // Rows are scanned downwards, so the first hit fixes top while later hits keep
                // moving bottom. Hits in rows 5 to 9 give 9 - 5 + 1 = 5.
                if (top < 0) top = y;
                bottom = y;
            }
    // A badge without white pixels has height 0, which the test of the digits relies on to tell
    // that text was drawn at all.
    return top < 0 ? 0 : bottom - top + 1;
}

}  // namespace

// The fraction is cut, not rounded: 0.9999 is 999.9 thousandths and gives 999. Values above 1,
// infinity included, stop at 1000, while negative values and NaN of either sign give no number.
TEST(ProgressCompleted, MapsTheFractionToThousandthsOrNoBar) {
    const double inf = std::numeric_limits<double>::infinity();
    // nullopt means no bar, which differs from 0, a bar that is still empty.
    struct Case { double fraction; std::optional<uint64_t> completed; };
    const Case cases[] = {
        {-1, std::nullopt},   {-0.001, std::nullopt}, {std::nan(""), std::nullopt}, {-std::nan(""), std::nullopt},
        {-inf, std::nullopt}, {0, 0},                  {0.5, 500},                   {0.9999, 999},
        {1, 1000},            {7, 1000},               {inf, 1000},
    };
    for (const auto& c : cases) EXPECT_EQ(progress_completed(c.fraction), c.completed) << c.fraction;
}

TEST_F(Taskbar, ProgressSetsStateAndValueOfTheMainWindow) {
    // A fraction with a bar makes two calls, the state and then the value; NaN and -1 make only
    // the "state 0" call. Three fractions with two calls and two with one give the eight texts
    // below.
    for (double f : {0.5, 7.0, std::nan(""), -1.0, std::numeric_limits<double>::infinity()}) progress_task(nullptr, f);
    const std::vector<std::string> want = {"state 2", "value 500/1000", "state 2", "value 1000/1000", "state 0",
                                           "state 0", "state 2", "value 1000/1000"};
    EXPECT_EQ(recorder->calls, want);
    EXPECT_EQ(recorder->window, main.window);
}

TEST_F(Taskbar, NothingWithoutAMainWindowOrATaskbar) {
    main_hwnd = nullptr;
    progress_task(nullptr, 0.5);
    TextArg badge{"7"};
    badge_task(nullptr, badge);
    flash_task(nullptr, 1);
    // The window comes back before the taskbar is taken away, so the second half tests the null
    // taskbar alone.
    main_hwnd = main.window;
    taskbar_list = [] { return static_cast<ITaskbarList3*>(nullptr); };
    progress_task(nullptr, 0.5);
    badge_task(nullptr, badge);
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_TRUE(flashes.empty());
}

TEST(BadgeDrawing, ARedDiscOnTransparentCorners) {
    for (int size : {16, 32}) {
        // With an empty text only the disc is drawn; a glyph could cover the centre pixel that is
        // compared with the red below.
        const BadgeBitmap b = draw_badge(L"", size);
        ASSERT_TRUE(b.bitmap && b.pixels) << size;
        BITMAP info{};
        GetObjectW(b.bitmap, sizeof info, &info);
        EXPECT_EQ(info.bmWidth, size);
        EXPECT_EQ(info.bmHeight, size);
        EXPECT_EQ(info.bmBitsPixel, 32);
        EXPECT_EQ(pixel(b, size / 2, size / 2), red_pixel) << size;
        for (auto [x, y] : {std::pair{0, 0}, {size - 1, 0}, {0, size - 1}, {size - 1, size - 1}})
            EXPECT_EQ(pixel(b, x, y), 0u) << size << ": corner " << x << "," << y;
        // The test owns the bitmap and deletes it after the last read of its pixels.
        DeleteObject(b.bitmap);
    }
}

TEST(BadgeDrawing, OneUnitAtSevenTenthsTwoAtFiveTenthsMoreAsABullet) {
    // The height is cut to a whole number: 16 * 0.7 = 11.2 gives 11, and 32 * 0.7 = 22.4 gives 22.
    // It is negative because GDI takes a negative height as that of the characters and a positive
    // one as that of the whole cell.
    EXPECT_EQ(badge_font_height(16, 1), -11);
    EXPECT_EQ(badge_font_height(16, 2), -8);
    EXPECT_EQ(badge_font_height(32, 1), -22);
    EXPECT_EQ(badge_font_height(32, 2), -16);
    EXPECT_EQ(badge_text("7"), L"7");
    EXPECT_EQ(badge_text("42"), L"42");
    EXPECT_EQ(badge_text("123"), L"\x2022");
    EXPECT_EQ(badge_text("\xE6\x97\xA5"), L"\x65E5");   // three bytes but one unit: no bullet

    const BadgeBitmap seven = draw_badge(L"7", 32), two = draw_badge(L"42", 32);
    const BadgeBitmap many = draw_badge(badge_text("123"), 32), bullet = draw_badge(L"\x2022", 32);
    ASSERT_TRUE(seven.bitmap && two.bitmap && many.bitmap && bullet.bitmap);
    EXPECT_GT(text_height(seven), text_height(two)) << "one digit is drawn larger than two";
    // Without this, a two-digit badge with no text at all would pass the comparison above.
    EXPECT_GT(text_height(two), 0);
    EXPECT_EQ(memcmp(many.pixels, bullet.pixels, 32 * 32 * 4), 0) << "123 is drawn as the bullet";
    // Wherever anything was drawn the pixel is opaque.
    for (int i = 0; i < 32 * 32; ++i) {
        const uint32_t p = seven.pixels[i];
        // A pixel with any colour must have alpha 255 and a black one alpha 0, so no pixel is half
        // transparent.
        EXPECT_EQ(p >> 24, (p & 0xFFFFFF) ? 0xFFu : 0u) << i;
    }
    for (const auto& b : {seven, two, many, bullet}) DeleteObject(b.bitmap);
}

TEST_F(Taskbar, BadgeSetsTheOverlayAndEmptyRemovesIt) {
    TextArg seven{"7"}, none{};
    badge_task(nullptr, seven);
    ASSERT_EQ(recorder->calls.size(), 1u);
    EXPECT_EQ(recorder->calls[0], "overlay icon badge");
    EXPECT_EQ(recorder->window, main.window);
    ICONINFO info{};
    // GetIconInfo fails for a destroyed icon. On success it makes two new bitmaps that belong to
    // the caller, hence the two deletes below.
    ASSERT_TRUE(GetIconInfo(recorder->overlay, &info)) << "the icon shown is alive";
    BITMAP colour{};
    GetObjectW(info.hbmColor, sizeof colour, &colour);
    EXPECT_EQ(colour.bmWidth, badge_size());
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    const HICON first = recorder->overlay;
    badge_task(nullptr, seven);
    // The same text again still gives another icon handle.
    EXPECT_NE(recorder->overlay, first);
    badge_task(nullptr, none);
    EXPECT_EQ(recorder->calls.back(), "overlay none null");
    // One SetOverlayIcon for each badge_task: a new badge replaces the old one without a removal
    // in between.
    EXPECT_EQ(recorder->calls.size(), 3u);
}

TEST_F(Taskbar, AttentionFlashesCriticalOrUntilForeground) {
    struct Case { int32_t count; DWORD flags; UINT times; };
    // A count other than 0, negative ones too, flashes 20 times with FLASHW_ALL | FLASHW_TIMER,
    // which is 3 | 4 = 7. Zero flashes 3 times with FLASHW_TIMERNOFG, which goes on until the
    // window comes to the foreground.
    const Case cases[] = {{1, FLASHW_ALL | FLASHW_TIMER, 20}, {-3, 7, 20}, {0, FLASHW_ALL | FLASHW_TIMERNOFG, 3}};
    for (const auto& c : cases) {
        flashes.clear();
        flash_task(nullptr, c.count);
        ASSERT_EQ(flashes.size(), 1u) << c.count;
        // The size of FLASHWINFO in a 64-bit build: 4 bytes and 4 of padding, the 8-byte handle,
        // three 4-byte fields and 4 of padding at the end.
        EXPECT_EQ(flashes[0].cbSize, 32u);
        EXPECT_EQ(flashes[0].hwnd, main.window);
        EXPECT_EQ(flashes[0].dwFlags, c.flags) << c.count;
        EXPECT_EQ(flashes[0].uCount, c.times) << c.count;
        // A timeout of 0 makes Windows use the cursor blink rate.
        EXPECT_EQ(flashes[0].dwTimeout, 0u);
    }
    EXPECT_EQ(FLASHW_ALL | FLASHW_TIMERNOFG, 15);
}
