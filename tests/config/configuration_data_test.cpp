/*
 * Checks how CConfigurationData stores raw system, client and options records and decodes single
 * fields from them. The table in Fields() pairs a getter with the offset and width it should read,
 * and the helpers store a record of a given kind and compare each getter of that kind with the
 * same bytes decoded independently. Most tests build on that table, while the last four aim at
 * fields with a special layout or at the id lookup. Tests that store something use a store of
 * their own; the global one is only read, as the example of a store that has received nothing.
 */
#include "config/configuration_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Decides which setter takes a record, how long it may be and whether the client id matters; for
// System the id is ignored.
enum class Kind { System, Client, Options };

// One getter and the bytes it is expected to decode. The width is counted in bytes, and read
// widens the result to 32 bits so that getters of different types can share one table.
struct Field {
    const char* name;
    Kind kind;
    std::size_t offset;
    std::size_t width;
    std::function<std::uint32_t(const CConfigurationData&, std::int16_t)> read;
};

// The filler is cut to the width of T, giving 0x5A for one byte and 0x5A5A for two, and the result
// is widened with zeros on return.
template <typename T, typename Getter>
std::uint32_t ViaOutput(const CConfigurationData& store, Getter getter) {
    T value = static_cast<T>(0x5A5A5A5A);  // a getter that writes nothing shows up
    (store.*getter)(&value);
    return value;
}

// Same as ViaOutput, for getters that take the client id ahead of the output pointer.
template <typename T, typename Getter>
std::uint32_t ViaClientOutput(const CConfigurationData& store, std::int16_t id, Getter getter) {
    T value = static_cast<T>(0x5A5A5A5A);
    (store.*getter)(id, &value);
    return value;
}

// The type must be exactly what the getter's pointer points to, because &value is passed as it is;
// its size doubles as the field width. The stringised getter name labels failures.
#define SYSTEM_FIELD(getter, type, offset)                                               \
    Field {                                                                              \
#getter, Kind::System, offset, sizeof(type),                                     \
            [](const CConfigurationData& s,                                              \
               std::int16_t) { return ViaOutput<type>(s, &CConfigurationData::getter); } \
    }
// Takes the kind as an argument because client and options getters share this signature.
#define OUTPUT_FIELD(kind, getter, type, offset)                                             \
    Field {                                                                                  \
#getter, kind, offset, sizeof(type),                                                 \
            [](const CConfigurationData& s,                                                  \
               std::int16_t                                                                  \
                   id) { return ViaClientOutput<type>(s, id, &CConfigurationData::getter); } \
    }
// For getters that return the value. Here the type only supplies the width to compare, as no
// output variable is involved.
#define RETURN_FIELD(getter, type, offset)                                \
    Field {                                                               \
#getter, Kind::Client, offset, sizeof(type),                      \
            [](const CConfigurationData& s,                               \
               std::int16_t id) -> std::uint32_t { return s.getter(id); } \
    }

// Built once, on the first call. A getter added here is picked up by each test that walks the
// table, provided its offset plus width stays inside the record of its kind. The adaptive jitter
// buffer is absent because it is a single bit and is tested on its own.
const std::vector<Field>& Fields() {
    static const std::vector<Field> fields = {
        SYSTEM_FIELD(GetServerAudioPort, std::uint16_t, 0),
        SYSTEM_FIELD(GetServerDataPort, std::uint16_t, 12),
        SYSTEM_FIELD(GetServerAddress, std::uint32_t, 14),
        SYSTEM_FIELD(GetSecondaryServerDataPort, std::uint16_t, 18),
        SYSTEM_FIELD(GetSecondaryServerAddress, std::uint32_t, 20),
        SYSTEM_FIELD(GetSecondaryServerAudioPort, std::uint16_t, 25),
        SYSTEM_FIELD(GetAlternateServerAddress, std::uint32_t, 84),
        SYSTEM_FIELD(GetAlternateSecondaryServerAddress, std::uint32_t, 88),
        OUTPUT_FIELD(Kind::Client, GetClientAudioCodec, std::uint8_t, 0),
        OUTPUT_FIELD(Kind::Client, GetClientSpeakerDimReductionStep, std::uint8_t, 1),
        OUTPUT_FIELD(Kind::Client, GetClientSampleRate, std::uint16_t, 2),
        OUTPUT_FIELD(Kind::Client, GetClientSilenceSuppressionTime, std::uint16_t, 6),
        OUTPUT_FIELD(Kind::Client, GetClientPacketResequencerDepth, std::uint8_t, 8),
        OUTPUT_FIELD(Kind::Client, GetClientFramesPerPacket, std::uint8_t, 13),
        RETURN_FIELD(GetClientAutomaticGainControl, std::uint8_t, 14),
        OUTPUT_FIELD(Kind::Client, GetClientAutomaticGainControlLevel, std::uint16_t, 16),
        OUTPUT_FIELD(Kind::Client, GetClientEncodingComplexity, std::uint8_t, 18),
        RETURN_FIELD(GetClientVariableBitRate, std::uint8_t, 19),
        RETURN_FIELD(GetClientJitterBufferSize, std::uint16_t, 20),
        OUTPUT_FIELD(Kind::Client, GetClientEchoCancellation, std::uint8_t, 24),
        OUTPUT_FIELD(Kind::Client, GetClientEchoCancellationTail, std::uint16_t, 26),
        OUTPUT_FIELD(Kind::Client, GetClientEncodingQuality, std::uint8_t, 28),
        OUTPUT_FIELD(Kind::Client, GetClientAudioGraphParameter, std::uint16_t, 30),
        OUTPUT_FIELD(Kind::Client, GetClientEncryption, std::uint8_t, 35),
        OUTPUT_FIELD(Kind::Options, GetClientAutoAnswerRings, std::uint8_t, 5),
        OUTPUT_FIELD(Kind::Options, GetClientVoiceActivityDetectionTime, std::uint16_t, 22),
    };
    return fields;
}

