// dialogs.cpp: message boxes with relabelled buttons, the in-memory prompt, the file pickers,
// the page dialogs and the test hook.
#include "launcher/windows/dialogs.h"

#include <windows.h>
#include <shobjidl.h>

#include <thread>

#include "launcher/core/app_state.h"
#include "launcher/core/env.h"
#include "launcher/core/json_text.h"
#include "launcher/core/page_bridge.h"
#include "launcher/core/text.h"
#include "launcher/windows/dialog_layout.h"
#include "launcher/windows/webview_hooks.h"
#include "launcher/windows/window_registry.h"
#include "webview/detail/com.h"
#include "webview/detail/webview2.h"

using webview::detail::ComGuard;
using webview::detail::CoTaskText;
using webview::detail::query_interface;

namespace {

// The request in force for the thread's next box; saved and restored around each box.
ButtonRelabel* active_relabel = nullptr;

// Window properties carry the state of a changed box, so each box has its own even when boxes
// nest. The first two serve msgbox_paint_proc, the other two msgbox_show_proc.
constexpr const wchar_t* old_proc_prop = L"korvel.msgbox.proc";
constexpr const wchar_t* old_width_prop = L"korvel.msgbox.width";
constexpr const wchar_t* waiting_proc_prop = L"korvel.msgbox.waiting";
constexpr const wchar_t* relabel_prop = L"korvel.msgbox.relabel";

// A box activated before its layout: its own procedure comes back, and the relabel runs, when
// it is about to show.
LRESULT CALLBACK msgbox_show_proc(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
    // Read before the properties go, because both branches below still need it for the final call.
    auto earlier = reinterpret_cast<WNDPROC>(GetPropW(box, waiting_proc_prop));
    if (message == WM_SHOWWINDOW && wparam) {
        auto* request = static_cast<ButtonRelabel*>(GetPropW(box, relabel_prop));
        // The box's own procedure goes back before relabel_msgbox runs: that function may subclass
        // the box again and stores whatever procedure it finds. Finding this one, it would chain
        // to a procedure whose property is already removed.
        SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(earlier));
        RemovePropW(box, waiting_proc_prop);
        RemovePropW(box, relabel_prop);
        // The box handles the message first, so the buttons are measured after its own work for
        // showing is done.
        const LRESULT result = CallWindowProcW(earlier, box, message, wparam, lparam);
        if (request) relabel_msgbox(box, *request);
        return result;
    }
    // A box destroyed without ever being shown still has the properties, and they must be removed
    // before the window is gone.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(earlier));
        RemovePropW(box, waiting_proc_prop);
        RemovePropW(box, relabel_prop);
    }
    return CallWindowProcW(earlier, box, message, wparam, lparam);
}

std::wstring wide_title() { return to_wide(app_title); }

// A null owner becomes the host window, so the dialog is modal to it rather than ownerless.
HWND owner_or_host(HWND owner) { return owner ? owner : host_hwnd; }

// Runs a modal box on host_hwnd and returns the id of the pressed button. An empty message is
// replaced by the app title, and a detail follows after a blank line: "Save?" and "2 files" give
// "Save?\n\n2 files".
int show_message_box(const std::string& message, const std::string& detail, UINT type, const std::string& ok_label,
                     const std::string& cancel_label) {
    std::string text = message.empty() ? app_title : message;
    if (!detail.empty()) text += "\n\n" + detail;
    const std::wstring wtext = to_wide(text), caption = wide_title();
    // Without custom labels no hook is needed. If this box opens inside a relabelled one,
    // active_relabel still points to the outer request, whose applied flag keeps the hook off this
    // box.
    if (ok_label.empty() && cancel_label.empty()) return MessageBoxW(host_hwnd, wtext.c_str(), caption.c_str(), type);
    // The request lives on this stack frame while the hook and the box's property point to it.
    // That holds because MessageBoxW returns only after the box has ended.
    ButtonRelabel request{button_label(ok_label, L""), button_label(cancel_label, L"")};
    ButtonRelabel* earlier = active_relabel;
    active_relabel = &request;
    // The hook covers this thread only, the one that creates the box. If it can't be installed,
    // the box still appears with the system's labels.
    HHOOK hook = SetWindowsHookExW(WH_CBT, msgbox_hook_proc, nullptr, GetCurrentThreadId());
    const int result = MessageBoxW(host_hwnd, wtext.c_str(), caption.c_str(), type);
    if (hook) UnhookWindowsHookEx(hook);
    // A box can open inside another's modal loop, so the outer request returns here instead of
    // null.
    active_relabel = earlier;
    return result;
}

