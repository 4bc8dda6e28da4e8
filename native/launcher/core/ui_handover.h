// ui_handover.h: the one road from any thread to the UI thread, and the shutdown gate.
#pragma once

// A task runs on the UI thread with the engine handle (null without an engine) and owns its record.
using TaskFn = void (*)(void* engine, void* record);

void post_to_ui(TaskFn fn, void* record);

// Ends the message loop (the engine's, or the host window's without an engine).
void quit_task(void* engine, void* record);
