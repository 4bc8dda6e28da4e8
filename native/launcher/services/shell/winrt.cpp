// winrt.cpp: combase.dll at run time, since mingw-w64 links no Windows Runtime import library
// that Wine and every Windows version share.
#include "launcher/services/shell/winrt.h"

int32_t winrt_state = -1;
WinrtEntries winrt = {};

namespace {

template <class F>
bool find(HMODULE library, const char* name, F& entry) {
    entry = reinterpret_cast<F>(GetProcAddress(library, name));
    return entry != nullptr;
}

}  // namespace

bool load_winrt() {
    winrt_state = 0;
    HMODULE combase = LoadLibraryW(L"combase.dll");
    if (!combase) return false;
    WinrtEntries found = {};
    const bool all = find(combase, "RoInitialize", found.RoInitialize) &&
                     find(combase, "RoGetActivationFactory", found.RoGetActivationFactory) &&
                     find(combase, "WindowsCreateString", found.WindowsCreateString) &&
                     find(combase, "WindowsDeleteString", found.WindowsDeleteString) &&
                     find(combase, "WindowsGetStringRawBuffer", found.WindowsGetStringRawBuffer);
    if (all) winrt = found;
    winrt_state = all ? 1 : 0;
    return all;
}

void reset_winrt() {
    winrt_state = -1;
    winrt = {};
}