// The chosen path (or paths, as an array) as JSON; "null" when cancelled or failed.
std::string file_dialog(const std::string& kind, const std::string& extensions, const std::string& file_name) {
    // Any kind other than these three falls through to a plain single-file open dialog.
    const bool save = kind == "save", dir = kind == "dir", multi = kind == "openmulti";
    ComGuard<IFileDialog> dialog;
    if (FAILED(CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileDialog, reinterpret_cast<void**>(dialog.out()))) ||
        !dialog)
        return "null";
    // The flags are added to the dialog's defaults; setting only the new ones would drop those
    // defaults.
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    if (dir) options |= FOS_PICKFOLDERS;
    if (multi) options |= FOS_ALLOWMULTISELECT;
    dialog->SetOptions(options);
    if (!dir) {
        const FilePatterns types = file_patterns(extensions);
        if (!types.patterns.empty()) {
            // The specs only point into types, which therefore has to live until SetFileTypes has
            // been called.
            const COMDLG_FILTERSPEC specs[] = {{types.patterns.c_str(), types.patterns.c_str()},
                                               {L"All files", L"*.*"}};
            dialog->SetFileTypes(2, specs);
            // The index counts from 1, so this preselects the caller's patterns and not "All
            // files".
            dialog->SetFileTypeIndex(1);
            if (save) dialog->SetDefaultExtension(types.default_extension.c_str());
        }
    }
    if (save && !file_name.empty()) dialog->SetFileName(to_wide(file_name).c_str());
    // Cancelling also comes back as a failed HRESULT, so it ends here together with real errors.
    if (FAILED(dialog->Show(host_hwnd))) return "null";
    // Several results can only be read through IFileOpenDialog, hence the query on the general
    // interface.
    if (multi) {
        auto open = query_interface<IFileOpenDialog>(dialog.get());
        ComGuard<IShellItemArray> items;
        if (!open || FAILED(open->GetResults(items.out())) || !items) return "null";
        DWORD count = 0;
        items->GetCount(&count);
        std::string out = "[";
        for (DWORD i = 0; i < count; ++i) {
            ComGuard<IShellItem> item;
            if (FAILED(items->GetItemAt(i, item.out()))) continue;
            const std::string path = item_path(item.get());
            // Items without a file-system path are left out. If that applies to all of them, the
            // result is "[]" and not "null".
            if (path.empty()) continue;
            // The comma depends on what has been written, not on i: if item 0 was skipped, item 1
            // still follows the bracket directly.
            if (out.size() > 1) out += ',';
            out += json_quote(path);
        }
        return out + "]";
    }
    ComGuard<IShellItem> item;
    if (FAILED(dialog->GetResult(item.out()))) return "null";
    const std::string path = item_path(item.get());
    return path.empty() ? "null" : json_quote(path);
}

// Shared by prompt_dialog and prompt_dlg_proc. value goes in as the default text and comes out as
// the typed text; ok stays false unless OK is pressed.
struct PromptState {
    std::wstring message;
    std::wstring value;
    bool ok = false;
};

// A missing argument reads as empty, so a request may leave out trailing ones such as the button
// labels.
std::string arg(const DialogRequest& r, size_t n) { return n < r.args.size() ? r.args[n] : std::string(); }

// Takes the getter as a member pointer, so message, address and default text share one path that
// frees the returned string. A failed call or a null string gives an empty text.
std::string read_text(HRESULT (STDMETHODCALLTYPE ICoreWebView2ScriptDialogOpeningEventArgs::*get)(LPWSTR*),
                      ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    CoTaskText text;
    if (FAILED((args->*get)(text.out())) || !text) return {};
    return to_utf8(text.get());
}

}  // namespace

std::string item_path(IShellItem* item) {
    CoTaskText path;
    if (!item || FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.out())) || !path) return {};
    return to_utf8(path.get());
}

