// wine_keeper.cpp: started once before the test programs run. It loads the system libraries the
// launcher loads, draws a line of text and then holds a hidden window until it is killed. So the
// first test of every program does not pay for Wine's cold start (libraries read from disk, the
// font cache, the desktop process), and the desktop process does not stop and start again in the
// gaps between tests. With a file argument it writes that file once it is warm.
#include <windows.h>
#include <objbase.h>

#include <fstream>

static LRESULT CALLBACK keeper_proc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, wp, lp);
}

int wmain(int argc, wchar_t** argv) {
    for (const wchar_t* name : {L"ole32.dll", L"oleaut32.dll", L"shell32.dll", L"shlwapi.dll", L"comctl32.dll",
                                L"uxtheme.dll", L"dwmapi.dll", L"shcore.dll", L"gdiplus.dll", L"propsys.dll",
                                L"version.dll", L"userenv.dll", L"windowscodecs.dll"})
        LoadLibraryW(name);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    WNDCLASSW wc{};
    wc.lpfnWndProc = keeper_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"korvel_wine_keeper";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, wc.lpszClassName, L"korvel wine keeper", WS_OVERLAPPEDWINDOW,
                                  0, 0, 200, 100, nullptr, nullptr, wc.hInstance, nullptr);
    if (HDC dc = GetDC(window)) {
        HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
        HGDIOBJ old = SelectObject(dc, font);
        SIZE size{};
        GetTextExtentPoint32W(dc, L"warm", 4, &size);
        TextOutW(dc, 0, 0, L"warm", 4);
        SelectObject(dc, old);
        DeleteObject(font);
        ReleaseDC(window, dc);
    }
    if (argc > 1) std::ofstream(argv[1]) << "ready\n";

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
