#include "audio/codec/pjlib_audio_codec.h"

#include <algorithm>
#include <cstring>

#include "base/debug_print.h"

std::mutex g_pjCodecLock;

CPjlibAudioCodec::CPjlibAudioCodec(const char* codecName, WORD frameMs)
    : CSpeexAudioCodec(frameMs) {
    std::lock_guard<std::mutex> lock(g_pjCodecLock);
    PjCreateCodecFramework();
    m_bFrameworkCreated = true;
    if (codecName != nullptr) {
        // The array is one byte longer than this limit and starts zeroed, so a name of 20 or more
        // characters is cut but still terminated.
        std::strncpy(m_szCodecName, codecName, kMaxNameChars);
    }
}

CPjlibAudioCodec::~CPjlibAudioCodec() {
    m_pPjMediaCodec.store(nullptr, std::memory_order_relaxed);
    // The instance has to go before the framework it came from; left to the member destructors, it
    // would outlive it.
    m_instance.reset();
    std::lock_guard<std::mutex> lock(g_pjCodecLock);
    if (m_bFrameworkCreated) {
        PjDestroyCodecFramework();
    }
}

void CPjlibAudioCodec::CreateInstance(bool forEncoding) {
    if (m_pPjMediaCodec.load(std::memory_order_acquire) != nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_instanceLock);
    // Tested again under the lock, since another thread may have created the instance after the
    // first test.
    if (m_pPjMediaCodec.load(std::memory_order_acquire) != nullptr) {
        return;
    }
    PjRegisterThread(m_creationThreadDescriptor, m_pCreationThread);
    pjmedia_codec* codec = nullptr;
    pjmedia_codec_param* parameters = nullptr;
    PjCreateCodecInstance(codec, m_szCodecName, static_cast<unsigned>(m_nCodecSampleRate),
                          parameters);
    if (codec == nullptr) {
        return;
    }
    m_instance = std::unique_ptr<pjmedia_codec, PjCodecInstanceDeleter>(codec, {parameters});
    m_pCodecParam = parameters;
    if (forEncoding && parameters != nullptr) {
        parameters->setting.vad = 0;
        codec->op->modify(codec, parameters);
    }
    // Release order makes the finished set-up visible to a thread that loads the pointer with
    // acquire.
    m_pPjMediaCodec.store(codec, std::memory_order_release);
}

void CPjlibAudioCodec::InitializeEncoder() {
    InitializeEchoAndPreprocessor();
    CreateInstance(true);
}

void CPjlibAudioCodec::InitializeDecoder() {
    CreateInstance(false);
}

void CPjlibAudioCodec::LogPjError(const char* what, pj_status_t status) {
    char text[80];
    pj_strerror(status, text, sizeof text);
    if (pj_log_get_level() >= 3) {
        pj_log_3("", "%s error: %s", what, text);
    }
    DebugPrint("%s error: %s", what, text);
}

int CPjlibAudioCodec::PrepareEncode(short* input, int inputLength) {
    m_pPreparedFrame = nullptr;
    PjRegisterThread(m_encodingThreadDescriptor, m_pEncodingThread);
    m_bEncoderUsed = true;
    if (m_pPjMediaCodec.load(std::memory_order_acquire) == nullptr) {
        // No coder for this name and rate (traced when the instance was asked for).
        return 0;
    }
    int length = 0;
    int frameBytes = 0;
    short* frame = EncodeFront(input, inputLength, &length, &frameBytes, false);
    if (frame == nullptr) {
        return 0;
    }
    m_dwEncoderInputByteCount += static_cast<DWORD>(frameBytes);
    frame = CancelEcho(frame);
    const int voice = Preprocess(frame);
    m_pPreparedFrame = frame;
    m_nPreparedBytes = frameBytes;
    return voice;
}

int CPjlibAudioCodec::EncodePrepared(BYTE* output, int capacity) {
    pjmedia_codec* codec = m_pPjMediaCodec.load(std::memory_order_acquire);
    pjmedia_frame in{};
    in.type = PJMEDIA_FRAME_TYPE_AUDIO;
    in.buf = m_pPreparedFrame;
    in.size = static_cast<size_t>(m_nPreparedBytes);
    pjmedia_frame out{};
    out.buf = output;
    const pj_status_t status =
        codec->op->encode(codec, &in, static_cast<unsigned>(std::max(capacity, 0)), &out);
    if (status != PJ_SUCCESS) {
        LogPjError("m_pPjMediaCodec->op->encode()", status);
        return kEncodeFailed;
    }
    return static_cast<int>(out.size);
}

int CPjlibAudioCodec::Decode(const BYTE* payload, int length, short* output, int* count) {
    PjRegisterThread(m_decodingThreadDescriptor, m_pDecodingThread);
    pjmedia_codec* codec = m_pPjMediaCodec.load(std::memory_order_acquire);
    // pjmedia codecs conceal nothing: a lost frame gives no samples.
    if (length <= 0 || payload == nullptr || codec == nullptr) {
        *count = 0;
        return 0;
    }
    short* target = m_pDecodeConverter ? m_decodeBuffer : output;
    // The caller states its room in bytes. With a converter the codec frame lands in
    // the member buffer, and that room (at the device rate) only bounds what the
    // converter writes.
    const unsigned capacity = m_pDecodeConverter ? static_cast<unsigned>(sizeof m_decodeBuffer)
                                                 : static_cast<unsigned>(std::max(*count, 0));
    *count = 0;

    pj_timestamp timestamp{};
    unsigned frameCount = kMaxParsedFrames;
    pjmedia_frame frames[kMaxParsedFrames];
    pj_status_t status = codec->op->parse(codec, payload, static_cast<size_t>(length), &timestamp,
                                          &frameCount, frames);
    if (status != PJ_SUCCESS) {
        LogPjError("m_pPjMediaCodec->op->parse()", status);
        return 0;
    }
    if (frameCount == 0 || frameCount > 2) {
        return 0;
    }
    // The first frame gets half the room when a second follows; the second goes right
    // behind the first.
    size_t decodedBytes = 0;
    for (unsigned i = 0; i < frameCount; ++i) {
        const unsigned room = frameCount == 2 && i == 0
                                  ? capacity / 2
                                  : capacity - static_cast<unsigned>(decodedBytes);
        pjmedia_frame out{};
        out.buf = reinterpret_cast<BYTE*>(target) + decodedBytes;
        status = codec->op->decode(codec, &frames[i], room, &out);
        if (status != PJ_SUCCESS) {
            LogPjError("m_pPjMediaCodec->op->decode()", status);
            return 0;
        }
        decodedBytes += out.size;
    }
    // A payload shorter than a codec frame leaves the rest of the frame silent.
    const size_t frameBytes = static_cast<size_t>(m_nCodecSamplesPerFrame) * 2;
    if (decodedBytes < frameBytes && frameBytes <= capacity) {
        std::memset(reinterpret_cast<BYTE*>(target) + decodedBytes, 0, frameBytes - decodedBytes);
    }
    m_dwDecodedByteCount += static_cast<DWORD>(frameBytes);
    FeedPlaybackReference(target, m_nCodecSamplesPerFrame);
    DecodeBack(target, output, count);
    return 1;
}
