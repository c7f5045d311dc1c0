// Line spectral frequencies: conversion to and from LPC coefficients, the split VQ, the
// stability check and the interpolation between frames (sections 3.2.3 to 3.2.7, 4.1).
#pragma once

#include "platform/codecs/ilbc/ilbc_layout.h"

namespace nubrix::ilbc {

// LSF vector (radians) to kOrder + 1 LPC coefficients.
void LsfToLpc(const float* lsf, float* a);

// kOrder + 1 LPC coefficients to an LSF vector (radians).
void LpcToLsf(const float* a, float* lsf);

// The quantised vector of three split indices.
void DequantiseLsf(const int* indices, float* lsf);

// Nearest codebook vector of each split: indices and the quantised vector.
void QuantiseLsf(const float* lsf, int* indices, float* quantised);

// Moves close or crossed neighbours apart and keeps the values inside the band.
void StabiliseLsf(float* lsf);

// weight * older + (1 - weight) * newer.
void InterpolateLsf(const float* older, const float* newer, float weight, float* out);

// The LPC coefficients of each sub-block of a frame, interpolated from the previous frame's
// last LSF vector `previous` and this frame's `lsf` (lpcSets vectors), bandwidth expanded
// by `chirp` when it is not 1. `previous` becomes this frame's last vector.
void InterpolateFrame(const CModeLayout& layout, float* previous, const float* lsf, float chirp,
                      float* coefficients);

}  // namespace nubrix::ilbc
