// The modulated lapped transform of both sides in the codec's fixed-point form: the
// encoder's window, normalisation shift and fast DCT-IV, and the decoder's fast inverse
// DCT-IV, window and overlap-add. Runs on the audio threads: no allocation.
#pragma once

#include <cstdint>

namespace nubrix::g7221 {

// Windows the previous and the current frame (history holds the previous one and
// becomes the current), scales the block by 2^shift and transforms it into 320
// coefficients. Returns the shift, -1..9.
int ForwardMlt(const std::int16_t input[320], std::int16_t history[320],
               std::int16_t coefficients[320]);

// Transforms 320 coefficients at the decoder's scale 2^scale back into 320 samples,
// overlapping them with the half frame kept in history (160 samples).
void InverseMlt(const std::int16_t coefficients[320], int scale, std::int16_t history[160],
                std::int16_t output[320]);

}  // namespace nubrix::g7221
