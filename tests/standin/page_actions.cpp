// page_actions.cpp: the page host's lines ({"do":...}), each played on the webview or controller
// it names.
#include "controller.h"
#include "object_collection.h"
#include "web_file.h"

#include <fstream>

namespace standin {

// Set by the host's "real-pages" line. PrintToPdf reads it to decide whether to write a blank file
// itself or to wait for the host's "pdf-result".
std::atomic<bool> real_pages{false};

namespace {

// What only a page host with real pages says: that it has them, and how their navigations went.
bool handle_real_page_line(const std::string& action, const standin_json::Value& v) {
    if (action == "real-pages") {
        real_pages = true;
        return true;
    }
    // False means the line is not one of these and handle_host_line goes on with it. True means it
    // is dealt with, even when the view it names is gone.
    if (action != "content-loading" && action != "navigation-completed") return false;
    WebView* found = find_view(static_cast<int>(v.integer("view")));
    if (!found) return true;
    Ref<WebView> view(found);
    const auto nav = static_cast<UINT64>(v.integer("navigation"));
    if (action == "content-loading")
        view->real_content_loading(nav, wide(v.str("uri")));
    else
        view->real_navigation_completed(nav, v.boolean_or("success", true),
                                        static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(v.integer("status", 0)),
                                        wide(v.str("uri")));
    return true;
}

// A message's "objects": {"file":path} a File, null a null entry, anything else an object that
// is no file.
std::vector<IUnknown*> message_objects(const standin_json::Value* list) {
    // Null entries are kept in place, so an index into the result means the same as in the page's
    // list. A list that is missing or no array gives no objects. The non-null entries are raw
    // pointers to new objects, which the receiver has to release, as ObjectCollection does.
    std::vector<IUnknown*> objects;
    if (!list || list->kind != standin_json::Value::array) return objects;
    for (const auto& item : list->items) {
        if (item.kind == standin_json::Value::null_value)
            objects.push_back(nullptr);
        else if (item.kind == standin_json::Value::object && item.has("file"))
            objects.push_back(new WebFile(wide(item.str("file"))));
        else
            objects.push_back(new OtherObject());
    }
    return objects;
}

// A request's "headers" {name: value}, in order.
std::vector<std::pair<std::wstring, std::wstring>> header_list(const standin_json::Value* headers) {
    std::vector<std::pair<std::wstring, std::wstring>> list;
    if (headers)
        for (const auto& [name, value] : headers->members) list.emplace_back(wide(name), wide(value.text));
    return list;
}

}  // namespace

// Each delay counts from this call, not from the line before: of two lines with after_ms 100 and
// 50, the second plays first. The line is parsed here only for its delay and again in
// handle_host_line when its time comes.
void play_action_file(HWND pump) {
    const std::string path = env_text("WEBVIEW2_STANDIN_ACTIONS");
    if (path.empty()) return;
    std::ifstream file(wide(path).c_str());
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto parsed = standin_json::parse(line);
        if (!parsed || parsed->kind != standin_json::Value::object) continue;
        // The job holds its own copy of the text, because the loop reuses the variable for the
        // next line.
        later_on_after(pump, static_cast<int>(parsed->integer("after_ms")), [line] { handle_host_line(line); });
    }
}

// Takes lines from the socket and from the action file alike. Real-page lines go first, then the
// actions that don't need a webview looked up here, then those that do. An unknown action, a view
// that is not found or text that is no JSON object is dropped without a word.
void handle_host_line(const std::string& line) {
    auto parsed = standin_json::parse(line);
    if (!parsed || parsed->kind != standin_json::Value::object) return;
    const standin_json::Value& v = *parsed;
    const std::string action = v.str("do");
    if (handle_real_page_line(action, v)) return;
    if (action == "script-result") {
        // Any webview may own the id; ids are unique in the process.
        const std::vector<Ref<WebView>> views = live_webviews();
        const standin_json::Value* result = v.get("result");
        // The raw JSON goes on unparsed, so {"a":[1,2]} reaches the script's handler character for
        // character. A line without a result counts as null.
        std::wstring text = wide(result ? result->raw : "null");
        HRESULT hr = parse_hr(v.str("hr"), S_OK);
        for (const auto& view : views) view->finish_script(static_cast<int>(v.integer("id")), hr, text);
        return;
    }
    if (action == "cookies") return finish_get_cookies(v);
    if (action == "download-progress") return download_progress(v);
    if (action == "download-state") return download_state(v);
    if (action == "accelerator") {
        if (Controller* c = find_controller(static_cast<int>(v.integer("view")))) {
            // Held until the call is over, since a key handler may close or release the
            // controller. The webview reference further down serves the same end.
            Ref<Controller> keep(c);
            c->press_key(static_cast<COREWEBVIEW2_KEY_EVENT_KIND>(v.integer("kind")),
                         static_cast<UINT>(v.integer("key")));
        }
        return;
    }
    WebView* found = find_view(static_cast<int>(v.integer("view")));
    if (!found) return;
    Ref<WebView> view(found);
    if (action == "message") {
        // The presence of "text" decides, not its content: {"text":""} is an empty string message.
        // Without it the raw "json" is delivered as a non-string message, or null if that is
        // missing too.
        const bool is_string = v.has("text");
        view->deliver_message(wide(v.str("source")), wide(is_string ? v.str("text") : v.get("json") ? v.get("json")->raw : "null"),
                              is_string, message_objects(v.get("objects")));
    } else if (action == "navigate") {
        NavRequest request;
        request.redirected = v.boolean_or("redirected", false);
        request.headers = header_list(v.get("headers"));
        // A line that gives only a view and a uri starts a user-initiated navigation with no
        // preset error. A nonzero "error" is handed on as the web error status.
        view->begin_navigation(wide(v.str("uri")), v.boolean_or("user", true),
                               static_cast<COREWEBVIEW2_NAVIGATION_KIND>(v.integer("kind", 2)),
                               static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(v.integer("error", 0)), std::move(request));
    } else if (action == "permission") {
        view->request_permission(static_cast<COREWEBVIEW2_PERMISSION_KIND>(v.integer("kind")), wide(v.str("uri")));
    } else if (action == "title") {
        view->change_title(wide(v.str("title")));
    } else if (action == "new-window") {
        view->request_new_window(wide(v.str("uri")), v.boolean_or("user", true), v.get("features"));
    } else if (action == "dialog") {
        // Left empty when the line has no "uri", so that open_dialog can tell a missing address
        // from an empty one.
        std::optional<std::wstring> uri;
        if (v.has("uri")) uri = wide(v.str("uri"));
        view->open_dialog(static_cast<COREWEBVIEW2_SCRIPT_DIALOG_KIND>(v.integer("kind")), wide(v.str("message")),
                          wide(v.str("default")), uri);
    } else if (action == "external-uri") {
        view->launch_external(wide(v.str("uri")));
    } else if (action == "context-menu") {
        view->request_context_menu();
    } else if (action == "pdf-result") {
        // Success has to be stated: without the field the print counts as failed, unlike a
        // navigation, which succeeds by default.
        view->finish_pdf(static_cast<int>(v.integer("id")), v.boolean_or("success", false));
    } else if (action == "download") {
        view->begin_download(wide(v.str("uri")), wide(v.str("path")), v.boolean_or("operation", true));
    } else if (action == "process-failed") {
        view->fail_process(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(v.integer("kind")));
    } else if (action == "web-resource") {
        view->request_web_resource(wide(v.str("uri")), wide(v.str("method", "GET")), header_list(v.get("headers")));
    }
}

}  // namespace standin