// Runs the dialog inside the call and settles the request afterwards with JSON text. The meaning
// of the arguments depends on the kind: message, detail and labels for alert and confirm; message,
// default text and labels for prompt; extensions and, for save, a file name for the pickers.
void dialog_task(webview_t engine, DialogRequest& r) {
    assert_ui_thread();
    const std::string& kind = r.kind;
    std::string value;
    if (kind == "alert") {
        show_message_box(arg(r, 0), arg(r, 1), MB_OK | MB_ICONINFORMATION, arg(r, 2), "");
        value = "true";
    } else if (kind == "confirm") {
        const int pressed = show_message_box(arg(r, 0), arg(r, 1), MB_OKCANCEL | MB_ICONQUESTION, arg(r, 2), arg(r, 3));
        // Closing the box or pressing Esc gives IDCANCEL and so counts as false.
        value = pressed == IDOK ? "true" : "false";
    } else if (kind == "prompt") {
        const std::string message = arg(r, 0).empty() ? app_title : arg(r, 0);
        std::wstring typed;
        // An empty text confirmed with OK becomes an empty JSON string, which the caller can tell
        // from the null of a cancelled prompt.
        value = prompt_dialog(to_wide(message), to_wide(arg(r, 1)), typed, host_hwnd, arg(r, 2), arg(r, 3))
                    ? json_quote(to_utf8(typed))
                    : "null";
    } else {
        value = file_dialog(kind, arg(r, 0), kind == "save" ? arg(r, 1) : "");
    }
    resolve_request(engine, r.id, 0, value);
}

// ---- the prompt

bool prompt_dialog(const std::wstring& message, const std::wstring& default_value, std::wstring& value, HWND owner,
                   const std::string& ok_label, const std::string& cancel_label) {
    // The template is built in memory, with the labels already in it, so the prompt needs no
    // message-box hook. The vector must outlive the call below, which reads it directly.
    const std::vector<WORD> words =
        prompt_template(wide_title(), button_label(ok_label, L"OK"), button_label(cancel_label, L"Cancel"));
    PromptState state{message, default_value};
    // Blocks until EndDialog, so state can stay on the stack. Its return value isn't needed: if
    // the dialog can't be created, ok is still false and the caller sees a cancel.
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), reinterpret_cast<const DLGTEMPLATE*>(words.data()),
                            owner_or_host(owner), prompt_dlg_proc, reinterpret_cast<LPARAM>(&state));
    // On cancel the caller's value is left untouched.
    if (state.ok) value = state.value;
    return state.ok;
}

