// startup.h: the normal start of the launcher (show the page and serve the backend).
#pragma once
#include <string>
#include <vector>

// args: target, pipe, then optional title, size and version (argv[1..5]).
// Returns only when start-up fails; otherwise the process ends itself.
int normal_start(const std::vector<std::string>& args);
