// window_ops.h: sizing a live window of the launcher (main, secondary or popup) by its client
// area. The frame is measured on the window as it is, menu bar included; the engine's
// window_frame_size instead computes a frame from a style and a DPI, before a window has one.
#pragma once
#include <windows.h>

// The outer size that gives the window a client area of width x height in physical pixels.
// False when the window cannot be measured or its client area has that size already.
bool outer_size_for_client(HWND window, int width, int height, SIZE* outer);

// Physical pixels of the client area, the frame added around it; neither moves nor activates.
void set_client_size(HWND window, int width, int height);
