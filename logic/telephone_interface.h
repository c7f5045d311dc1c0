// The Dialogic telephone interface: binds the voice runtime, lists the voice boards'
// channels into ten records, registers the play routines with the runtime and runs the
// one event thread that hands each runtime event to the channel of its device. Without
// the runtime nothing here runs and the device is not offered.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <string>

#include "logic/telephone_channel.h"
#include "platform/dialogic/dialogic_runtime.h"

// Asks the operator a yes/no question for the telephone channels; the window layer
// answers it with a message box.
class ITelephoneOperatorPrompt {
public:
    virtual ~ITelephoneOperatorPrompt() = default;
    // True for Yes.
    virtual bool AskYesNo(const char* caption, const char* text) = 0;
};

class CTelephoneInterface {
public:
    static constexpr int kMaxChannels = 10;

    CTelephoneInterface();
    // Waits for the event thread, which ends only when the runtime's wait fails; the
    // program's own object is never destroyed.
    ~CTelephoneInterface();
    CTelephoneInterface(const CTelephoneInterface&) = delete;
    CTelephoneInterface& operator=(const CTelephoneInterface&) = delete;

    bool BindLibraries();
    // -1 without the runtime, 1 when a board cannot be opened or listed, else 0.
    int Initialize();
    void Shutdown() {}

    bool IsAvailable() const { return m_voiceBoardCount != 0 && m_channelCount != 0; }
    bool GetChannelName(int index, std::string* name) const;
    CTelephoneChannel* FindChannel(const std::string& name);
    int GetChannelCount() const { return m_channelCount; }

    // The event loop; runs on the interface's own thread until the runtime's wait fails.
    void EventThread();

    // For the channels.
    bool IsRuntimeBound() const { return m_runtime.IsBound(); }
    const DialogicEntryPoints& Runtime() const { return m_runtime.Api(); }
    int GetDtiBoardCount() const { return m_dtiBoardCount; }
    // Set by the window layer; until then every question is answered No.
    void SetOperatorPrompt(ITelephoneOperatorPrompt* prompt) {
        m_pPrompt.store(prompt, std::memory_order_release);
    }
    bool AskOperator(const char* caption, const char* text);
    bool HasOperatorPrompt() const { return m_pPrompt.load(std::memory_order_acquire) != nullptr; }

private:
    class CEventThread;

    std::array<CTelephoneChannel, kMaxChannels> m_channels;
    int m_voiceBoardCount = 0;
    int m_channelCount = 0;
    DX_UIO m_userIo{};
    int m_dtiBoardCount = 0;
    std::atomic<ITelephoneOperatorPrompt*> m_pPrompt{nullptr};
    // Freed after the event thread has ended (members go in reverse order).
    nubrix::dialogic::CDialogicRuntime m_runtime;
    std::unique_ptr<CEventThread> m_pEventThread;
};

// The program's one telephone interface; built before the application starts and kept
// until the process ends, since its event thread waits without a time limit.
extern CTelephoneInterface& g_telephoneInterface;

// The registry of channels by runtime device handle, which the event thread and the data
// routines read.
constexpr int kMaxTelephoneDeviceHandle = 255;
bool RegisterTelephoneChannel(int handle, CTelephoneChannel* channel);
CTelephoneChannel* FindTelephoneChannel(long handle);
// Removes every entry of the channel and waits for data routines that may still use it.
void UnregisterTelephoneChannel(CTelephoneChannel* channel);

// The user I/O routines of the play to the board; the runtime passes the play's file
// handle, which is the channel's device handle.
int TelephoneUioRead(int handle, char* buffer, unsigned count);
int TelephoneUioWrite(int handle, char* buffer, unsigned count);
long TelephoneUioSeek(int handle, long offset, int origin);
// The data routine of the echo-cancelled record stream.
int TelephoneStreamCallback(int handle, char* buffer, unsigned count);
