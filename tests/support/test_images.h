// test_images.h: image files and programs the imaging tests work on.
#pragma once
#include <windows.h>

#include <string>

#include "launcher/core/text.h"
#include "launcher/services/media/imaging.h"
#include "test_backend.h"

namespace korvel_test {

// A width by height PNG at path, made by the imaging layer of this process.
inline bool write_test_png(const std::wstring& path, int width, int height) {
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    const std::string made = save_bitmap_png(bitmap, nullptr, nullptr);
    DeleteObject(bitmap);
    return !made.empty() && MoveFileExW(to_wide(made).c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// A copy of the small program with a version resource, for the icon tool to rewrite.
inline bool copy_versioned_program(const std::wstring& exe) {
    return CopyFileW(helper_exe("versioned_program").c_str(), exe.c_str(), FALSE) != 0;
}

}  // namespace korvel_test
