// launcher_main.cpp: placeholder until the modes land.
#include "launcher/core/launcher_main.h"

int launcher_main(int, const std::vector<std::string>&) { return 1; }
