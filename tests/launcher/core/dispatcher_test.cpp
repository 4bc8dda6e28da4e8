// The command table, fed line by line through dispatch_line: each case lists what must follow,
// in order: the tasks posted with a description of every field of their record, the calls made
// on the reader thread, and the reply lines that arrive at a real backend pipe.
#include "launcher/core/dispatcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <set>

#include "launcher/core/app_state.h"
#include "launcher/core/json_text.h"
#include "launcher/core/menu_builder.h"
#include "launcher/core/page_bridge.h"
#include "launcher/core/text.h"
#include "launcher/core/wire.h"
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
#include "launcher/services/keyboard/keyboard.h"
#include "launcher/services/menus/menu_gate.h"
#include "launcher/services/menus/popup_menus.h"
#include "launcher/services/menus/tray.h"
#include "launcher/services/shell/notifications.h"
#include "launcher/services/shell/system_services.h"
#include "launcher/services/media/capture.h"
#include "launcher/services/media/pdf.h"
#include "launcher/services/data/hello.h"
#include "launcher/services/media/audio_tap.h"
#include "launcher/services/media/speech.h"
#include "launcher/services/data/clipboard.h"
#include "launcher/services/data/state_queries.h"
#include "launcher/services/media/capture.h"
#include "launcher/services/media/pdf.h"
#include "launcher/services/menus/menu_bar.h"
#include "launcher/services/menus/menu_model.h"
#include "launcher/windows/app_icons.h"
#include "launcher/windows/navigation_events.h"
#include "launcher/windows/popups.h"
#include "launcher/windows/secondary_windows.h"
#include "launcher/windows/window_ops.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

// Fields in a fixed order as key:value; empty texts, false flags and empty lists are left out,
// so a field that is absent from an expectation must be empty in the record.
struct Desc {
    std::string out;
    Desc& key(const char* k) {
        if (!out.empty()) out += ',';
        out += k;
        out += ':';
        return *this;
    }
    Desc& s(const char* k, const std::string& v) {
        if (!v.empty()) key(k).out += json_quote(v);
        return *this;
    }
    Desc& b(const char* k, bool v) {
        if (v) key(k).out += "true";
        return *this;
    }
    Desc& i(const char* k, long long v) {
        key(k).out += std::to_string(v);
        return *this;
    }
    Desc& list(const char* k, const std::vector<std::string>& v) {
        if (v.empty()) return *this;
        key(k).out += '[';
        for (size_t n = 0; n < v.size(); ++n) out += (n ? "," : "") + json_quote(v[n]);
        out += ']';
        return *this;
    }
};

std::string items_text(const std::vector<MenuItem>& items);

void fields(Desc& d, const TextArg& r) { d.s("text", r.text); }
void fields(Desc& d, const TextPair& r) { d.s("first", r.first).s("second", r.second); }
void fields(Desc& d, const TaskRequest& r) { d.s("first", r.first).s("second", r.second).s("third", r.third); }
void fields(Desc& d, const RetRecord& r) { d.s("id", r.id).i("status", r.status).s("value", r.value); }
void fields(Desc& d, const FindRequest& r) {
    d.s("id", r.id).s("text", r.text).b("forward", r.forward).b("match_case", r.match_case);
}
void fields(Desc& d, const SizeRequest& r) { d.i("width", r.width).i("height", r.height).s("window", r.window); }
void fields(Desc& d, const NativeDragRequest& r) { d.s("window", r.window).i("hit_test", r.hit_test); }
void fields(Desc& d, const DialogRequest& r) { d.s("id", r.id).s("kind", r.kind).list("args", r.args); }
void fields(Desc& d, const WinOpenSpec& r) {
    d.s("id", r.id).s("url", r.url).s("title", r.title).i("width", r.width).i("height", r.height);
    d.s("frame", r.frame).s("transparent", r.transparent).s("corners", r.corners).s("menu_bar", r.menu_bar);
    d.b("has_position", r.has_position).i("x", r.x).i("y", r.y).s("parent", r.parent).b("hidden", r.hidden);
}
void fields(Desc& d, const MenuUpdate& r) {
    d.s("window", r.window).s("id", r.id).s("label", r.label).s("checked", r.checked).s("enabled", r.enabled);
}
void fields(Desc& d, const NotifySpec& r) {
    d.s("tag", r.tag).s("title", r.title).s("body", r.body).s("subtitle", r.subtitle).s("actions", r.actions);
    d.b("sound", r.sound);
}
void fields(Desc& d, const ChromeRecord& r) {
    d.s("window", r.window).s("frame", r.frame).s("controls", r.controls).s("transparent", r.transparent);
    d.s("backdrop", r.backdrop).s("corners", r.corners).s("menu_bar", r.menu_bar);
}
void fields(Desc& d, const ClipWriteSpec& r) {
    d.s("text", r.text).s("html", r.html).s("image", r.image).s("fallback_text", r.fallback_text);
    d.list("files", r.files);
}
void fields(Desc& d, const DragOutRequest& r) { d.list("paths", r.paths); }
void fields(Desc& d, const MenuBarRecord& r) {
    d.s("window", r.window);
    std::string menus;
    for (const TopMenu& m : r.menus) {
        Desc md;
        md.s("title", m.title).s("role", m.role);
        if (!m.items.empty()) md.key("items").out += items_text(m.items);
        menus += (menus.empty() ? "" : ",") + ("{" + md.out + "}");
    }
    if (!r.menus.empty()) d.key("menus").out += "[" + menus + "]";
}
void fields(Desc& d, const TrayRecord& r) {
    d.s("title", r.title).s("icon", r.icon).s("tooltip", r.tooltip).b("left_click_event", r.left_click_event);
    d.b("remove", r.remove);
    if (!r.items.empty()) d.key("items").out += items_text(r.items);
}
void fields(Desc& d, const ContextMenuRecord& r) {
    d.b("set", r.set);
    if (!r.items.empty()) d.key("items").out += items_text(r.items);
}

