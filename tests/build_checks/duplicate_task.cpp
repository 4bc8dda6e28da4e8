// A second definition of a task that pending_tasks.cpp still holds, as a service would bring it
// before its placeholder is deleted. Linked against korvel_core by the build, which expects the
// link to fail (cmake/expect_duplicate_link.cmake).
#include "launcher/core/records.h"
#include "webview/webview.h"

void winop_task(webview_t, TextPair&) {}

int main() { return 0; }
