// Runs on the audio thread of its owner's direction; Process allocates nothing.
#include "audio/codec/audio_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/debug_print.h"

namespace {

// Frames up to this size share one buffer size; larger ones size the buffers themselves.
constexpr int kSmallFrameLimit = 2048;
constexpr int kSmallFrameFloats = 2050;
// Output samples that one frame may hand on to the next.
constexpr int kMaxExcess = 16;

// A float sample as a 16-bit sample, truncated toward zero. The sinc filter overshoots
// near full scale; wrapping such a sample would flip its sign, so it is saturated.
std::int16_t ToSample(float value) {
    if (!(value > -32768.0f)) {
        return value < 0.0f ? -32768 : 0;  // NaN gives silence
    }
    if (value >= 32767.0f) {
        return 32767;
    }
    return static_cast<std::int16_t>(value);
}

std::uint8_t ToUnsigned8(int sample) {
    return static_cast<std::uint8_t>((sample + 32768) / 257);
}

std::int16_t ReadSample(const std::uint8_t* bytes, int index) {
    std::int16_t sample;
    std::memcpy(&sample, bytes + 2 * index, sizeof sample);
    return sample;
}

void WriteSample(std::uint8_t* bytes, int index, std::int16_t sample) {
    std::memcpy(bytes + 2 * index, &sample, sizeof sample);
}

}  // namespace

void CAudioConversion::StateDeleter::operator()(SRC_STATE* state) const {
    src_delete(state);
}

CAudioConversion::CAudioConversion(int mode, double ratio, int largestFrame)
    : m_dRatio(ratio), m_nMode(mode) {
    const bool needsState =
        !(ratio == 1.0 || (mode == kMode16To16 && (ratio == 2.0 || ratio == 0.5)));
    if (needsState) {
        int error = 0;
        m_pState.reset(src_new(SRC_SINC_FASTEST, 1, &error));
    }
    if (largestFrame <= kSmallFrameLimit) {
        m_nInputCapacity = kSmallFrameFloats;
        m_nOutputCapacity = kSmallFrameFloats;
    } else {
        m_nInputCapacity = largestFrame;
        m_nOutputCapacity = static_cast<int>(largestFrame * ratio) + 1;
    }
    m_pInputBuffer = std::make_unique<float[]>(m_nInputCapacity);
    m_pOutputBuffer = std::make_unique<float[]>(m_nOutputCapacity);
}

CAudioConversion::CAudioConversion(int mode, int inputRate, int outputRate, int largestFrame)
    : CAudioConversion(mode, static_cast<double>(outputRate) / inputRate, largestFrame) {
    m_nInputRate = inputRate;
    m_nOutputRate = outputRate;
}

CAudioConversion::~CAudioConversion() = default;

int CAudioConversion::TakeOutputCount(int n) {
    if (m_nInputRate <= 0 || m_nOutputRate <= 0) {
        return static_cast<int>(std::floor(n * m_dRatio));
    }
    const long long owed = n * m_nOutputRate + m_nCarry;
    m_nCarry = owed % m_nInputRate;
    return static_cast<int>(owed / m_nInputRate);
}

void CAudioConversion::Reset() {
    if (m_pState) {
        src_reset(m_pState.get());
    }
    m_nExcess = 0;
    m_bPrimed = false;
}

void CAudioConversion::TraceLengthError(int line, long generated, int m, int n) const {
    DebugPrint("Line %d : bad output data length %ld should be %d.", line, generated, m);
    DebugPrint("\tsrc_ratio  : %.4f", m_dRatio);
    DebugPrint("\tinput_len  : %d\toutput_len : %d", n, m);
}

bool CAudioConversion::Resample(int n, int m, int processLine, int lengthLine, bool checkAlways) {
    // Room for all that the input gives, so that libsamplerate takes the whole input:
    // input it left behind would be lost, and the stream would drift.
    SRC_DATA data{};
    data.data_in = m_pInputBuffer.get();
    data.data_out = m_pOutputBuffer.get() + m_nExcess;
    data.input_frames = n;
    data.output_frames = m_nOutputCapacity - m_nExcess;
    data.end_of_input = 0;
    data.src_ratio = m_dRatio;
    const int result = src_process(m_pState.get(), &data);
    if (result != 0) {
        DebugPrint("Line %d : %s", processLine, src_strerror(result));
        return false;
    }
    const long generated = data.output_frames_gen;
    const double shortfall = n * m_dRatio - static_cast<double>(generated);
    const double r = m_dRatio < 1.0 ? 1.0 / m_dRatio : m_dRatio;
    const double tolerance = 2.0 * std::ceil(r);
    const auto traceLength = [&](long count) {
        if (checkAlways) {
            TraceLengthError(lengthLine, count, m, n);
        } else {
            DebugPrint(
                "Line %d : Bad output data length %ld should be %d ... src_ratio (x1000): "
                "%d, input_len: %d, output_len: %d",
                lengthLine, count, m, static_cast<int>(m_dRatio * 1000), n, m);
        }
    };
    // Until the filter has its history it holds back the samples of its delay: that is
    // no error. They go out as silence in front, so that the frame keeps its length and
    // the stream its continuity.
    const bool priming = !m_bPrimed && shortfall > 0.0;
    if (!priming && (checkAlways || n <= kSmallFrameLimit) && std::fabs(shortfall) > tolerance) {
        traceLength(generated);
        return false;
    }
    float* samples = m_pOutputBuffer.get();
    int available = m_nExcess + static_cast<int>(generated);
    if (priming) {
        const int held =
            std::min(static_cast<int>(std::ceil(shortfall)), m_nOutputCapacity - available);
        std::memmove(samples + held, samples, static_cast<std::size_t>(available) * sizeof(float));
        std::fill_n(samples, held, 0.0f);
        available += held;
    }
    // A count fixed by the caller that the input cannot give is a wrong input length.
    if (m - available > tolerance + 1) {
        traceLength(available);
        return false;
    }
    m_bPrimed = m_bPrimed || shortfall <= tolerance;
    // Exactly m samples go out: what one frame generates beyond them is kept for the
    // next, and a frame that falls short repeats its last sample. Neither builds up,
    // since the counts carry their fractions.
    for (; available < m; ++available) {
        samples[available] = available > 0 ? samples[available - 1] : 0.0f;
    }
    m_nExcess = available - m;
    return true;
}

