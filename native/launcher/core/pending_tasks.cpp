// pending_tasks.cpp: placeholders for the tasks declared in pending_tasks.h. Each does nothing
// (run_task frees the record), except that a request is answered at once, so that neither the
// backend nor a page promise waits for a service that is not there. A real definition elsewhere
// while its placeholder is still here fails the link (every program links all of korvel_core).
#include "launcher/core/pending_tasks.h"

