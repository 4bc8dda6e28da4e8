// ui_handover.cpp: placeholder until the hand-over lands; it runs nothing.
#include "launcher/core/ui_handover.h"

void post_to_ui(TaskFn, void*) {}
void quit_task(void*, void*) {}
