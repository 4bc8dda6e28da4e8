// shell_recorder.h: what the shell was asked to open. tools/test makes the Wine prefix's browser
// a recorder that appends each address to shell_open_recorder.log, shared by every test of the
// run, so no browser starts.
#pragma once
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace korvel_test {

inline std::vector<std::string> shell_opened() {
    std::vector<std::string> lines;
    std::ifstream in(std::string(KORVEL_TEST_DIR) + "/../shell_open_recorder.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether that address was opened, waiting up to timeout for it.
inline bool shell_opens(const std::string& url, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    do {
        for (const auto& line : shell_opened())
            if (line == url) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

}  // namespace korvel_test
