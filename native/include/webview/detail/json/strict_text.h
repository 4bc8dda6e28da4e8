// strict_text.h: the engine's UTF-8/UTF-16 conversions. Unlike the launcher's to_wide and
// to_utf8 they never repair: any invalid input gives the empty text.
#pragma once
#include <string>
#include <string_view>

namespace webview::detail {

std::wstring strict_to_wide(std::string_view utf8);
std::string strict_to_utf8(std::wstring_view utf16);

}  // namespace webview::detail
