// drop_in.h: files dropped on the application reach the backend as one DROP line: from a page
// through the drop script's "korvel-drop" message, or over the main window through OLE.
#pragma once
#include <windows.h>
#include <ole2.h>

#include <string>
#include <vector>

struct ICoreWebView2WebMessageReceivedEventHandler;

// The JSON array of the paths (UTF-8), quoted, without blanks.
std::string json_path_array(const std::vector<std::string>& paths);

// The main window's OLE drop target.
IDropTarget* new_drop_target();
// The handler of "korvel-drop" for a webview whose own pages have the origin of own_url (and
// file pages); messages from other pages are refused.
ICoreWebView2WebMessageReceivedEventHandler* new_drop_msg_handler(const std::string& own_url);
// The document-start script every webview gets beside that handler.
extern const char* const drop_script;
