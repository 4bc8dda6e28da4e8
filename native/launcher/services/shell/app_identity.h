// app_identity.h: the application's identity in the shell: the AppUserModelID made from the
// title, stamped with relaunch properties on every window when the application's executable is
// known (KORVEL_APP_EXE), and the Start-menu shortcut that carries the same id. Every step fails
// silently. UI thread, except app_exe.
#pragma once
#include <windows.h>

#include <string>

// "korvel." and the title's ASCII letters, digits, "-", "." and "_"; "korvel.app" when none is left.
std::wstring app_user_model_id();
// KORVEL_APP_EXE when it holds 1 to 259 characters, else empty: read_app_exe reads it now,
// app_exe once per process (any thread).
std::wstring read_app_exe();
const std::wstring& app_exe();

// The identity and relaunch properties on one window; nothing without app_exe.
void set_window_app_id(HWND window);

// What a shortcut file holds; empty fields when it cannot be read.
struct StoredShortcut {
    std::wstring path;
    std::wstring id;
};
// Seam: reads a shortcut file (the shell's link object by default).
extern StoredShortcut (*read_shortcut)(const std::wstring& file);
// The Start-menu Programs folder of this user; empty when the shell cannot tell.
std::wstring start_menu_programs();
// Programs\<name>.lnk pointing at app_exe (or this program) with the id: written unless a
// shortcut there has that target (ignoring case) and exactly that id already.
void ensure_start_menu_shortcut(const std::wstring& id, const std::wstring& name);
// At start-up: the shortcut named after the reduced title, only when app_exe is set.
void ensure_shortcut_at_startup();
