// text.cpp: the stand-in's conversions and small parsers.
#include "standin.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace standin {

// Converts text between UTF-8 and UTF-16, copies strings into COM memory for callers, and parses
// numbers, lists and environment values. Each conversion calls Windows twice, first to measure and
// then to fill. Passing the length explicitly keeps the terminator out of the count.
std::wstring wide(std::string_view text) {
    // The API fails on a zero length, so empty text returns early.
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string utf8(LPCWSTR text) { return text ? utf8(std::wstring_view(text)) : std::string(); }

namespace {

wchar_t* co_copy(const std::wstring& text) {
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy) std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

// The caller owns the copy and frees it with CoTaskMemFree; if allocation fails, *out is null.
HRESULT put_string(LPWSTR* out, const std::wstring& text) {
    if (!out) return E_POINTER;
    *out = co_copy(text);
    return *out ? S_OK : E_OUTOFMEMORY;
}

std::string hex(std::uint64_t value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
    return buf;
}

std::string env_text(const char* name) {
    char buf[4096];
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    // For a value that doesn't fit, n is the size needed, so anything over 4095 characters reads
    // as empty, like an unset variable.
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

HRESULT parse_hr(const std::string& text, HRESULT fallback) {
    if (text.empty()) return fallback;
    // Base 0 follows the prefix: "0x10" gives 16, "010" gives 8. Text without a number gives 0,
    // which is S_OK, not the fallback.
    return static_cast<HRESULT>(std::strtoul(text.c_str(), nullptr, 0));
}

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        std::size_t end = text.find(sep, begin);
        // "a,,b" split at ',' gives "a", "" and "b"; empty text gives one empty part.
        parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) return parts;
        begin = end + 1;
    }
}

}  // namespace standin
