// embed_icon.h: "--embed-icon": writes a PNG image into an executable's icon resources.
#pragma once
#include <string>

// 0 on success, 1 on failure (reported on standard error with "embed-icon: " lines).
int embed_icon(const std::string& exe, const std::string& png);
