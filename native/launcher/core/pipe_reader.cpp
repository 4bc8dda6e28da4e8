// pipe_reader.cpp: the reader thread's body.
#include "launcher/core/pipe_reader.h"

#include "launcher/core/dispatcher.h"
#include "launcher/core/ui_handover.h"
#include "launcher/core/wire.h"

// Blocks while lines are dispatched, so quit_task is posted after the last one.
void pipe_reader() {
    read_lines(dispatch_line);
    post_to_ui(quit_task, nullptr);
}
