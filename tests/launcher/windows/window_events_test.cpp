// WINSTATE and WINGEOM from real windows of this thread, registered as secondary windows, with
// this process connected to a backend.
#include "launcher/windows/window_events.h"

#include <gtest/gtest.h>

#include "launcher/core/app_state.h"
#include "launcher/core/wire.h"
#include "launcher/windows/window_ops.h"
#include "launcher/windows/window_registry.h"
#include "plain_window.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

// Gives each test a connected backend and one real window registered as "w1". The tests call the
// event functions directly and then read the lines the backend received.
struct WindowEvents : ::testing::Test {
    TestBackend backend;
    HWND window = nullptr;

    void SetUp() override {
        ASSERT_TRUE(connect_pipe(backend.pipe_name()));
        ASSERT_TRUE(backend.wait_connected());
        window = make_plain_window(50, 50, 300, 200);
        ASSERT_TRUE(window);
        window_registry["w1"] = new WindowRec{window};
    }
    // The last state sent and the geometry switch outlive a single call. Left in place, they could
    // swallow the first line of the next test as a repeat, or start it with geometry events on.
    void TearDown() override {
        DestroyWindow(window);
        reset_window_registry();
        reset_window_events();
        reset_window_ops();
        reset_app_state();
        reset_wire();
    }
    // Runs the task directly on this thread, so its effects are there when the call returns.
    void winop(const std::string& window_name, const std::string& op) {
        TextPair record{window_name, op};
        winop_task(nullptr, record);
    }
};

}  // namespace

TEST(WinstateJson, MembersInOrderNoBlanks) {
    EXPECT_EQ(winstate_json(true, false, true, false, -1),
              R"({"fullscreen":true,"maximized":false,"minimized":true,"focused":false,"screenId":-1})");
    EXPECT_EQ(winstate_json(false, true, false, true, 3),
              R"({"fullscreen":false,"maximized":true,"minimized":false,"focused":true,"screenId":3})");
}

TEST_F(WindowEvents, StateOncePerChangeAndOnlyForKnownWindows) {
    emit_winstate(window, 0);
    emit_winstate(window, 0);   // the same JSON again: nothing
    emit_winstate(window, 1);
    emit_winstate(nullptr, 1);
    HWND stranger = make_plain_window(0, 0, 10, 10);
    emit_winstate(stranger, 1);   // in no registry: no id, no line
    DestroyWindow(stranger);
    // A marker of our own: reading it right after the expected lines proves that nothing came
    // between or after them, without waiting for a timeout.
    send_line("END");
    EXPECT_EQ(backend.next_line(),
              R"(WINSTATE w1 {"fullscreen":false,"maximized":false,"minimized":false,"focused":false,"screenId":0})");
    EXPECT_EQ(backend.next_line(),
              R"(WINSTATE w1 {"fullscreen":false,"maximized":false,"minimized":false,"focused":true,"screenId":0})");
    EXPECT_EQ(backend.next_line(), "END");
}

TEST_F(WindowEvents, OneGeometryLinePerMoveLoopAndOnlyWhenSwitchedOn) {
    on_geometry_message(window, WM_SIZE);   // geometry events are off
    winop("nosuch", "geom 1");              // an unknown window still switches them on
    EXPECT_TRUE(geometry_events);
    // The three messages up to WM_EXITSIZEMOVE together give one line. The WM_SIZE after the loop
    // gives the second, and the one after "geom 0" gives none, hence two in all.
    on_geometry_message(window, WM_ENTERSIZEMOVE);
    on_geometry_message(window, WM_MOVE);
    on_geometry_message(window, WM_SIZE);
    on_geometry_message(window, WM_MOVE);
    on_geometry_message(window, WM_EXITSIZEMOVE);
    on_geometry_message(window, WM_SIZE);
    winop("w1", "geom 0");
    on_geometry_message(window, WM_SIZE);
    send_line("END");
    std::vector<std::string> geometry;
    // Other lines are skipped, as only the geometry is counted here. The loop also ends if the
    // backend has no line to give, so a lost marker can't hang it.
    for (auto line = backend.next_line(); line && *line != "END"; line = backend.next_line())
        if (line->rfind("WINGEOM", 0) == 0) geometry.push_back(*line);
    EXPECT_EQ(geometry, (std::vector<std::string>{"WINGEOM w1", "WINGEOM w1"}));
}

TEST_F(WindowEvents, HideSendsTheStateWithoutFocusOnce) {
    ShowWindow(window, SW_SHOWNA);
    winop("w1", "hide");
    // The second hide leads to the same JSON as the first, so only one WINSTATE line arrives
    // before the marker.
    winop("w1", "hidewin");
    send_line("END");
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(backend.next_line(),
              R"(WINSTATE w1 {"fullscreen":false,"maximized":false,"minimized":false,"focused":false,"screenId":0})");
    EXPECT_EQ(backend.next_line(), "END");
}