INT_PTR CALLBACK prompt_dlg_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        auto* state = reinterpret_cast<PromptState*>(lparam);
        // Later messages don't carry the state pointer, so it is kept with the window for the OK
        // branch.
        SetWindowLongPtrW(dialog, GWLP_USERDATA, lparam);
        SetDlgItemTextW(dialog, prompt_text_id, state->message.c_str());
        SetDlgItemTextW(dialog, prompt_edit_id, state->value.c_str());
        HWND edit = GetDlgItem(dialog, prompt_edit_id);
        // Selects the whole default text, so that typing replaces it.
        SendMessageW(edit, EM_SETSEL, 0, -1);
        SetFocus(edit);
        // FALSE tells the dialog manager that the focus has been set here; with TRUE it would move
        // it to its own default control.
        return FALSE;
    }
    if (message != WM_COMMAND) return FALSE;
    const WORD id = LOWORD(wparam);
    // Enter arrives as IDOK as well, and Esc as IDCANCEL below.
    if (id == IDOK) {
        auto* state = reinterpret_cast<PromptState*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
        wchar_t buffer[2048] = {};
        // The size includes the terminating null, so at most 2047 characters are taken and longer
        // text is cut.
        GetDlgItemTextW(dialog, prompt_edit_id, buffer, 2048);
        if (state) {
            state->value = buffer;
            state->ok = true;
        }
        EndDialog(dialog, 1);
        return TRUE;
    }
    if (id == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

// ---- relabelled message boxes

LRESULT CALLBACK msgbox_hook_proc(int code, WPARAM wparam, LPARAM lparam) {
    // The activation is the first point where the finished box can be caught by handle. The
    // applied flag limits a request to one box, since activation repeats whenever the user
    // switches back to it.
    if (code == HCBT_ACTIVATE && active_relabel && !active_relabel->applied) {
        HWND box = reinterpret_cast<HWND>(wparam);
        wchar_t name[17] = {};
        // Names longer than 16 characters are cut, but a cut name still can't equal the six
        // characters of the dialog class.
        GetClassNameW(box, name, 17);
        if (lstrcmpW(name, L"#32770") == 0) {
            // Set before the work starts, so that an activation caused by the relabelling itself
            // isn't handled again.
            active_relabel->applied = true;
            if (IsWindowVisible(box)) {
                relabel_msgbox(box, *active_relabel);
            } else {
                // Activated before it is laid out (Wine does so): relabel once it shows.
                SetPropW(box, relabel_prop, active_relabel);
                // Both properties are stored before the procedure is swapped, because
                // msgbox_show_proc reads them from its first message on.
                SetPropW(box, waiting_proc_prop, reinterpret_cast<HANDLE>(GetWindowLongPtrW(box, GWLP_WNDPROC)));
                SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(msgbox_show_proc));
            }
        }
    }
    // The hook only watches: a nonzero result of its own would stop the activation.
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Works in two passes: it sets the labels and measures each button with its new text, then lets
// relabel_layout decide on the sizes and moves everything. An empty label keeps the system's text,
// but that button is still measured because its neighbour may push it.
void relabel_msgbox(HWND box, const ButtonRelabel& request) {
    std::vector<HWND> items;
    std::vector<RelabelButton> buttons;
    HDC dc = GetDC(box);
    // The text must be measured in the box's own font; a fresh DC has a different one selected and
    // would give wrong widths.
    HGDIOBJ old_font = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(box, WM_GETFONT, 0, 0)));
    for (const RelabelSlot& slot : relabel_slots(GetDlgItem(box, IDOK) != nullptr, GetDlgItem(box, IDCANCEL) != nullptr)) {
        HWND item = GetDlgItem(box, slot.id);
        const std::wstring& label = slot.ok_label ? request.ok : request.cancel;
        if (!label.empty()) SetWindowTextW(item, label.c_str());
        wchar_t text[257] = {};
        GetWindowTextW(item, text, 257);
        RECT measured{};
        // DT_CALCRECT draws nothing and only fills the rectangle with the size of the text.
        DrawTextW(dc, text, -1, &measured, DT_CALCRECT | DT_SINGLELINE);
        RECT rect{};
        GetWindowRect(item, &rect);
        // Turns the two corners from screen into client coordinates, which SetWindowPos expects
        // for child windows.
        MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&rect), 2);
        items.push_back(item);
        buttons.push_back({rect, measured.right - measured.left});
    }
    // The box owns its font, so the DC gets its old one back before it is released.
    SelectObject(dc, old_font);
    ReleaseDC(box, dc);

    RECT client{};
    GetClientRect(box, &client);
    const RelabelLayout layout = relabel_layout(buttons, client.right);
    if (!layout.move) return;
    if (layout.widen > 0) {
        // Keeps the client width from before the widening; msgbox_paint_proc fills everything to
        // the right of it.
        SetPropW(box, old_width_prop, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(client.right)));
        SetPropW(box, old_proc_prop, reinterpret_cast<HANDLE>(GetWindowLongPtrW(box, GWLP_WNDPROC)));
        // Installed before the resize, so the first paint of the wider box already goes through
        // it.
        SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(msgbox_paint_proc));
        RECT outer{};
        GetWindowRect(box, &outer);
        // Half of the growth goes to the left, which keeps the box centred: with widen 60, a left
        // edge of 400 becomes 370 and the right edge moves out by 30.
        SetWindowPos(box, nullptr, outer.left - layout.widen / 2, outer.top, outer.right - outer.left + layout.widen,
                     outer.bottom - outer.top, SWP_NOACTIVATE | SWP_NOZORDER);
    }
    for (size_t i = 0; i < items.size(); ++i) {
        const RECT& r = layout.rects[i];
        SetWindowPos(items[i], nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOACTIVATE | SWP_NOZORDER);
    }
}

