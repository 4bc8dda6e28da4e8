// main.cpp: the process entry; everything else lives in the library.
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include <string>
#include <vector>

#include "launcher/core/launcher_main.h"
#include "launcher/core/text.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    // Messages end in a bare line feed, as written; text mode would add carriage returns.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    if (wide) {
        for (int i = 0; i < count; ++i) args.push_back(to_utf8(wide[i]));
        LocalFree(wide);
    } else {
        count = 0;
    }
    return launcher_main(count, args);
}
