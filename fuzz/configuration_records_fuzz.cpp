// The server's configuration records on any bytes: records of u8 kind (system, client,
// options), i16 client id, u16 length and that many bytes, each handed over in a buffer
// of exactly that length. The getters must give what a plain model of the records
// holds: a record longer than its layout or for a client id out of range changes nothing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "config/configuration_data.h"

namespace {

using Data = CConfigurationData;

// A plain byte image of what the store should hold: one system record, then the clients' records
// and options laid end to end, so client n's record starts at n * kClientRecordSize. The vectors
// start as zeros, the state each input leaves behind again.
struct Model {
    std::vector<std::uint8_t> system = std::vector<std::uint8_t>(Data::kSystemRecordSize);
    std::vector<std::uint8_t> clients =
        std::vector<std::uint8_t>(Data::kClientCount * Data::kClientRecordSize);
    std::vector<std::uint8_t> options =
        std::vector<std::uint8_t>(Data::kClientCount * Data::kClientOptionsSize);
};

// Little-endian, put together byte by byte, so it works at odd offsets such as r + 25 and on a
// host of either byte order: 0x34 0x12 gives 0x1234.
std::uint16_t Le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(Le16(p)) | (static_cast<std::uint32_t>(Le16(p + 2)) << 16);
}

void Expect(bool same, const char* field) {
    if (!same) {
        std::fprintf(stderr, "%s differs from the record\n", field);
        std::abort();
    }
}

void CheckSystem(const Data& data, const Model& model) {
    const std::uint8_t* r = model.system.data();
    std::uint16_t port = 0;
    std::uint32_t address = 0;
    data.GetServerAudioPort(&port);
    Expect(port == Le16(r + 0), "server audio port");
    data.GetServerDataPort(&port);
    Expect(port == Le16(r + 12), "server data port");
    data.GetServerAddress(&address);
    Expect(address == Le32(r + 14), "server address");
    data.GetSecondaryServerAudioPort(&port);
    Expect(port == Le16(r + 25), "secondary server audio port");
    data.GetAlternateSecondaryServerAddress(&address);
    Expect(address == Le32(r + 88), "alternate secondary server address");
}

// For an id out of range the expected values are all zero. The locals begin at zero and are
// reused, so a getter may either write zero or leave its argument alone for such an id.
void CheckClient(const Data& data, const Model& model, std::int16_t id) {
    const bool valid = id >= 0 && id < Data::kClientCount;
    static const std::vector<std::uint8_t> kZeros(Data::kClientOptionsSize);
    const std::uint8_t* c = valid ? &model.clients[id * Data::kClientRecordSize] : kZeros.data();
    const std::uint8_t* o = valid ? &model.options[id * Data::kClientOptionsSize] : kZeros.data();
    std::uint8_t byte = 0;
    std::uint16_t word = 0;
    data.GetClientAudioCodec(id, &byte);
    Expect(byte == c[0], "audio codec");
    data.GetClientSampleRate(id, &word);
    Expect(word == Le16(c + 2), "sample rate");
    Expect(data.GetClientJitterBufferSize(id) == Le16(c + 20), "jitter buffer size");
    // Only bit 1 of byte 34 counts: 0x03 reads as true, 0x01 as false.
    Expect(data.GetClientAdaptiveJitterBuffer(id) == ((c[34] & 0x02) != 0), "adaptive flag");
    data.GetClientEncryption(id, &byte);
    Expect(byte == c[35], "encryption mode");
    data.GetClientAutoAnswerRings(id, &byte);
    Expect(byte == o[5], "auto-answer rings");
    data.GetClientVoiceActivityDetectionTime(id, &word);
    Expect(word == Le16(o + 22), "voice activity detection time");
}

void Store(std::vector<std::uint8_t>* model, std::size_t at, std::size_t recordSize,
           const std::vector<std::uint8_t>& payload) {
    // A payload that is too long is dropped whole, not cut. A shorter one replaces just the
    // leading bytes: three bytes change at to at + 2 and the rest keeps its earlier content.
    if (payload.size() <= recordSize) {
        std::copy(payload.begin(), payload.end(), model->begin() + at);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    // One store for every input (as the program has one); what an input touched is
    // zeroed again afterwards, which is cheaper than a new store of 600 KB each time.
    static Data* const data = new Data;
    static Model* const model = new Model;
    // Also handed over below as a system and as a client record, so kClientOptionsSize must be no
    // smaller than either of those sizes.
    static const std::vector<std::uint8_t> zeros(Data::kClientOptionsSize);
    std::vector<std::int16_t> touched;
    std::size_t at = 0;
    while (at + 5 <= size) {
        const std::uint8_t kind = input[at] % 3;
        // Read as signed, so 0xFFFF becomes -1 and the input reaches ids below the range as well
        // as above it.
        const auto id = static_cast<std::int16_t>(Le16(input + at + 1));
        std::size_t length = Le16(input + at + 3);
        at += 5;
        // A length past the end of the input is cut to what is left: 300 with 8 bytes remaining
        // gives 8. The loop condition keeps size - at from wrapping.
        length = length < size - at ? length : size - at;
        const std::vector<std::uint8_t> payload(input + at, input + at + length);
        at += length;
        const bool valid = id >= 0 && id < Data::kClientCount;
        const auto bytes = static_cast<unsigned>(payload.size());
        if (kind == 0) {
            data->SetSystemRecord(payload.data(), bytes);
            Store(&model->system, 0, Data::kSystemRecordSize, payload);
        } else if (kind == 1) {
            data->SetClientRecord(id, payload.data(), bytes);
            if (valid) {
                Store(&model->clients, id * Data::kClientRecordSize, Data::kClientRecordSize,
                      payload);
            }
        } else {
            data->SetClientOptions(id, payload.data(), bytes);
            if (valid) {
                Store(&model->options, id * Data::kClientOptionsSize, Data::kClientOptionsSize,
                      payload);
            }
        }
        // Checked after each record, so a mismatch stops at the record that caused it, and the
        // system fields are compared after client writes too.
        CheckSystem(*data, *model);
        CheckClient(*data, *model, id);
        if (valid) {
            touched.push_back(id);
        }
    }
    // Full-size zero records, because a shorter one would leave the old tail in place. Store and
    // model are cleared alike; an id touched twice is merely zeroed twice.
    data->SetSystemRecord(zeros.data(), Data::kSystemRecordSize);
    std::fill(model->system.begin(), model->system.end(), 0);
    for (const std::int16_t id : touched) {
        data->SetClientRecord(id, zeros.data(), Data::kClientRecordSize);
        data->SetClientOptions(id, zeros.data(), Data::kClientOptionsSize);
        std::fill_n(model->clients.begin() + id * Data::kClientRecordSize, Data::kClientRecordSize,
                    0);
        std::fill_n(model->options.begin() + id * Data::kClientOptionsSize,
                    Data::kClientOptionsSize, 0);
    }
    return 0;
}
