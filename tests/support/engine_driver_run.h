// engine_driver_run.h: runs tests/helpers/engine_driver.exe from a folder of its own, next to
// the stand-in WebView2 loader (or without one), and reads its "key=value" lines.
#pragma once
#include "standin_page_host.h"
#include "test_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace korvel_test {

struct DriverOutput {
    std::map<std::string, std::vector<std::string>> values;
    std::string text;
    // Empty when the driver did not exit in time and was killed.
    std::optional<DWORD> exit_code;

    std::string operator[](const std::string& key) const {
        const auto found = values.find(key);
        return found == values.end() || found->second.empty() ? std::string("<none>") : found->second.front();
    }
    // The value as a number; -1 when it is missing or not a number.
    long long number(const std::string& key) const {
        const std::string text = (*this)[key];
        char* end = nullptr;
        const long long n = std::strtoll(text.c_str(), &end, 10);
        // The whole text must be a number: "12" gives 12, "12ms" gives -1. A printed -1 looks the
        // same as a missing key.
        return end && *end == '\0' && !text.empty() ? n : -1;
    }
    const std::vector<std::string>& all(const std::string& key) const {
        // Static, so that the reference returned for a missing key stays valid.
        static const std::vector<std::string> none;
        const auto found = values.find(key);
        return found == values.end() ? none : found->second;
    }
};

inline DriverOutput parse_driver_output(const std::string& text) {
    DriverOutput parsed;
    parsed.text = text;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Splits at the first '=' only: "uri=a=b" is stored as "a=b" under "uri". Lines without
        // one remain only in text.
        const auto eq = line.find('=');
        if (eq != std::string::npos) parsed.values[line.substr(0, eq)].push_back(line.substr(eq + 1));
    }
    return parsed;
}

// Cuts each character down to one byte, so it suits ASCII text only.
inline std::string to_narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += static_cast<char>(c);
    return s;
}

// A folder holding a copy of the driver and, unless told otherwise, the stand-in loader.
class DriverFolder {
public:
    explicit DriverFolder(bool with_loader = true) : dir_(temp_dir()) {
        EXPECT_TRUE(copy_file(helper_exe("engine_driver"), exe()));
        if (with_loader) EXPECT_TRUE(install_standin_loader(dir_));
    }
    const std::wstring& dir() const { return dir_; }
    std::wstring exe() const { return dir_ + L"\\engine_driver.exe"; }
    // The stand-in's log of every call it saw (WEBVIEW2_STANDIN_LOG).
    std::wstring log_path() const { return dir_ + L"\\standin.log"; }
    EnvChanges env(EnvChanges extra = {}) const {
        extra.emplace_back("WEBVIEW2_STANDIN_LOG", to_narrow(log_path()));
        extra.emplace_back("KORVEL_WEBVIEW2_DATA", to_narrow(dir_ + L"\\data"));
        return extra;
    }
    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        // A log that was never written reads as no lines, so log_count gives 0.
        std::ifstream in(to_narrow(log_path()));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Counts matching lines, not occurrences within a line.
    int log_count(const std::string& needle) const {
        int n = 0;
        for (const auto& line : log_lines())
            if (line.find(needle) != std::string::npos) ++n;
        return n;
    }

    DriverOutput run(const std::vector<std::string>& args, const EnvChanges& extra = {}, Ms timeout = 60s) {
        Child child;
        EXPECT_TRUE(child.start(exe(), args, env(extra)));
        DriverOutput parsed;
        parsed.exit_code = child.wait(timeout);
        if (!parsed.exit_code) child.kill();
        // Output may still be arriving after the process has ended, so this allows up to 2 s for
        // the closing line before reading.
        child.wait_output(std::regex("end=1"), 2s);
        const std::string text = child.output();
        parsed = [&] {
            DriverOutput p = parse_driver_output(text);
            // Parsing builds a fresh object, so the exit code has to be carried over.
            p.exit_code = parsed.exit_code;
            return p;
        }();
        return parsed;
    }

private:
    std::wstring dir_;
};

}  // namespace korvel_test
