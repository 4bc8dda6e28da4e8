// dispatcher.h: turns one wire line into a reader-thread action or a task for the UI thread.
#pragma once
#include <string>

// Runs on the pipe reader thread, one line at a time, in the order of arrival.
void dispatch_line(const std::string& line);
