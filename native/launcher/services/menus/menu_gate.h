// menu_gate.h: while the user holds a menu open (a bar's menu loop or a popup), tasks that
// change menus wait: posted tasks run inside the menu's modal loop and would pull the menu out
// from under the user. Once every menu is down they run in arrival order, after the choice made
// in the menu was handled against the menu the user saw. UI thread only.
#pragma once
#include <functional>
#include <memory>
#include <utility>

#include "launcher/core/ui_handover.h"

// A bar's menu loop begins (WM_ENTERMENULOOP) or a popup is about to show.
void hold_menus();
// ... and ends. A bar posts its WM_COMMAND before its loop ends, so the waiting tasks are posted
// again here: they run after that command.
void release_menus();
// True while a menu is up or earlier tasks still wait: a new one must queue behind them.
bool menus_must_wait();
void wait_for_menus(std::function<void(webview_t)> step);

// A menu-changing task: runs Step now, or keeps the record and runs it when menus are down.
template <auto Step, class Rec>
void run_when_menus_down(webview_t engine, Rec& record) {
    if (!menus_must_wait()) {
        Step(engine, record);
        return;
    }
    auto kept = std::make_shared<Rec>(std::move(record));
    wait_for_menus([kept](webview_t e) { Step(e, *kept); });
}

// Tests: no hold, nothing waiting.
void reset_menu_gate();
