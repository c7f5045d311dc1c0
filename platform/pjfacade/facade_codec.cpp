/*
 * Joins the C-style operation table to a class hierarchy. A call through the table checks its
 * pointers, finds the object behind codec_data and goes on to the virtual method. Concrete codecs
 * supply Encode and Decode, may extend Modify and Parse, and describe themselves with
 * SetCommonParam. The table is constant and shared by the instances, so what differs between them
 * lives in the object.
 */
#include "platform/pjfacade/facade_codec.h"

namespace nubrix::pjfacade {
namespace {

// The constructor stored a FacadeCodec pointer, so the cast must name that same type; a derived
// pointer put into codec_data could come back wrong.
FacadeCodec* Self(pjmedia_codec* codec) {
    return static_cast<FacadeCodec*>(codec->codec_data);
}

pj_status_t OpModify(pjmedia_codec* codec, const pjmedia_codec_param* param) {
    if (codec == nullptr || param == nullptr) {
        return PJ_EINVAL;
    }
    return Self(codec)->Modify(*param);
}

pj_status_t OpParse(pjmedia_codec* codec, const void* pkt, std::size_t size,
                    const pj_timestamp* /*timestamp*/, unsigned* count, pjmedia_frame frames[]) {
    // A null frames array is accepted when *count is 0, as nothing is written then. The payload
    // pointer is left to Parse.
    if (codec == nullptr || count == nullptr || (*count > 0 && frames == nullptr)) {
        return PJ_EINVAL;
    }
    return Self(codec)->Parse(pkt, size, count, frames);
}

pj_status_t OpEncode(pjmedia_codec* codec, const pjmedia_frame* input, unsigned outSize,
                     pjmedia_frame* output) {
    // An empty input may come without a buffer here, whereas OpDecode insists on one.
    if (codec == nullptr || input == nullptr || output == nullptr ||
        (input->size > 0 && input->buf == nullptr) || output->buf == nullptr) {
        return PJ_EINVAL;
    }
    return Self(codec)->Encode(*input, outSize, output);
}

pj_status_t OpDecode(pjmedia_codec* codec, const pjmedia_frame* input, unsigned outSize,
                     pjmedia_frame* output) {
    if (codec == nullptr || input == nullptr || output == nullptr || input->buf == nullptr ||
        output->buf == nullptr) {
        return PJ_EINVAL;
    }
    return Self(codec)->Decode(*input, outSize, output);
}

// The order must follow the fields of pjmedia_codec_op. Encode and decode have the same signature,
// so swapping them would still compile.
constexpr pjmedia_codec_op kOps = {OpModify, OpParse, OpEncode, OpDecode};

}  // namespace

FacadeCodec::FacadeCodec() {
    m_codec.op = &kOps;
    // The object's own address is kept here, so it must stay where it was built; the deleted copy
    // operations ensure that.
    m_codec.codec_data = this;
}

pj_status_t FacadeCodec::Modify(const pjmedia_codec_param& param) {
    // Only the settings are taken over; info keeps describing what the codec was built for.
    m_param.setting = param.setting;
    return PJ_SUCCESS;
}

pj_status_t FacadeCodec::Parse(const void* pkt, std::size_t size, unsigned* count,
                               pjmedia_frame frames[]) {
    if (pkt == nullptr || size == 0) {
        return PJ_EINVAL;
    }
    const unsigned room = *count;
    unsigned found = 0;
    // pjmedia_frame holds a writable pointer, hence the cast. The frames point into the payload,
    // which must outlive them.
    auto* next = static_cast<std::uint8_t*>(const_cast<void*>(pkt));
    if (m_frameBytes == 0) {
        if (room > 0) {
            frames[0] = pjmedia_frame{PJMEDIA_FRAME_TYPE_AUDIO, next, size, {}};
            found = 1;
        }
    } else {
        // Bytes behind the last whole frame are dropped, as pjmedia's codecs do.
        while (size >= m_frameBytes && found < room) {
            // With 80-byte frames, a 170-byte payload and room for 4, frames start at 0 and 80, 10
            // bytes remain and the count is 2.
            frames[found] = pjmedia_frame{PJMEDIA_FRAME_TYPE_AUDIO, next, m_frameBytes, {}};
            next += m_frameBytes;
            size -= m_frameBytes;
            ++found;
        }
    }
    *count = found;
    return PJ_SUCCESS;
}

void SetCommonParam(pjmedia_codec_param& param, unsigned clockRate, unsigned frameMs,
                    unsigned framesPerPacket, unsigned maxFrameBytes, std::uint32_t bitRate) {
    param.info.clock_rate = clockRate;
    // A codec whose RTP clock differs from its sampling rate must overwrite this after the call,
    // as G.722 does.
    param.info.rtp_clock_rate = clockRate;
    param.info.channel_cnt = 1;
    param.info.avg_bps = bitRate;
    param.info.frm_ptime = frameMs;
    param.info.max_rx_frame_size = maxFrameBytes;
    param.info.pcm_bits_per_sample = 16;
    param.setting.frm_per_pkt = static_cast<std::uint8_t>(framesPerPacket);
    param.setting.vad = 1;
    param.setting.cng = 0;
    param.setting.penh = 1;
    param.setting.plc = 1;
    param.setting.reserved = 0;
}

}  // namespace nubrix::pjfacade
