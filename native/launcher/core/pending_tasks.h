// pending_tasks.h: the tasks that the command table posts and that their services have not
// brought yet. Each placeholder does nothing (run_task frees its record) but answer a request's
// id with {"ok":false,"error":"not built yet"}; a service that arrives
// moves its tasks to its own files and deletes their lines here, so what is still missing stays
// in one place. Only records and the hand-over are included: this is no hub for other headers.
#pragma once
#include <cstdint>

#include "launcher/core/records.h"
#include "launcher/core/ui_handover.h"

// Windows, dialogs and popups.

// Drag and drop, notifications.

