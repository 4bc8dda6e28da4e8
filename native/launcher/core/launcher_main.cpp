// launcher_main.cpp: the mode of this run, chosen from the arguments, and the tooling modes
// ("--spawn", "--run", "--open", "--handoff") that return an exit code without any window.
#include "launcher/core/launcher_main.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>

#include "launcher/core/command_line.h"
#include "launcher/core/handoff.h"
#include "launcher/core/startup.h"
#include "launcher/core/text.h"
#include "launcher/services/media/embed_icon.h"

namespace {

constexpr int exit_usage = 1;
constexpr int exit_no_program = 127;
constexpr int open_retries = 100;
constexpr DWORD open_retry_ms = 150;

int usage(const std::string& program) {
    const char* name = program.empty() ? "korvel-launcher" : program.c_str();
    fprintf(stderr,
            "usage: %s <html-file-or-url> <pipe-name> [title] [WxH] [version]\n"
            "       %s --embed-icon <exe> <png>\n",
            name, name);
    return exit_usage;
}

// The program and its arguments (wide arguments 2 onwards) as one command line, taken from the
// wide command line again so that no UTF-8 round trip can alter them. False when none is named.
bool child_command_line(std::wstring& command) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return false;
    command.clear();
    for (int i = 2; i < count; ++i) {
        if (i > 2) command += L' ';
        command += quote_arg(wide[i]);
    }
    LocalFree(wide);
    return count >= 3;
}

int spawn_mode() {
    std::wstring command;
    if (!child_command_line(command)) return exit_no_program;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr,
                        nullptr, &startup, &process))
        return 1;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

// A job that kills what it holds when its last handle closes, which is when this process ends.
HANDLE kill_on_close_job() {
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

int run_mode() {
    std::wstring command;
    if (!child_command_line(command)) return exit_no_program;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);

    // Deliberately never closed: the job must live exactly as long as this process.
    HANDLE job = kill_on_close_job();
    // Suspended, so that the program cannot start a child of its own before it is in the job.
    const DWORD flags = job ? CREATE_NO_WINDOW | CREATE_SUSPENDED : CREATE_NO_WINDOW;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup,
                        &process))
        return exit_no_program;
    if (job) {
        AssignProcessToJobObject(job, process.hProcess);
        ResumeThread(process.hThread);
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// Starts the application with its quoted path as the whole command line, in its own folder.
bool start_application(const std::string& application) {
    const std::wstring path = to_wide(application);
    std::wstring command = L"\"" + path + L"\"";
    const size_t separator = path.find_last_of(L"\\/");
    // A bare name has no folder of its own: it starts in the launcher's current directory.
    const std::wstring folder = separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

int open_mode(const std::string& pipe, const std::string& application, const std::string& payload) {
    const std::string message = open_message(payload);
    int result = handoff_send(pipe, message);
    if (result != handoff_not_delivered) return result;
    if (!start_application(application)) return handoff_not_delivered;
    for (int attempt = 0; attempt < open_retries; ++attempt) {
        Sleep(open_retry_ms);
        result = handoff_send(pipe, message);
        if (result != handoff_not_delivered) return result;
    }
    return handoff_not_delivered;
}

}  // namespace

int launcher_main(int argc, const std::vector<std::string>& argv) {
    const int count = argc < 0 ? 0 : std::min(argc, static_cast<int>(argv.size()));
    auto arg = [&](int i) -> const std::string& { return argv[static_cast<size_t>(i)]; };

    if (count == 4 && arg(1) == "--embed-icon") return embed_icon(arg(2), arg(3));
    if (count <= 2) return usage(count > 0 ? arg(0) : std::string());
    if (arg(1) == "--spawn") return spawn_mode();
    if (arg(1) == "--run") return run_mode();
    if (count == 3) return normal_start({arg(1), arg(2)});
    if (arg(1) == "--open") return open_mode(arg(2), arg(3), count > 4 ? arg(4) : std::string());
    if (count == 4 && arg(1) == "--handoff") return handoff_send(arg(2), arg(3) + "\n");
    const int last = std::min(count - 1, 5);
    return normal_start(std::vector<std::string>(argv.begin() + 1, argv.begin() + 1 + last));
}
