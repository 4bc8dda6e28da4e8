// clipboard_helper.cpp: another program on the clipboard, for the clipboard tests.
//   clipboard_helper.exe hold <ms>     opens it, prints "held", keeps it that long, closes it
//   clipboard_helper.exe write <text>  puts the text on it as CF_UNICODETEXT
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const std::wstring verb = argv[1];
    bool open = false;
    for (int i = 0; i < 200 && !open; ++i) {
        if (i) Sleep(5);
        open = OpenClipboard(nullptr);
    }
    if (!open) return 1;
    if (verb == L"hold") {
        std::printf("held\n");
        std::fflush(stdout);
        Sleep(static_cast<DWORD>(_wtoi(argv[2])));
    } else if (verb == L"write") {
        EmptyClipboard();
        const size_t bytes = (std::wcslen(argv[2]) + 1) * sizeof(wchar_t);
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
        std::memcpy(GlobalLock(memory), argv[2], bytes);
        GlobalUnlock(memory);
        if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
    }
    CloseClipboard();
    return 0;
}
