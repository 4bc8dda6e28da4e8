// app_state.cpp: definitions of the shared state declared in app_state.h.
#include "launcher/core/app_state.h"

webview_t main_engine = nullptr;
HWND host_hwnd = nullptr;
std::atomic<bool> context_menu_suppressed{false};
