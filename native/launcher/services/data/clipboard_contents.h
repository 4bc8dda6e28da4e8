// clipboard_contents.h: what GET "clipboard" answers: the kind, text, HTML fragment, file list
// and image of the clipboard, with an image saved as a PNG in the temporary folder. Every read
// of another program's block is bounded by its size. UI thread only.
#pragma once
#include <windows.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The clipboard PNG written last; empty at start. The file outlives the process.
extern std::wstring last_clipboard_image;

// The answer object, with the sequence number taken before the clipboard is opened.
std::string clipboard_contents_json();

// Readers of a locked block of `bytes` bytes; none reads past its end.
// CF_UNICODETEXT: the UTF-16 up to the first NUL, or the whole block without one, as UTF-8.
std::string block_text(const void* data, size_t bytes);
// "HTML Format": the fragment [StartFragment, EndFragment) of the text up to its first NUL,
// as valid UTF-8; none when an offset is missing, reversed, negative or past the end.
std::optional<std::string> block_html_fragment(const void* data, size_t bytes);
// CF_HDROP: its file list starts inside the block and its double NUL ends within it.
bool drop_list_intact(const void* data, size_t bytes);

// Tests: no image remembered (the file stays).
void reset_clipboard_contents();
