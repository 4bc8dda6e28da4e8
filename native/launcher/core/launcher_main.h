// launcher_main.h: mode selection of the one executable.
#pragma once
#include <string>
#include <vector>

// Returns the exit code of a tooling mode; the normal mode returns only when start-up fails.
int launcher_main(int argc, const std::vector<std::string>& argv);
