// winrt.cpp: combase.dll at run time, since mingw-w64 links no Windows Runtime import library
// that Wine and every Windows version share.
#include "launcher/services/shell/winrt.h"

#include <activation.h>

#include "launcher/core/text.h"

// activation.h only declares it, and the import libraries that define it pull in references
// that nothing here resolves.
EXTERN_C const IID IID_IActivationFactory = {0x00000035, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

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
    // Set before anything can fail, so the early return below already reads as unavailable and
    // callers that test for a negative value do not try again.
    winrt_state = 0;
    HMODULE combase = LoadLibraryW(L"combase.dll");
    if (!combase) return false;
    WinrtEntries found = {};
    const bool all = find(combase, "RoInitialize", found.RoInitialize) &&
                     find(combase, "RoGetActivationFactory", found.RoGetActivationFactory) &&
                     find(combase, "WindowsCreateString", found.WindowsCreateString) &&
                     find(combase, "WindowsDeleteString", found.WindowsDeleteString) &&
                     find(combase, "WindowsGetStringRawBuffer", found.WindowsGetStringRawBuffer);
    // Copied only when complete: a missing entry stops the chain above, and winrt is never left
    // half filled. The library is not freed, which keeps the pointers valid.
    if (all) winrt = found;
    winrt_state = all ? 1 : 0;
    return all;
}

HText::HText(const std::wstring& text) {
    // An empty text also gives a null handle, since the empty HSTRING is null.
    if (FAILED(winrt.WindowsCreateString(text.c_str(), UINT32(text.size()), &h_))) h_ = nullptr;
}

HText::~HText() {
    if (h_) winrt.WindowsDeleteString(h_);
}

bool winrt_factory(const wchar_t* class_id, REFIID iid, void** out, WinrtLookup lookup) {
    *out = nullptr;
    HText name(class_id);
    if (!name.get() || FAILED((lookup ? lookup : winrt.RoGetActivationFactory)(name.get(), iid, out)) || !*out) {
        // A call that failed but still wrote a pointer is released here, so the caller gets either
        // a factory it must release or null.
        if (*out) static_cast<IUnknown*>(*out)->Release();
        *out = nullptr;
    }
    return *out != nullptr;
}

std::string hstring_to_utf8(HSTRING text) {
    if (!text) return {};
    UINT32 length = 0;
    // The buffer belongs to the HSTRING, so it is converted at once. Using the length keeps any
    // embedded null characters.
    const PCWSTR chars = winrt.WindowsGetStringRawBuffer(text, &length);
    if (!chars || length == 0) return {};
    return to_utf8(std::wstring_view(chars, length));
}

void reset_winrt() {
    winrt_state = -1;
    winrt = {};
}
