/*
 * Tests the channel that wraps a codec and encrypts its payloads with AES in counter mode. Most
 * tests send PCM frames through it, whose payload equals the input, and compare the output with a
 * key stream computed here independently. The key comes from the caller or from a profile value in
 * a private registry, which the fixture sets up before any channel is made. Opus channels show
 * that lost frames bypass decryption, and a last test covers the settings and counters passed on
 * to the codec.
 */
#include "audio/codec/audio_codec_channel.h"

#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "config/device_registry.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/store.h"
#include "tests/audio/codec_signal.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using nubrix::test::DebugOutputCapture;
using nubrix::test::TempDir;

constexpr const char* kWarning = "WARNING: AudioEncryptionKey";
const std::string kProfileKey = ".Default\\Software\\Quillon\\Nubrix\\Default";

std::vector<BYTE> ProfileKeyBytes() {
    std::vector<BYTE> key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        // Runs from 0xA0 to 0xFD without wrapping, so all 32 bytes differ and a shifted or
        // shortened key changes the stream.
        key[i] = static_cast<BYTE>(0xA0 + 3 * i);
    }
    return key;
}

// The key stream by the book: AES of the counter blocks 0, 1, 2, ... (big-endian).
std::vector<BYTE> KeyStream(const std::vector<BYTE>& key, std::size_t keyLength, std::size_t n) {
    // Encrypting successive counter blocks in ECB mode yields the counter-mode key stream. The
    // length selects AES-128 or AES-256, and only that many leading bytes of the key are used.
    CryptoPP::ECB_Mode<CryptoPP::AES>::Encryption aes(key.data(), keyLength);
    std::vector<BYTE> stream;
    for (std::uint64_t block = 0; stream.size() < n; ++block) {
        BYTE counter[16] = {};
        for (int i = 0; i < 8; ++i) {
            // Puts the block number in the last eight bytes, most significant first: block 1 sets
            // byte 15 to 1, and block 256 sets byte 14 to 1.
            counter[15 - i] = static_cast<BYTE>(block >> (8 * i));
        }
        BYTE out[16];
        aes.ProcessData(out, counter, sizeof counter);
        stream.insert(stream.end(), out, out + 16);
    }
    // Whole blocks are produced, then cut: 18 bytes need two blocks, 32 bytes, of which 18 stay.
    // For n = 0 the loop never runs.
    stream.resize(n);
    return stream;
}

std::vector<BYTE> Xor(std::vector<BYTE> a, const std::vector<BYTE>& b) {
    // The second operand must be at least as long as the first, whose length the result keeps.
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] ^= b[i];
    }
    return a;
}

// A private registry with the profile "Default" chosen; the profile key holds the
// audio key unless a test stores something else.
class ChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_dir.File("machine"));
        std::filesystem::create_directories(m_dir.File("user"));
        // The private store has to be in place before the profile is opened, or the tests would
        // work on the default registry location.
        nubrix::registry::SetStoreLocation({m_dir.File("machine"), m_dir.File("user")});
        CDeviceRegistry::InitProfile("");
        const std::vector<BYTE> key = ProfileKeyBytes();
        StoreKeyValue(REG_BINARY, key);
    }
    void TearDown() override {
        // Closes the profile key while the private store it was opened in is still selected.
        g_appProfile.Close();
        nubrix::registry::ResetStoreLocation();
    }

    void StoreKeyValue(DWORD type, const std::vector<BYTE>& bytes) {
        g_appProfile.Close();
        CRegKey key;
        ASSERT_EQ(key.Create(HKEY_USERS, kProfileKey), static_cast<LONG>(ERROR_SUCCESS));
        // REG_NONE without bytes asks for the value to be absent. The result of the deletion is
        // not checked, so it may already be missing.
        if (bytes.empty() && type == REG_NONE) {
            key.DeleteValue("AudioEncryptionKey");
            return;
        }
        ASSERT_EQ(key.SetValue("AudioEncryptionKey", type, bytes.data(),
                               static_cast<ULONG>(bytes.size())),
                  static_cast<LONG>(ERROR_SUCCESS));
    }

    TempDir m_dir;
};

