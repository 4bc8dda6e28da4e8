// The stand-in Windows Runtime library: DllGetActivationFactory for the classes that the
// test runner registers in a copy of the Wine prefix (classes.txt). Each class reads its
// switches from the environment of the process that activates it.
#include <windows.h>
#include <activation.h>

#include <cstdio>
#include <string>

#include "launcher/core/text.h"

#include "consent_verifier_fake.h"
#include "toast_fake.h"

namespace {

// WINRT_STANDIN_LOG=<file>: each prompt text, and each logged toast call, appended as one
// UTF-8 line.
void log_line(const std::string& line) {
    wchar_t path[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"WINRT_STANDIN_LOG", path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    if (FILE* f = _wfopen(path, L"ab")) {
        fprintf(f, "%s\n", line.c_str());
        fclose(f);
    }
}

void log_prompt(const std::wstring& text) { log_line(to_utf8(text)); }

// A switch of 1 to 255 bytes, or null.
const char* env_switch(const char* name, char (&value)[256]) {
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n == 0 || n >= sizeof value ? nullptr : value;
}

std::wstring class_name(HSTRING id) {
    using RawBuffer = PCWSTR(WINAPI*)(HSTRING, UINT32*);
    static const auto raw = reinterpret_cast<RawBuffer>(GetProcAddress(LoadLibraryW(L"combase.dll"), "WindowsGetStringRawBuffer"));
    UINT32 length = 0;
    const PCWSTR text = raw ? raw(id, &length) : nullptr;
    return text ? std::wstring(text, length) : std::wstring();
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetActivationFactory(HSTRING class_id, IActivationFactory** factory) {
    if (!factory) return E_POINTER;
    *factory = nullptr;
    const std::wstring name = class_name(class_id);
    if (name == L"Windows.Security.Credentials.UI.UserConsentVerifier") {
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
    // The toast classes: WINRT_STANDIN_FAIL fails one step, WINRT_STANDIN_ACTIVATE activates.
    ToastScript script;
    script.on_call = log_line;
    char fail[256], activate[256];
    if (const char* text = env_switch("WINRT_STANDIN_FAIL", fail)) parse_toast_fail(text, &script);
    if (const char* text = env_switch("WINRT_STANDIN_ACTIVATE", activate)) parse_toast_activate(text, &script);
    IInspectable* toast_factory = make_toast_factory(name, script);
    if (!toast_factory) return CLASS_E_CLASSNOTAVAILABLE;
    const HRESULT hr = toast_factory->QueryInterface(__uuidof(IActivationFactory), reinterpret_cast<void**>(factory));
    toast_factory->Release();
    return hr;
}
