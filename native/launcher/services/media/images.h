// images.h: images read with GDI+ for the launcher's icons.
#pragma once
#include <windows.h>

#include <string>

// An icon made from any image file GDI+ reads; null when it reads none.
HICON icon_from_file(const std::string& path);
