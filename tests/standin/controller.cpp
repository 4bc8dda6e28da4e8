// controller.cpp: the open controllers.
#include "controller.h"

#include <map>
#include <mutex>

namespace standin {

namespace {

// Keeps the table that find_controller searches by view id. A controller enters it when
// constructed and leaves it when destroyed, and one mutex guards each access.
std::mutex controllers_lock;
std::map<int, Controller*> live_controllers;   // view id -> controller, while it is open

void forget_controller(Controller* controller) {
    std::lock_guard<std::mutex> guard(controllers_lock);
    // Matched by pointer, so an entry that a later controller took over under the same id stays.
    for (auto it = live_controllers.begin(); it != live_controllers.end(); ++it) {
        if (it->second == controller) {
            live_controllers.erase(it);
            return;
        }
    }
}

}  // namespace

Controller::Controller(WebView* view, HWND window) : view_(view), window_(window) {
    if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    std::lock_guard<std::mutex> guard(controllers_lock);
    live_controllers[view->id()] = this;
}

Controller::~Controller() {
    forget_controller(this);
    close();
    view_->Release();
}

Controller* find_controller(int view_id) {
    std::lock_guard<std::mutex> guard(controllers_lock);
    // The map is sorted by id, so with views 1, 3 and 4 the last entry is 4.
    if (view_id == 0) return live_controllers.empty() ? nullptr : live_controllers.rbegin()->second;
    auto it = live_controllers.find(view_id);
    return it == live_controllers.end() ? nullptr : it->second;
}

}  // namespace standin
