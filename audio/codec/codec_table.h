// The codec table: one row per codec id the server may assign, ended by the id 0xFF.
#pragma once

#include "audio/codec/audio_codec_base.h"

struct CodecTableEntry {
    BYTE id;
    const char* longName;
    const char* shortName;
    WORD frameMs;
};

inline constexpr BYTE kCodecTableEnd = 0xFF;

// Rows 0 to 11, then the end row.
extern const CodecTableEntry g_codecTable[];