// A 20 ms PCM channel at 16000 Hz: its payload is the input frame itself, so what
// leaves Encode is the encryption alone.
std::unique_ptr<CAudioCodecChannel> PcmChannel(BYTE mode, const BYTE* key = nullptr,
                                               WORD keyLength = 0) {
    auto channel = std::make_unique<CAudioCodecChannel>(0);
    channel->SetEncodedAudioFormat(1, 2, 16000);
    channel->SetNativeAudioFormat(1, 2, 16000);
    // A null key of length 0 leaves the channel to use the profile's key. The mode and key are set
    // before the encoder and decoder are initialized.
    channel->SetEncryption(mode, key, keyLength);
    channel->InitializeEncoder();
    channel->InitializeDecoder();
    return channel;
}

std::vector<BYTE> Bytes(const std::vector<short>& samples) {
    std::vector<BYTE> bytes(samples.size() * 2);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) {
        std::memcpy(bytes.data(), samples.data(), bytes.size());
    }
    return bytes;
}

std::vector<BYTE> EncodePcm(CAudioCodecChannel& channel, std::vector<short> frame) {
    std::vector<BYTE> out(frame.size() * 2);
    // The length is in bytes: the room going in, the payload size coming out. The frame is a copy
    // because Encode takes a pointer to non-const samples.
    int length = static_cast<int>(out.size());
    channel.Encode(frame.data(), static_cast<int>(frame.size()), out.data(), &length);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

struct ModeCase {
    BYTE mode;
    std::size_t keyLength;  // 0: no encryption
};

// Mode 1 uses the first 16 bytes of the key; 2, 3 and 255 use all 32, so a mode above the listed
// ones still encrypts.
class ChannelModeTest : public ChannelTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ChannelModeTest, PayloadIsTheCounterModeEncryptionOfTheFrame) {
    const ModeCase& c = GetParam();
    auto tx = PcmChannel(c.mode);
    auto rx = PcmChannel(c.mode);
    const std::vector<short> frame = nubrix::test::Sine(16000, 500, 8000, 320);
    const std::vector<BYTE> plain = Bytes(frame);

    const std::vector<BYTE> payload = EncodePcm(*tx, frame);
    ASSERT_EQ(payload.size(), plain.size());  // counter mode adds nothing
    const std::vector<BYTE> expected =
        c.keyLength == 0 ? plain
                         : Xor(plain, KeyStream(ProfileKeyBytes(), c.keyLength, plain.size()));
    EXPECT_EQ(payload, expected);
    // Every payload starts at the same counter block.
    EXPECT_EQ(EncodePcm(*tx, frame), payload);

    std::vector<short> out(320);
    // Counted in bytes, not samples: 640 is the room for 320 samples and also the size of one
    // decoded frame.
    int count = 640;
    EXPECT_EQ(rx->Decode(payload.data(), static_cast<int>(payload.size()), out.data(), &count), 1);
    EXPECT_EQ(count, 640);
    EXPECT_EQ(out, frame);
}

INSTANTIATE_TEST_SUITE_P(Modes, ChannelModeTest,
                         ::testing::Values(ModeCase{0, 0}, ModeCase{1, 16}, ModeCase{2, 32},
                                           ModeCase{3, 32}, ModeCase{255, 32}));

// Payloads of any length keep it, the empty one included, and come back whole.
TEST_F(ChannelTest, EncryptedPayloadKeepsItsLengthAndRoundTrips) {
    auto tx = PcmChannel(2);
    auto rx = PcmChannel(2);
    // The sizes surround the 16-byte cipher block: 8 samples fill exactly one block, 9 run two
    // bytes into the next, and 1 fills only part of one.
    for (const int samples : {0, 1, 8, 9, 100, 320}) {
        // Holds at least one sample so that data() points at real storage even for an empty frame;
        // the extra one is removed before comparing.
        std::vector<short> frame(static_cast<std::size_t>(std::max(samples, 1)));
        for (int i = 0; i < samples; ++i) {
            frame[i] = static_cast<short>(i * 97 - 5000);
        }
        std::vector<BYTE> out(640);
        int length = 640;
        // The PCM codec copies as many samples as it is given.
        tx->Encode(frame.data(), samples, out.data(), &length);
        ASSERT_EQ(length, samples * 2);
        frame.resize(static_cast<std::size_t>(samples));
        EXPECT_TRUE(
            std::equal(out.begin(), out.begin() + length,
                       Xor(Bytes(frame), KeyStream(ProfileKeyBytes(), 32, samples * 2u)).begin()));
        // Filled with ones, so the silence expected for an empty payload must actually have been
        // written.
        std::vector<short> back(320, 1);
        int count = 640;
        rx->Decode(out.data(), length, back.data(), &count);
        if (samples == 0) {
            // An empty payload is one frame of silence.
            EXPECT_EQ(count, 640);
            EXPECT_TRUE(std::all_of(back.begin(), back.end(), [](short s) { return s == 0; }));
        } else {
            // A short payload still reports a whole frame of 640 bytes; only the samples that were
            // sent are compared.
            EXPECT_EQ(count, 640);
            EXPECT_TRUE(std::equal(frame.begin(), frame.end(), back.begin()));
        }
    }
}

