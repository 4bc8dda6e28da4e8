// dispatcher.cpp: the command table. Each row names its keyword, how it is matched, the block
// it needs, and either the parse that builds its record on the reader thread and the task that
// takes it on the UI thread, or the work that the reader thread does itself.
// Positions in the parses count bytes from the start of the line.
#include "launcher/core/dispatcher.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "launcher/core/app_state.h"
#include "launcher/core/env.h"
#include "launcher/core/menu_builder.h"
#include "launcher/core/page_bridge.h"
#include "launcher/core/pipe_lock.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"
#include "launcher/services/keyboard/keyboard.h"
#include "launcher/services/media/capture.h"
#include "launcher/services/menus/menu_model.h"
#include "launcher/services/menus/menu_gate.h"
#include "launcher/services/menus/popup_menus.h"
#include "launcher/services/menus/tray.h"
#include "launcher/services/media/pdf.h"
#include "launcher/core/wire_fields.h"
#include "launcher/services/menus/menu_bar.h"
#include "launcher/services/menus/menu_model.h"
#include "launcher/windows/app_icons.h"
#include "launcher/windows/dialogs.h"
#include "launcher/windows/secondary_windows.h"
#include "launcher/windows/window_ops.h"
#include "launcher/services/data/cookies.h"
#include "launcher/services/data/credentials.h"
#include "launcher/services/data/drag_out.h"
#include "launcher/services/menus/chrome.h"
#include "launcher/services/shell/taskbar.h"
#include "launcher/services/shell/notifications.h"
#include "launcher/services/shell/system_services.h"
#include "launcher/services/data/hello.h"
#include "launcher/services/media/audio_tap.h"
#include "launcher/services/media/speech.h"
#include "launcher/services/data/clipboard.h"
#include "launcher/services/data/state_queries.h"
#include "launcher/services/menus/menu_bar.h"
#include "launcher/services/menus/menu_model.h"
#include "launcher/windows/app_icons.h"
#include "launcher/windows/navigation_events.h"
#include "launcher/windows/popups.h"
#include "launcher/windows/secondary_windows.h"
#include "launcher/windows/window_ops.h"

// Turns one line of text into work. dispatch_line asks find_command for the first row whose gate
// is open and whose keyword matches; a reader row is served at once on the calling thread, while a
// posted row has its parse build a record that goes with the task to the UI thread. Menu, tray and
// context-menu blocks span several lines: their parts gather in the shared menu_builder, which
// also decides the gates, until an end line turns them into one record. The pipe lock and audio
// tap are called through this table of functions.
ReaderCalls reader_calls = {pipe_lock, audiotap_start, audiotap_stop};

