// drag_log.cpp: the debug trace of drag and drop.
#include "launcher/services/data/drag_log.h"

#include <cstdio>

#include "launcher/core/env.h"

void drag_log(const std::string& text) {
    if (!launcher_debug_env()) return;
    fprintf(stderr, "dragdbg: %s\n", text.c_str());
    fflush(stderr);
}