TEST_F(ChannelTest, CallersKeyReplacesTheDefaultKey) {
    std::vector<BYTE> given(40);
    for (std::size_t i = 0; i < given.size(); ++i) {
        given[i] = static_cast<BYTE>(i * 11 + 1);
    }
    const std::vector<short> frame = nubrix::test::Sine(16000, 500, 8000, 320);
    auto tx = PcmChannel(2, given.data(), static_cast<WORD>(given.size()));
    // At most 32 bytes are taken.
    EXPECT_EQ(EncodePcm(*tx, frame), Xor(Bytes(frame), KeyStream(given, 32, 640)));
    // With mode 1, the same array gives a 16-byte key.
    auto shortKey = PcmChannel(1, given.data(), 16);
    EXPECT_EQ(EncodePcm(*shortKey, frame), Xor(Bytes(frame), KeyStream(given, 16, 640)));
}

TEST_F(ChannelTest, ProfileKeyIsUsedWithoutAWarning) {
    // Starts before the channel exists, so it covers the key lookup during setup.
    DebugOutputCapture capture;
    auto tx = PcmChannel(2);
    EXPECT_FALSE(capture.Contains(kWarning));
}

// A missing key, one of the wrong length or type: 32 zero bytes.
TEST_F(ChannelTest, UnusableProfileKeyMeansAZeroKey) {
    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> bytes;
    };
    const std::vector<BYTE> zeroKey(32, 0);
    // The binary lengths 31 and 33 sit on either side of the required 32, and the text value has
    // the right length but the wrong type.
    const Case cases[] = {{"missing", REG_NONE, {}},
                          {"short", REG_BINARY, std::vector<BYTE>(31, 0x55)},
                          {"long", REG_BINARY, std::vector<BYTE>(33, 0x55)},
                          {"text", REG_SZ, std::vector<BYTE>(32, 0x55)}};
    const std::vector<short> frame = nubrix::test::Sine(16000, 500, 8000, 320);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreKeyValue(c.type, c.bytes);
        // A new channel per case, made after the value is stored, so that each picks up the
        // changed key.
        auto tx = PcmChannel(2);
        EXPECT_EQ(EncodePcm(*tx, frame), Xor(Bytes(frame), KeyStream(zeroKey, 32, 640)));
    }
}

