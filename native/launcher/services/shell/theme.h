// theme.h: the system's light or dark app theme as "SYS theme dark|light" lines: once at
// start-up and again whenever a settings change turns it. UI thread only.
#pragma once
#include "webview/detail/system_theme.h"

using webview::detail::system_dark_mode;

// The theme of the last "SYS theme" line (true for dark).
extern bool last_theme_dark;

// The theme line, whatever was sent before.
void emit_theme();
// WM_SETTINGCHANGE: the theme line again only when the system theme changed.
void check_theme_change();

// Tests: nothing reported yet.
void reset_theme();