std::string items_text(const std::vector<MenuItem>& items) {
    std::string out = "[";
    for (const MenuItem& it : items) {
        Desc d;
        d.s("id", it.id).s("label", it.label).s("accelerator", it.accelerator).s("icon", it.icon).s("role", it.role);
        d.b("separator", it.separator).b("checked", it.checked).b("disabled", it.disabled);
        if (!it.children.empty()) d.key("children").out += items_text(it.children);
        out += (out.size() > 1 ? "," : "") + ("{" + d.out + "}");
    }
    return out + "]";
}

std::string value_text(int32_t v) { return "value:" + std::to_string(v); }
std::string value_text(double v) {
    char buf[32];
    snprintf(buf, sizeof buf, "value:%g", v);
    return buf;
}
std::string value_text(bool v) {
    return std::string("flag:") + (v ? "1" : "0") + ",suppressed:" + (context_menu_suppressed.load() ? "true" : "false");
}

// What a posted pointer holds, read as the body's own record type: the same type its row's parse
// must fill, so a record built as anything else cannot get this far.
template <auto Body>
std::string posted_text(void* raw) {
    if constexpr (task_kind<Body> == TaskKind::record) {
        auto record = open_task_record<Body>(raw);
        Desc d;
        fields(d, *record);
        return d.out;
    } else if constexpr (task_kind<Body> == TaskKind::value) {
        return value_text(open_task_record<Body>(raw));
    } else {
        return raw ? "a record" : "";
    }
}

struct TaskName {
    TaskFn fn;
    const char* name;
    std::string (*text)(void* record);   // frees the record
};

template <auto Body>
constexpr TaskName task(const char* name) {
    return {run_task<Body>, name, posted_text<Body>};
}

const TaskName task_names[] = {
    task<ret_task>("ret_task"),
    task<eval_window_task>("eval_window_task"),
    task<title_task>("title_task"),
    task<main_eval_task>("main_eval_task"),
    task<reload_task>("reload_task"),
    task<find_task>("find_task"),
    task<stopfind_task>("stopfind_task"),
    task<window_title_task>("window_title_task"),
    task<window_size_task>("window_size_task"),
    task<close_window_task>("close_window_task"),
    task<winop_task>("winop_task"),
    task<native_drag_task>("native_drag_task"),
    task<appicon_task>("appicon_task"),
    task<winopen_task>("winopen_task"),
    task<dialog_task>("dialog_task"),
    task<nav_reply_task>("nav_reply_task"),
    task<popup_reply_task>("popup_reply_task"),
    task<menu_end_task>("menu_end_task"),
    task<menu_reset_task>("menu_reset_task"),
    task<menu_update_task>("menu_update_task"),
    task<run_when_menus_down<tray_task, TrayRecord>>("tray_task"),
    task<run_when_menus_down<context_menu_task, ContextMenuRecord>>("context_menu_task"),
    task<default_menus_task>("default_menus_task"),
    task<chrome_task>("chrome_task"),
    task<hotkey_task>("hotkey_task"),
    task<keystroke_task>("keystroke_task"),
    task<do_dragout>("do_dragout"),
    task<notify_task>("notify_task"),
    task<flash_task>("flash_task"),
    task<badge_task>("badge_task"),
    task<progress_task>("progress_task"),
    task<secret_task>("secret_task"),
    task<cookies_task>("cookies_task"),
    task<permission_task>("permission_task"),
    task<shell_task>("shell_task"),
    task<power_task>("power_task"),
    task<sound_task>("sound_task"),
    task<login_task>("login_task"),
    task<voices_task>("voices_task"),
    task<do_say>("do_say"),
    task<pdf_task>("pdf_task"),
    task<capture_task>("capture_task"),
    task<thumb_task>("thumb_task"),
    task<stop_speech>("stop_speech"),
    task<auth_start>("auth_start"),
    task<clipboard_write_task>("clipboard_write_task"),
    task<clipboard_watch_task>("clipboard_watch_task"),
    task<get_task>("get_task"),
    {quit_task, "quit_task", posted_text<quit_loop>},   // the very task the end of the pipe posts
};

std::vector<std::string> events;

void observe_post(TaskFn fn, void* record) {
    for (const TaskName& t : task_names)
        if (t.fn == fn) {
            events.push_back(std::string(t.name) + "{" + t.text(record) + "}");
            return;
        }
    events.push_back("an unknown task");
}

