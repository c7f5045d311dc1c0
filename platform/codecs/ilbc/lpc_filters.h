// The LPC filters both sides run: synthesis (all-pole), analysis (all-zero), the phase
// dispersion all-pass of the start state, and bandwidth expansion. Coefficient sets hold
// kOrder + 1 values, the first 1.
#pragma once

#include "platform/codecs/ilbc/ilbc_layout.h"

namespace nubrix::ilbc {

// 1/A(z) in place over `length` samples; `memory` holds the last kOrder outputs, oldest first.
void SynthesisFilter(float* samples, const float* a, int length, float* memory);

// A(z) from `in` to `out`; `memory` holds the last kOrder inputs, oldest first.
void AnalysisFilter(const float* in, const float* a, int length, float* memory, float* out);

// All-pole filter in place where samples[-kOrder..-1] hold its past outputs.
void AllPoleInPlace(float* samples, const float* a, int length);

// The all-pass A~r(z)/A~(z) over `in` (length samples, zero history) into `out`.
void AllPassFilter(const float* in, const float* a, int length, float* out);

// out[i] = in[i] * chirp^i.
void BandwidthExpand(const float* in, float chirp, float* out);

}  // namespace nubrix::ilbc
