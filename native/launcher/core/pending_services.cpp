// pending_services.cpp: the stand-ins declared in pending_services.h.
#include "launcher/core/pending_services.h"

void autodlg_arm() {}

void on_new_window(const std::string&, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*) {}
void on_script_dialog(const std::string&, ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs*) {}
void on_popup_title(const std::string&, ICoreWebView2*, IUnknown*) {}
void serve_share_request(ICoreWebView2Environment*, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*) {}


void reset_pending_services() {}