// Lets the box paint itself first and then fills the strip that relabel_msgbox added, which the
// box's own painting doesn't know about.
LRESULT CALLBACK msgbox_paint_proc(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
    auto earlier = reinterpret_cast<WNDPROC>(GetPropW(box, old_proc_prop));
    const LRESULT result = earlier ? CallWindowProcW(earlier, box, message, wparam, lparam)
                                   : DefDlgProcW(box, message, wparam, lparam);
    if (message == WM_PAINT) {
        const int width = static_cast<int>(reinterpret_cast<INT_PTR>(GetPropW(box, old_width_prop)));
        RECT client{};
        GetClientRect(box, &client);
        if (width > 0 && width < client.right) {
            // The background goes on into the added area: the last column before it, stretched.
            HDC dc = GetDCEx(box, nullptr, DCX_CACHE | DCX_CLIPCHILDREN);
            // With an old width of 300 and a client width of 360, column 299 is stretched over
            // columns 300 to 359, so each row keeps its colour. DCX_CLIPCHILDREN keeps the strip
            // off buttons that were moved into it.
            StretchBlt(dc, width, 0, client.right - width, client.bottom, dc, width - 1, 0, 1, client.bottom, SRCCOPY);
            ReleaseDC(box, dc);
        }
    } else if (message == WM_NCDESTROY) {
        // Removed only after the earlier procedure has handled this message, as it is looked up
        // through these properties on every call.
        RemovePropW(box, old_proc_prop);
        RemovePropW(box, old_width_prop);
    }
    return result;
}

// ---- page dialogs

void on_script_dialog(const std::string& window, ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    // Shows the page's dialog natively and reports the answer through args. Accept means OK;
    // leaving without it is how a cancel reaches the page.
    if (!args) return;
    using Args = ICoreWebView2ScriptDialogOpeningEventArgs;
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
    args->get_Kind(&kind);
    // All texts are copied out before a box opens, so nothing has to be fetched from the window
    // afterwards.
    const std::wstring message = to_wide(read_text(&Args::get_Message, args));
    const std::wstring caption = to_wide(dialog_caption(read_text(&Args::get_Uri, args), app_title));
    HWND owner = owner_or_host(window_hwnd(window));
    // The window (and this handler) may be gone when the modal loop ends: only args after it.
    switch (kind) {
        case COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT:
            MessageBoxW(owner, message.c_str(), caption.c_str(), MB_OK);
            args->Accept();
            break;
        case COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM:
            if (MessageBoxW(owner, message.c_str(), caption.c_str(), MB_OKCANCEL) == IDOK) args->Accept();
            break;
        case COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT: {
            const std::wstring default_text = to_wide(read_text(&Args::get_DefaultText, args));
            std::wstring typed;
            if (prompt_dialog(message, default_text, typed, owner, "", "")) {
                // The text has to be set before Accept, which completes the dialog with it.
                args->put_ResultText(typed.c_str());
                args->Accept();
            }
            break;
        }
        // The leave-page question. Without Accept the page stays where it is.
        default: {
            const std::wstring text = message.empty() ? L"Changes you made may not be saved." : message;
            if (MessageBoxW(owner, text.c_str(), L"Leave this page?", MB_ICONWARNING | MB_OKCANCEL) == IDOK)
                args->Accept();
            break;
        }
    }
}

// ---- the test hook

void autodlg_arm() {
    std::string value;
    if (!env_switch("KORVEL_TEST_AUTODLG", 16, &value)) return;
    // Detached because the thread's loop has no end and nobody could join it.
    std::thread(autodlg_thread, value == "ok").detach();
}

// Called by EnumWindows for each top-level window: TRUE goes on, FALSE stops at the first match.
// EnumWindows also lists other processes' windows, hence the check of the process id.
BOOL CALLBACK find_dialog_proc(HWND window, LPARAM found) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
    wchar_t name[32] = {};
    GetClassNameW(window, name, 32);
    if (lstrcmpW(name, L"#32770") != 0) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// Polls from its own thread, as the UI thread sits in the dialog's modal loop. turn carries what
// was tried from one pass to the next and starts afresh once no dialog is left.
void autodlg_thread(bool accept) {
    AutoDialogTurn turn;
    for (;;) {
        Sleep(200);
        HWND dialog = nullptr;
        EnumWindows(find_dialog_proc, reinterpret_cast<LPARAM>(&dialog));
        if (!dialog) {
            turn = {};
            continue;
        }
        const int id = autodlg_choice(turn, dialog, accept, GetDlgItem(dialog, IDOK) != nullptr,
                                      GetDlgItem(dialog, IDCANCEL) != nullptr);
        // Posted and not sent: a handler that opens another dialog would otherwise block this
        // thread, and nobody would answer that one. A choice of 0 names no button, so the dialog
        // is asked to close.
        if (id)
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
        else
            PostMessageW(dialog, WM_CLOSE, 0, 0);
        // Gives the dialog time to act on the message before it is looked for again.
        Sleep(400);
    }
}
