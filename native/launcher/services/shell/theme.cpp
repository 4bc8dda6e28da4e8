// theme.cpp: the theme lines.
#include "launcher/services/shell/theme.h"

#include "launcher/core/wire.h"

// Reports the system theme as a line and remembers the last one sent, so that a later check sends
// another only after a change.
bool last_theme_dark = false;

namespace {

void send_theme(bool dark) {
    last_theme_dark = dark;
    send_line(dark ? "SYS theme dark" : "SYS theme light");
}

}  // namespace

void emit_theme() { send_theme(system_dark_mode()); }

void check_theme_change() {
    const bool dark = system_dark_mode();
    if (dark != last_theme_dark) send_theme(dark);
}

void reset_theme() { last_theme_dark = false; }
