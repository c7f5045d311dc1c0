// The factory rule: the codec object for a codec id, as the codec channel creates it.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/codec/audio_codec_base.h"

// Ids 1 to 12 by the codec table; every other id is the 20 ms PCM codec, like id 0.
std::unique_ptr<CAudioCodecBase> CreateAudioCodec(std::uint8_t codecId);
