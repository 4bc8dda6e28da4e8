// navigation_events.h: the NAVR task; the handler bodies and the clean-up of a window that goes
// are the ones webview_hooks.h declares. UI thread only.
#pragma once
#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"

void nav_reply_task(webview_t engine, TextPair& record);   // {token, decision}
