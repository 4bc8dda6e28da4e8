// dispatcher.cpp: placeholder until the command table lands; every line is ignored.
#include "launcher/core/dispatcher.h"

void dispatch_line(const std::string&) {}
