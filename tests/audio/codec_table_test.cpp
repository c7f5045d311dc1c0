/*
 * Pins down what a codec id means in two places: the table, which gives names and a frame length,
 * and the factory, which builds the codec object. The two differ past the table's last row:
 * GetCodecFrameMs answers 0 there, while CreateAudioCodec still returns a PCM codec, of 10 ms for
 * id 12 and 20 ms for the higher ids tried.
 */
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "audio/codec/codec_factory.h"
#include "audio/codec/codec_table.h"
#include "audio/codec/no_audio_codec.h"
#include "audio/codec/opus_codec.h"
#include "audio/codec/pjlib_audio_codec.h"
#include "audio/codec/speex_audio_codec.h"

namespace {

TEST(CodecTableTest, FrameMsById) {
    struct Case {
        // An int rather than a BYTE, so that a failure message prints the id as a number and not
        // as a character.
        int id;
        WORD ms;
    };
    const Case cases[] = {{0, 20}, {1, 20}, {2, 20},  {3, 20},  {4, 20},  {5, 20},
                          {6, 20}, {7, 20}, {8, 20},  {9, 5},   {10, 20}, {11, 5},
                          {12, 0}, {13, 0}, {200, 0}, {254, 0}, {255, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(GetCodecFrameMs(static_cast<BYTE>(c.id)), c.ms) << "id " << c.id;
    }
}

TEST(CodecTableTest, RowsEndWithTheEndMarker) {
    int rows = 0;
    // The end marker is all that stops this walk. Each row's id must equal its index, so a new row
    // belongs directly before the marker and raises the count of 12.
    while (g_codecTable[rows].id != kCodecTableEnd) {
        EXPECT_EQ(g_codecTable[rows].id, rows);
        ++rows;
    }
    EXPECT_EQ(rows, 12);
    // The trailing space is part of the expected name.
    EXPECT_STREQ(g_codecTable[0].longName, "PCM (Pulse Code Modulation) @ 20ms ");
    EXPECT_STREQ(g_codecTable[7].shortName, "Speex CELP");
}

enum class Kind { kPcm, kSpeex, kOpus, kPjmedia };

// The most derived class by dynamic_cast, the derived ones first.
Kind KindOf(CAudioCodecBase* codec) {
    if (dynamic_cast<CPjlibAudioCodec*>(codec) != nullptr) {
        return Kind::kPjmedia;
    }
    if (dynamic_cast<CNoAudioCodec*>(codec) != nullptr) {
        return Kind::kPcm;
    }
    if (dynamic_cast<COpusCodec*>(codec) != nullptr) {
        return Kind::kOpus;
    }
    // Reached when no cast above matched. An unknown class fails this check but is still reported
    // as kSpeex.
    EXPECT_NE(dynamic_cast<CSpeexAudioCodec*>(codec), nullptr);
    return Kind::kSpeex;
}

TEST(CodecFactoryTest, ClassAndFrameById) {
    struct Case {
        int id;
        Kind kind;
        WORD ms;
        // Set only on kPjmedia rows: the name check dereferences the cast to CPjlibAudioCodec
        // without testing it for null.
        const char* pjName;
    };
    const Case cases[] = {
        {0, Kind::kPcm, 20, nullptr},     {1, Kind::kSpeex, 20, nullptr},
        {2, Kind::kPjmedia, 20, "G722"},  {3, Kind::kPjmedia, 20, "iLBC"},
        {4, Kind::kPjmedia, 20, "PCMU"},  {5, Kind::kPjmedia, 20, "PCMA"},
        {6, Kind::kPjmedia, 20, "GSM"},   {7, Kind::kPjmedia, 20, "SPEEX"},
        {8, Kind::kPjmedia, 20, "G7221"}, {9, Kind::kPcm, 5, nullptr},
        {10, Kind::kOpus, 20, nullptr},   {11, Kind::kOpus, 5, nullptr},
        {12, Kind::kPcm, 10, nullptr},    {13, Kind::kPcm, 20, nullptr},
        {200, Kind::kPcm, 20, nullptr},   {255, Kind::kPcm, 20, nullptr},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CAudioCodecBase> codec = CreateAudioCodec(static_cast<std::uint8_t>(c.id));
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(KindOf(codec.get()), c.kind) << "id " << c.id;
        EXPECT_EQ(codec->GetFrameMs(), c.ms) << "id " << c.id;
        if (c.pjName != nullptr) {
            EXPECT_STREQ(dynamic_cast<CPjlibAudioCodec*>(codec.get())->GetCodecName(), c.pjName);
        }
    }
}

}  // namespace
