// embed_icon.h: "--embed-icon": writes a PNG image into an executable's icon resources, as
// PNG images of seven sizes and the icon group 1 that lists them. Runs alone, before anything
// else of the launcher starts.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The image sizes, in the order of their resource ids 1..7.
inline constexpr std::array<int, 7> icon_sizes = {16, 24, 32, 48, 64, 128, 256};

// The RT_GROUP_ICON directory of the seven images with these PNG byte counts (104 bytes).
std::vector<uint8_t> icon_group_directory(const std::array<uint32_t, 7>& png_bytes);

// 0 on success, 1 on failure (reported on standard error with "embed-icon: " lines).
int embed_icon(const std::string& exe, const std::string& png);
