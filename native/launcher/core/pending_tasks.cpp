// pending_tasks.cpp: placeholders for the tasks declared in pending_tasks.h. Each does nothing:
// run_task frees the record. A real definition elsewhere while its placeholder is still here
// fails the link (every program links all of korvel_core).
#include "launcher/core/pending_tasks.h"

void winopen_task(webview_t, WinOpenSpec&) {}
void dialog_task(webview_t, DialogRequest&) {}
void nav_reply_task(webview_t, TextPair&) {}
void popup_reply_task(webview_t, TextPair&) {}

void menu_end_task(webview_t, MenuBarRecord&) {}
void menu_reset_task(webview_t, TextArg&) {}
void menu_update_task(webview_t, MenuUpdate&) {}

void do_dragout(webview_t, DragOutRequest&) {}

void clipboard_write_task(webview_t, ClipWriteSpec&) {}
void clipboard_watch_task(webview_t, int32_t) {}
void get_task(webview_t, TextPair&) {}
