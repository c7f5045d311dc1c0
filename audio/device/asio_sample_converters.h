// In-place conversions between the rings' 16-bit samples and the ASIO sample types the
// host handles, all little-endian. They run in the driver's half-buffers on the
// driver's buffer-switch thread: no allocation, no lock.
#pragma once

// Narrowing, for input channels: sample i of type T becomes 16-bit sample i at the
// start of the buffer.
void Int32ToInt16InPlace(void* buffer, int samples);
void Int24ToInt16InPlace(void* buffer, int samples);
// x × 32767.49999, truncated toward zero; values beyond full scale saturate.
void Float32ToInt16InPlace(void* buffer, int samples);

// Widening, for output channels: 16-bit sample i at the start of the buffer becomes
// sample i of type T.
void Int16ToInt24InPlace(void* buffer, int samples);
void Int16ToInt32InPlace(void* buffer, int samples);
void Int16ToFloat32InPlace(void* buffer, int samples);
