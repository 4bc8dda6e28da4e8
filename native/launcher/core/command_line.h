// command_line.h: building Windows command lines that CommandLineToArgvW splits back unchanged.
#pragma once
#include <string>

std::wstring quote_arg(const std::wstring& arg);
