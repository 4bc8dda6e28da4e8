// pending_tasks.h: the tasks that the command table posts and that their services have not
// brought yet. Each placeholder only frees its record; a service that arrives moves its tasks
// to its own files and deletes their lines here, so what is still missing stays in one place.
#pragma once
#include "launcher/core/page_bridge.h"   // the page tasks, built already
#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"

// Window operations, windows, dialogs, navigation and popups.
void window_title_task(webview_t engine, void* record);  // TextPair {window, title}
void window_size_task(webview_t engine, void* record);   // SizeRequest
void close_window_task(webview_t engine, void* record);  // TextArg {window}
void winop_task(webview_t engine, void* record);         // TextPair {window, operation}
void native_drag_task(webview_t engine, void* record);   // NativeDragRequest
void appicon_task(webview_t engine, void* record);       // TextArg {path}
void winopen_task(webview_t engine, void* record);       // WinOpenSpec
void dialog_task(webview_t engine, void* record);        // DialogRequest
void nav_reply_task(webview_t engine, void* record);     // TextPair {id, decision}
void popup_reply_task(webview_t engine, void* record);   // TextPair {id, decision}

// Menus, tray, context menu and chrome.
void menu_end_task(webview_t engine, void* record);       // MenuBarRecord
void menu_reset_task(webview_t engine, void* record);     // TextArg {window}
void menu_update_task(webview_t engine, void* record);    // MenuUpdate
void tray_task(webview_t engine, void* record);           // TrayRecord
void context_menu_task(webview_t engine, void* record);   // ContextMenuRecord
void default_menus_task(webview_t engine, void* record);  // the flag itself (0 or 1), no heap object
void chrome_task(webview_t engine, void* record);         // ChromeRecord

// Keyboard, drag and drop, notifications, taskbar.
void hotkey_task(webview_t engine, void* record);     // TaskRequest {name, combination, id}
void keystroke_task(webview_t engine, void* record);  // TextPair {id, combination}
void do_dragout(webview_t engine, void* record);      // DragOutRequest
void notify_task(webview_t engine, void* record);     // NotifySpec
void flash_task(webview_t engine, void* record);      // heap int32_t
void badge_task(webview_t engine, void* record);      // TextArg
void progress_task(webview_t engine, void* record);   // heap double

// Request commands of the desktop services: TaskRequest {id, argument text, extra}.
void secret_task(webview_t engine, void* record);
void cookies_task(webview_t engine, void* record);
void permission_task(webview_t engine, void* record);
void shell_task(webview_t engine, void* record);
void power_task(webview_t engine, void* record);
void sound_task(webview_t engine, void* record);
void login_task(webview_t engine, void* record);
void voices_task(webview_t engine, void* record);
void do_say(webview_t engine, void* record);
void pdf_task(webview_t engine, void* record);   // extra: the window of PDF@
void capture_task(webview_t engine, void* record);
void thumb_task(webview_t engine, void* record);
void stop_speech(webview_t engine, void* record);  // null
void auth_start(webview_t engine, void* record);   // TextPair {id, reason}

// Clipboard and state queries.
void clipboard_write_task(webview_t engine, void* record);  // ClipWriteSpec
void clipboard_watch_task(webview_t engine, void* record);  // heap int32_t
void get_task(webview_t engine, void* record);              // TextPair {id, query}

// System-audio tap, started and stopped on the reader thread.
void audiotap_start(AudioTapReq request);
void audiotap_stop();
