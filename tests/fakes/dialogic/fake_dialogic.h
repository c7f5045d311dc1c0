// Test control of the fake Dialogic runtime. The fake simulates voice boards and their
// channels: hook changes, rings, dialing, call progress and caller ID come as events
// from its own thread, and while a channel plays or streams, that thread pulls 8-bit
// audio through the installed user I/O routine and hands the line's audio to the stream
// callback. Every call of the runtime's entry points is recorded.
//
// The three runtime libraries (libsrlmt.so, libdxxmt.so, libecmt.so) only forward to
// this library, which the tests link, so its state outlives their loads and unloads.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogic/dialogic_types.h"

namespace fake_dialogic {

struct ChannelScript {
    std::string name;
    unsigned char family = 1;  // CT_DFDM3 for a DM3 board
    unsigned char networkType = CT_NTANALOG;
    bool openFails = false;
    bool getCtInfoFails = false;
    int callerIdParameter = 1;  // what DXCH_CALLID reads; -1: the read fails
    int lineInParameter = 0;    // what DXCH_AUDIOLINEIN reads; -1: the read fails
    std::string callerId;       // what dx_gtcallid gives
    long callerIdError = -1;    // not -1: dx_gtcallid fails with this last error
    long callProgressResult = CR_CNCT;
    long connectionType = CON_PVD;
};

struct BoardScript {
    std::vector<ChannelScript> channels;
    bool openFails = false;
    bool listFails = false;
};

struct DialRecord {
    std::string digits;
    unsigned short mode = 0;
    bool hasParameters = false;
    DX_CAP parameters{};
    // The 16-bit field at a byte offset of the parameter block.
    unsigned short Field(int byteOffset) const { return parameters.ca_fields[byteOffset / 2]; }
};

struct ToneRecord {
    int frequency1 = 0, deviation1 = 0, frequency2 = 0, deviation2 = 0;
    int onTime = 0, onDeviation = 0, offTime = 0, offDeviation = 0;
    int repetitions = 0;
};

struct DeviceRecord {
    int handle = -1;
    std::string name;
    bool open = false;
    int hook = DX_ONHOOK;
    int bulkQueueSize = -1;
    bool eventMaskSet = false;
    unsigned int eventMask = 0;
    std::vector<std::pair<unsigned long, int>> parameters;               // dx_setparm, in order
    std::vector<std::pair<unsigned long, unsigned short>> ecParameters;  // ec_setparm
    bool volumeTableDefaulted = false;
    std::vector<DialRecord> dials;
    bool playing = false;
    int plays = 0;
    DX_IOTT playEntry{};
    std::vector<DV_TPT> playTerminations;
    DX_XPB playFormat{};
    bool streaming = false;
    int streams = 0;
    std::vector<DV_TPT> streamTerminations;
    DX_XPB streamFormat{};
    std::vector<unsigned char> played;  // pulled through the user I/O routine
    std::size_t recordedBytes = 0;      // handed to the stream callback
    std::size_t lineBytesWaiting = 0;
};

// Forgets everything: boards, devices, events, failures and the record. Only while no
// runtime call is in progress.
void Reset();
void AddVoiceBoard(const BoardScript& board);
// A board of default channels with these names, in this order.
inline BoardScript BoardOfChannels(std::initializer_list<const char*> names) {
    BoardScript board;
    for (const char* name : names) {
        ChannelScript channel;
        channel.name = name;
        board.channels.push_back(channel);
    }
    return board;
}
void SetDtiBoardCount(int count);
// From now on every call of the entry point fails with -1, the last error and message;
// with systemError the last error is EDX_SYSTEM and errno is set.
void FailCall(const std::string& entry, long lastError = 0x10,
              const std::string& message = "Fake failure", int systemError = 0);

// The handle of the latest dx_open of a device name, or -1.
int HandleOf(const std::string& name);
std::optional<DeviceRecord> Device(int handle);
std::optional<ToneRecord> Tone(int toneId);
int CallCount(const std::string& entry);
std::vector<std::string> Calls();
bool UserIoInstalled();

// The line: rings (the ring event comes when the channel's ring count is reached), the
// caller hanging up before an answer, the far end hanging up.
void Ring(int handle);
void RingOff(int handle);
void LoopCurrentOff(int handle);
void LoopCurrentReversal(int handle);
// Any event, as the runtime would report it.
void PostEvent(int handle, long type, const std::vector<unsigned char>& data = {});
void SetTerminationMasks(int handle, long play, long stream);
void SetCallProgress(int handle, long result, long connectionType);
void SetLastError(int handle, long error, const std::string& message);

// Audio recorded from the line, handed to the stream callback while the channel streams.
void FeedLine(int handle, const std::vector<unsigned char>& audio);

// While held, dials end only when released, so a test sees the line off hook before
// the call's outcome.
void HoldDialOutcomes(bool hold);

// Every wait for events fails from now on (the runtime's wait error), until Reset.
void EndWaits();

}  // namespace fake_dialogic
