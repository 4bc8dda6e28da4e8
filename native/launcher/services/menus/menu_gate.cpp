// menu_gate.cpp: the hold count and the tasks that wait for it.
#include "launcher/services/menus/menu_gate.h"

#include <deque>

namespace {

int holds = 0;
std::deque<std::function<void(webview_t)>> waiting;

// Runs the waiting steps in order while no menu is up; a hold taken by a step stops the run,
// and its release posts the rest again.
void run_waiting(webview_t engine) {
    while (holds == 0 && !waiting.empty()) {
        auto step = std::move(waiting.front());
        waiting.pop_front();
        step(engine);
    }
}

}  // namespace

void hold_menus() {
    assert_ui_thread();
    ++holds;
}

void release_menus() {
    assert_ui_thread();
    if (holds > 0) --holds;   // a loop's end without its start (a message sent by hand) is no hold
    if (holds == 0 && !waiting.empty()) post_task<run_waiting>();
}

bool menus_must_wait() { return holds > 0 || !waiting.empty(); }

void wait_for_menus(std::function<void(webview_t)> step) {
    waiting.push_back(std::move(step));
    if (holds == 0 && waiting.size() == 1) post_task<run_waiting>();
}

void reset_menu_gate() {
    holds = 0;
    waiting.clear();
}
