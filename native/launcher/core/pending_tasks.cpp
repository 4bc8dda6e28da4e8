// pending_tasks.cpp: placeholders for the tasks declared in pending_tasks.h. Each frees what
// its poster allocated and does nothing else.
#include "launcher/core/pending_tasks.h"

#include <cstdint>

template <class Rec>
static void free_record(void* record) {
    delete static_cast<Rec*>(record);
}

void window_title_task(webview_t, void* r) { free_record<TextPair>(r); }
void window_size_task(webview_t, void* r) { free_record<SizeRequest>(r); }
void close_window_task(webview_t, void* r) { free_record<TextArg>(r); }
void winop_task(webview_t, void* r) { free_record<TextPair>(r); }
void native_drag_task(webview_t, void* r) { free_record<NativeDragRequest>(r); }
void appicon_task(webview_t, void* r) { free_record<TextArg>(r); }
void winopen_task(webview_t, void* r) { free_record<WinOpenSpec>(r); }
void dialog_task(webview_t, void* r) { free_record<DialogRequest>(r); }
void nav_reply_task(webview_t, void* r) { free_record<TextPair>(r); }
void popup_reply_task(webview_t, void* r) { free_record<TextPair>(r); }

void menu_end_task(webview_t, void* r) { free_record<MenuBarRecord>(r); }
void menu_reset_task(webview_t, void* r) { free_record<TextArg>(r); }
void menu_update_task(webview_t, void* r) { free_record<MenuUpdate>(r); }
void tray_task(webview_t, void* r) { free_record<TrayRecord>(r); }
void context_menu_task(webview_t, void* r) { free_record<ContextMenuRecord>(r); }
void default_menus_task(webview_t, void*) {}
void chrome_task(webview_t, void* r) { free_record<ChromeRecord>(r); }

void hotkey_task(webview_t, void* r) { free_record<TaskRequest>(r); }
void keystroke_task(webview_t, void* r) { free_record<TextPair>(r); }
void do_dragout(webview_t, void* r) { free_record<DragOutRequest>(r); }
void notify_task(webview_t, void* r) { free_record<NotifySpec>(r); }
void flash_task(webview_t, void* r) { free_record<int32_t>(r); }
void badge_task(webview_t, void* r) { free_record<TextArg>(r); }
void progress_task(webview_t, void* r) { free_record<double>(r); }

void secret_task(webview_t, void* r) { free_record<TaskRequest>(r); }
void cookies_task(webview_t, void* r) { free_record<TaskRequest>(r); }
void permission_task(webview_t, void* r) { free_record<TaskRequest>(r); }
void shell_task(webview_t, void* r) { free_record<TaskRequest>(r); }
void power_task(webview_t, void* r) { free_record<TaskRequest>(r); }
void sound_task(webview_t, void* r) { free_record<TaskRequest>(r); }
void login_task(webview_t, void* r) { free_record<TaskRequest>(r); }
void voices_task(webview_t, void* r) { free_record<TaskRequest>(r); }
void do_say(webview_t, void* r) { free_record<TaskRequest>(r); }
void pdf_task(webview_t, void* r) { free_record<TaskRequest>(r); }
void capture_task(webview_t, void* r) { free_record<TaskRequest>(r); }
void thumb_task(webview_t, void* r) { free_record<TaskRequest>(r); }
void stop_speech(webview_t, void*) {}
void auth_start(webview_t, void* r) { free_record<TextPair>(r); }

void clipboard_write_task(webview_t, void* r) { free_record<ClipWriteSpec>(r); }
void clipboard_watch_task(webview_t, void* r) { free_record<int32_t>(r); }
void get_task(webview_t, void* r) { free_record<TextPair>(r); }

void audiotap_start(AudioTapReq) {}
void audiotap_stop() {}
