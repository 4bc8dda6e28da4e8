// dwmapi.cpp: a dwmapi.dll for the title-bar tests (loaded instead of the system's with the
// Wine override dwmapi=n). It keeps the last dark-mode choice of each window as the window
// property "standin.dark_title_bar" (1 light, 2 dark), which a test reads from its own process;
// Wine's DWM accepts the attribute and forgets it.
#include <windows.h>

extern "C" __declspec(dllexport) HRESULT WINAPI DwmSetWindowAttribute(HWND window, DWORD attribute,
                                                                      LPCVOID value, DWORD size) {
    if (attribute != 20 && attribute != 19) return S_OK;   // immersive dark mode, old and new number
    if (!value || size != sizeof(BOOL)) return E_INVALIDARG;
    const BOOL dark = *static_cast<const BOOL*>(value);
    SetPropW(window, L"standin.dark_title_bar", reinterpret_cast<HANDLE>(static_cast<INT_PTR>(dark ? 2 : 1)));
    return S_OK;
}
