// Creating the driver's buffers and reading its channel records (user-interface thread).
#include <cstdio>
#include <cstring>

#include "audio/device/asio_host.h"
#include "base/debug_print.h"
#include "platform/asio/asio.h"
#include "platform/asio/asio_name.h"

// Prepares a loaded driver's channels for the buffer switch: one pair of half-buffers for each,
// its record read, both halves silenced and equal names made distinct. CreateAsioBuffers is called
// by InitDriver once the channel counts and preferred size are known and the callbacks are filled
// in. It sets the input and output counts only after every record has been read, so a failure
// before that leaves the host with no channels. AsioSampleSize turns a sample type into bytes for
// the clearing done here and in the switch; a type it does not list gives 0.
int AsioSampleSize(ASIOSampleType type) {
    switch (type) {
        case ASIOSTInt16MSB:
        case ASIOSTInt16LSB:
            return 2;
        case ASIOSTInt24MSB:
        case ASIOSTInt24LSB:
            return 3;
        case ASIOSTInt32MSB:
        case ASIOSTFloat32MSB:
        case ASIOSTInt32MSB16:
        case ASIOSTInt32MSB18:
        case ASIOSTInt32MSB20:
        case ASIOSTInt32MSB24:
        case ASIOSTInt32LSB:
        case ASIOSTFloat32LSB:
        case ASIOSTInt32LSB16:
        case ASIOSTInt32LSB18:
        case ASIOSTInt32LSB20:
        case ASIOSTInt32LSB24:
            return 4;
        case ASIOSTFloat64MSB:
        case ASIOSTFloat64LSB:
            return 8;
        default:
            return 0;
    }
}

int CAsioHost::CreateAsioBuffers() {
    DebugPrint("Entering create_asio_buffers() ...");
    // Keeps both directions within the fixed arrays: 200 inputs become 128, and a negative count
    // becomes 0, so total cannot exceed the 256 slots.
    const auto clamp = [](ASIOLong channels, int most) {
        return channels < 0 ? 0 : (channels > most ? most : static_cast<int>(channels));
    };
    const int inputs = clamp(m_nInputChannels, kMaxInputs);
    const int outputs = clamp(m_nOutputChannels, kMaxOutputs);
    const int total = inputs + outputs;
    for (int index = 0; index < total; ++index) {
        const bool isInput = index < inputs;
        m_bufferInfos[index] = {};
        m_bufferInfos[index].isInput = isInput ? ASIOTrue : ASIOFalse;
        // Channel numbers start again at 0 for outputs: with 2 inputs, index 3 is output channel
        // 1.
        m_bufferInfos[index].channelNum = isInput ? index : index - inputs;
    }

    DebugPrint("Calling ASIOCreateBuffers(): %d buffers ...", total);
    const ASIOError created =
        ASIOCreateBuffers(m_bufferInfos, total, m_nPreferredSize, &m_callbacks);
    if (created != ASE_OK) {
        DebugPrint("... ASIOCreateBuffers() failed");
        return created;
    }
    DebugPrint("... ASIOCreateBuffers() suceeded.");
    // From here the driver holds buffers that the exit has to dispose of.
    m_bBuffersCreated = true;

    for (int index = 0; index < total; ++index) {
        ASIOChannelInfo& info = m_channelInfos[index];
        info = {};
        // ASIOGetChannelInfo reads channel and isInput to know which channel is meant, so they are
        // set after the record is cleared.
        info.channel = m_bufferInfos[index].channelNum;
        info.isInput = m_bufferInfos[index].isInput;
        if (const ASIOError error = ASIOGetChannelInfo(&info); error != ASE_OK) {
            return error;  // no channels: the switch and the lookups see none
        }
        info.name[sizeof(info.name) - 1] = '\0';
        // For 512 frames of a 4-byte type, 2048 bytes are cleared in each half. A type without a
        // known size gives 0 and its buffers are left as they are.
        const int bytes = m_nPreferredSize * AsioSampleSize(info.type);
        if (bytes > 0) {
            std::memset(m_bufferInfos[index].buffers[0], 0, static_cast<std::size_t>(bytes));
            std::memset(m_bufferInfos[index].buffers[1], 0, static_cast<std::size_t>(bytes));
        }
    }
    // MakeChannelNamesUnique loops up to BufferCount, so the counts must be set before it is
    // called.
    m_nInputBuffers = inputs;
    m_nOutputBuffers = outputs;
    MakeChannelNamesUnique();

    ASIOLong inputLatency = 0;
    ASIOLong outputLatency = 0;
    const ASIOError latencies = ASIOGetLatencies(&inputLatency, &outputLatency);
    m_nInputLatency = inputLatency;
    m_nOutputLatency = outputLatency;
    DebugPrint("ASIOGetLatencies (input: %d, output: %d)", inputLatency, outputLatency);
    // A latency error is returned, but the channels stay usable because their counts are already
    // set.
    return latencies;
}

// Channels of equal name become "name (#1)", "name (#2)", ... in buffer order.
void CAsioHost::MakeChannelNamesUnique() {
    const int total = BufferCount();
    for (int j = 0; j < total; ++j) {
        char original[sizeof(m_channelInfos[j].name)];
        std::memcpy(original, m_channelInfos[j].name, sizeof(original));
        int copies = 1;
        // Room for the longest suffix: with at most 256 channels, " (#256)" adds 7 characters.
        char extended[sizeof(original) + 16];
        for (int k = j + 1; k < total; ++k) {
            // For "Out", "Mic", "Out", "Out", the pass for index 0 renames index 2 to "Out (#2)"
            // and index 3 to "Out (#3)". Only then does index 0 become "Out (#1)", and the later
            // passes find no equal names.
            if (std::strcmp(m_channelInfos[k].name, original) == 0) {
                std::snprintf(extended, sizeof(extended), "%s (#%d)", original, ++copies);
                nubrix::asio::CopyAsioName(extended, m_channelInfos[k].name,
                                           sizeof(m_channelInfos[k].name));
            }
        }
        if (copies > 1) {
            std::snprintf(extended, sizeof(extended), "%s (#1)", original);
            nubrix::asio::CopyAsioName(extended, m_channelInfos[j].name,
                                       sizeof(m_channelInfos[j].name));
        }
    }
}
