// pending_services.cpp: the stand-ins declared in pending_services.h.
#include "launcher/core/pending_services.h"

void on_new_window(const std::string&, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*) {}
void on_popup_title(const std::string&, ICoreWebView2*, IUnknown*) {}


void reset_pending_services() {}
