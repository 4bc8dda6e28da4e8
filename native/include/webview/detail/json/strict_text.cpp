// strict_text.cpp: conversions that refuse invalid sequences instead of replacing them.
#include "webview/detail/json/strict_text.h"

#include <windows.h>

#include <climits>

namespace webview::detail {

// Both conversions call the Windows API twice: once without a buffer to learn the length, then to
// fill a string of just that size. The flags for invalid characters make a call return 0 on a bad
// sequence, which ends in empty text. Empty input gives the same result, so a caller must tell the
// two apart itself.
std::wstring strict_to_wide(std::string_view utf8) {
    if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int in = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in, out.data(), n) != n) return {};
    return out;
}

// The API takes lengths as int, so longer input is refused before the cast.
std::string strict_to_utf8(std::wstring_view utf16) {
    if (utf16.empty() || utf16.size() > static_cast<std::size_t>(INT_MAX)) return {};
    const int in = static_cast<int>(utf16.size());
    const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), in, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16.data(), in, out.data(), n, nullptr, nullptr) != n)
        return {};
    return out;
}

}  // namespace webview::detail
