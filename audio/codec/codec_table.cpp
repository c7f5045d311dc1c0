/*
 * Keeps the names and frame length of the listed codecs and looks a frame length up by id. The
 * lookup scans from the first row and knows no row count, so the end row must stay last.
 */
#include "audio/codec/codec_table.h"

// The frame lengths repeat those in CreateAudioCodec; change both together.
const CodecTableEntry g_codecTable[] = {
    {AUDIO_CODEC_PCM_20MS, "PCM (Pulse Code Modulation) @ 20ms ", "PCM @ 20ms", 20},
    {AUDIO_CODEC_SPEEX, "Speex (Code Excited Linear Prediction)", "Speex CELP", 20},
    {AUDIO_CODEC_G722, "G.722 (Adaptive Differential PCM)", "G.722 ADPCM", 20},
    {AUDIO_CODEC_ILBC, "iLBC (Internet Low Bit Rate)", "iLBC", 20},
    {AUDIO_CODEC_G711_ULAW, "G.711 u-Law (Logarithmic PCM)", "G.711 u-Law PCM", 20},
    {AUDIO_CODEC_G711_ALAW, "G.711 A-Law (Logarithmic PCM)", "G.711 A-Law PCM", 20},
    {AUDIO_CODEC_GSM, "GSM (Global System for Mobile)", "GSM", 20},
    {AUDIO_CODEC_SPEEX2, "Speex #2 (Code Excited Linear Prediction)", "Speex CELP", 20},
    {AUDIO_CODEC_G7221, "G.722.1 (Adaptive Differential PCM)", "G.722.1 ADPCM", 20},
    {AUDIO_CODEC_PCM_5MS, "PCM (Pulse Code Modulation) @ 5ms", "PCM @ 5ms", 5},
    {AUDIO_CODEC_OPUS_20MS, "OPUS (Constrained Energy Lapped Transform) @ 20ms", "OPUS @ 20ms", 20},
    {AUDIO_CODEC_OPUS_5MS, "OPUS (Constrained Energy Lapped Transform) @ 5ms", "OPUS @ 5ms", 5},
    {kCodecTableEnd, "", "", 0},
};

WORD GetCodecFrameMs(BYTE codecId) {
    for (const CodecTableEntry* row = g_codecTable; row->id != kCodecTableEnd; ++row) {
        if (row->id == codecId) {
            return row->frameMs;
        }
    }
    // An id without a row gives 0, as does kCodecTableEnd, because the loop stops before comparing
    // it.
    return 0;
}
