// One-channel converter between two sample rates and between 8-bit unsigned and
// 16-bit signed samples. Process runs once per frame on the audio thread of its
// owner's direction: it allocates nothing and takes no lock.
#pragma once

#include <memory>

#include <samplerate.h>

class CAudioConversion {
public:
    enum Mode {
        kMode8To16 = 0,   // 8-bit unsigned in, 16-bit signed out
        kMode16To8 = 1,   // 16-bit signed in, 8-bit unsigned out
        kMode16To16 = 2,  // 16-bit signed in and out
    };

    // ratio = output rate / input rate.
    CAudioConversion(int mode, double ratio, int largestFrame);
    // The same ratio from the two rates. Output counts are then exact over a stream: the
    // fraction of a sample that one frame cannot produce is carried into the next, so
    // 160 samples at 8000 Hz give 220 and 221 samples at 11025 Hz in turn.
    CAudioConversion(int mode, int inputRate, int outputRate, int largestFrame);
    ~CAudioConversion();
    CAudioConversion(const CAudioConversion&) = delete;
    CAudioConversion& operator=(const CAudioConversion&) = delete;

    // Converts n input samples (bytes in mode 0, 16-bit samples otherwise) into output;
    // *length becomes the output length in bytes, 0 when the frame failed.
    void Process(const void* input, int n, void* output, int* length);
    // The same with the output count fixed, as a codec needs its frames: what the input
    // gives beyond it waits for the next frame. With a resampler only.
    void Process(const void* input, int n, void* output, int* length, int outputCount);
    // The next frame starts without filter history.
    void Reset();
    // The output count of the last Process, in bytes of the output format, whether or
    // not the frame succeeded.
    int GetLastExpectedBytes() const { return m_nLastExpectedBytes; }

    int GetMode() const { return m_nMode; }
    double GetRatio() const { return m_dRatio; }
    // False when the ratio is done without libsamplerate.
    bool HasConverterState() const { return m_pState != nullptr; }

private:
    struct StateDeleter {
        void operator()(SRC_STATE* state) const;
    };

    // The float output of libsamplerate, checked against the expected count m; false
    // (traced) when it failed or is out of tolerance.
    bool Resample(int n, int m, int processLine, int lengthLine, bool checkAlways);
    void TraceLengthError(int line, long generated, int m, int n) const;
    // floor(n x ratio) plus the carried fraction; moves the carry on.
    int TakeOutputCount(int n);
    // After a frame of m samples went out: the samples generated beyond it move to the
    // front of the output buffer.
    void KeepExcess(int m);

    std::unique_ptr<float[]> m_pInputBuffer;
    std::unique_ptr<float[]> m_pOutputBuffer;
    int m_nInputCapacity = 0;
    int m_nOutputCapacity = 0;
    double m_dRatio;
    int m_nMode;
    // Exact rates, 0 when only the ratio is known; the carry is the fraction of an
    // output sample owed, in units of 1 / input rate.
    long long m_nInputRate = 0;
    long long m_nOutputRate = 0;
    long long m_nCarry = 0;
    int m_nLastExpectedBytes = 0;
    int m_nExcess = 0;
    // The filter has its history: a frame that falls short is an error from now on.
    bool m_bPrimed = false;
    std::unique_ptr<SRC_STATE, StateDeleter> m_pState;
};
