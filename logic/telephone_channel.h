// One channel of a Dialogic voice board serving an interface as its audio device: the
// line state from the runtime's events, caller ID, hook control, dialing (plain or with
// call-progress analysis) and the audio streams between the board and the interface's
// rings (8-bit linear PCM, 8000 Hz, one channel on the board side).
//
// Threads: the user-interface thread sets the channel up, opens, closes and polls it;
// the interface's connection thread seizes, releases and dials; the telephone event
// thread runs OnEvent; the runtime's own threads call ReadToBoardData and
// WriteFromBoardData. The line operations, the events, open and close are serialised by
// one lock; the poll's flags and the phone state are atomic; the data routines take no
// lock at all and touch only the rings.
#pragma once

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "platform/dialogic/dialogic_entry_points.h"
#include "platform/win32/types.h"

class CRingBuffer;
class CTelephoneInterface;

// Phone states as the client reports them.
constexpr int kPhoneStateIdle = 0;
constexpr int kPhoneStateRinging = 1;
constexpr int kPhoneStateOffHook = 2;
constexpr int kPhoneStateConnected = 3;
constexpr int kPhoneStateOnHook = 4;

// A call-progress tone as the board is told to recognise it; frequencies in Hz, times in
// units of 10 ms.
struct TelephoneToneTemplate {
    const char* label;
    int toneId;
    int frequency1;
    int deviation1;
    int frequency2;
    int deviation2;
    int onTime;
    int onDeviation;
    int offTime;
    int offDeviation;
    int repetitions;
};

constexpr int kTelephoneToneTemplateCount = 9;
extern const std::array<TelephoneToneTemplate, kTelephoneToneTemplateCount> kTelephoneToneTemplates;

// What the channel keeps about its runtime device between calls.
struct DialogicChannelState {
    // 1 from a ring until the next play, dial, call-progress or set-hook event.
    int answerState = 0;
    // Dial tone present 1 s, wait for dial tone 3 s, dial tone off debounce 100 ms, no
    // answer after 30 s, intercept mode 4.
    std::array<int, 5> callProgress{};
    std::array<TelephoneToneTemplate, kTelephoneToneTemplateCount> tones{};
    int callerIdState = -1;  // -1 not read, 0 off, 1 on
    int lineInState = -1;    // the board's audio input jack: -1 not read, 0 off, 1 on
    int networkTimeslot = 0;
};

class CTelephoneChannel {
public:
    static constexpr int kNameUnits = 50;  // including the terminator
    static constexpr int kName8Bytes = 50;
    static constexpr int kCallerIdBytes = 52;
    static constexpr int kDigitBytes = 128;
    // The sample the board is given where no audio is queued for it.
    static constexpr BYTE kSilence = 0x7F;

    CTelephoneChannel();
    // Leaves the handle registry and waits for data routines in progress.
    ~CTelephoneChannel();
    CTelephoneChannel(const CTelephoneChannel&) = delete;
    CTelephoneChannel& operator=(const CTelephoneChannel&) = delete;

    // Listing, by the telephone interface.
    void SetOwner(CTelephoneInterface* owner) { m_pOwner = owner; }
    void Assign(const char* deviceName);
    bool IsInUse() const { return m_bInUse; }
    const char* GetName() const { return m_szName; }
    void OnSelected() {}

    // Set-up, before Open.
    void SetRingCount(BYTE rings);
    BYTE GetRingCount() const { return m_ringCount.load(std::memory_order_relaxed); }
    void SetAutoAnswer(bool on) { m_bAutoAnswer.store(on, std::memory_order_relaxed); }
    // The rings are borrowed: the receive side's ring is played to the line, the line's
    // recorded audio goes into the transmit side's ring. Close lets go of both.
    void SetStreamToBoardBuffer(CRingBuffer* ring);
    void SetStreamFromBoardBuffer(CRingBuffer* ring);

    // 0, or -1 when the channel cannot be opened.
    int Open();
    // Releases the line, closes the device and lets go of the rings; no data routine
    // touches them once this returns.
    void Close();

    // Line control; true means the request failed.
    bool Seize();
    bool Release();
    void Dial(const std::string& digits);

    // Queries of the client's poll.
    bool GetStateChange(int* previous, int* current);
    bool HasCallerId() const { return m_bCallerIdValid.load(std::memory_order_acquire); }
    void GetCallerId(char* destination, int size) const;
    bool IsAutoAnswerEnabled() const { return m_bAutoAnswer.load(std::memory_order_relaxed); }
    bool IsAutoAnswered() const { return m_bAutoAnswered.load(std::memory_order_relaxed); }

    // One runtime event of this channel's device, on the telephone event thread.
    void OnEvent(long eventType);

    // Data routines, on the runtime's threads: no lock, no wait.
    DWORD ReadToBoardData(BYTE* buffer, DWORD count);
    void WriteFromBoardData(const BYTE* buffer, DWORD count);

private:
    // Each of these runs with m_lock held.
    bool GoOffHook();
    bool GoOnHook();
    bool DialNumber(bool plain);
    bool StartStreamingToBoard();
    void StopStreamingToBoard();
    bool StartStreamingFromBoard();
    void StopStreamingFromBoard();
    void StopChannel();
    void SetCallerIdEnabled(bool on);
    void LogError(const char* text);
    void LogTermination(int kind, const char* text);
    void OnCallStatus(const char* text);
    void OnHookChanged();
    void OnCallProgress(const char* text);
    void OnRings(const char* text);
    bool StreamError(const char* call);

    bool ReleaseLine();
    bool HasRuntime() const;
    const DialogicEntryPoints& Rt() const;
    const char* ErrorMessage(long device) const;
    // Waits until no data routine holds a ring it took before the last change.
    void WaitForRingUsers();

    int m_previousState = kPhoneStateIdle;  // the poll's own
    std::atomic<int> m_phoneState{kPhoneStateIdle};
    char m_szName[kNameUnits * 3] = {};  // UTF-8, up to kNameUnits - 1 characters
    char m_szName8[kName8Bytes] = {};
    char m_szCallerId[kCallerIdBytes] = {};
    bool m_bOffHook = false;
    std::atomic<bool> m_bAutoAnswered{false};
    std::atomic<bool> m_bCallerIdValid{false};
    std::atomic<CRingBuffer*> m_pStreamToBoardBuffer{nullptr};
    std::atomic<CRingBuffer*> m_pStreamFromBoardBuffer{nullptr};
    bool m_bDialPending = false;
    char m_szDigits[kDigitBytes] = {};
    bool m_bInUse = false;
    DX_IOTT m_playEntry{};
    int m_hDevice = -1;
    bool m_bStreamingToBoard = false;
    std::atomic<bool> m_bAutoAnswer{false};
    std::atomic<BYTE> m_ringCount{2};

    DialogicChannelState m_device;
    DV_TPT m_terminations[2]{};
    DX_XPB m_format{};
    DX_CAP m_callProgressBlock{};

    CTelephoneInterface* m_pOwner = nullptr;
    mutable std::mutex m_lock;
    // Data routines inside a ring; Close waits for 0 after letting go of the rings.
    std::atomic<int> m_ringUsers{0};
};
