// The stand-in Windows Runtime library: DllGetActivationFactory for the classes that the
// test runner registers in a copy of the Wine prefix (classes.txt). Each class reads its
// switches from the environment of the process that activates it.
#include <windows.h>
#include <activation.h>

#include <cstdio>
#include <string>

#include "consent_verifier_fake.h"

namespace {

// WINRT_STANDIN_LOG=<file>: each prompt text appended as one UTF-8 line.
void log_prompt(const std::wstring& text) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"WINRT_STANDIN_LOG", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    std::string line(size_t(WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), line.data(), int(line.size()), nullptr, nullptr);
    if (FILE* f = _wfopen(path, L"ab")) {
        fprintf(f, "%s\n", line.c_str());
        fclose(f);
    }
}

bool class_is(HSTRING id, const wchar_t* name) {
    using RawBuffer = PCWSTR(WINAPI*)(HSTRING, UINT32*);
    static const auto raw = reinterpret_cast<RawBuffer>(GetProcAddress(LoadLibraryW(L"combase.dll"), "WindowsGetStringRawBuffer"));
    UINT32 length = 0;
    const PCWSTR text = raw ? raw(id, &length) : nullptr;
    return text && std::wstring(text, length) == name;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetActivationFactory(HSTRING class_id, IActivationFactory** factory) {
    if (!factory) return E_POINTER;
    *factory = nullptr;
    if (class_is(class_id, L"Windows.Security.Credentials.UI.UserConsentVerifier")) {
        // WINRT_STANDIN_HELLO unset: refused, as Wine without the class.
        char value[64];
        const DWORD n = GetEnvironmentVariableA("WINRT_STANDIN_HELLO", value, sizeof value);
        ConsentScript script;
        script.on_prompt = log_prompt;
        if (n == 0 || n >= sizeof value || !parse_consent_script(value, &script)) return REGDB_E_CLASSNOTREG;
        // RoGetActivationFactory asks the factory for the statics interface itself.
        winrt_abi::IUserConsentVerifierStatics* verifier = make_consent_verifier(script);
        const HRESULT hr = verifier->QueryInterface(__uuidof(IActivationFactory), reinterpret_cast<void**>(factory));
        verifier->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}
