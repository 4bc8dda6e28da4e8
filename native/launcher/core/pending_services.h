// pending_services.h: the window and desktop services that start-up and the main window
// procedure call, as far as they are not built yet. Each keeps the name its service will have
// and does the least that keeps its caller meaningful (most do nothing); a service that arrives
// takes its entries over and deletes them here, so what is missing stays in one place.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>

#include <cstdint>
#include <map>
#include <string>

// Declared by their owners' headers, defined here until those services arrive.
#include "launcher/windows/webview_hooks.h"   // handler bodies, menus, drop, keys




// Tests: the state above back to its start values.
void reset_pending_services();
