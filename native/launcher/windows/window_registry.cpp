// window_registry.cpp: the registry's lookups and the scale of a window.
#include "launcher/windows/window_registry.h"

#include "launcher/core/app_state.h"
#include "webview/detail/webview2.h"

std::map<std::string, WindowRec*> window_registry;

WindowRec* find_window(const std::string& id) {
    auto it = window_registry.find(id);
    return it == window_registry.end() ? nullptr : it->second;
}

double window_scale(HWND window) {
    const UINT dpi = GetDpiForWindow(window ? window : host_hwnd);
    return dpi ? dpi / 96.0 : 1.0;
}

void reset_window_registry() {
    for (auto& entry : window_registry) {
        WindowRec* rec = entry.second;
        if (rec->webview) rec->webview->Release();
        if (rec->controller) rec->controller->Release();
        delete rec;
    }
    window_registry.clear();
}
