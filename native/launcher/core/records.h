// records.h: the records that the pipe reader builds from command lines and blocks. Each is a
// plain struct on the heap, owned by the task it is posted with (run_task frees it).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TextArg {
    std::string text;
};

struct TextPair {
    std::string first;
    std::string second;
};

// Request commands: {request id, raw argument text, extra}; HKREG: {name, combination, id}.
struct TaskRequest {
    std::string first;
    std::string second;
    std::string third;
};

struct RetRecord {
    std::string id;
    int32_t status = 0;
    std::string value;   // the JSON value as received
};

struct FindRequest {
    std::string id;
    std::string text;
    bool forward = true;
    bool match_case = false;
};

struct SizeRequest {
    int32_t width = 0;
    int32_t height = 0;
    std::string window;
};

struct NativeDragRequest {
    std::string window;
    int32_t hit_test = 0;   // a Win32 HT value
};

struct DialogRequest {
    std::string id;
    std::string kind;
    std::vector<std::string> args;
};

struct WinOpenSpec {
    std::string id;
    std::string url;
    std::string title;
    int32_t width = 600;
    int32_t height = 400;
    std::string frame;         // the raw fields, interpreted by the window that opens
    std::string transparent;
    std::string corners;
    std::string menu_bar;
    bool has_position = false;
    int32_t x = 0;
    int32_t y = 0;
    std::string parent;
    bool hidden = false;
};

// An empty text leaves that property unchanged; an empty window means every menu bar.
struct MenuUpdate {
    std::string window;
    std::string id;
    std::string label;
    std::string checked;
    std::string enabled;
};

struct NotifySpec {
    std::string tag;
    std::string title;
    std::string body;
    std::string subtitle;
    std::string actions;   // a JSON array as text
    bool sound = false;
};

struct ChromeRecord {
    std::string window = "main";
    std::string frame;
    std::string controls;
    std::string transparent;
    std::string backdrop;
    std::string corners;
    std::string menu_bar;
};

struct ClipWriteSpec {
    std::string text;
    std::string html;
    std::string image;   // a file path or a data: URL
    std::string fallback_text;
    std::vector<std::string> files;
};

struct DragOutRequest {
    std::vector<std::string> paths;
};

// Not posted: handed by value to the capture thread.
struct AudioTapReq {
    std::string id;
    std::string scope;
    bool exclude = false;
    int32_t interval_ms = 80;
};

struct MenuItem {
    std::string id;
    std::string label;
    std::string accelerator;
    std::string icon;
    std::string role;
    bool separator = false;
    bool checked = false;
    bool disabled = false;
    std::vector<MenuItem> children;   // a submenu
};

struct TopMenu {
    std::string title;
    std::vector<MenuItem> items;
    std::string role;   // empty for an ordinary menu
};

struct MenuBarRecord {
    std::string window;   // empty for the app-wide menu bar
    std::vector<TopMenu> menus;
};

struct TrayRecord {
    std::string title;
    std::string icon;
    std::string tooltip;
    bool left_click_event = false;
    bool remove = false;
    std::vector<MenuItem> items;
};

struct ContextMenuRecord {
    std::vector<MenuItem> items;
    bool set = false;   // true for a custom menu, false to remove it
};