unsigned RecordSize(Kind kind) {
    switch (kind) {
        case Kind::System:
            return CConfigurationData::kSystemRecordSize;
        case Kind::Client:
            return CConfigurationData::kClientRecordSize;
        case Kind::Options:
            return CConfigurationData::kClientOptionsSize;
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return 0;
}

// Passes the size on unchecked, so a caller can hand over a record that is too short or too long
// and observe what the setter does with it.
void Store(CConfigurationData& store, Kind kind, std::int16_t id, const Bytes& bytes) {
    const auto size = static_cast<unsigned>(bytes.size());
    switch (kind) {
        case Kind::System:
            store.SetSystemRecord(bytes.data(), size);
            break;
        case Kind::Client:
            store.SetClientRecord(id, bytes.data(), size);
            break;
        case Kind::Options:
            store.SetClientOptions(id, bytes.data(), size);
            break;
    }
}

// The expected value, computed without the class under test: bytes 0x40, 0x1F give 0x40 | 0x1F <<
// 8 = 0x1F40. The at() call throws if a field reaches past the buffer, so the buffer must cover
// the furthest field read.
std::uint32_t LittleEndian(const Bytes& bytes, std::size_t offset, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value |= static_cast<std::uint32_t>(bytes.at(offset + i)) << (8 * i);
    }
    return value;
}

// Neighbouring bytes differ everywhere, so a getter off by one byte reads a wrong value.
Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Steps by 131 modulo 256: seed 7 gives 7, 138, 13 and so on. As 131 is odd, no value
        // recurs within 256 bytes, and two seeds below 256 that differ give different bytes at
        // each position.
        bytes[i] = static_cast<std::uint8_t>(i * 131 + seed);
    }
    return bytes;
}

// Compares each field of one kind and goes on after a mismatch, so one run names each getter that
// is wrong. Fields of other kinds are skipped.
void ExpectRecord(const CConfigurationData& store, Kind kind, std::int16_t id,
                  const Bytes& expected) {
    for (const Field& field : Fields()) {
        if (field.kind == kind) {
            EXPECT_EQ(field.read(store, id), LittleEndian(expected, field.offset, field.width))
                << field.name << " client id " << id;
        }
    }
}

// A store of its own for each caller, so records from one case cannot leak into the next.
std::unique_ptr<CConfigurationData> NewStore() {
    return std::make_unique<CConfigurationData>();
}

// Uses two opposite records per field. The first proves that the getter reads its own bytes in the
// right order, the second that it takes nothing from the bytes around them.
TEST(ConfigurationDataTest, EachGetterReadsOnlyItsBytesLittleEndian) {
    const std::uint8_t marks[] = {0xA1, 0xB2, 0xC3, 0xD4};
    for (const Field& field : Fields()) {
        // The first and last client ids that have records.
        for (const std::int16_t id : {std::int16_t{0}, std::int16_t{999}}) {
            SCOPED_TRACE(testing::Message() << field.name << " client id " << id);
            const unsigned size = RecordSize(field.kind);

            Bytes marked(size, 0x00);
            // Copies as many marks as the field is wide, so a two-byte field must read 0xB2A1 and
            // a four-byte one 0xD4C3B2A1.
            std::memcpy(&marked[field.offset], marks, field.width);
            auto store = NewStore();
            Store(*store, field.kind, id, marked);
            EXPECT_EQ(field.read(*store, id), LittleEndian(marked, field.offset, field.width));

            // Zeros inside 0xFF: a single bit taken from a neighbouring byte makes the result
            // nonzero.
            Bytes surrounded(size, 0xFF);
            std::memset(&surrounded[field.offset], 0, field.width);
            store = NewStore();
            Store(*store, field.kind, id, surrounded);
            EXPECT_EQ(field.read(*store, id), 0u);
        }
    }
}

