// startup.h: the normal start of the launcher: connect to the backend, show its page in the main
// window (or, headless, keep a hidden host window), serve the pipe until the end, and exit.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// args: target, pipe, then optional title, size and version (argv[1..5]).
// Returns 1 or 3 when start-up fails; otherwise the process ends itself with exit code 0.
int normal_start(const std::vector<std::string>& args);

struct StartArgs {
    std::string target;
    std::string pipe;
    std::string title = "korvel";
    std::string size = "960x640";
    int width = 960;    // device-independent pixels
    int height = 640;
};
StartArgs parse_start_args(const std::vector<std::string>& args);

// A file target made absolute against the current directory, which start-up leaves soon after.
std::string absolute_target(const std::string& target);

