// The Win32 engine's windows, sizing, DPI, message loop and hand-over to the UI thread, seen
// from a program that drives it through the C-style entry points with the stand-in runtime.
#include "engine_driver_run.h"

using namespace korvel_test;

namespace {

struct Expect {
    const char* key;
    const char* value;
};

void expect_all(const DriverOutput& got, std::initializer_list<Expect> wanted) {
    for (const auto& e : wanted) EXPECT_EQ(got[e.key], e.value) << "key " << e.key << "\n" << got.text;
}

}  // namespace

TEST(Win32Engine, WindowsSizingAndTheEndOfTheLoop) {
    DriverFolder folder;
    const DriverOutput got = folder.run({"windows"});
    ASSERT_EQ(got.exit_code, std::optional<DWORD>(0)) << got.text;
    expect_all(got, {
                        {"create", "0"},
                        {"window_class", "webview"},
                        {"widget_class", "webview_widget"},
                        {"widget_parent_is_window", "1"},
                        {"controller", "1"},
                        {"kind3", "-2"},
                        {"kind3_untouched", "1"},
                        {"message_only", "1"},   // found under HWND_MESSAGE
                        {"window_noredirection", "0"},
                        {"widget_noredirection", "0"},
                        {"widget_controlparent", "1"},
                        {"count", "1"},
                        // Wine refuses per-monitor v2: the fallback still makes the process per-monitor aware.
                        {"awareness", "2"},
                        {"visible_before_size", "0"},
                        {"set_size", "0"},
                        {"client", "800x600"},
                        {"visible", "1"},
                        {"client_after_pump", "800x600"},   // the queued default size stays away
                        {"widget_client", "800x600"},
                        {"fixed_client", "500x400"},
                        {"fixed_sizing_bits", "0"},
                        {"none_sizing_bits", "2"},
                        {"client_after_hints", "640x480"},   // min and max only store
                        {"min_track", "300x200"},
                        {"max_track", "1000x900"},
                        {"scaled_size_result", "1"},
                        {"run", "0"},   // WM_CLOSE ended the loop
                        {"window_alive", "0"},
                        {"count_after_close", "0"},
                        {"window_handle_after_close", "-3"},
                        {"destroy", "0"},
                        {"second_quit", "0"},
                        {"windows_left", "0"},
                    });
    EXPECT_EQ(got["dpi120_rect"], got["dpi120_suggested"]) << got.text;
    EXPECT_EQ(got["scaled_size"], got["scaled_size_expected"]) << got.text;
}

// The first sizing shows the window whatever its hint; only none and fixed resize, and any
// sizing keeps the queued default size (queued again by a document-start script) away.
TEST(Win32Engine, FirstSizingShowsTheWindowAndOutranksTheDefaultSize) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* client;   // null: as before the sizing
    };
    const Case cases[] = {
        {"no sizing: the default size", {"size"}, "640x480"},
        {"none", {"size", "800", "600", "0"}, "800x600"},
        {"min only stores", {"size", "300", "200", "1"}, nullptr},
        {"max only stores", {"size", "1000", "900", "2"}, nullptr},
        {"fixed", {"size", "500", "400", "3"}, "500x400"},
    };
    DriverFolder folder;
    for (const auto& c : cases) {
        const DriverOutput got = folder.run(c.args);
        ASSERT_EQ(got["create"], "0") << c.name << "\n" << got.text;
        if (c.client) {
            EXPECT_EQ(got["client"], c.client) << c.name;
        } else {
            // Not resized to the hint. (Wine may still clamp a shown window to its stored
            // minimum or round a zero height when the X server reports the window back.)
            const std::string asked = c.args[1] + "x" + c.args[2];
            EXPECT_NE(got["client"], asked) << c.name;
            EXPECT_NE(got["client"], "640x480") << c.name;
        }
        EXPECT_NE(got["client_before"], "640x480") << c.name;
        EXPECT_EQ(got["visible"], "1") << c.name;
    }
}

TEST(Win32Engine, TransparentSwitchCountsEvenWhenEmpty) {
    DriverFolder folder;
    for (const char* value : {"", "0"}) {
        const DriverOutput got = folder.run({"windows"}, {{"KORVEL_TRANSPARENT", std::string(value)}});
        EXPECT_EQ(got["window_noredirection"], "1") << "value '" << value << "'\n" << got.text;
        EXPECT_EQ(got["widget_noredirection"], "1") << "value '" << value << "'";
    }
}

TEST(Win32Engine, ParentWindowGivenByTheCreator) {
    DriverFolder folder;
    const DriverOutput got = folder.run({"parent"});
    for (const char* p : {"window_", "address_"}) {
        const std::string prefix = p;
        EXPECT_EQ(got[prefix + "create"], "0") << got.text;
        EXPECT_EQ(got[prefix + "window_is_parent"], "1");
        EXPECT_EQ(got[prefix + "widget_in_parent"], "1");
        EXPECT_EQ(got[prefix + "count"], "0");        // no engine-owned window
        EXPECT_EQ(got[prefix + "own_windows"], "0");  // no "webview" window
        EXPECT_EQ(got[prefix + "destroy"], "0");
        EXPECT_EQ(got[prefix + "parent_alive"], "1");
    }
}

TEST(Win32Engine, DispatchedFunctionsRunInOrderOnTheUiThreadAndForgedOnesNever) {
    DriverFolder folder;
    const DriverOutput got = folder.run({"dispatch"});
    expect_all(got, {
                        {"create", "0"},
                        {"run", "0"},
                        {"dispatched", "100"},
                        {"in_order", "1"},
                        {"on_ui_thread", "1"},
                        {"forged_ran", "0"},
                        {"destroy", "0"},
                    });
}

// Windows refuses posts past about 10,000 queued messages: a burst of 20,000 functions while
// the UI thread is busy must still run, every one and in order, also when each wake-up is
// refused until the UI thread is free again.
TEST(Win32Engine, ABurstPastAFullMessageQueueLosesNothing) {
    struct Case {
        const char* limit;
        const char* refused;
    };
    DriverFolder folder;
    for (const Case c : {Case{"10000", "0"}, Case{"0", "1"}}) {
        const DriverOutput got = folder.run({"full_queue", c.limit});
        SCOPED_TRACE(std::string("limit ") + c.limit + "\n" + got.text);
        expect_all(got, {
                            {"create", "0"},
                            {"run", "0"},
                            {"dispatched", "20000"},
                            {"in_order", "1"},
                            {"on_ui_thread", "1"},
                            {"refused", c.refused},
                            {"destroy", "0"},
                        });
        EXPECT_LE(std::stoi(got["posts_while_held"]), 1);   // one wake-up for the burst
    }
}
