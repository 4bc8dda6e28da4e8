// handoff.h: handing one request to a running instance of an application through its pipe.
#pragma once
#include <string>

// Results of handoff_send, also the exit codes of "--open" and "--handoff".
constexpr int handoff_delivered = 0;
constexpr int handoff_not_delivered = 1;   // no such pipe, still busy, open failed, short write
constexpr int handoff_refused = 2;         // access denied, or a server of another user

// Writes the whole message in one WriteFile to the pipe's server, if it runs as this user.
int handoff_send(const std::string& pipe_path, const std::string& message);

// The line "--open" offers for its payload, line feed included: a URL object when the payload
// holds "://" and names no existing file, a paths object for any other non-empty payload,
// activation for the empty one.
std::string open_message(const std::string& payload);