void CAudioConversion::KeepExcess(int m) {
    // A caller whose counts do not carry their fractions would make it grow: the oldest
    // samples beyond a few give way.
    const int dropped = std::max(0, m_nExcess - kMaxExcess);
    m_nExcess -= dropped;
    float* samples = m_pOutputBuffer.get();
    std::memmove(samples, samples + m + dropped,
                 static_cast<std::size_t>(m_nExcess) * sizeof(float));
}

void CAudioConversion::Process(const void* input, int n, void* output, int* length) {
    Process(input, n, output, length, -1);
}

void CAudioConversion::Process(const void* input, int n, void* output, int* length,
                               int outputCount) {
    *length = 0;
    m_nLastExpectedBytes = 0;
    if (n <= 0) {
        return;
    }
    const auto* in = static_cast<const std::uint8_t*>(input);
    auto* out = static_cast<std::uint8_t*>(output);

    if (m_nMode == kMode16To16 && m_dRatio == 2.0) {
        for (int i = 0; i < n; ++i) {
            const std::int16_t sample = ReadSample(in, i);
            WriteSample(out, 2 * i, sample);
            WriteSample(out, 2 * i + 1, sample);
        }
        *length = 4 * n;
        m_nLastExpectedBytes = *length;
        return;
    }
    if (m_nMode == kMode16To16 && m_dRatio == 0.5) {
        const int half = n / 2;
        for (int i = 0; i < half; ++i) {
            WriteSample(out, i, ReadSample(in, 2 * i));
        }
        // An odd count ends with one more sample that the length does not count.
        if (n % 2 != 0) {
            WriteSample(out, half, ReadSample(in, n - 1));
        }
        *length = 2 * half;
        m_nLastExpectedBytes = *length;
        return;
    }
    if (m_dRatio == 1.0 && m_nMode == kMode16To8) {
        for (int i = 0; i < n; ++i) {
            out[i] = ToUnsigned8(ReadSample(in, i));
        }
        *length = n;
        m_nLastExpectedBytes = *length;
        return;
    }
    if (m_dRatio == 1.0 && m_nMode == kMode8To16) {
        for (int i = 0; i < n; ++i) {
            WriteSample(out, i, static_cast<std::int16_t>(in[i] * 257 - 32768));
        }
        *length = 2 * n;
        m_nLastExpectedBytes = *length;
        return;
    }
    if (m_dRatio == 1.0) {
        std::memmove(out, in, static_cast<std::size_t>(n) * 2);
        *length = 2 * n;
        m_nLastExpectedBytes = *length;
        return;
    }

    // The frame's time is taken even when it fails, so that a failed frame does not
    // shift the stream against its clock.
    const int m = outputCount >= 0 ? outputCount : TakeOutputCount(n);
    m_nLastExpectedBytes = m_nMode == kMode16To8 ? m : 2 * m;
    if (n > m_nInputCapacity || m > m_nOutputCapacity) {
        DebugPrint("ERROR: CAudioConversion::Process: %d samples do not fit the converter", n);
        return;
    }
    float* floats = m_pInputBuffer.get();
    if (m_nMode == kMode8To16) {
        for (int i = 0; i < n; ++i) {
            floats[i] = static_cast<float>(in[i]);
        }
    } else {
        for (int i = 0; i < n; ++i) {
            floats[i] = static_cast<float>(ReadSample(in, i));
        }
    }
    const float* result = m_pOutputBuffer.get();
    switch (m_nMode) {
        case kMode16To16:
            if (!Resample(n, m, 193, 207, false)) {
                return;
            }
            for (int i = 0; i < m; ++i) {
                WriteSample(out, i, ToSample(result[i]));
            }
            KeepExcess(m);
            *length = 2 * m;
            return;
        case kMode16To8:
            if (!Resample(n, m, 354, 363, true)) {
                return;
            }
            for (int i = 0; i < m; ++i) {
                out[i] = ToUnsigned8(ToSample(result[i]));
            }
            KeepExcess(m);
            *length = m;
            return;
        default:
            if (!Resample(n, m, 277, 286, true)) {
                return;
            }
            for (int i = 0; i < m; ++i) {
                WriteSample(out, i, ToSample(257.0f * result[i] - 32768.0f));
            }
            KeepExcess(m);
            *length = 2 * m;
            return;
    }
}
