// system_entry.h: an entry point of a system DLL, found on first use. For the few calls of a
// rarely used service whose DLL would otherwise load at start: under Wine each loaded DLL costs
// private pages (crypt32 brings bcrypt and GnuTLS with it).
#pragma once
#include <windows.h>

// Null when the DLL or the entry is missing. Only the system folder is searched.
template <class Fn>
Fn system_entry(const wchar_t* dll, const char* name) {
    HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module ? reinterpret_cast<Fn>(GetProcAddress(module, name)) : nullptr;
}
