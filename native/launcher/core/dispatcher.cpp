// dispatcher.cpp: the command table. Each row names its keyword, how it is matched, the block
// it needs, the parse that builds its record on the reader thread and the task that consumes it.
// Positions in the parses count bytes from the start of the line.
#include "launcher/core/dispatcher.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "launcher/core/app_state.h"
#include "launcher/core/env.h"
#include "launcher/core/menu_builder.h"
#include "launcher/core/pending_tasks.h"
#include "launcher/core/pipe_lock.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"

ReaderCalls reader_calls = {pipe_lock, audiotap_start, audiotap_stop};

namespace {

std::string_view from(std::string_view line, size_t pos) {
    return pos < line.size() ? line.substr(pos) : std::string_view();
}

// The word from pos to the next blank, and everything after that blank; false without a blank.
bool split_word(std::string_view line, size_t pos, std::string_view* word, std::string_view* rest) {
    const size_t blank = line.find(' ', pos);
    if (blank == std::string_view::npos) return false;
    *word = line.substr(pos, blank - pos);
    *rest = line.substr(blank + 1);
    return true;
}

std::string field(const std::vector<std::string>& fields, size_t k) {
    return k < fields.size() ? fields[k] : std::string();
}

int32_t atoi_of(std::string_view text) { return atoi_clamped(text); }

template <class Rec>
bool hand(void** out, Rec* record) {
    *out = record;
    return true;
}

bool no_record(void** out) {
    *out = nullptr;
    return true;
}

std::string str(std::string_view s) { return std::string(s); }

// ---- launcher core and windows ----

bool parse_ret(std::string_view line, void** out) {
    std::string_view id, after_id, status, value;
    if (!split_word(line, 4, &id, &after_id)) return false;
    const size_t id_end = 4 + id.size() + 1;
    if (!split_word(line, id_end, &status, &value)) return false;
    return hand(out, new RetRecord{str(id), atoi_of(after_id), str(value)});
}

bool parse_eval(std::string_view line, void** out) {
    if (line[4] == ' ') return hand(out, new TextPair{"main", unescape_arg(from(line, 5))});
    std::string_view window, script;
    if (!split_word(line, 5, &window, &script)) return false;
    return hand(out, new TextPair{str(window), unescape_arg(script)});
}

bool parse_window_title(std::string_view line, void** out) {
    std::string_view window, title;
    if (!split_word(line, 6, &window, &title)) return false;
    return hand(out, new TextPair{str(window), str(title)});
}

bool parse_title(std::string_view line, void** out) { return hand(out, new TextArg{str(from(line, 6))}); }

void scan_size(std::string_view text, int32_t* width, int32_t* height) {
    scan_int_pair(text, ' ', width, height);
}

bool parse_window_size(std::string_view line, void** out) {
    std::string_view window, numbers;
    if (!split_word(line, 5, &window, &numbers)) return false;
    auto* rec = new SizeRequest{600, 400, str(window)};
    scan_size(numbers, &rec->width, &rec->height);
    return hand(out, rec);
}

bool parse_size(std::string_view line, void** out) {
    auto* rec = new SizeRequest{960, 640, "main"};
    scan_size(from(line, 5), &rec->width, &rec->height);
    return hand(out, rec);
}

bool parse_winopen(std::string_view line, void** out) {
    const auto f = split_tabs(from(line, 8));
    auto* rec = new WinOpenSpec;
    rec->id = field(f, 0);
    rec->url = field(f, 1);
    rec->title = field(f, 2);
    scan_int_pair(field(f, 3), 'x', &rec->width, &rec->height);
    rec->frame = field(f, 4);
    rec->transparent = field(f, 6);
    rec->corners = field(f, 8);
    if (f.size() >= 12 && !f[10].empty() && !f[11].empty()) {
        rec->has_position = true;
        rec->x = atoi_of(f[10]);
        rec->y = atoi_of(f[11]);
    }
    rec->menu_bar = field(f, 12);
    rec->parent = field(f, 14);
    rec->hidden = field(f, 16) == "0";
    return hand(out, rec);
}

bool run_pipelock(std::string_view line, void**) {
    reader_calls.lock_pipe(str(from(line, 9)));
    return false;
}

bool parse_winclose(std::string_view line, void** out) { return hand(out, new TextArg{str(from(line, 9))}); }

bool parse_dialog(std::string_view line, void** out) {
    std::string_view id, rest;
    if (!split_word(line, 4, &id, &rest)) return false;
    auto f = split_tabs(rest);
    auto* rec = new DialogRequest{str(id), f[0], {}};
    rec->args.assign(f.begin() + 1, f.end());
    return hand(out, rec);
}

bool parse_menu_reset(std::string_view line, void** out) { return hand(out, new TextArg{str(from(line, 10))}); }

bool parse_winop(std::string_view line, void** out) {
    if (line[5] == ' ') return hand(out, new TextPair{"main", str(from(line, 6))});
    std::string_view window, op;
    if (!split_word(line, 6, &window, &op)) return false;
    return hand(out, new TextPair{str(window), str(op)});
}

bool parse_ctx_suppress(std::string_view line, void** out) {
    const bool suppress = from(line, 12) == "1";
    context_menu_suppressed.store(suppress);
    *out = reinterpret_cast<void*>(static_cast<intptr_t>(suppress));   // the value, not a pointer
    return true;
}

bool parse_dragwin(std::string_view line, void** out) {
    const std::string_view window = from(line, 8);
    return hand(out, new NativeDragRequest{window.empty() ? "main" : str(window), 2});
}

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

bool parse_resizewin(std::string_view line, void** out) {
    if (line[9] == ' ') return hand(out, new NativeDragRequest{"main", edge_hit_test(from(line, 10))});
    std::string_view window, edge;
    if (!split_word(line, 10, &window, &edge)) return false;
    return hand(out, new NativeDragRequest{str(window), edge_hit_test(edge)});
}

bool parse_appicon(std::string_view line, void** out) { return hand(out, new TextArg{unescape_arg(from(line, 8))}); }

bool parse_print(std::string_view, void** out) { return hand(out, new TextArg{"window.print()"}); }

bool parse_print_at(std::string_view line, void** out) {
    return hand(out, new TextPair{str(from(line, 6)), "window.print()"});
}

bool parse_null(std::string_view, void** out) { return no_record(out); }

// "NAVR " and "POPUPR ": id, blank, decision.
bool parse_id_pair(std::string_view line, void** out) {
    const size_t start = line.find(' ') + 1;
    std::string_view id, rest;
    if (!split_word(line, start, &id, &rest)) return false;
    return hand(out, new TextPair{str(id), str(rest)});
}

bool parse_find(std::string_view line, void** out) {
    std::string_view id, rest;
    if (!split_word(line, 5, &id, &rest)) return false;
    const auto f = split_tabs(rest);
    auto* rec = new FindRequest{str(id), f[0], true, false};
    rec->forward = !(f.size() > 1 && f[1] == "0");
    rec->match_case = f.size() > 2 && f[2] == "1";
    return hand(out, rec);
}

bool parse_stopfind(std::string_view line, void** out) { return hand(out, new TextArg{str(from(line, 9))}); }

// ---- block lines ----

bool run_menu_begin(std::string_view line, void**) {
    menu_begin(menu_builder, line);
    return false;
}
bool run_menu_title(std::string_view line, void**) {
    menu_title(menu_builder, line);
    return false;
}
bool run_menu_role(std::string_view line, void**) {
    menu_role(menu_builder, line);
    return false;
}
bool run_item(std::string_view line, void**) {
    block_item(menu_builder, line);
    return false;
}
bool run_sep(std::string_view, void**) {
    block_separator(menu_builder);
    return false;
}
bool run_role_item(std::string_view line, void**) {
    block_role_item(menu_builder, line);
    return false;
}
bool run_sub(std::string_view line, void**) {
    block_sub(menu_builder, line);
    return false;
}
bool run_sub_end(std::string_view, void**) {
    block_sub_end(menu_builder);
    return false;
}
bool parse_menu_end(std::string_view, void** out) { return hand(out, menu_end(menu_builder)); }
bool run_tray_begin(std::string_view line, void**) {
    tray_begin(menu_builder, line);
    return false;
}
bool parse_tray_end(std::string_view, void** out) { return hand(out, tray_end(menu_builder)); }
bool parse_tray_remove(std::string_view, void** out) { return hand(out, tray_remove()); }
bool run_ctx_begin(std::string_view, void**) {
    context_begin(menu_builder);
    return false;
}
bool parse_ctx_end(std::string_view, void** out) { return hand(out, context_end(menu_builder)); }
bool parse_ctx_clear(std::string_view, void** out) { return hand(out, context_clear()); }

// ---- desktop services ----

// The request commands "KEYWORD id rest": TaskRequest {id, rest, ""}; no blank drops the line.
bool parse_request(std::string_view line, void** out) {
    const size_t start = line.find(' ') + 1;
    std::string_view id, rest;
    if (!split_word(line, start, &id, &rest)) return false;
    return hand(out, new TaskRequest{str(id), str(rest), ""});
}

bool parse_hkreg(std::string_view line, void** out) {
    std::string_view id, rest;
    if (!split_word(line, 6, &id, &rest)) return false;
    const auto f = split_tabs(rest);
    if (f.size() < 2) return false;
    return hand(out, new TaskRequest{f[0], f[1], str(id)});
}

bool parse_hkunreg(std::string_view line, void** out) {
    return hand(out, new TaskRequest{str(from(line, 8)), "", ""});
}

bool parse_menu_update(std::string_view line, void** out) {
    std::string_view window, rest = from(line, 8);
    if (line[7] == '@' && !split_word(line, 8, &window, &rest)) return false;
    const auto f = split_tabs(rest);
    return hand(out, new MenuUpdate{str(window), field(f, 0), field(f, 1), field(f, 2), field(f, 3)});
}

bool parse_get(std::string_view line, void** out) {
    std::string_view id, query;
    if (!split_word(line, 4, &id, &query)) return false;
    return hand(out, new TextPair{str(id), str(query)});
}

bool parse_notify(std::string_view line, void** out) {
    const auto f = split_tabs(from(line, 7));
    auto* rec = new NotifySpec;
    rec->tag = field(f, 0);
    rec->title = field(f, 1);
    rec->body = field(f, 2);
    rec->subtitle = field(f, 3);
    rec->sound = field(f, 4) == "1";
    rec->actions = unescape_arg(field(f, 5));
    return hand(out, rec);
}

bool parse_chrome(std::string_view line, void** out) {
    std::string_view window = "main", rest = from(line, 7);
    if (line[6] == '@' && !split_word(line, 7, &window, &rest)) return false;
    const auto f = split_tabs(rest);
    return hand(out, new ChromeRecord{str(window), field(f, 0), field(f, 1), field(f, 2), field(f, 3),
                                      field(f, 4), field(f, 6)});
}

bool parse_clipwrite(std::string_view line, void** out) {
    const auto f = split_tabs(from(line, 10));
    auto* rec = new ClipWriteSpec;
    rec->text = unescape_arg(field(f, 0));
    rec->html = unescape_arg(field(f, 1));
    rec->image = unescape_arg(field(f, 2));
    rec->fallback_text = unescape_arg(field(f, 3));
    for (size_t k = 4; k < f.size(); ++k)
        if (!f[k].empty()) rec->files.push_back(unescape_arg(f[k]));
    return hand(out, rec);
}

bool parse_clipwatch(std::string_view line, void** out) { return hand(out, new int32_t(atoi_of(from(line, 10)))); }

bool parse_keystroke(std::string_view line, void** out) {
    std::string_view id, combination;
    if (!split_word(line, 10, &id, &combination)) return false;
    return hand(out, new TextPair{str(id), str(combination)});
}

bool parse_sound(std::string_view line, void** out) {
    std::string_view id, sound;
    if (!split_word(line, 6, &id, &sound)) {
        id = from(line, 6);
        sound = {};
    }
    return hand(out, new TaskRequest{str(id), str(sound), ""});
}

bool parse_attention(std::string_view line, void** out) {
    return hand(out, new int32_t(line.size() > 10 ? atoi_of(line.substr(10)) : 0));
}

bool parse_badge(std::string_view line, void** out) { return hand(out, new TextArg{unescape_arg(from(line, 6))}); }

bool parse_progress(std::string_view line, void** out) {
    return hand(out, new double(line.size() > 9 ? std::atof(std::string(line.substr(9)).c_str()) : -1.0));
}

bool parse_login(std::string_view line, void** out) {
    std::string_view id, rest;
    if (split_word(line, 6, &id, &rest)) return hand(out, new TaskRequest{str(id), str(rest), ""});
    send_reply(from(line, 6), "{\"status\":\"unsupported\"}");
    return false;
}

bool parse_voices(std::string_view line, void** out) { return hand(out, new TaskRequest{str(from(line, 7)), "", ""}); }

bool parse_pdf_at(std::string_view line, void** out) {
    std::string_view window, after_window, id, path;
    if (!split_word(line, 4, &window, &after_window)) return false;
    if (!split_word(after_window, 0, &id, &path)) return false;
    return hand(out, new TaskRequest{str(id), str(path), str(window)});
}

bool parse_capture(std::string_view line, void** out) {
    std::string_view id, rest;
    if (!split_word(line, 8, &id, &rest)) {
        id = from(line, 8);
        rest = "0";
    }
    return hand(out, new TaskRequest{str(id), str(rest), ""});
}

bool parse_dragout(std::string_view line, void** out) {
    std::string_view window, rest = from(line, 8);
    if (line[7] == '@' && !split_word(line, 8, &window, &rest)) return false;   // the window is not used
    const auto f = split_tabs(rest);
    auto* rec = new DragOutRequest;
    for (size_t k = 1; k < f.size(); ++k)
        if (!f[k].empty()) rec->paths.push_back(unescape_arg(f[k]));
    return hand(out, rec);
}

bool parse_auth(std::string_view line, void** out) {
    std::string_view id, reason;
    if (!split_word(line, 5, &id, &reason)) {
        id = from(line, 5);
        reason = {};
    }
    return hand(out, new TextPair{str(id), unescape_arg(reason)});
}

// OSA, OCR, RECORD, WINCTRL, PICKCOLOR, SPOTLIGHT: the id follows the keyword's blank.
bool run_unsupported(std::string_view line, void**) {
    reply_unsupported(word_at(line, line.find(' ') + 1));
    return false;
}

bool run_ai(std::string_view line, void**) {
    std::string_view op, rest;
    if (!split_word(line, 3, &op, &rest)) return false;
    const std::string id = word_at(rest, 0);
    send_reply(id, op == "available" ? "{\"status\":\"unsupported\"}" : "{\"ok\":false,\"error\":\"not built in\"}");
    return false;
}

bool run_audiotap_stop(std::string_view, void**) {
    reader_calls.tap_stop();
    return false;
}

bool run_audiotap(std::string_view line, void**) {
    std::string_view id, params;
    if (!split_word(line, 9, &id, &params)) {
        id = from(line, 9);
        params = {};
    }
    AudioTapReq req{str(id), "system", false, 80};
    if (!params.empty()) {
        const auto f = split_tabs(params);
        req.scope = f[0];
        req.exclude = f.size() > 1 && f[1] == "1";
        req.interval_ms = f.size() > 2 ? atoi_of(f[2]) : 80;
    }
    reader_calls.tap_start(std::move(req));
    return false;
}

using M = Match;
using G = Gate;

// The order of tests. A keyword that is a prefix of another must come after it.
constexpr Command commands[] = {
    {"RET ", M::prefix, G::always, parse_ret, ret_task},
    {"EVAL", M::word_or_at, G::always, parse_eval, eval_window_task},
    {"TITLE@", M::prefix, G::always, parse_window_title, window_title_task},
    {"TITLE ", M::prefix, G::always, parse_title, title_task},
    {"SIZE@", M::prefix, G::always, parse_window_size, window_size_task},
    {"SIZE ", M::prefix, G::always, parse_size, window_size_task},
    {"WINOPEN ", M::prefix, G::always, parse_winopen, winopen_task},
    {"PIPELOCK ", M::prefix, G::always, run_pipelock, nullptr},
    {"WINCLOSE ", M::prefix, G::always, parse_winclose, close_window_task},
    {"DLG ", M::prefix, G::always, parse_dialog, dialog_task},
    {"MENUBEGIN", M::exact, G::always, run_menu_begin, nullptr},
    {"MENUBEGIN@", M::prefix, G::always, run_menu_begin, nullptr},
    {"MENURESET@", M::prefix, G::always, parse_menu_reset, menu_reset_task},
    {"MENU ", M::prefix, G::menu_block, run_menu_title, nullptr},
    {"MENUROLE ", M::prefix, G::menu_block, run_menu_role, nullptr},
    {"ITEM ", M::prefix, G::any_block, run_item, nullptr},
    {"SEP", M::exact, G::any_block, run_sep, nullptr},
    {"ROLEITEM ", M::prefix, G::any_block, run_role_item, nullptr},
    {"SUB ", M::prefix, G::any_block, run_sub, nullptr},
    {"SUBEND", M::exact, G::any_block, run_sub_end, nullptr},
    {"MENUEND", M::exact, G::always, parse_menu_end, menu_end_task},
    {"TRAYBEGIN", M::prefix, G::always, run_tray_begin, nullptr},   // fields from position 10
    {"TRAYEND", M::exact, G::always, parse_tray_end, tray_task},
    {"TRAYREMOVE", M::exact, G::always, parse_tray_remove, tray_task},
    {"WINOP", M::word_or_at, G::always, parse_winop, winop_task},
    {"CTXBEGIN", M::exact, G::always, run_ctx_begin, nullptr},
    {"CTXEND", M::exact, G::always, parse_ctx_end, context_menu_task},
    {"CTXCLEAR", M::exact, G::always, parse_ctx_clear, context_menu_task},
    {"CTXSUPPRESS ", M::prefix, G::always, parse_ctx_suppress, default_menus_task},
    {"HKREG ", M::prefix, G::always, parse_hkreg, hotkey_task},
    {"HKUNREG ", M::prefix, G::always, parse_hkunreg, hotkey_task},
    {"MENUUPD", M::word_or_at, G::always, parse_menu_update, menu_update_task},
    {"GET ", M::prefix, G::always, parse_get, get_task},
    {"NOTIFY ", M::prefix, G::always, parse_notify, notify_task},
    {"CHROME", M::word_or_at, G::always, parse_chrome, chrome_task},
    {"DRAGWIN", M::exact, G::always, parse_dragwin, native_drag_task},
    {"DRAGWIN@", M::prefix, G::always, parse_dragwin, native_drag_task},
    {"RESIZEWIN", M::word_or_at, G::always, parse_resizewin, native_drag_task},
    {"CLIPWRITE ", M::prefix, G::always, parse_clipwrite, clipboard_write_task},
    {"CLIPWATCH ", M::prefix, G::always, parse_clipwatch, clipboard_watch_task},
    {"KEYSTROKE ", M::prefix, G::always, parse_keystroke, keystroke_task},
    {"PERMCHK ", M::prefix, G::always, parse_request, permission_task},
    {"PERMREQ ", M::prefix, G::always, parse_request, permission_task},
    {"SHELL ", M::prefix, G::always, parse_request, shell_task},
    {"POWER ", M::prefix, G::always, parse_request, power_task},
    {"SOUND", M::exact, G::always, parse_sound, sound_task},
    {"SOUND ", M::prefix, G::always, parse_sound, sound_task},
    {"SECRET ", M::prefix, G::always, parse_request, secret_task},
    {"COOKIES ", M::prefix, G::always, parse_request, cookies_task},
    {"ATTENTION", M::prefix, G::always, parse_attention, flash_task},   // count from position 10
    {"BADGE", M::exact, G::always, parse_badge, badge_task},
    {"BADGE ", M::prefix, G::always, parse_badge, badge_task},
    {"PROGRESS", M::prefix, G::always, parse_progress, progress_task},   // fraction from position 9
    {"APPICON", M::exact, G::always, parse_appicon, appicon_task},
    {"APPICON ", M::prefix, G::always, parse_appicon, appicon_task},
    {"LOGIN ", M::prefix, G::always, parse_login, login_task},
    {"VOICES ", M::prefix, G::always, parse_voices, voices_task},
    {"SAYSTOP", M::exact, G::always, parse_null, stop_speech},
    {"SAY ", M::prefix, G::always, parse_request, do_say},
    {"PDF ", M::prefix, G::always, parse_request, pdf_task},
    {"PDF@", M::prefix, G::always, parse_pdf_at, pdf_task},
    {"CAPTURE ", M::prefix, G::always, parse_capture, capture_task},
    {"THUMB ", M::prefix, G::always, parse_request, thumb_task},
    {"DRAGOUT", M::word_or_at, G::always, parse_dragout, do_dragout},
    {"AUTH ", M::prefix, G::always, parse_auth, auth_start},
    {"OSA ", M::prefix, G::always, run_unsupported, nullptr},
    {"OCR ", M::prefix, G::always, run_unsupported, nullptr},
    {"RECORD ", M::prefix, G::always, run_unsupported, nullptr},
    {"WINCTRL ", M::prefix, G::always, run_unsupported, nullptr},
    {"PICKCOLOR ", M::prefix, G::always, run_unsupported, nullptr},
    {"SPOTLIGHT ", M::prefix, G::always, run_unsupported, nullptr},
    {"AI ", M::prefix, G::always, run_ai, nullptr},
    {"AUDIOTAP STOP", M::prefix, G::always, run_audiotap_stop, nullptr},
    {"AUDIOTAP ", M::prefix, G::always, run_audiotap, nullptr},
    {"PRINT", M::exact, G::always, parse_print, main_eval_task},
    {"PRINT@", M::prefix, G::always, parse_print_at, eval_window_task},
    {"RELOAD", M::exact, G::always, parse_null, reload_task},
    {"NAVR ", M::prefix, G::always, parse_id_pair, nav_reply_task},
    {"POPUPR ", M::prefix, G::always, parse_id_pair, popup_reply_task},
    {"FIND ", M::prefix, G::always, parse_find, find_task},
    {"STOPFIND ", M::prefix, G::always, parse_stopfind, stopfind_task},
    {"QUIT", M::exact, G::always, parse_null, quit_task},
};

bool gate_open(Gate gate) {
    switch (gate) {
    case Gate::always: return true;
    case Gate::menu_block: return menu_builder.menu_open;
    case Gate::any_block: return any_block_open(menu_builder);
    }
    return false;
}

}  // namespace

std::span<const Command> command_table() { return commands; }

bool command_matches(const Command& row, std::string_view line) {
    const std::string_view kw = row.keyword;
    switch (row.match) {
    case Match::exact: return line == kw;
    case Match::prefix: return line.starts_with(kw);
    case Match::word_or_at:
        return line.size() > kw.size() && line.starts_with(kw) && (line[kw.size()] == ' ' || line[kw.size()] == '@');
    }
    return false;
}

const Command* find_command(std::string_view line) {
    for (const Command& row : commands)
        if (gate_open(row.gate) && command_matches(row, line)) return &row;
    return nullptr;
}

void dispatch_line(const std::string& line) {
    try {
        const Command* row = find_command(line);
        if (!row) return;
        void* record = nullptr;
        if (row->parse(line, &record) && row->task) post_to_ui(row->task, record);
    } catch (const std::exception&) {
        // Out of memory for this one line (a huge block posted again and again): the line is
        // dropped and the reader goes on.
        if (launcher_debug_env()) fputs("launcher: dropped a line there was no memory for\n", stderr);
    }
}
