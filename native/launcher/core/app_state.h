// app_state.h: process-wide state that the hand-over and the dispatcher read before start-up
// and the context menu have homes of their own; those will take these definitions over.
#pragma once
#include <windows.h>

#include <atomic>

#include "webview/webview.h"

// Start-up fills these on the UI thread before the pipe reader exists; later read-only.
extern webview_t main_engine;   // null in headless mode
extern HWND host_hwnd;          // the main window, or the hidden host window in headless mode

// Written by CTXSUPPRESS on the reader thread, read by the context-menu handler on the UI thread.
extern std::atomic<bool> context_menu_suppressed;
