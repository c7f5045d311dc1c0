/*
 * Turns the runtime's board list into channel records and then feeds those records with events.
 * Initialize fills m_channels from index 0 upward without gaps, and the name look-up relies on
 * that. Afterwards control comes from the runtime: the event thread takes one event at a time and
 * finds its channel through the registry by device handle, not through m_channels.
 */
#include "logic/telephone_interface.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "base/debug_print.h"
#include "base/thread.h"

namespace {

// The program's object is built in place and never destroyed: its event thread may be
// waiting in the runtime when the process ends.
alignas(CTelephoneInterface) unsigned char g_telephoneInterfaceStorage[sizeof(CTelephoneInterface)];

}  // namespace

CTelephoneInterface& g_telephoneInterface =
    *new (g_telephoneInterfaceStorage) CTelephoneInterface();

// Runs the owner's loop on a CThread. Stop is called in this destructor because Thread is
// overridden here: by the time the base destructor runs, the override and m_owner are gone.
class CTelephoneInterface::CEventThread : public CThread {
public:
    explicit CEventThread(CTelephoneInterface& owner) : m_owner(owner) {}
    ~CEventThread() override { Stop(); }

protected:
    void Thread() override { m_owner.EventThread(); }

private:
    CTelephoneInterface& m_owner;
};

CTelephoneInterface::CTelephoneInterface() {
    // Each record keeps a pointer back to this object, so the object has to stay at its address.
    for (CTelephoneChannel& channel : m_channels) {
        channel.SetOwner(this);
    }
}

CTelephoneInterface::~CTelephoneInterface() {
    m_pEventThread.reset();
}

bool CTelephoneInterface::BindLibraries() {
    return m_runtime.Bind();
}

int CTelephoneInterface::Initialize() {
    if (!BindLibraries()) {
        return -1;
    }
    const DialogicEntryPoints& rt = m_runtime.Api();
    m_channelCount = 0;
    char voiceClass[] = "Voice";
    char dtiClass[] = "DTI";
    rt.sr_getboardcnt(voiceClass, &m_voiceBoardCount);
    rt.sr_getboardcnt(dtiClass, &m_dtiBoardCount);

    std::vector<SRLDEVICEINFO> subDevices;
    // Boards are numbered from 1: a count of 2 opens dxxxB1 and dxxxB2.
    for (int board = 1; board <= m_voiceBoardCount; ++board) {
        // Sixteen bytes fit the longest name exactly: 5 for "dxxxB", up to 10 digits of an int and
        // the terminator.
        char boardName[16];
        std::snprintf(boardName, sizeof(boardName), "dxxxB%d", board);
        const int boardHandle = rt.dx_open(boardName, 0);
        if (boardHandle == -1) {
            DebugPrint("ERROR: Dialogic initialization unable to open board '%s'", boardName);
            return 1;
        }
        int count = 0;
        // The call without an array only asks for the size. With four channels it answers
        // ESR_INSUFBUF and sets count to 4; the loop then makes room for four and asks again, and
        // repeats if the number has grown meanwhile.
        long result = rt.SRLGetSubDevicesOnVirtualBoard(boardName, &count, nullptr);
        while (result == ESR_INSUFBUF) {
            subDevices.assign(count > 0 ? count : 0, SRLDEVICEINFO{});
            result = rt.SRLGetSubDevicesOnVirtualBoard(boardName, &count, subDevices.data());
        }
        if (result != 0) {
            DebugPrint("ERROR: Dialogic initialization unable to get Sub Devices on board '%s'",
                       boardName);
            return 1;
        }
        // The count comes from the runtime, so the vector's own size also bounds the index.
        for (int i = 0; i < count && i < static_cast<int>(subDevices.size()); ++i) {
            // This leaves only the inner loop; later boards are still opened and listed but add
            // nothing. Three boards of four channels give 4 + 4 + 2 records.
            if (m_channelCount >= kMaxChannels) {
                break;
            }
            // One zeroed byte more than the field, so a name that fills szDevName completely still
            // ends in a terminator.
            char name[sizeof(SRLDEVICEINFO::szDevName) + 1] = {};
            std::memcpy(name, subDevices[i].szDevName, sizeof(subDevices[i].szDevName));
            m_channels[m_channelCount].Assign(name);
            ++m_channelCount;
        }
        rt.dx_close(boardHandle);
    }

    m_userIo.u_read = TelephoneUioRead;
    m_userIo.u_write = TelephoneUioWrite;
    m_userIo.u_seek = TelephoneUioSeek;
    if (rt.dx_setuio(m_userIo) == -1) {
        DebugPrint("Error during dx_setuio() configuration");
    }
    // A repeated Initialize keeps the running thread, as two waiting threads would share out the
    // events between them. A thread that did not start is dropped so that a later call can try
    // again.
    if (!m_pEventThread) {
        m_pEventThread = std::make_unique<CEventThread>(*this);
        if (!m_pEventThread->Start()) {
            m_pEventThread.reset();
        }
    }
    return 0;
}

bool CTelephoneInterface::GetChannelName(int index, std::string* name) const {
    if (index < 0 || index >= kMaxChannels || !m_channels[index].IsInUse()) {
        return false;
    }
    *name = m_channels[index].GetName();
    return true;
}

CTelephoneChannel* CTelephoneInterface::FindChannel(const std::string& name) {
    for (CTelephoneChannel& channel : m_channels) {
        // Records are filled from the front, so the first free one ends the search.
        if (!channel.IsInUse()) {
            return nullptr;
        }
        if (name == channel.GetName()) {
            // The look-up has a side effect: the channel found is told that it was selected.
            channel.OnSelected();
            return &channel;
        }
    }
    return nullptr;
}

bool CTelephoneInterface::AskOperator(const char* caption, const char* text) {
    // Loaded once, so the null test and the call use the same prompt even if the window layer
    // replaces it in between.
    ITelephoneOperatorPrompt* prompt = m_pPrompt.load(std::memory_order_acquire);
    return prompt != nullptr && prompt->AskYesNo(caption, text);
}

void CTelephoneInterface::EventThread() {
    const DialogicEntryPoints& rt = m_runtime.Api();
    for (;;) {
        if (rt.sr_waitevt(SR_WAIT_FOREVER) == -1) {
            const char* message = rt.ATDV_ERRMSGP(SRL_DEVICE);
            DebugPrint("sr_waitevt: %s", message != nullptr ? message : "");
            return;
        }
        // Both values describe the event the last wait returned, so they are read before waiting
        // again.
        const long device = rt.sr_getevtdev(0);
        const long type = rt.sr_getevttype(0);
        // Events of unregistered devices are dropped. OnEvent runs on this thread, so a slow
        // handler holds up the events of all channels.
        if (CTelephoneChannel* channel = FindTelephoneChannel(device)) {
            channel->OnEvent(type);
        }
    }
}
