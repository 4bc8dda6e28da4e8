// env.h: the launcher's environment switches. Configuration comes only from the command line
// and these variables; a value counts only when it fits its buffer.
#pragma once
#include <cstddef>
#include <string>

// GetEnvironmentVariableA into a buffer of `buffer` bytes: the value counts only when it has
// 1 to buffer - 1 characters.
bool env_switch(const char* name, std::size_t buffer, std::string* value);
bool env_switch_is(const char* name, std::size_t buffer, const char* exact);
// A value of any length (KORVEL_INJECT) as UTF-8; false when unset or empty.
bool env_text(const char* name, std::string* value);

// True when KORVEL_LAUNCHER_DEBUG exists, with any value.
bool launcher_debug_env();
