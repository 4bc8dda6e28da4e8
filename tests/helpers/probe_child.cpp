// probe_child.cpp: a program for the launcher to start. It performs its actions in order:
//   args           print every following argument (as CommandLineToArgvW splits them), one
//                  "arg:<text>" line each, and stop
//   pid <file>     write this process's id to the file
//   sleep <ms>     wait
//   marker <file>  write the file: the command line, then the working directory
//   exit <code>    end with that code
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "launcher/core/text.h"

static void write_file(const std::wstring& path, const std::string& text) {
    const std::wstring temp = path + L".part";   // readers never see half a file
    {
        std::ofstream out(temp.c_str(), std::ios::binary);
        out << text;
    }
    MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

int wmain(int, wchar_t**) {
    _setmode(_fileno(stdout), _O_BINARY);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; i < argc; ++i) {
        const std::wstring action = argv[i];
        const bool has_value = i + 1 < argc;
        if (action == L"args") {
            for (int j = i + 1; j < argc; ++j) printf("arg:%s\n", to_utf8(argv[j]).c_str());
            fflush(stdout);
            return 0;
        } else if (action == L"pid" && has_value) {
            write_file(argv[++i], std::to_string(GetCurrentProcessId()));
        } else if (action == L"sleep" && has_value) {
            Sleep(static_cast<DWORD>(_wtoi(argv[++i])));
        } else if (action == L"marker" && has_value) {
            wchar_t cwd[MAX_PATH * 4];
            const DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, cwd);
            write_file(argv[++i], to_utf8(GetCommandLineW()) + "\n" + to_utf8(std::wstring(cwd, n)) + "\n");
        } else if (action == L"exit" && has_value) {
            return _wtoi(argv[++i]);
        }
    }
    return 0;
}
