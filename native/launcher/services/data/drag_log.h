// drag_log.h: the debug trace of drag and drop, which the window chrome and the secondary
// windows write to as well.
#pragma once
#include <string>

// "dragdbg: <text>" on standard error, flushed, while KORVEL_LAUNCHER_DEBUG exists (any value).
void drag_log(const std::string& text);
