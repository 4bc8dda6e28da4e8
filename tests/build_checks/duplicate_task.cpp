// A second definition of a task that the archive already holds, as a second file bringing the
// same task would. Linked against korvel_core by the build, which expects the
// link to fail (cmake/expect_duplicate_link.cmake).
#include "launcher/core/records.h"
#include "webview/webview.h"

void winop_task(webview_t, TextPair&) {}

int main() { return 0; }