// Once per process, whatever the number of channels; the key itself never appears.
// Runs in a fresh process, since an earlier test may have used up the one warning.
TEST_F(ChannelTest, MissingKeyIsReportedOncePerProcess) {
    // This style runs the test binary again for the child, so the child goes through SetUp itself
    // and starts with the warning unused.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StoreKeyValue(REG_NONE, {});
    // Two channels need the missing key and the third has encryption off, so two lookups must
    // produce a single line. The child reports the outcome by its exit code, since its own
    // failures would not reach the parent's results.
    EXPECT_EXIT(
        {
            DebugOutputCapture capture;
            auto tx = PcmChannel(2);
            auto rx = PcmChannel(3);
            auto off = PcmChannel(0);
            int lines = 0;
            for (const std::string& text : capture.Texts()) {
                lines += text.find(kWarning) != std::string::npos ? 1 : 0;
            }
            // exit() skips the fixture's destructor: remove its folder here.
            std::filesystem::remove_all(m_dir.Path());
            std::exit(lines == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A lost frame goes to the codec as it is: the encrypted stream conceals it exactly
// as the plain one does, and the Opus decoder sees no packet (an empty one would be
// decoded as two frames and traced).
TEST_F(ChannelTest, LostFrameIsNeverDecrypted) {
    // Sent from a 48000 Hz device, played on a 16000 Hz one.
    auto make = [](BYTE mode, int deviceRate) {
        auto channel = std::make_unique<CAudioCodecChannel>(AUDIO_CODEC_OPUS_20MS);
        channel->SetEncodedAudioFormat(1, 2, 48000);
        channel->SetNativeAudioFormat(1, 2, deviceRate);
        channel->SetEncryption(mode, nullptr, 0);
        channel->InitializeEncoder();
        channel->InitializeDecoder();
        return channel;
    };
    auto plainTx = make(0, 48000);
    auto plainRx = make(0, 16000);
    auto secretTx = make(2, 48000);
    auto secretRx = make(2, 16000);
    const std::vector<short> tone = nubrix::test::Sine(48000, 500, 8000, 960 * 10);
    std::vector<short> plainOut(320);
    std::vector<short> secretOut(320);
    for (int f = 0; f < 10; ++f) {
        std::vector<short> a(tone.begin() + f * 960, tone.begin() + (f + 1) * 960);
        // Each encoder gets its own copy, as Encode takes a pointer to non-const samples and a
        // change by one must not reach the other.
        std::vector<short> b = a;
        std::vector<BYTE> p(1500);
        std::vector<BYTE> s(1500);
        int pn = 1500;
        int sn = 1500;
        plainTx->Encode(a.data(), 960, p.data(), &pn);
        secretTx->Encode(b.data(), 960, s.data(), &sn);
        ASSERT_GT(pn, 0);
        ASSERT_EQ(pn, sn);
        // Shows that encryption really is on for one pair; otherwise the equal outputs below would
        // prove nothing.
        EXPECT_NE(p, s);
        int pc = 640;
        int sc = 640;
        plainRx->Decode(p.data(), pn, plainOut.data(), &pc);
        secretRx->Decode(s.data(), sn, secretOut.data(), &sc);
        // Both decoders must have produced the same audio so far, because concealment of the lost
        // frame builds on their history.
        ASSERT_EQ(plainOut, secretOut);
    }
    DebugOutputCapture capture;
    int pc = 640;
    int sc = 640;
    // A null payload of length 0 marks a lost frame, as opposed to a received payload that is
    // empty.
    EXPECT_EQ(plainRx->Decode(nullptr, 0, plainOut.data(), &pc), 1);
    EXPECT_EQ(secretRx->Decode(nullptr, 0, secretOut.data(), &sc), 1);
    EXPECT_EQ(sc, 640);
    EXPECT_EQ(plainOut, secretOut);
    EXPECT_FALSE(capture.Contains("***ERROR***"));
}

TEST_F(ChannelTest, ForwardsSettingsAndCountersToItsCodec) {
    CAudioCodecChannel channel(AUDIO_CODEC_PCM_5MS);
    EXPECT_EQ(channel.GetFrameMs(), 5);
    EXPECT_EQ(channel.SetEncodedAudioFormat(1, 2, 48000), 240);
    channel.SetNativeAudioFormat(1, 2, 44100);
    // 5 ms at 44100 Hz is 220.5 samples, rounded up to 221, or 442 bytes.
    EXPECT_EQ(channel.GetNativeFrameSamples(), 221);
    EXPECT_EQ(channel.GetNativeFrameBytes(), 442);
    // Back to the codec's own rate, so 240 samples go in and come out without resampling and both
    // counters reach 480 bytes.
    channel.SetNativeAudioFormat(1, 2, 48000);
    channel.InitializeEncoder();
    channel.InitializeDecoder();
    std::vector<short> frame(240, 100);
    std::vector<BYTE> out(480);
    int length = 480;
    channel.Encode(frame.data(), 240, out.data(), &length);
    std::vector<short> back(240);
    int count = 480;
    channel.Decode(out.data(), length, back.data(), &count);
    DWORD encoded = 0;
    DWORD decoded = 0;
    channel.GetEncodedByteCount(&encoded);
    channel.GetDecodedByteCount(&decoded);
    EXPECT_EQ(encoded, 480u);  // PCM bytes handed to the encoder, not payload bytes
    EXPECT_EQ(decoded, 480u);
}

}  // namespace
