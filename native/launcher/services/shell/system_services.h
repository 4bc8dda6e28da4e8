// system_services.h: LOGIN (the per-user Run key), POWER (the thread's execution state), SHELL
// (open, reveal, trash), SOUND and the permission questions. Each task answers its request id
// once. UI thread only.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <string_view>

#include "launcher/core/records.h"
#include "webview/webview.h"

void login_task(webview_t engine, TaskRequest& record);        // operation, tab, executable
void power_task(webview_t engine, TaskRequest& record);        // operation, tab, display flag
void shell_task(webview_t engine, TaskRequest& record);        // operation, tab, path or URL
void sound_task(webview_t engine, TaskRequest& record);        // the sound, may be empty
void permission_task(webview_t engine, TaskRequest& record);   // the permission name

// X:\ (or X:/) or \\server\share\: a path that names the same file whatever the working
// directory and drive are.
bool fully_qualified_path(std::wstring_view path);

// The system calls whose effects the tests cannot see (the display kept awake, the recycle
// bin, sound), replaceable; reset_system_services puts the system's back.
extern EXECUTION_STATE(WINAPI* set_execution_state)(EXECUTION_STATE state);
extern int(WINAPI* shell_file_operation)(LPSHFILEOPSTRUCTW operation);
extern BOOL(WINAPI* play_sound)(LPCWSTR sound, HMODULE module, DWORD flags);
extern BOOL(WINAPI* message_beep)(UINT type);
void reset_system_services();
