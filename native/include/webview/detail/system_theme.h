// system_theme.h: the user's light or dark app theme, read where both the engine's title bar
// and the launcher's "SYS theme" lines take it from.
#pragma once

namespace webview::detail {

// HKCU ...\Themes\Personalize "AppsUseLightTheme": dark exactly when the value's first 32 bits
// are 0. No key, no value or a value shorter than 4 bytes means light.
bool system_dark_mode();

}  // namespace webview::detail
