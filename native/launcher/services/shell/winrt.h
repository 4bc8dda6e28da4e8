// winrt.h: the Windows Runtime entry points, looked up once in combase.dll at first use and
// kept for the life of the process (toasts and Windows Hello share them). UI thread.
#pragma once
#include <windows.h>
#include <roapi.h>
#include <winstring.h>

#include <cstdint>
#include <string>

// -1 not tried yet, 0 unavailable, 1 loaded; it moves once and never back.
extern int32_t winrt_state;

struct WinrtEntries {
    HRESULT(WINAPI* RoInitialize)(RO_INIT_TYPE type);
    HRESULT(WINAPI* RoGetActivationFactory)(HSTRING class_id, REFIID iid, void** factory);
    HRESULT(WINAPI* WindowsCreateString)(PCNZWCH text, UINT32 length, HSTRING* out);
    HRESULT(WINAPI* WindowsDeleteString)(HSTRING text);
    PCWSTR(WINAPI* WindowsGetStringRawBuffer)(HSTRING text, UINT32* length);
};
// All five are set, and stay usable, exactly when winrt_state is 1.
extern WinrtEntries winrt;

// Callers test winrt_state first and call this only while it is negative.
bool load_winrt();

// An HSTRING made for one call and deleted with it; null when it cannot be made. Only while
// winrt_state is 1.
class HText {
public:
    explicit HText(const std::wstring& text);
    ~HText();
    HText(const HText&) = delete;
    HText& operator=(const HText&) = delete;
    HSTRING get() const { return h_; }

private:
    HSTRING h_ = nullptr;
};

// The activation factory of a class as the interface iid into *out (null on failure). lookup,
// when set, stands in for RoGetActivationFactory (tests).
using WinrtLookup = HRESULT(WINAPI*)(HSTRING class_id, REFIID iid, void** factory);
bool winrt_factory(const wchar_t* class_id, REFIID iid, void** out, WinrtLookup lookup = nullptr);

// The text of an HSTRING the caller still owns; empty for a null or empty one.
std::string hstring_to_utf8(HSTRING text);

// Tests: not tried yet (the library stays loaded).
void reset_winrt();
