// Inside the facade: one codec instance, reached through the common op table.
#pragma once

#include <memory>

#include "platform/pjfacade/pjfacade.h"

namespace nubrix::pjfacade {

class FacadeCodec {
public:
    FacadeCodec();
    virtual ~FacadeCodec() = default;
    FacadeCodec(const FacadeCodec&) = delete;
    FacadeCodec& operator=(const FacadeCodec&) = delete;

    virtual pj_status_t Modify(const pjmedia_codec_param& param);
    virtual pj_status_t Parse(const void* pkt, std::size_t size, unsigned* count,
                              pjmedia_frame frames[]);
    virtual pj_status_t Encode(const pjmedia_frame& input, unsigned outSize,
                               pjmedia_frame* output) = 0;
    virtual pj_status_t Decode(const pjmedia_frame& input, unsigned outSize,
                               pjmedia_frame* output) = 0;

    pjmedia_codec& Codec() { return m_codec; }
    pjmedia_codec_param& Param() { return m_param; }

protected:
    // Payload bytes of one codec frame, for the fixed-size parse; 0 for a codec whose
    // payload is one frame of any length.
    unsigned m_frameBytes = 0;
    pjmedia_codec m_codec{};
    pjmedia_codec_param m_param{};
};

// The codecs of the facade; null when the library refuses (traced by the caller).
std::unique_ptr<FacadeCodec> CreateG711Codec(bool aLaw);
std::unique_ptr<FacadeCodec> CreateG722Codec();
std::unique_ptr<FacadeCodec> CreateGsmCodec();
std::unique_ptr<FacadeCodec> CreateIlbcCodec();
std::unique_ptr<FacadeCodec> CreateSpeexCodec(unsigned clockRate);
std::unique_ptr<FacadeCodec> CreateG7221Codec();

// Fills the parameter record's common fields.
void SetCommonParam(pjmedia_codec_param& param, unsigned clockRate, unsigned frameMs,
                    unsigned framesPerPacket, unsigned maxFrameBytes, std::uint32_t bitRate);

}  // namespace nubrix::pjfacade
