// pending_tasks.h: the tasks that the command table posts and that their services have not
// brought yet. Each placeholder does nothing (run_task frees its record) but answer a request's
// id with {"ok":false,"error":"not built yet"} (AUDIOTAP: its failure object); a service that arrives
// moves its tasks to its own files and deletes their lines here, so what is still missing stays
// in one place. Only records and the hand-over are included: this is no hub for other headers.
#pragma once
#include <cstdint>

#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"

// Windows, dialogs, navigation and popups.
void dialog_task(webview_t engine, DialogRequest& record);
void nav_reply_task(webview_t engine, TextPair& record);      // {id, decision}
void popup_reply_task(webview_t engine, TextPair& record);    // {id, decision}

// Tray, context menu and chrome.
void tray_task(webview_t engine, TrayRecord& record);
void context_menu_task(webview_t engine, ContextMenuRecord& record);
void default_menus_task(webview_t engine, bool suppress);     // CTXSUPPRESS's flag

// Keyboard, drag and drop, notifications.
void hotkey_task(webview_t engine, TaskRequest& record);      // {name, combination, id}
void keystroke_task(webview_t engine, TextPair& record);      // {id, combination}
void notify_task(webview_t engine, NotifySpec& record);

// Request commands of the desktop services: TaskRequest {id, argument text, extra}.

// Clipboard and state queries.
void clipboard_write_task(webview_t engine, ClipWriteSpec& record);
void clipboard_watch_task(webview_t engine, int32_t interval_ms);
void get_task(webview_t engine, TextPair& record);            // {id, query}
