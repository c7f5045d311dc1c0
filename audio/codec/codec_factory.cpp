/*
 * Turns a codec id into a new codec object that the caller owns. The id alone fixes the class and
 * the frame length in milliseconds; sample formats and the encoder and decoder are set up
 * afterwards through the returned base pointer.
 */
#include "audio/codec/codec_factory.h"

#include "audio/codec/no_audio_codec.h"
#include "audio/codec/opus_codec.h"
#include "audio/codec/pjlib_audio_codec.h"
#include "audio/codec/speex_audio_codec.h"

std::unique_ptr<CAudioCodecBase> CreateAudioCodec(std::uint8_t codecId) {
    switch (codecId) {
        case AUDIO_CODEC_SPEEX:
            return std::make_unique<CSpeexAudioCodec>(20);
        case AUDIO_CODEC_G722:
            return std::make_unique<CPjlibAudioCodec>("G722", 20);
        case AUDIO_CODEC_ILBC:
            return std::make_unique<CPjlibAudioCodec>("iLBC", 20);
        case AUDIO_CODEC_G711_ULAW:
            return std::make_unique<CPjlibAudioCodec>("PCMU", 20);
        case AUDIO_CODEC_G711_ALAW:
            return std::make_unique<CPjlibAudioCodec>("PCMA", 20);
        case AUDIO_CODEC_GSM:
            return std::make_unique<CPjlibAudioCodec>("GSM", 20);
        // Speex is reached by two ids: this one goes through the pjlib wrapper, AUDIO_CODEC_SPEEX
        // through CSpeexAudioCodec.
        case AUDIO_CODEC_SPEEX2:
            return std::make_unique<CPjlibAudioCodec>("SPEEX", 20);
        case AUDIO_CODEC_G7221:
            return std::make_unique<CPjlibAudioCodec>("G7221", 20);
        case AUDIO_CODEC_PCM_5MS:
            return std::make_unique<CNoAudioCodec>(5);
        case AUDIO_CODEC_OPUS_20MS:
            return std::make_unique<COpusCodec>(20);
        case AUDIO_CODEC_OPUS_5MS:
            return std::make_unique<COpusCodec>(5);
        case AUDIO_CODEC_PCM_10MS:
            return std::make_unique<CNoAudioCodec>(10);
        // Id 0 and unknown ids land here, so the result is never null.
        default:
            return std::make_unique<CNoAudioCodec>(20);
    }
}
