// capture_bench.h: the bench's figures of CAPTURE against the bare calls it makes, and of the
// executable itself.
#pragma once
#include <functional>
#include <string>

using BenchNote = std::function<void(const std::string& name, double value)>;

// One pass: CAPTURE of the first display through a headless launcher started from `exe`, against
// the same grab and PNG done by this process itself. False when the launcher fails.
bool capture_figures(const std::wstring& exe, const std::string& build, const BenchNote& note);

// The size of a file in bytes; 0 when it is not there.
double file_bytes(const std::wstring& path);
