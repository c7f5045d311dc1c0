// Test signals for the codec suites: sines in, and frequency and level measured out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace nubrix::test {

// A sine of the given frequency and peak, continuing across frames through `phase`.
inline std::vector<short> SineFrame(int samples, double frequency, int rate, double peak,
                                    double& phase) {
    std::vector<short> frame(static_cast<size_t>(samples));
    const double step = 2.0 * std::numbers::pi * frequency / rate;
    for (auto& sample : frame) {
        sample = static_cast<short>(std::lround(peak * std::sin(phase)));
        phase += step;
    }
    phase = std::fmod(phase, 2.0 * std::numbers::pi);
    return frame;
}

// Frequency from the rising zero crossings: the span between the first and the last
// crossing over the number of periods between them.
inline double ZeroCrossingFrequency(const std::vector<short>& signal, int rate) {
    long first = -1;
    long last = -1;
    int periods = -1;
    for (size_t i = 1; i < signal.size(); ++i) {
        if (signal[i - 1] < 0 && signal[i] >= 0) {
            if (first < 0) {
                first = static_cast<long>(i);
            }
            last = static_cast<long>(i);
            ++periods;
        }
    }
    if (periods <= 0) {
        return 0.0;
    }
    return static_cast<double>(periods) * rate / static_cast<double>(last - first);
}

inline double Rms(const std::vector<short>& signal) {
    double sum = 0.0;
    for (short sample : signal) {
        sum += static_cast<double>(sample) * sample;
    }
    return signal.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(signal.size()));
}

// Power of one frequency (Goertzel), as the amplitude of a sine of that frequency.
inline double GoertzelAmplitude(const std::vector<short>& signal, double frequency, int rate) {
    const double w = 2.0 * std::numbers::pi * frequency / rate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (short sample : signal) {
        const double s0 = sample + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(signal.size());
}

// A sine from phase 0: `samples` samples at `rate`.
inline std::vector<short> Sine(int rate, double frequency, double peak, std::size_t samples) {
    double phase = 0.0;
    return SineFrame(static_cast<int>(samples), frequency, rate, peak, phase);
}

inline double Db(double ratio) {
    return 20.0 * std::log10(ratio);
}

struct ToneMeasure {
    double amplitude;  // of the tone, by Goertzel
    double rms;        // of the whole signal
    double purity;     // share of the signal's power in the tone, 0 to 1
};

inline ToneMeasure MeasureTone(const short* data, std::size_t samples, int rate, double frequency) {
    const std::vector<short> signal(data, data + samples);
    ToneMeasure m{GoertzelAmplitude(signal, frequency, rate), Rms(signal), 0.0};
    if (m.rms > 0.0) {
        m.purity = std::min(1.0, m.amplitude * m.amplitude / 2.0 / (m.rms * m.rms));
    }
    return m;
}

}  // namespace nubrix::test
