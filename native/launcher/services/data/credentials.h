// credentials.h: SECRET, small secrets in the Windows Credential Manager as generic credentials
// named by service, "/" and account. UI thread.
#pragma once
#include "launcher/core/records.h"
#include "webview/webview.h"

void secret_task(webview_t engine, TaskRequest& record);   // operation, service, account, value
