// env.cpp: reading the environment switches.
#include "launcher/core/env.h"

#include <windows.h>

#include "launcher/core/text.h"

bool env_switch(const char* name, std::size_t buffer, std::string* value) {
    std::string text(buffer, '\0');
    const DWORD length = GetEnvironmentVariableA(name, text.data(), static_cast<DWORD>(buffer));
    if (length == 0 || length >= buffer) return false;
    text.resize(length);
    *value = std::move(text);
    return true;
}

bool env_switch_is(const char* name, std::size_t buffer, const char* exact) {
    std::string value;
    return env_switch(name, buffer, &value) && value == exact;
}

bool env_text(const char* name, std::string* value) {
    // Read as UTF-16: through the ANSI code page a character outside it would be lost, and a
    // byte that is not UTF-8 would blank the whole script.
    const std::wstring wide_name = to_wide(name);
    const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
    if (size == 0) return false;
    std::wstring text(static_cast<size_t>(size) + 1, L'\0');
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), text.data(), static_cast<DWORD>(text.size()));
    if (length == 0 || length >= text.size()) return false;
    text.resize(length);
    *value = to_utf8(text);
    return true;
}

bool launcher_debug_env() {
    char probe[2];
    SetLastError(ERROR_SUCCESS);
    return GetEnvironmentVariableA("KORVEL_LAUNCHER_DEBUG", probe, sizeof probe) != 0 ||
           GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}
