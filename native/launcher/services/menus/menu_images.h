// menu_images.h: the bitmaps menu items show beside their text: an emoji drawn with Direct2D
// and DirectWrite or an image file scaled with GDI+, optionally badged as checked. Bitmaps are
// small-icon high, cached by spec for the life of the process and never deleted. UI thread only.
#pragma once
#include <windows.h>

#include <map>
#include <string>

// "" and "sf:..." give none; "emoji:<text>"; anything else is an image file's path.
HBITMAP menu_item_bitmap(const std::string& spec, bool checked);

// Keyed by spec, plus "\n checked" for the badged form; a null entry is a spec that failed.
extern std::map<std::string, HBITMAP> menu_bitmap_cache;
