// startup.cpp: placeholder for the normal start until the engine and windows land:
// it connects, says HELLO and serves the pipe on this thread until the backend goes away.
#include "launcher/core/startup.h"

#include "launcher/core/wire.h"

int normal_start(const std::vector<std::string>& args) {
    if (args.size() < 2 || !connect_pipe(args[1])) return 1;
    send_hello();
    pipe_reader();
    return 0;
}