void observe_pipe_lock(const std::string& path) { events.push_back("pipe_lock{" + json_quote(path) + "}"); }
void observe_tap_start(AudioTapReq req) {
    Desc d;
    d.s("id", req.id).s("scope", req.scope).b("exclude", req.exclude).i("interval_ms", req.interval_ms);
    events.push_back("audiotap_start{" + d.out + "}");
}
void observe_tap_stop() { events.push_back("audiotap_stop{}"); }

struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> expected;   // posts and reader calls in order, then replies
};

// Replies are JSON objects, so they are spelled out once here.
const std::string unsupported = R"({"ok":false,"error":"unsupported on windows"})";
const std::string status_unsupported = R"({"status":"unsupported"})";

const Case cases[] = {
    // Nothing at all.
    {{""}, {}},
    {{"HELLO there"}, {}},
    {{"ret 1 0 null"}, {}},   // keywords are case-sensitive

    // RET: id, status by atoi, value raw with its blanks.
    {{R"(RET 7 0 {"a": 1, "b": [2, 3]})"}, {R"(ret_task{id:"7",status:0,value:"{\"a\": 1, \"b\": [2, 3]}"})"}},
    {{"RET c1 abc null"}, {R"(ret_task{id:"c1",status:0,value:"null"})"}},
    {{"RET c1 -3x \\n"}, {R"(ret_task{id:"c1",status:-3,value:"\\n"})"}},   // value not unescaped
    {{"RET  1 v"}, {R"(ret_task{status:1,value:"v"})"}},                      // empty id
    {{"RET c1 4294967296 null"}, {R"(ret_task{id:"c1",status:2147483647,value:"null"})"}},   // a failure stays one
    {{"RET c1 0"}, {}},
    {{"RET c1"}, {}},

    // EVAL: the script is unescaped; the window form needs its blank.
    {{"EVAL"}, {}},
    {{"EVALx"}, {}},
    {{"EVAL a\\nb\\t\\\\c\\q\\"}, {R"(eval_window_task{first:"main",second:"a\nb\t\\cq\\"})"}},
    {{"EVAL@w2 go( 1 )"}, {R"~(eval_window_task{first:"w2",second:"go( 1 )"})~"}},
    {{"EVAL@* x"}, {R"(eval_window_task{first:"*",second:"x"})"}},
    {{"EVAL@w2"}, {}},
    {{"EVAL@ x"}, {R"(eval_window_task{second:"x"})"}},

    // TITLE: raw texts; TITLE@ before TITLE.
    {{"TITLE@w2 My  \\n title"}, {R"(window_title_task{first:"w2",second:"My  \\n title"})"}},
    {{"TITLE@w2"}, {}},
    {{"TITLE Hello \\t"}, {R"(title_task{text:"Hello \\t"})"}},
    {{"TITLE"}, {}},

    // SIZE: "%d %d" over defaults.
    {{"SIZE@w2 300 200"}, {R"(window_size_task{width:300,height:200,window:"w2"})"}},
    {{"SIZE@w2 abc"}, {R"(window_size_task{width:600,height:400,window:"w2"})"}},
    {{"SIZE@w2"}, {}},
    {{"SIZE 800"}, {R"(window_size_task{width:800,height:640,window:"main"})"}},
    {{"SIZE 1024 768"}, {R"(window_size_task{width:1024,height:768,window:"main"})"}},
    {{"SIZE x 5"}, {R"(window_size_task{width:960,height:640,window:"main"})"}},

    // WINOPEN before WINOP.
    {{"WINOPEN w2"}, {R"(winopen_task{id:"w2",width:600,height:400,x:0,y:0})"}},
    {{"WINOPEN w2\thttps://a.b/\tT\\n\t800x\tframeless\t-\t1\t-\tround\t-\t10\t20\tbar\t-\tmain\t-\t0"},
     {R"(winopen_task{id:"w2",url:"https://a.b/",title:"T\\n",width:800,height:400,frame:"frameless",)"
      R"(transparent:"1",corners:"round",menu_bar:"bar",has_position:true,x:10,y:20,parent:"main",hidden:true})"}},
    {{"WINOPEN w2\t\t\t300x200\t\t\t\t\t\t\t10\t"}, {R"(winopen_task{id:"w2",width:300,height:200,x:0,y:0})"}},
    {{"WINOPEN w2\t\t\tbig\t\t\t\t\t\t\t\t\t\t\t\t\t1"}, {R"(winopen_task{id:"w2",width:600,height:400,x:0,y:0})"}},

    // PIPELOCK runs here, takes the path raw and answers nothing.
    {{"PIPELOCK \\\\.\\pipe\\a b"}, {R"(pipe_lock{"\\\\.\\pipe\\a b"})"}},
    {{"WINCLOSE w2"}, {R"(close_window_task{text:"w2"})"}},

    // DLG: id, blank, kind and arguments.
    {{"DLG 5 open\tPick one\tC:\\x\t"}, {R"(dialog_task{id:"5",kind:"open",args:["Pick one","C:\\x",""]})"}},
    {{"DLG 5 message"}, {R"(dialog_task{id:"5",kind:"message"})"}},
    {{"DLG 5"}, {}},

    {{"MENURESET@w2"}, {R"(menu_reset_task{text:"w2"})"}},

    // WINOP: the blank form for the main window; the "@" form needs its blank.
    {{"WINOP minimize"}, {R"(winop_task{first:"main",second:"minimize"})"}},
    {{"WINOP@w2 move 1 2"}, {R"(winop_task{first:"w2",second:"move 1 2"})"}},
    {{"WINOP@w2"}, {}},
    {{"WINOP"}, {}},

    // CTXSUPPRESS: exactly "1" sets the flag, the task gets the value itself.
    {{"CTXSUPPRESS 1"}, {"default_menus_task{flag:1,suppressed:true}"}},
    {{"CTXSUPPRESS 1", "CTXSUPPRESS 10"},
     {"default_menus_task{flag:1,suppressed:true}", "default_menus_task{flag:0,suppressed:false}"}},

    // HKREG: {name, combination, id}; fewer than two fields or no blank drops.
    {{"HKREG 4 toggle\tCtrl+Shift+K\textra"}, {R"(hotkey_task{first:"toggle",second:"Ctrl+Shift+K",third:"4"})"}},
    {{"HKREG 4 F1"}, {}},
    {{"HKREG 4"}, {}},
    {{"HKREG  toggle\tF2"}, {R"(hotkey_task{first:"toggle",second:"F2"})"}},
    {{"HKUNREG toggle"}, {R"(hotkey_task{first:"toggle"})"}},

    // MENUUPD: empty window for every bar.
    {{"MENUUPD save\tSave as\t1\t0"}, {R"(menu_update_task{id:"save",label:"Save as",checked:"1",enabled:"0"})"}},
    {{"MENUUPD@w2 save\t\t0"}, {R"(menu_update_task{window:"w2",id:"save",checked:"0"})"}},
    {{"MENUUPD@w2"}, {}},
    {{"MENUUPD"}, {}},

    {{"GET 3 screens"}, {R"(get_task{first:"3",second:"screens"})"}},
    {{"GET 3"}, {}},

    // NOTIFY: only the actions are unescaped.
    {{"NOTIFY n1\tHi\\n\tBody\tSub"}, {R"(notify_task{tag:"n1",title:"Hi\\n",body:"Body",subtitle:"Sub"})"}},
    {{"NOTIFY n1\tHi\t\t\t1\t[\\\"a\\tb\\\"]"}, {R"(notify_task{tag:"n1",title:"Hi",actions:"[\"a\tb\"]",sound:true})"}},
    {{"NOTIFY n1\tHi\t\t\tyes"}, {R"(notify_task{tag:"n1",title:"Hi"})"}},

    // CHROME: field 5 unused.
    {{"CHROME a\tb\tc\td\te\tf\tg\th"},
     {R"(chrome_task{window:"main",frame:"a",controls:"b",transparent:"c",backdrop:"d",corners:"e",menu_bar:"g"})"}},
    {{"CHROME@w2 none"}, {R"(chrome_task{window:"w2",frame:"none"})"}},
    {{"CHROME@w2"}, {}},

    // DRAGWIN: bare or "@"; a blank after it matches nothing.
    {{"DRAGWIN"}, {R"(native_drag_task{window:"main",hit_test:2})"}},
    {{"DRAGWIN@"}, {R"(native_drag_task{window:"main",hit_test:2})"}},
    {{"DRAGWIN@w2"}, {R"(native_drag_task{window:"w2",hit_test:2})"}},
    {{"DRAGWIN w2"}, {}},

    // RESIZEWIN: every edge name; anything else is the bottom-right corner.
    {{"RESIZEWIN w", "RESIZEWIN e", "RESIZEWIN n", "RESIZEWIN nw", "RESIZEWIN ne", "RESIZEWIN s", "RESIZEWIN sw",
      "RESIZEWIN se", "RESIZEWIN x", "RESIZEWIN nw ", "RESIZEWIN "},
     {R"(native_drag_task{window:"main",hit_test:10})", R"(native_drag_task{window:"main",hit_test:11})",
      R"(native_drag_task{window:"main",hit_test:12})", R"(native_drag_task{window:"main",hit_test:13})",
      R"(native_drag_task{window:"main",hit_test:14})", R"(native_drag_task{window:"main",hit_test:15})",
      R"(native_drag_task{window:"main",hit_test:16})", R"(native_drag_task{window:"main",hit_test:17})",
      R"(native_drag_task{window:"main",hit_test:17})", R"(native_drag_task{window:"main",hit_test:17})",
      R"(native_drag_task{window:"main",hit_test:17})"}},
    {{"RESIZEWIN@w2 sw"}, {R"(native_drag_task{window:"w2",hit_test:16})"}},
    {{"RESIZEWIN@w2"}, {}},
    {{"RESIZEWIN"}, {}},

    // CLIPWRITE: every field unescaped; empty paths skipped.
    {{"CLIPWRITE a\\tb\t<b>x</b>\tC:\\\\i.png\tfb\tC:\\\\one\t"},
     {R"(clipboard_write_task{text:"a\tb",html:"<b>x</b>",image:"C:\\i.png",fallback_text:"fb",files:["C:\\one"]})"}},
    {{"CLIPWRITE t\t\t\t\t\t\tp2\tp3"}, {R"(clipboard_write_task{text:"t",files:["p2","p3"]})"}},
    {{"CLIPWRITE t\t\t\t\t\t"}, {R"(clipboard_write_task{text:"t"})"}},
    {{"CLIPWATCH 250"}, {"clipboard_watch_task{value:250}"}},
    {{"CLIPWATCH 4294967297"}, {"clipboard_watch_task{value:2147483647}"}},

    {{"KEYSTROKE 9 ctrl+a"}, {R"(keystroke_task{first:"9",second:"ctrl+a"})"}},
    {{"KEYSTROKE 9"}, {}},
    {{"PERMCHK 1 camera"}, {R"(permission_task{first:"1",second:"camera"})"}},
    {{"PERMREQ 2 microphone"}, {R"(permission_task{first:"2",second:"microphone"})"}},
    {{"PERMCHK 1", "PERMREQ 2"}, {}},
    {{"SHELL 3 open\tC:\\x"}, {R"(shell_task{first:"3",second:"open\tC:\\x"})"}},
    {{"SHELL 3"}, {}},
    {{"POWER 4 prevent\tdisplay"}, {R"(power_task{first:"4",second:"prevent\tdisplay"})"}},
    {{"POWER 4"}, {}},

    // SOUND never drops.
    {{"SOUND"}, {"sound_task{}"}},
    {{"SOUND "}, {"sound_task{}"}},
    {{"SOUND 5"}, {R"(sound_task{first:"5"})"}},
    {{"SOUND 5 beep now"}, {R"(sound_task{first:"5",second:"beep now"})"}},
    {{"SOUNDS"}, {}},

    {{"SECRET 6 get\tsvc"}, {R"(secret_task{first:"6",second:"get\tsvc"})"}},
    {{"COOKIES 7 list"}, {R"(cookies_task{first:"7",second:"list"})"}},
    {{"SECRET 6", "COOKIES 7"}, {}},

    // Bare prefixes: the byte after the keyword is skipped.
    {{"ATTENTION"}, {"flash_task{value:0}"}},
    {{"ATTENTION 3"}, {"flash_task{value:3}"}},
    {{"ATTENTIONx7"}, {"flash_task{value:7}"}},
    {{"BADGE"}, {"badge_task{}"}},
    {{"BADGE 5\\n"}, {R"(badge_task{text:"5\n"})"}},
    {{"BADGES"}, {}},
    {{"PROGRESS"}, {"progress_task{value:-1}"}},
    {{"PROGRESS 0.25"}, {"progress_task{value:0.25}"}},
    {{"APPICON"}, {"appicon_task{}"}},
    {{"APPICON C:\\\\app\\\\icon.png"}, {R"(appicon_task{text:"C:\\app\\icon.png"})"}},
    {{"APPICONS"}, {}},

    // LOGIN without a blank answers on the reader thread.
    {{"LOGIN 8 enable"}, {R"(login_task{first:"8",second:"enable"})"}},
    {{"LOGIN 8"}, {"GOT 8 " + status_unsupported}},
    {{"VOICES 9"}, {R"(voices_task{first:"9"})"}},
    // An id with a blank in it would come back as a reply whose JSON begins inside the id.
    {{"VOICES 9 x"}, {R"(voices_task{first:"9"})"}},

    // SAYSTOP before SAY.
    {{"SAYSTOP"}, {"stop_speech{}"}},
    {{"SAY 10 hello world"}, {R"(do_say{first:"10",second:"hello world"})"}},
    {{"SAY 10"}, {}},
    {{"SAYSTOP now"}, {}},

    // PDF before PDF@.
    {{"PDF 11 C:\\out.pdf"}, {R"(pdf_task{first:"11",second:"C:\\out.pdf"})"}},
    {{"PDF@w2 11 C:\\out.pdf"}, {R"(pdf_task{first:"11",second:"C:\\out.pdf",third:"w2"})"}},
    {{"PDF 11", "PDF@w2 11", "PDF@w2"}, {}},
    {{"CAPTURE 12"}, {R"(capture_task{first:"12",second:"0"})"}},
    {{"CAPTURE 12 window\tmain"}, {R"(capture_task{first:"12",second:"window\tmain"})"}},
    {{"THUMB 13 C:\\a.mp4\t128"}, {R"(thumb_task{first:"13",second:"C:\\a.mp4\t128"})"}},
    {{"THUMB 13"}, {}},

    // DRAGOUT: field 0 unused, paths unescaped; the window is ignored.
    {{"DRAGOUT x\tC:\\\\a\t\tb\\tc"}, {R"(do_dragout{paths:["C:\\a","b\tc"]})"}},
    {{"DRAGOUT x"}, {"do_dragout{}"}},
    {{"DRAGOUT@w2 x\tp"}, {R"(do_dragout{paths:["p"]})"}},
    {{"DRAGOUT@w2"}, {}},

    {{"AUTH 14"}, {R"(auth_start{first:"14"})"}},
    {{"AUTH 14 Unlock\\nnow"}, {R"(auth_start{first:"14",second:"Unlock\nnow"})"}},

    // Unsupported here: answered at once, also for an empty id.
    {{"OSA 1 tell app"}, {"GOT 1 " + unsupported}},
    {{"OCR 2"}, {"GOT 2 " + unsupported}},
    {{"RECORD 3 start"}, {"GOT 3 " + unsupported}},
    {{"WINCTRL 4 x"}, {"GOT 4 " + unsupported}},
    {{"PICKCOLOR 5"}, {"GOT 5 " + unsupported}},
    {{"SPOTLIGHT 6 q"}, {"GOT 6 " + unsupported}},
    {{"OSA "}, {"GOT  " + unsupported}},
    {{"AI available 5"}, {"GOT 5 " + status_unsupported}},
    {{"AI summarize 6 some text"}, {R"(GOT 6 {"ok":false,"error":"not built in"})"}},
    {{"AI available"}, {}},

    // AUDIOTAP STOP wins over AUDIOTAP, whatever follows.
    {{"AUDIOTAP STOP"}, {"audiotap_stop{}"}},
    {{"AUDIOTAP STOP 5 x"}, {"audiotap_stop{}"}},
    {{"AUDIOTAP STOPPED"}, {"audiotap_stop{}"}},
    {{"AUDIOTAP 5"}, {R"(audiotap_start{id:"5",scope:"system",interval_ms:80})"}},
    {{"AUDIOTAP 5 "}, {R"(audiotap_start{id:"5",scope:"system",interval_ms:80})"}},
    {{"AUDIOTAP 5 app\t1\t50"}, {R"(audiotap_start{id:"5",scope:"app",exclude:true,interval_ms:50})"}},
    {{"AUDIOTAP 5 \t0"}, {R"(audiotap_start{id:"5",interval_ms:80})"}},

    {{"PRINT"}, {R"~(main_eval_task{text:"window.print()"})~"}},
    {{"PRINT@w2"}, {R"~(eval_window_task{first:"w2",second:"window.print()"})~"}},
    {{"PRINT now"}, {}},
    {{"RELOAD"}, {"reload_task{}"}},

    {{"NAVR 15 allow"}, {R"(nav_reply_task{first:"15",second:"allow"})"}},
    {{"POPUPR 16 deny all"}, {R"(popup_reply_task{first:"16",second:"deny all"})"}},
    {{"NAVR 15", "POPUPR 16"}, {}},

    // FIND: forward unless "0", case only with "1".
    {{"FIND 17 needle"}, {R"(find_task{id:"17",text:"needle",forward:true})"}},
    {{"FIND 17 needle\t0\t1"}, {R"(find_task{id:"17",text:"needle",match_case:true})"}},
    {{"FIND 17 needle\t1\tyes"}, {R"(find_task{id:"17",text:"needle",forward:true})"}},
    {{"FIND 17 "}, {R"(find_task{id:"17",forward:true})"}},
    {{"FIND 17"}, {}},
    {{"STOPFIND 17"}, {R"(stopfind_task{text:"17"})"}},
    {{"QUIT"}, {"quit_task{}"}},
    {{"QUIT now"}, {}},

    // ---- blocks ----
    // Nesting, with and without SUBEND.
    {{"MENUBEGIN", "MENU File", "ITEM new\tNew", "SUB recent", "ITEM a", "SUBEND", "MENUEND"},
     {R"(menu_end_task{menus:[{title:"File",items:[{id:"new",label:"New"},)"
      R"({id:"recent",label:"recent",children:[{id:"a",label:"a"}]}]}]})"}},
    {{"MENUBEGIN", "MENU File", "ITEM new\tNew", "SUB recent", "ITEM a", "MENUEND"},
     {R"(menu_end_task{menus:[{title:"File",items:[{id:"new",label:"New"},)"
      R"({id:"recent",label:"recent",children:[{id:"a",label:"a"}]}]}]})"}},
    // Two levels deep, then back out, then a second menu with a role.
    {{"MENUBEGIN@w2", "MENU Edit", "SUB s1\tOne\ti1.png", "SUB s2", "ITEM deep\tDeep\tCtrl+D\tc\td.png", "SUBEND",
      "ITEM after", "SUBEND", "SEP", "ROLEITEM copy", "MENUROLE window", "ITEM min", "MENUEND"},
     {R"(menu_end_task{window:"w2",menus:[{title:"Edit",items:[{id:"s1",label:"One",icon:"i1.png",children:[)"
      R"({id:"s2",label:"s2",children:[{id:"deep",label:"Deep",accelerator:"Ctrl+D",icon:"d.png",checked:true}]},)"
      R"({id:"after",label:"after"}]},{separator:true},{role:"copy"}]},{role:"window",items:[{id:"min",label:"min"}]}]})"}},
    // Items before the first MENU are lost; the flags; an id-only item; an empty label kept.
    {{"MENUBEGIN", "ITEM lost", "MENU File", "ITEM x\t\t\tdc", "ITEM y", "MENUEND"},
     {R"(menu_end_task{menus:[{title:"File",items:[{id:"x",checked:true,disabled:true},{id:"y",label:"y"}]}]})"}},
    // SUBEND at the root is ignored; an empty block gives an empty bar.
    {{"MENUBEGIN", "SUBEND", "MENUEND"}, {"menu_end_task{}"}},
    {{"MENUBEGIN", "MENU File", "SUBEND", "SUBEND", "ITEM a", "MENUEND"},
     {R"(menu_end_task{menus:[{title:"File",items:[{id:"a",label:"a"}]}]})"}},
    // A second MENUEND outside a block repeats the bar, its last menu now empty.
    {{"MENUBEGIN@w2", "MENU File", "ITEM a", "MENUEND", "MENUEND"},
     {R"(menu_end_task{window:"w2",menus:[{title:"File",items:[{id:"a",label:"a"}]}]})",
      R"(menu_end_task{window:"w2",menus:[{title:"File"}]})"}},
    // "MENUBEGIN@" with nothing after it is the app-wide bar.
    {{"MENUBEGIN@", "MENUEND"}, {"menu_end_task{}"}},
    // MENU and MENUROLE only inside a menu block; block lines only inside some block.
    {{"MENU File", "MENUROLE window", "ITEM a", "SEP", "ROLEITEM copy", "SUB s", "SUBEND"}, {}},
    {{"TRAYBEGIN", "MENU File", "ITEM a", "TRAYEND"}, {R"(tray_task{items:[{id:"a",label:"a"}]})"}},
    // Tray fields from position 10; field 2 unused; left-click only for "1".
    {{"TRAYBEGIN Hi\ticon.png\t0\tTip\t1", "ITEM show\tShow", "SEP", "TRAYEND"},
     {R"(tray_task{title:"Hi",icon:"icon.png",tooltip:"Tip",left_click_event:true,)"
      R"(items:[{id:"show",label:"Show"},{separator:true}]})"}},
    {{"TRAYBEGINHi", "TRAYEND"}, {R"(tray_task{title:"i"})"}},
    {{"TRAYBEGIN Hi\t\t\t\t0", "TRAYEND"}, {R"(tray_task{title:"Hi"})"}},
    // TRAYREMOVE inside an open block: the block's items stay for its TRAYEND.
    {{"TRAYBEGIN T", "ITEM a", "TRAYREMOVE", "ITEM b", "TRAYEND"},
     {"tray_task{remove:true}", R"(tray_task{title:"T",items:[{id:"a",label:"a"},{id:"b",label:"b"}]})"}},
    // An unclosed submenu is folded at TRAYEND.
    {{"TRAYBEGIN T", "SUB more", "ITEM x", "TRAYEND"},
     {R"(tray_task{title:"T",items:[{id:"more",label:"more",children:[{id:"x",label:"x"}]}]})"}},
    // Context menu: empty, cleared, and a new BEGIN discarding another block's items.
    {{"CTXBEGIN", "CTXEND"}, {"context_menu_task{set:true}"}},
    {{"CTXCLEAR"}, {"context_menu_task{}"}},
    {{"CTXBEGIN", "ITEM a", "SUB s", "ITEM b", "CTXEND"},
     {R"(context_menu_task{set:true,items:[{id:"a",label:"a"},{id:"s",label:"s",children:[{id:"b",label:"b"}]}]})"}},
    {{"TRAYBEGIN T", "ITEM lost", "CTXBEGIN", "ITEM c", "CTXEND", "TRAYEND"},
     {R"(context_menu_task{set:true,items:[{id:"c",label:"c"}]})", R"(tray_task{title:"T"})"}},
    // END lines outside their blocks post what the builder holds.
    {{"CTXEND", "TRAYEND"}, {"context_menu_task{set:true}", "tray_task{}"}},
    {{"CTXBEGIN", "ITEM a", "CTXEND", "ITEM b"}, {R"(context_menu_task{set:true,items:[{id:"a",label:"a"}]})"}},
    // Commands keep working inside a block.
    {{"MENUBEGIN", "MENU File", "MENUUPD a\tA", "ITEM a", "MENUEND"},
     {R"(menu_update_task{id:"a",label:"A"})", R"(menu_end_task{menus:[{title:"File",items:[{id:"a",label:"a"}]}]})"}},
};

struct Dispatcher : ::testing::Test {
    TestBackend backend;
    ReaderCalls saved = reader_calls;

    void SetUp() override {
        ASSERT_TRUE(connect_pipe(backend.pipe_name()));
        ASSERT_TRUE(backend.wait_connected());
        post_to_ui_observer = observe_post;
        reader_calls = {observe_pipe_lock, observe_tap_start, observe_tap_stop};
    }
    void TearDown() override {
        post_to_ui_observer = nullptr;
        reader_calls = saved;
        CloseHandle(pipe_handle);
        pipe_handle = INVALID_HANDLE_VALUE;
    }

    // Feeds the lines, then a marker whose reply closes the lines' own replies.
    std::vector<std::string> run(const std::vector<std::string>& lines, std::set<const Command*>* rows = nullptr) {
        events.clear();
        menu_builder = MenuBuilder{};
        context_menu_suppressed = false;
        for (const auto& line : lines) {
            if (rows)
                if (const Command* row = find_command(line)) rows->insert(row);
            dispatch_line(line);
        }
        std::vector<std::string> got = events;
        events.clear();
        dispatch_line("OSA ~marker~");
        events.clear();
        for (;;) {
            auto reply = backend.next_line(5s);
            if (!reply) {
                got.push_back("(no marker reply)");
                break;
            }
            if (reply->starts_with("GOT ~marker~ ")) break;
            got.push_back(*reply);
        }
        return got;
    }
};

TEST_F(Dispatcher, EveryCaseGivesItsRecordsCallsAndReplies) {
    std::set<const Command*> rows;
    for (const Case& c : cases) {
        std::string trace;
        for (const auto& l : c.lines) trace += json_quote(l) + " ";
        SCOPED_TRACE(trace);
        EXPECT_EQ(run(c.lines, &rows), c.expected);
    }
    // The cases reach every row of the table.
    for (const Command& row : command_table())
        EXPECT_TRUE(rows.count(&row)) << "no case reaches " << json_quote(row.keyword);
}

// Every keyword with mangled arguments and broken blocks: no line may throw, crash or stop the
// replies, and every posted task is one of the table's. A fixed seed, so a failure replays.
TEST_F(Dispatcher, MangledLinesOfEveryKeywordAreSurvived) {
    static const char* const pieces[] = {
        "", " ", "\t", "\t\t", "0", "-1", "1", "2147483648", "-2147483649", "99999999999999999999", "1.5", "nan",
        "1x1", "0x0", "-5x-5", "x", "x100", "100x", "w1", "w1:2", "q1", "main", "*", "@", "@w1", "\\", "\\n",
        "\\t", "\\\\", "\\u", "{", "}", "[", "]", "{\"a\":", "\"", "true", "false", "null", "\xff", "\xc3",
        "\xe2\x82", "\r", "a\x00b", "dark", "light", "1|2", "+", "Ctrl+", "::", "interval=", "5000",
    };
    std::mt19937 rng(7);
    auto argument = [&] {
        if (rng() % 16 == 0) return std::string(1 + rng() % 3000, static_cast<char>('a' + rng() % 26));
        return std::string(pieces[rng() % std::size(pieces)]);
    };
    const auto table = command_table();
    for (int round = 0; round < 100; ++round) {
        std::vector<std::string> lines;
        for (int n = 0; n < 500; ++n) {
            const Command& row = table[rng() % table.size()];
            std::string line(row.keyword);
            if (line.ends_with(' ') && rng() % 2) line.pop_back();
            const int count = static_cast<int>(rng() % 7);
            for (int i = 0; i < count; ++i) {
                if (i || !line.ends_with(' ')) line += rng() % 3 ? ' ' : '\t';
                line += argument();
            }
            if (line != "QUIT") lines.push_back(std::move(line));
        }
        std::vector<std::string> got;
        ASSERT_NO_THROW(got = run(lines)) << "round " << round;
        for (const auto& event : got) {
            ASSERT_NE(event, "(no marker reply)") << "round " << round;
            ASSERT_NE(event, "an unknown task") << "round " << round;
        }
    }
}

// A row pairs a parse and a task body only when the parse fills exactly what the body takes.
bool fill_pair(std::string_view, TextPair&) { return true; }
bool fill_arg(std::string_view, TextArg&) { return true; }
bool fill_count(std::string_view, int32_t&) { return true; }
bool fill_flag(std::string_view, bool&) { return true; }
TextPair build_pair(std::string_view) { return {}; }
TextArg build_arg(std::string_view) { return {}; }
double build_fraction(std::string_view) { return 0; }
void raw_task(webview_t, void*) {}
void copying_task(webview_t, TextPair) {}

template <auto Parse, auto Body>
concept makes_row = requires { post_row<Parse, Body>("X", Match::exact); };
template <auto Body>
concept makes_bare_row = requires { post_row<Body>("X", Match::exact); };

static_assert(makes_row<fill_pair, winop_task>);
static_assert(!makes_row<fill_arg, winop_task>);          // a TextArg for a TextPair body
static_assert(!makes_row<fill_pair, title_task>);         // and the other way round
static_assert(makes_row<fill_count, flash_task>);
static_assert(!makes_row<fill_count, progress_task>);     // an int32_t for a double
static_assert(!makes_row<fill_count, default_menus_task>);
static_assert(makes_row<fill_flag, default_menus_task>);
static_assert(makes_row<build_pair, winop_task> && makes_row<build_fraction, progress_task>);
static_assert(!makes_row<build_arg, winop_task>);          // the same for a parse that always posts
static_assert(!makes_row<build_fraction, flash_task>);
static_assert(!makes_row<fill_pair, reload_task>);        // nothing to fill
static_assert(!makes_row<fill_pair, fill_pair>);          // a parse is no body
static_assert(makes_bare_row<reload_task> && makes_bare_row<quit_loop>);
static_assert(!makes_bare_row<winop_task> && !makes_bare_row<flash_task>);   // they need a parse
// Only the three forms are bodies: no raw pointer, no record by value.
static_assert(!task_body<raw_task> && !task_body<copying_task>);

TEST(DispatcherTable, NoRowIsShadowedByAnEarlierOne) {
    menu_builder = MenuBuilder{};
    menu_builder.menu_open = true;   // open every gate
    for (const Command& row : command_table()) {
        const std::string kw(row.keyword);
        std::vector<std::string> samples;
        if (row.match == Match::exact) samples = {kw};
        if (row.match == Match::prefix) samples = {kw, kw + "x y"};
        if (row.match == Match::word_or_at) samples = {kw + " x", kw + "@x y"};
        for (const auto& s : samples) EXPECT_EQ(find_command(s), &row) << json_quote(s) << " goes elsewhere";
    }
    menu_builder = MenuBuilder{};
}

}  // namespace
