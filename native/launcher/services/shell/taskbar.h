// taskbar.h: the main window's place on the taskbar.
#pragma once

// True puts the main window on the taskbar, false takes it off (off_taskbar, app_state.h).
void set_skip_taskbar(bool on_taskbar);