// A record of full size is taken, one a byte longer is dropped whole, and a shorter one replaces
// only the bytes it brings.
TEST(ConfigurationDataTest, RecordSizeLimitsAndShortRecords) {
    struct Case {
        Kind kind;
        unsigned shortSize;
    };
    // The short sizes end inside a field (system 16: address 14..17; client 20: jitter
    // buffer 20..21 just behind it; options 23: detection time 22..23).
    const Case cases[] = {{Kind::System, 16}, {Kind::Client, 20}, {Kind::Options, 23}};
    for (const Case& c : cases) {
        const unsigned size = RecordSize(c.kind);
        SCOPED_TRACE(testing::Message() << "record of " << size << " bytes");
        auto store = NewStore();
        const Bytes first = Pattern(size, 7);
        Store(*store, c.kind, 5, first);
        ExpectRecord(*store, c.kind, 5, first);

        // Seed 99 differs from seed 7 in each byte, so even a partial copy of the oversized record
        // would show.
        Store(*store, c.kind, 5, Pattern(size + 1, 99));
        ExpectRecord(*store, c.kind, 5, first);

        const Bytes shorter = Pattern(c.shortSize, 99);
        Store(*store, c.kind, 5, shorter);
        // The tail keeps its old bytes, even in the middle of a field. For options cut at 23, the
        // field at 22 takes its low byte 0xA5 from the new record and keeps the high byte 0xCC of
        // the old one, so it reads 0xCCA5.
        Bytes expected = first;
        std::copy(shorter.begin(), shorter.end(), expected.begin());
        ExpectRecord(*store, c.kind, 5, expected);
    }
}

// Relies on no test in this program storing into the global object before it runs; tests here that
// store use NewStore instead.
TEST(ConfigurationDataTest, RecordNeverArrivedReadsZero) {
    // One buffer serves the three kinds, so it has to reach at least to byte 91, the end of the
    // last system address.
    const Bytes zeros(CConfigurationData::kClientOptionsSize, 0);
    for (const std::int16_t id : {std::int16_t{0}, std::int16_t{999}}) {
        ExpectRecord(g_configurationData, Kind::System, id, zeros);
        ExpectRecord(g_configurationData, Kind::Client, id, zeros);
        ExpectRecord(g_configurationData, Kind::Options, id, zeros);
        EXPECT_FALSE(g_configurationData.GetClientAdaptiveJitterBuffer(id));
    }
}

// Both neighbours are stored before either is read, so an overlap between ids 3 and 4 would damage
// the first.
TEST(ConfigurationDataTest, ClientIdsKeepSeparateRecords) {
    auto store = NewStore();
    for (const Kind kind : {Kind::Client, Kind::Options}) {
        const unsigned size = RecordSize(kind);
        Store(*store, kind, 3, Pattern(size, 1));
        Store(*store, kind, 4, Pattern(size, 2));
        ExpectRecord(*store, kind, 3, Pattern(size, 1));
        ExpectRecord(*store, kind, 4, Pattern(size, 2));
    }
}

// Ids -1 and 1000 lie just outside the tables, the other two are the limits of int16_t. Storing
// must have no effect, and reading must still write a zero to the output, because the helpers
// start from a nonzero filler.
TEST(ConfigurationDataTest, ClientIdOutsideTablesIsDroppedAndReadsZero) {
    const Bytes zeros(CConfigurationData::kClientOptionsSize, 0);
    for (const std::int16_t id :
         {std::int16_t{-1}, std::int16_t{1000}, std::int16_t{-32768}, std::int16_t{32767}}) {
        SCOPED_TRACE(testing::Message() << "client id " << id);
        auto store = NewStore();
        // Filled with 0xFF so that a stray write cannot pass for the zeros expected below.
        Store(*store, Kind::Client, id, Bytes(CConfigurationData::kClientRecordSize, 0xFF));
        Store(*store, Kind::Options, id, Bytes(CConfigurationData::kClientOptionsSize, 0xFF));
        ExpectRecord(*store, Kind::Client, id, zeros);
        ExpectRecord(*store, Kind::Options, id, zeros);
        EXPECT_FALSE(store->GetClientAdaptiveJitterBuffer(id));
        // The tables' neighbours, where a write past either end would land.
        ExpectRecord(*store, Kind::System, 0, zeros);
        for (const std::int16_t edge : {std::int16_t{0}, std::int16_t{999}}) {
            ExpectRecord(*store, Kind::Client, edge, zeros);
            ExpectRecord(*store, Kind::Options, edge, zeros);
        }
    }
}

