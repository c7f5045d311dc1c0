// The codecs of the pjmedia library (G.722, iLBC, G.711 u-law and A-law, GSM, Speex,
// G.722.1), selected by pjmedia's codec name and reached through the codec-framework
// facade. Encode runs on the transmit thread, Decode on the receive thread; each
// registers its thread with pjlib and neither allocates.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "audio/codec/speex_audio_codec.h"
#include "platform/pjfacade/pjfacade.h"

// Serialises creating and destroying the codec framework across all codec objects.
extern std::mutex g_pjCodecLock;

// Destroys a facade instance together with its parameter record.
struct PjCodecInstanceDeleter {
    pjmedia_codec_param* parameters = nullptr;
    void operator()(pjmedia_codec* codec) const { PjDestroyCodecInstance(codec, parameters); }
};

class CPjlibAudioCodec : public CSpeexAudioCodec {
public:
    static constexpr int kMaxNameChars = 20;
    // Codec frames one payload may carry for parsing.
    static constexpr unsigned kMaxParsedFrames = 4;

    CPjlibAudioCodec(const char* codecName, WORD frameMs);
    ~CPjlibAudioCodec() override;

    int PrepareEncode(short* input, int inputLength) override;
    int EncodePrepared(BYTE* output, int capacity) override;
    int Decode(const BYTE* payload, int length, short* output, int* count) override;
    void InitializeEncoder() override;
    void InitializeDecoder() override;

    const char* GetCodecName() const { return m_szCodecName; }
    // False when the facade has no such codec at the codec rate: then Encode gives no
    // payload and Decode no samples.
    bool HasInstance() const { return m_pPjMediaCodec.load(std::memory_order_acquire) != nullptr; }

private:
    // Creates the instance once, under the instance lock; the encoder's instance has its
    // own voice activity detection switched off.
    void CreateInstance(bool forEncoding);
    static void LogPjError(const char* what, pj_status_t status);

    long m_creationThreadDescriptor[64] = {};
    pj_thread_t* m_pCreationThread = nullptr;
    long m_encodingThreadDescriptor[64] = {};
    pj_thread_t* m_pEncodingThread = nullptr;
    long m_decodingThreadDescriptor[64] = {};
    pj_thread_t* m_pDecodingThread = nullptr;
    // Published once the instance is ready; m_instance owns it.
    std::atomic<pjmedia_codec*> m_pPjMediaCodec{nullptr};
    pjmedia_codec_param* m_pCodecParam = nullptr;
    std::unique_ptr<pjmedia_codec, PjCodecInstanceDeleter> m_instance;
    std::mutex m_instanceLock;
    char m_szCodecName[kMaxNameChars + 1] = {};
    bool m_bFrameworkCreated = false;
};
