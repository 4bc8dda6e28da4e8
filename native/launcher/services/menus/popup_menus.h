// popup_menus.h: the free-standing menus: the custom page context menu that every webview shows
// instead of its own (CTXBEGIN to CTXEND), CTXSUPPRESS, and show_popup_menu, which the tray menu
// uses too and which reports the choice as a CTX or TRAY line. UI thread only, except
// context_menu_suppressed (app_state.h), which the reader writes.
#pragma once
#include <windows.h>

#include <string>

#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"
#include "webview/detail/com.h"
#include "webview/detail/webview2.h"

extern HMENU context_menu;                    // one custom menu for every window, or null
extern bool context_menu_handler_installed;   // set once the main webview has its CtxHandler

// Shown at the cursor for owner (null: the host window); name is "CTX" or "TRAY". Tasks that
// change menus wait while it is up.
void show_popup_menu(HMENU menu, const std::string& name, HWND owner = nullptr);

void context_menu_task(webview_t engine, ContextMenuRecord& record);
void default_menus_task(webview_t engine, bool suppress);

// A webview's context-menu handler; the menu is shown for the handler's own window.
class CtxHandler final
    : public webview::detail::ComObject<webview::detail::PlainCount, ICoreWebView2ContextMenuRequestedEventHandler> {
public:
    explicit CtxHandler(std::string window) : window_(std::move(window)) {}
    HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ContextMenuRequestedEventArgs* args) override;

private:
    std::string window_;   // "main" for the main window
};
ICoreWebView2ContextMenuRequestedEventHandler* new_ctx_handler(const std::string& window);

// Seam for tests: TrackPopupMenu.
extern BOOL (*track_popup_menu)(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);

void reset_popup_menus();
