// imaging.h: the one GDI+ instance of the process, the PNG encoder, a GDI bitmap saved as a
// temporary PNG, and any image file as an icon. UI thread only (or the single thread of the icon
// tool): the token and the encoder state are kept without locks.
#pragma once
#include <windows.h>
#include <objidl.h>

#include <cstdint>
#include <string>
#include <vector>

// Zero until GDI+ runs; GDI+ is started at most once and never shut down.
extern ULONG_PTR gdiplus_token;
// The PNG encoder's CLSID once png_encoder() has found it.
extern CLSID png_encoder_clsid;

// Starts GDI+; call only while gdiplus_token is zero. A failure is not remembered.
bool gdiplus_start();
// GDI+ runs, started now when it did not.
bool gdiplus_running();
// The PNG encoder is known; looked up once, a failed look-up is remembered.
bool png_encoder();

// The bitmap as <temp>\kvpXXXX.tmp.png; the UTF-8 path, empty on failure (width and height are
// set only on success). The caller keeps its bitmap.
std::string save_bitmap_png(HBITMAP bitmap, uint32_t* width, uint32_t* height);

// Any image file GDI+ reads as an icon the caller owns (DestroyIcon); null when it cannot.
HICON icon_from_file(const std::string& path);

// The bytes written to a memory stream: as many as the stream holds, not its block's size.
bool stream_bytes(IStream* stream, std::vector<uint8_t>* out);

// Test seams, the system's calls by default: the name maker of save_bitmap_png, the look-up
// of the encoder list's size, and the memory behind a stream.
extern UINT (*temp_file_name)(LPCWSTR folder, LPCWSTR prefix, UINT unique, LPWSTR name);
extern int (*image_encoders_size)(UINT* count, UINT* bytes);   // a GDI+ status
extern HRESULT (*hglobal_from_stream)(IStream* stream, HGLOBAL* memory);

// Tests: the encoder not looked up yet and the seams back to the system's calls (GDI+ stays).
void reset_imaging();
