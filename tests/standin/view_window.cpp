// view_window.cpp: the view's child window acts as the browser's: a key message raises
// AcceleratorKeyPressed first, and only a key no handler took goes on to the page (reported as
// the event with handled false); a right-button release or Shift+F10 asks for the context menu.
#include "controller.h"

namespace standin {

namespace {

Controller* controller_of(HWND hwnd) { return reinterpret_cast<Controller*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

COREWEBVIEW2_KEY_EVENT_KIND key_kind(UINT msg) {
    switch (msg) {
    case WM_KEYUP: return COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
    case WM_SYSKEYDOWN: return COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
    case WM_SYSKEYUP: return COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
    default: return COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
    }
}

void ask_for_context_menu(Controller* c) {
    Ref<Controller> keep(c);
    Ref<WebView> view(c->view());
    view->request_context_menu();
}

}  // namespace

LRESULT CALLBACK view_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Controller* c = controller_of(hwnd);
    switch (msg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
        if (!c) break;
        Ref<Controller> keep(c);
        if (c->press_key(key_kind(msg), static_cast<UINT>(wp))) return 0;
        if (msg == WM_SYSKEYDOWN && wp == VK_F10 && GetKeyState(VK_SHIFT) < 0) {
            ask_for_context_menu(c);
            return 0;
        }
        if (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) break;   // the system's keys still work
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        SetFocus(hwnd);
        return 0;
    case WM_RBUTTONUP:
        if (c) ask_for_context_menu(c);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace standin
