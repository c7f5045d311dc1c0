/*
 * Builds the 32-bit float format that shared mode uses, recognises it again, and resets property
 * values. MakeFloatMixFormat fills an extensible header from a channel count and a rate, and
 * IsFloatFormat accepts its result as well as a plain float header. The functions keep no state.
 */
#include "platform/coreaudio/audio_types.h"

namespace {

// Speaker positions of the usual layouts; anything else is left unassigned.
std::uint32_t ChannelMaskFor(std::uint16_t channels) {
    switch (channels) {
        case 1:
            return 0x4;  // front centre
        case 2:
            return 0x3;  // front left, front right
        case 4:
            return 0x33;
        case 6:
            return 0x3F;
        case 8:
            return 0x63F;
        default:
            return 0;
    }
}

}  // namespace

WAVEFORMATEXTENSIBLE MakeFloatMixFormat(std::uint16_t channels, std::uint32_t rate) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = channels;
    format.Format.nSamplesPerSec = rate;
    format.Format.wBitsPerSample = 32;
    format.Format.nBlockAlign = static_cast<std::uint16_t>(channels * 4);
    // Bytes per second follow from the frame size, so nBlockAlign has to be set first: stereo at
    // 48000 Hz gives 2 * 4 = 8 bytes a frame and 384000 bytes a second.
    format.Format.nAvgBytesPerSec = rate * format.Format.nBlockAlign;
    format.Format.cbSize = 22;
    format.Samples.wValidBitsPerSample = 32;
    format.dwChannelMask = ChannelMaskFor(channels);
    format.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    return format;
}

bool IsFloatFormat(const WAVEFORMATEXTENSIBLE& format) {
    if (format.Format.wBitsPerSample != 32) {
        return false;
    }
    if (format.Format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        return true;
    }
    // SubFormat has a meaning only under the extensible tag, so the tag is tested first.
    return format.Format.wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
           format.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
}

void PropVariantInit(PROPVARIANT* value) {
    *value = PROPVARIANT{};
}

HRESULT PropVariantClear(PROPVARIANT* value) {
    if (value == nullptr) {
        return E_POINTER;
    }
    *value = PROPVARIANT{};
    return S_OK;
}
