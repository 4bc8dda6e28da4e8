// window_registry.cpp: the registry's lookups and the scale of a window.
#include "launcher/windows/window_registry.h"

#include "launcher/core/app_state.h"
#include "webview/detail/webview2.h"

// Maps window ids to records and handles, and gives a window's scale. The main window is reached
// through main_hwnd, so window_hwnd and all_window_handles add it themselves, while window_id_of
// searches only the registry.
std::map<std::string, WindowRec*> window_registry;

WindowRec* find_window(const std::string& id) {
    auto it = window_registry.find(id);
    return it == window_registry.end() ? nullptr : it->second;
}

HWND window_hwnd(const std::string& id) {
    if (id.empty() || id == "main") return main_hwnd;
    const WindowRec* rec = find_window(id);
    return rec ? rec->window : nullptr;
}

std::string window_id_of(HWND window) {
    // Without this check, null would match a record that has no window yet.
    if (!window) return "";
    for (const auto& entry : window_registry)
        if (entry.second->window == window) return entry.first;
    return "";
}

std::vector<HWND> all_window_handles() {
    std::vector<HWND> handles;
    if (main_hwnd) handles.push_back(main_hwnd);
    for (const auto& entry : window_registry)
        if (entry.second->window) handles.push_back(entry.second->window);
    return handles;
}

double window_scale(HWND window) {
    // Looked up once: older systems lack it.
    using dpi_fn = UINT(WINAPI*)(HWND);
    static const dpi_fn get_dpi =
        reinterpret_cast<dpi_fn>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow"));
    if (!get_dpi) return 1.0;
    // Null measures host_hwnd instead. 144 DPI gives 1.5; a DPI of 0, the answer for an invalid
    // handle, falls back to 1.0.
    const UINT dpi = get_dpi(window ? window : host_hwnd);
    return dpi ? dpi / 96.0 : 1.0;
}

void reset_window_registry() {
    for (auto& entry : window_registry) {
        WindowRec* rec = entry.second;
        // The registry owns its records and one reference to each interface, so record pointers
        // kept elsewhere dangle after this.
        if (rec->webview) rec->webview->Release();
        if (rec->controller) rec->controller->Release();
        delete rec;
    }
    window_registry.clear();
}
