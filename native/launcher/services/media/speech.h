// speech.h: VOICES, SAY and SAYSTOP through SAPI 5. One process-wide voice speaks
// asynchronously; each SAY is answered by a waiter thread of its own when the voice falls
// silent: true when it ran to its end, false when a later SAY or a SAYSTOP cut it off.
#pragma once
#include <windows.h>

#include <sapi.h>

#include <atomic>
#include <cstdint>

#include "launcher/core/records.h"
#include "webview/webview.h"

// Null until the first SAY that needs it; never released (tests reset it).
extern ISpVoice* speech_voice;
// Moved on by every SAY and SAYSTOP; a waiter whose number is no longer current was cut off.
extern std::atomic<int32_t> speech_generation;

// Seam: the CoCreateInstance of the voice and of the token category (CLSCTX_ALL, no outer).
extern HRESULT (*speech_create)(REFCLSID clsid, REFIID iid, void** out);

// UI thread. {id}: answers {"ok":true,"voices":[...]}, whatever fails on the way.
void voices_task(webview_t engine, TaskRequest& record);
// UI thread. {id, text \t voice \t rate}: starts speech and one waiter, or answers at once.
void do_say(webview_t engine, TaskRequest& record);
// UI thread. Cuts off whatever is spoken; no reply.
void stop_speech(webview_t engine);

// Rate 0.5 is normal: SAPI's -10..10 from the wire's fraction, truncated toward zero.
int32_t sapi_rate(double rate);

// Tests: releases the voice and starts counting again; the seam goes back to CoCreateInstance.
void reset_speech();