namespace {

// Records are used later on the UI thread, when the line that the views point into may be gone, so
// text is copied out of the views.
std::string str(std::string_view s) { return std::string(s); }

// ---- launcher core and windows ----

bool parse_ret(std::string_view line, RetRecord& out) {
    std::string_view id, after_id, status, value;
    if (!split_word(line, 4, &id, &after_id)) return false;
    // The second split counts from the start of the line too. In "RET 7 0 true" the id "7" sits at
    // 4, so id_end is 4 + 1 + 1 = 6, where the status "0" begins.
    const size_t id_end = 4 + id.size() + 1;
    if (!split_word(line, id_end, &status, &value)) return false;
    // The number is read from after_id, whose first word is the status; the split above is still
    // needed to find where the value starts and to drop a line without one.
    out = {str(id), atoi_clamped(after_id), str(value)};
    return true;
}

// "EVAL script" goes to "main" and "EVAL@window script" to the named window. Reading line[4] is in
// range because the word_or_at match requires a blank or an at sign right after the keyword.
bool parse_eval(std::string_view line, TextPair& out) {
    if (line[4] == ' ') {
        out = {"main", unescape_arg(rest_at(line, 5))};
        return true;
    }
    std::string_view window, script;
    if (!split_word(line, 5, &window, &script)) return false;
    out = {str(window), unescape_arg(script)};
    return true;
}

// The window name ends at the first blank and the rest, blanks included, is the title. Unlike the
// script in parse_eval, the title is passed on without unescaping.
bool parse_window_title(std::string_view line, TextPair& out) {
    std::string_view window, title;
    if (!split_word(line, 6, &window, &title)) return false;
    out = {str(window), str(title)};
    return true;
}

TextArg parse_title(std::string_view line) { return {str(rest_at(line, 6))}; }

// Writes straight into the record it is given, so callers must put their default width and height
// in first.
void scan_size(std::string_view text, SizeRequest& size) { scan_int_pair(text, ' ', &size.width, &size.height); }

bool parse_window_size(std::string_view line, SizeRequest& out) {
    std::string_view window, numbers;
    if (!split_word(line, 5, &window, &numbers)) return false;
    // The defaults go in before the scan: a side that the scan does not write stays at 600 or 400.
    out = {600, 400, str(window)};
    scan_size(numbers, out);
    return true;
}

// Shares window_size_task with the "SIZE@" form, but fixes the window to "main" and starts from
// 960 by 640 instead of 600 by 400.
SizeRequest parse_size(std::string_view line) {
    SizeRequest size{960, 640, "main"};
    scan_size(rest_at(line, 5), size);
    return size;
}

// Fields are found by tab position, and positions 5, 7, 9, 13 and 15 are passed over, so a sender
// must keep their tabs or the later fields shift.
WinOpenSpec parse_winopen(std::string_view line) {
    const auto f = split_tabs(rest_at(line, 8));
    WinOpenSpec out;
    out.id = tab_field(f, 0);
    out.url = tab_field(f, 1);
    out.title = tab_field(f, 2);
    // The size is one field with an "x" between the numbers, as in "800x600", unlike the blank
    // that the SIZE lines use.
    scan_int_pair(tab_field(f, 3), 'x', &out.width, &out.height);
    out.frame = tab_field(f, 4);
    out.transparent = tab_field(f, 6);
    out.corners = tab_field(f, 8);
    // A position counts only when both coordinates are present and non-empty; with just one of
    // them has_position is not set here and neither number is read.
    if (f.size() >= 12 && !f[10].empty() && !f[11].empty()) {
        out.has_position = true;
        out.x = atoi_clamped(f[10]);
        out.y = atoi_clamped(f[11]);
    }
    out.menu_bar = tab_field(f, 12);
    out.parent = tab_field(f, 14);
    // Only the exact text "0" in field 16 asks for a hidden window; other text leaves it shown.
    out.hidden = tab_field(f, 16) == "0";
    return out;
}

// Runs on the reader thread, before the next line is dispatched, and goes through reader_calls so
// that the function behind it can be replaced.
void run_pipelock(std::string_view line) { reader_calls.lock_pipe(str(rest_at(line, 9))); }

TextArg parse_winclose(std::string_view line) { return {str(rest_at(line, 9))}; }

bool parse_dialog(std::string_view line, DialogRequest& out) {
    std::string_view id, rest;
    if (!split_word(line, 4, &id, &rest)) return false;
    // Relies on split_tabs giving at least one field: the first becomes the second member of the
    // record, and the others are its arguments in their order. For "DLG 5 a\tb\tc" the id is "5",
    // then "a", and args holds "b" and "c".
    auto f = split_tabs(rest);
    out = {str(id), f[0], {}};
    out.args.assign(f.begin() + 1, f.end());
    return true;
}

TextArg parse_menu_reset(std::string_view line) { return {str(rest_at(line, 10))}; }

// Takes the same two forms as parse_eval, with the separator at position 5, but hands the
// operation on as it was sent, without unescaping.
bool parse_winop(std::string_view line, TextPair& out) {
    if (line[5] == ' ') {
        out = {"main", str(rest_at(line, 6))};
        return true;
    }
    std::string_view window, op;
    if (!split_word(line, 6, &window, &op)) return false;
    out = {str(window), str(op)};
    return true;
}

// Gives the flag for the task (every line posts), after setting it for the context-menu handler.
bool parse_ctx_suppress(std::string_view line) {
    // The flag text starts at 12, after "CTXSUPPRESS ". Only "1" on its own suppresses; other
    // text, such as "10" or nothing, turns suppression off.
    const bool suppress = rest_at(line, 12) == "1";
    // Stored here on the reader thread, so the handler can see the new value before the posted
    // task has run.
    context_menu_suppressed.store(suppress);
    return suppress;
}

// Serves both "DRAGWIN" and "DRAGWIN@window". The bare keyword has 7 characters, so position 8
// lies past its end and the empty result is what selects "main".
NativeDragRequest parse_dragwin(std::string_view line) {
    const std::string_view window = rest_at(line, 8);
    return {window.empty() ? "main" : str(window), 2};
}

// Maps a compass name to the Windows hit-test code for that border, from HTLEFT (10) to
// HTBOTTOMRIGHT (17). Text that is not one of the seven names tested, "se" included, gives 17, so
// an unknown edge resizes from the bottom right corner instead of dropping the line.
int32_t edge_hit_test(std::string_view edge) {
    if (edge == "w") return 10;
    if (edge == "e") return 11;
    if (edge == "n") return 12;
    if (edge == "nw") return 13;
    if (edge == "ne") return 14;
    if (edge == "s") return 15;
    if (edge == "sw") return 16;
    return 17;
}

// The word_or_at match guarantees a character at position 9. The plain form takes the edge from 10
// and uses "main"; the "@" form needs a blank between window and edge, or the line is dropped.
bool parse_resizewin(std::string_view line, NativeDragRequest& out) {
    if (line[9] == ' ') {
        out = {"main", edge_hit_test(rest_at(line, 10))};
        return true;
    }
    std::string_view window, edge;
    if (!split_word(line, 10, &window, &edge)) return false;
    out = {str(window), edge_hit_test(edge)};
    return true;
}

// Also serves the bare "APPICON", where position 8 is past the end of the line, so it depends on
// rest_at accepting such a position.
TextArg parse_appicon(std::string_view line) { return {unescape_arg(rest_at(line, 8))}; }

// Printing is just a script: the plain form posts it to main_eval_task, while parse_print_at pairs
// it with a window name for the task that EVAL uses.
TextArg parse_print(std::string_view) { return {"window.print()"}; }

TextPair parse_print_at(std::string_view line) { return {str(rest_at(line, 6)), "window.print()"}; }

// "NAVR " and "POPUPR ": id, blank, decision.
bool parse_id_pair(std::string_view line, TextPair& out) {
    // Starting after the first blank lets one parse serve keywords of different lengths: 5 for
    // "NAVR " and 7 for "POPUPR ". Both rows match with the blank included, so the search cannot
    // fail.
    const size_t start = line.find(' ') + 1;
    std::string_view id, rest;
    if (!split_word(line, start, &id, &rest)) return false;
    out = {str(id), str(rest)};
    return true;
}

bool parse_find(std::string_view line, FindRequest& out) {
    std::string_view id, rest;
    if (!split_word(line, 5, &id, &rest)) return false;
    const auto f = split_tabs(rest);
    out = {str(id), f[0], true, false};
    // The two options have opposite defaults: the search runs forward unless field 1 is "0", and
    // ignores case unless field 2 is "1". "FIND main abc\t0" therefore searches backward without
    // matching case.
    out.forward = !(f.size() > 1 && f[1] == "0");
    out.match_case = f.size() > 2 && f[2] == "1";
    return true;
}

TextArg parse_stopfind(std::string_view line) { return {str(rest_at(line, 9))}; }

// ---- block lines ----

void run_menu_begin(std::string_view line) { menu_begin(menu_builder, line); }
// These wrappers run on the reader thread and add to the one menu_builder, in the order in which
// the lines arrive. The gates in the table keep title, role and item lines away from the builder
// while no fitting block is open.
void run_menu_title(std::string_view line) { menu_title(menu_builder, line); }
void run_menu_role(std::string_view line) { menu_role(menu_builder, line); }
void run_item(std::string_view line) { block_item(menu_builder, line); }
void run_sep(std::string_view) { block_separator(menu_builder); }
void run_role_item(std::string_view line) { block_role_item(menu_builder, line); }
void run_sub(std::string_view line) { block_sub(menu_builder, line); }
void run_sub_end(std::string_view) { block_sub_end(menu_builder); }
void run_tray_begin(std::string_view line) { tray_begin(menu_builder, line); }
void run_ctx_begin(std::string_view) { context_begin(menu_builder); }

// The end parses take the finished block out as a record while still on the reader thread. The UI
// task gets that record and need not touch menu_builder, which the reader may already be filling
// with the next block.
MenuBarRecord parse_menu_end(std::string_view) { return menu_end(menu_builder); }
TrayRecord parse_tray_end(std::string_view) { return tray_end(menu_builder); }
// Gives the same record type as TRAYEND, so one task both sets and removes the tray; no builder is
// passed in.
TrayRecord parse_tray_remove(std::string_view) { return tray_remove(); }
ContextMenuRecord parse_ctx_end(std::string_view) { return context_end(menu_builder); }
ContextMenuRecord parse_ctx_clear(std::string_view) { return context_clear(); }

// ---- desktop services ----

// The request commands "KEYWORD id rest": TaskRequest {id, rest, ""}; no blank drops the line.
bool parse_request(std::string_view line, TaskRequest& out) {
    // The start follows from the first blank, which the keywords of these rows include. In "SHELL
    // 5 open x" it is 6, giving the id "5" and the rest "open x".
    const size_t start = line.find(' ') + 1;
    std::string_view id, rest;
    if (!split_word(line, start, &id, &rest)) return false;
    out = {str(id), str(rest), ""};
    return true;
}

bool parse_hkreg(std::string_view line, TaskRequest& out) {
    std::string_view id, rest;
    if (!split_word(line, 6, &id, &rest)) return false;
    const auto f = split_tabs(rest);
    if (f.size() < 2) return false;
    // The order differs from parse_request: the two tab fields come first and the id last, so
    // "HKREG 3 a\tb" gives {"a", "b", "3"}. hotkey_task depends on this order.
    out = {f[0], f[1], str(id)};
    return true;
}

// Goes to the same task as HKREG, with its text in the first member and the other two empty.
TaskRequest parse_hkunreg(std::string_view line) { return {str(rest_at(line, 8)), "", ""}; }

// The window is optional. Without "@" it stays empty, not "main" as in parse_chrome; with "@" the
// split replaces rest, and a line with no blank after the window is dropped.
bool parse_menu_update(std::string_view line, MenuUpdate& out) {
    std::string_view window, rest = rest_at(line, 8);
    if (line[7] == '@' && !split_word(line, 8, &window, &rest)) return false;
    const auto f = split_tabs(rest);
    out = {str(window), tab_field(f, 0), tab_field(f, 1), tab_field(f, 2), tab_field(f, 3)};
    return true;
}

bool parse_get(std::string_view line, TextPair& out) {
    std::string_view id, query;
    if (!split_word(line, 4, &id, &query)) return false;
    out = {str(id), str(query)};
    return true;
}

// Returns the spec directly, so a line with few fields is still posted. Of the text fields only
// the actions are unescaped; the sound is on only for an exact "1".
NotifySpec parse_notify(std::string_view line) {
    const auto f = split_tabs(rest_at(line, 7));
    NotifySpec out;
    out.tag = tab_field(f, 0);
    out.title = tab_field(f, 1);
    out.body = tab_field(f, 2);
    out.subtitle = tab_field(f, 3);
    out.sound = tab_field(f, 4) == "1";
    out.actions = unescape_arg(tab_field(f, 5));
    return out;
}

bool parse_chrome(std::string_view line, ChromeRecord& out) {
    // Both defaults fit the plain "CHROME " form, and the split below overwrites them for
    // "CHROME@window ".
    std::string_view window = "main", rest = rest_at(line, 7);
    if (line[6] == '@' && !split_word(line, 7, &window, &rest)) return false;
    const auto f = split_tabs(rest);
    // Field 5 is skipped: the last member comes from field 6, so its tab has to be there even when
    // it is empty.
    out = {str(window),     tab_field(f, 0), tab_field(f, 1), tab_field(f, 2),
           tab_field(f, 3), tab_field(f, 4), tab_field(f, 6)};
    return true;
}

// The line is split before the fields are unescaped, so a tab that unescaping brings out stays
// part of its text and does not start a new field.
ClipWriteSpec parse_clipwrite(std::string_view line) {
    const auto f = split_tabs(rest_at(line, 10));
    ClipWriteSpec out;
    out.text = unescape_arg(tab_field(f, 0));
    out.html = unescape_arg(tab_field(f, 1));
    out.image = unescape_arg(tab_field(f, 2));
    out.fallback_text = unescape_arg(tab_field(f, 3));
    // From field 4 on, every non-empty field is one more file. With six fields of which field 4 is
    // empty, the list holds just field 5.
    for (size_t k = 4; k < f.size(); ++k)
        if (!f[k].empty()) out.files.push_back(unescape_arg(f[k]));
    return out;
}

int32_t parse_clipwatch(std::string_view line) { return atoi_clamped(rest_at(line, 10)); }

bool parse_keystroke(std::string_view line, TextPair& out) {
    std::string_view id, combination;
    if (!split_word(line, 10, &id, &combination)) return false;
    out = {str(id), str(combination)};
    return true;
}

// Without a blank after the id, the whole rest is the id and the sound is empty: "SOUND 4" gives
// "4" and "". The line is posted either way, where parse_request would drop it.
TaskRequest parse_sound(std::string_view line) {
    std::string_view id, sound;
    if (!split_word(line, 6, &id, &sound)) {
        id = rest_at(line, 6);
        sound = {};
    }
    return {str(id), str(sound), ""};
}

// The length test comes first because substr throws when its start is past the end, as it would be
// for the bare "ATTENTION" of 9 characters. A line without a count gives 0.
int32_t parse_attention(std::string_view line) { return line.size() > 10 ? atoi_clamped(line.substr(10)) : 0; }

TextArg parse_badge(std::string_view line) { return {unescape_arg(rest_at(line, 6))}; }

double parse_progress(std::string_view line) {
    // -1.0 marks a line without a fraction, which keeps it apart from a real 0. The copy is needed
    // because atof reads up to a NUL, which a string_view does not promise; text that is no number
    // gives 0.
    return line.size() > 9 ? std::atof(std::string(line.substr(9)).c_str()) : -1.0;
}

bool parse_login(std::string_view line, TaskRequest& out) {
    std::string_view id, rest;
    if (split_word(line, 6, &id, &rest)) {
        out = {str(id), str(rest), ""};
        return true;
    }
    // A line with only an id still gets an answer, sent from the reader thread; returning false
    // then keeps the task from being posted.
    send_reply(rest_at(line, 6), "{\"status\":\"unsupported\"}");
    return false;
}

// The id ends at the first blank, as every request id does: the answer's id is read that way.
TaskRequest parse_voices(std::string_view line) { return {word_at(line, 7), "", ""}; }

bool parse_pdf_at(std::string_view line, TaskRequest& out) {
    std::string_view window, after_window, id, path;
    if (!split_word(line, 4, &window, &after_window)) return false;
    // This split counts from 0 because it works on after_window, not on the whole line as
    // parse_ret does. "PDF@side 9 out.pdf" gives the window "side", the id "9" and the path
    // "out.pdf".
    if (!split_word(after_window, 0, &id, &path)) return false;
    // The window goes last, in the member that parse_request leaves empty, so pdf_task can serve
    // both PDF forms.
    out = {str(id), str(path), str(window)};
    return true;
}

TaskRequest parse_capture(std::string_view line) {
    std::string_view id, rest;
    if (!split_word(line, 8, &id, &rest)) {
        id = rest_at(line, 8);
        // An id with nothing after it stands for "0", so "CAPTURE 6" and "CAPTURE 6 0" build the
        // same record.
        rest = "0";
    }
    return {str(id), str(rest), ""};
}

bool parse_dragout(std::string_view line, DragOutRequest& out) {
    std::string_view window, rest = rest_at(line, 8);
    // The window is still split off, since the fields start after it; an "@" line without a blank
    // is dropped.
    if (line[7] == '@' && !split_word(line, 8, &window, &rest)) return false;   // the window is not used
    const auto f = split_tabs(rest);
    // Starts at 1 because the first field is not a path and is ignored. Empty fields are skipped,
    // and a line with no paths is still posted with an empty list.
    for (size_t k = 1; k < f.size(); ++k)
        if (!f[k].empty()) out.paths.push_back(unescape_arg(f[k]));
    return true;
}

// The reason is optional: with no blank after the id, the rest of the line is the id and the
// reason stays empty.
TextPair parse_auth(std::string_view line) {
    std::string_view id, reason;
    if (!split_word(line, 5, &id, &reason)) {
        id = rest_at(line, 5);
        reason = {};
    }
    return {str(id), unescape_arg(reason)};
}

// OSA, OCR, RECORD, WINCTRL, PICKCOLOR, SPOTLIGHT: the id follows the keyword's blank.
void run_unsupported(std::string_view line) { reply_unsupported(word_at(line, line.find(' ') + 1)); }

// Answers on the reader thread without posting. For "AI available 3" the operation is "available"
// and the id "3"; a line with no blank after the operation has no id to answer, so it is ignored.
void run_ai(std::string_view line) {
    std::string_view op, rest;
    if (!split_word(line, 3, &op, &rest)) return;
    const std::string id = word_at(rest, 0);
    send_reply(id, op == "available" ? "{\"status\":\"unsupported\"}" : "{\"ok\":false,\"error\":\"not built in\"}");
}

void run_audiotap_stop(std::string_view) { reader_calls.tap_stop(); }

void run_audiotap(std::string_view line) {
    std::string_view id, params;
    if (!split_word(line, 9, &id, &params)) {
        id = rest_at(line, 9);
        params = {};
    }
    // These values hold when only an id is given. Once there are parameters the scope is taken
    // from the first field even if it is empty, while a missing third field keeps 80.
    AudioTapReq req{str(id), "system", false, 80};
    if (!params.empty()) {
        const auto f = split_tabs(params);
        req.scope = f[0];
        req.exclude = f.size() > 1 && f[1] == "1";
        req.interval_ms = f.size() > 2 ? atoi_clamped(f[2]) : 80;
    }
    reader_calls.tap_start(std::move(req));
}

using M = Match;
using G = Gate;

// The order of tests. A keyword that is a prefix of another must come after it.
constexpr Command commands[] = {
    post_row<parse_ret, ret_task>("RET ", M::prefix),
    post_row<parse_eval, eval_window_task>("EVAL", M::word_or_at),
    post_row<parse_window_title, window_title_task>("TITLE@", M::prefix),
    post_row<parse_title, title_task>("TITLE ", M::prefix),
    post_row<parse_window_size, window_size_task>("SIZE@", M::prefix),
    post_row<parse_size, window_size_task>("SIZE ", M::prefix),
    post_row<parse_winopen, winopen_task>("WINOPEN ", M::prefix),
    reader_row<run_pipelock>("PIPELOCK ", M::prefix),
    post_row<parse_winclose, close_window_task>("WINCLOSE ", M::prefix),
    post_row<parse_dialog, dialog_task>("DLG ", M::prefix),
    reader_row<run_menu_begin>("MENUBEGIN", M::exact),
    reader_row<run_menu_begin>("MENUBEGIN@", M::prefix),
    post_row<parse_menu_reset, menu_reset_task>("MENURESET@", M::prefix),
    reader_row<run_menu_title>("MENU ", M::prefix, G::menu_block),
    reader_row<run_menu_role>("MENUROLE ", M::prefix, G::menu_block),
    reader_row<run_item>("ITEM ", M::prefix, G::any_block),
    reader_row<run_sep>("SEP", M::exact, G::any_block),
    reader_row<run_role_item>("ROLEITEM ", M::prefix, G::any_block),
    reader_row<run_sub>("SUB ", M::prefix, G::any_block),
    reader_row<run_sub_end>("SUBEND", M::exact, G::any_block),
    post_row<parse_menu_end, menu_end_task>("MENUEND", M::exact),
    reader_row<run_tray_begin>("TRAYBEGIN", M::prefix),   // fields from position 10
    post_row<parse_tray_end, run_when_menus_down<tray_task, TrayRecord>>("TRAYEND", M::exact),
    post_row<parse_tray_remove, run_when_menus_down<tray_task, TrayRecord>>("TRAYREMOVE", M::exact),
    post_row<parse_winop, winop_task>("WINOP", M::word_or_at),
    reader_row<run_ctx_begin>("CTXBEGIN", M::exact),
    post_row<parse_ctx_end, run_when_menus_down<context_menu_task, ContextMenuRecord>>("CTXEND", M::exact),
    post_row<parse_ctx_clear, run_when_menus_down<context_menu_task, ContextMenuRecord>>("CTXCLEAR", M::exact),
    post_row<parse_ctx_suppress, default_menus_task>("CTXSUPPRESS ", M::prefix),
    post_row<parse_hkreg, hotkey_task>("HKREG ", M::prefix),
    post_row<parse_hkunreg, hotkey_task>("HKUNREG ", M::prefix),
    post_row<parse_menu_update, menu_update_task>("MENUUPD", M::word_or_at),
    post_row<parse_get, get_task>("GET ", M::prefix),
    post_row<parse_notify, notify_task>("NOTIFY ", M::prefix),
    post_row<parse_chrome, chrome_task>("CHROME", M::word_or_at),
    post_row<parse_dragwin, native_drag_task>("DRAGWIN", M::exact),
    post_row<parse_dragwin, native_drag_task>("DRAGWIN@", M::prefix),
    post_row<parse_resizewin, native_drag_task>("RESIZEWIN", M::word_or_at),
    post_row<parse_clipwrite, clipboard_write_task>("CLIPWRITE ", M::prefix),
    post_row<parse_clipwatch, clipboard_watch_task>("CLIPWATCH ", M::prefix),
    post_row<parse_keystroke, keystroke_task>("KEYSTROKE ", M::prefix),
    post_row<parse_request, permission_task>("PERMCHK ", M::prefix),
    post_row<parse_request, permission_task>("PERMREQ ", M::prefix),
    post_row<parse_request, shell_task>("SHELL ", M::prefix),
    post_row<parse_request, power_task>("POWER ", M::prefix),
    post_row<parse_sound, sound_task>("SOUND", M::exact),
    post_row<parse_sound, sound_task>("SOUND ", M::prefix),
    post_row<parse_request, secret_task>("SECRET ", M::prefix),
    post_row<parse_request, cookies_task>("COOKIES ", M::prefix),
    post_row<parse_attention, flash_task>("ATTENTION", M::prefix),   // count from position 10
    post_row<parse_badge, badge_task>("BADGE", M::exact),
    post_row<parse_badge, badge_task>("BADGE ", M::prefix),
    post_row<parse_progress, progress_task>("PROGRESS", M::prefix),   // fraction from position 9
    post_row<parse_appicon, appicon_task>("APPICON", M::exact),
    post_row<parse_appicon, appicon_task>("APPICON ", M::prefix),
    post_row<parse_login, login_task>("LOGIN ", M::prefix),
    post_row<parse_voices, voices_task>("VOICES ", M::prefix),
    post_row<stop_speech>("SAYSTOP", M::exact),
    post_row<parse_request, do_say>("SAY ", M::prefix),
    post_row<parse_request, pdf_task>("PDF ", M::prefix),
    post_row<parse_pdf_at, pdf_task>("PDF@", M::prefix),
    post_row<parse_capture, capture_task>("CAPTURE ", M::prefix),
    post_row<parse_request, thumb_task>("THUMB ", M::prefix),
    post_row<parse_dragout, do_dragout>("DRAGOUT", M::word_or_at),
    post_row<parse_auth, auth_start>("AUTH ", M::prefix),
    reader_row<run_unsupported>("OSA ", M::prefix),
    reader_row<run_unsupported>("OCR ", M::prefix),
    reader_row<run_unsupported>("RECORD ", M::prefix),
    reader_row<run_unsupported>("WINCTRL ", M::prefix),
    reader_row<run_unsupported>("PICKCOLOR ", M::prefix),
    reader_row<run_unsupported>("SPOTLIGHT ", M::prefix),
    reader_row<run_ai>("AI ", M::prefix),
    reader_row<run_audiotap_stop>("AUDIOTAP STOP", M::prefix),
    reader_row<run_audiotap>("AUDIOTAP ", M::prefix),
    post_row<parse_print, main_eval_task>("PRINT", M::exact),
    post_row<parse_print_at, eval_window_task>("PRINT@", M::prefix),
    post_row<reload_task>("RELOAD", M::exact),
    post_row<parse_id_pair, nav_reply_task>("NAVR ", M::prefix),
    post_row<parse_id_pair, popup_reply_task>("POPUPR ", M::prefix),
    post_row<parse_find, find_task>("FIND ", M::prefix),
    post_row<parse_stopfind, stopfind_task>("STOPFIND ", M::prefix),
    post_row<quit_loop>("QUIT", M::exact),
};

// Reads the state of the block under construction, so the same line can match or not depending on
// the lines before it. An ITEM line outside a block finds no other row and is ignored.
bool gate_open(Gate gate) {
    switch (gate) {
    case Gate::always: return true;
    case Gate::menu_block: return menu_builder.menu_open;
    case Gate::any_block: return any_block_open(menu_builder);
    }
    return false;
}

}  // namespace

