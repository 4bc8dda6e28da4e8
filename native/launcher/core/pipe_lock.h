// pipe_lock.h: PIPELOCK, restricting a pipe of this user to this user and the system.
#pragma once
#include <string>

// Replaces the pipe's DACL (network logons denied); reports failures on standard error only.
void pipe_lock(const std::string& pipe_path);
