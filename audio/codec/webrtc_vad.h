// The WebRTC voice activity detector of libwebrtc-audio-processing (0.3), which
// exports these functions without installing a header.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
typedef struct WebRtcVadInst VadInst;

// Null when out of memory.
VadInst* WebRtcVad_Create();
void WebRtcVad_Free(VadInst* handle);
// 0 on success, -1 on failure.
int WebRtcVad_Init(VadInst* handle);
// Modes 0 (least aggressive) to 3; 0 on success, -1 on failure.
int WebRtcVad_set_mode(VadInst* handle, int mode);
// 1 voice, 0 no voice, -1 when the rate or the frame length (10, 20 or 30 ms) is refused.
int WebRtcVad_Process(VadInst* handle, int fs, const int16_t* audio_frame, size_t frame_length);
}