// The span refers to the constant table itself, which lives as long as the program, so callers may
// keep it.
std::span<const Command> command_table() { return commands; }

// Compares text only; the gate is tested separately in find_command.
bool command_matches(const Command& row, std::string_view line) {
    const std::string_view kw = row.keyword;
    switch (row.match) {
    case Match::exact: return line == kw;
    case Match::prefix: return line.starts_with(kw);
    case Match::word_or_at:
        // The length test keeps the index in range and rejects the bare keyword. "EVAL x" and
        // "EVAL@w x" match, "EVAL" and "EVALX" do not, and parses of such rows rely on that when
        // they read the separator.
        return line.size() > kw.size() && line.starts_with(kw) && (line[kw.size()] == ' ' || line[kw.size()] == '@');
    }
    return false;
}

// The first fitting row wins, so table order matters: "AUDIOTAP STOP" has to stand before
// "AUDIOTAP ", or a stop would be read as a start with the id "STOP". The result points into the
// table, and is null when nothing fits.
const Command* find_command(std::string_view line) {
    for (const Command& row : commands)
        if (gate_open(row.gate) && command_matches(row, line)) return &row;
    return nullptr;
}

// Handles one line completely, and an exception derived from std::exception ends that line, not
// the reader. Lines that match no row are ignored without a reply.
void dispatch_line(const std::string& line) {
    try {
        const Command* row = find_command(line);
        if (!row) return;
        if (row->kind == RowKind::reader) {
            row->serve(line);
            return;
        }
        void* record = nullptr;
        // A row without a parse, such as RELOAD, posts its task with a null record. When a parse
        // returns false nothing is posted; otherwise the task receives the record that the parse
        // made.
        if (!row->parse || row->parse(line, &record)) post_to_ui(row->task, record);
    } catch (const std::exception&) {
        // Out of memory for this one line (a huge block posted again and again): the line is
        // dropped and the reader goes on.
        if (launcher_debug_env()) fputs("launcher: dropped a line there was no memory for\n", stderr);
    }
}