// Only the bit with value 2 counts. 0xFD sets each other bit and must read false; 0xFE clears only
// bit zero and must read true.
TEST(ConfigurationDataTest, AdaptiveJitterBufferIsBitOneOfByte34) {
    const struct {
        std::uint8_t flags;
        bool adaptive;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {0xFD, false}, {0xFE, true}};
    for (const auto& c : cases) {
        auto store = NewStore();
        Bytes record(CConfigurationData::kClientRecordSize, 0);
        record[34] = c.flags;
        store->SetClientRecord(7, record.data(), static_cast<unsigned>(record.size()));
        EXPECT_EQ(store->GetClientAdaptiveJitterBuffer(7), c.adaptive) << "flags " << int{c.flags};
    }
}

// The byte is not reduced to on or off: 2 and 255 come back as they were stored. The filler 0x5A
// is not one of the modes, so an output left alone fails.
TEST(ConfigurationDataTest, EncryptionModeIsStoredUnchanged) {
    for (const std::uint8_t mode : {0, 1, 2, 255}) {
        auto store = NewStore();
        Bytes record(CConfigurationData::kClientRecordSize, 0);
        record[35] = mode;
        store->SetClientRecord(7, record.data(), static_cast<unsigned>(record.size()));
        std::uint8_t read = 0x5A;
        store->GetClientEncryption(7, &read);
        EXPECT_EQ(read, mode);
    }
}

// The port covers bytes 25 and 26, across a 16-bit boundary, and is low byte first: 0x1F40 is
// 8000. The 0xFF around it would spoil a read shifted to an even offset.
TEST(ConfigurationDataTest, SecondaryServerAudioPortAtOddOffset) {
    auto store = NewStore();
    Bytes record(CConfigurationData::kSystemRecordSize, 0xFF);
    record[25] = 0x40;
    record[26] = 0x1F;
    store->SetSystemRecord(record.data(), static_cast<unsigned>(record.size()));
    std::uint16_t port = 0;
    store->GetSecondaryServerAudioPort(&port);
    EXPECT_EQ(port, 8000);
}

TEST(ConfigurationDataTest, AddressesKeepNetworkByteOrder) {
    const struct {
        std::size_t offset;
        void (CConfigurationData::*getter)(std::uint32_t*) const;
    } addresses[] = {{14, &CConfigurationData::GetServerAddress},
                     {20, &CConfigurationData::GetSecondaryServerAddress},
                     {84, &CConfigurationData::GetAlternateServerAddress},
                     {88, &CConfigurationData::GetAlternateSecondaryServerAddress}};
    const std::uint8_t octets[] = {192, 168, 10, 20};
    for (const auto& a : addresses) {
        auto store = NewStore();
        Bytes record(CConfigurationData::kSystemRecordSize, 0);
        std::memcpy(&record[a.offset], octets, sizeof(octets));
        store->SetSystemRecord(record.data(), static_cast<unsigned>(record.size()));
        std::uint32_t address = 0;
        ((*store).*a.getter)(&address);
        EXPECT_EQ(address & 0xFF, 192u) << "offset " << a.offset;
        std::uint8_t inMemory[4];
        std::memcpy(inMemory, &address, sizeof(inMemory));
        EXPECT_EQ(0, std::memcmp(inMemory, octets, sizeof(octets))) << "offset " << a.offset;
    }
}

// Even with a client record stored, the lookup returns false and leaves the output as it was, so a
// caller must test the result before using the id.
TEST(ConfigurationDataTest, LookupClientIdFindsNothing) {
    auto store = NewStore();
    // The temporary vector lives until the end of this statement, so the pointer stays valid
    // during the call.
    store->SetClientRecord(0, Pattern(50, 1).data(), 50);
    for (const std::uint16_t label : {0, 1, 999, 10000, 65535}) {
        std::uint16_t clientId = 0xBEEF;
        EXPECT_FALSE(store->LookupClientId(label, &clientId));
        EXPECT_EQ(clientId, 0xBEEF);
    }
}

}  // namespace
