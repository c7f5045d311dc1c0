// The two audio streams between the board and the rings, and the error and termination
// traces.
#include <cerrno>

#include "base/debug_print.h"
#include "base/ring_buffer.h"
#include "logic/telephone_channel.h"
#include "logic/telephone_interface.h"

namespace {

// Starts and stops the play from the receive ring to the line and the recording from the line, and
// writes the error and termination traces. The play is guarded by a flag, so repeated starts or
// stops only leave a trace; the recording has no such flag. Starting the play opens the ring's
// input and stopping closes it, so audio gathers only while the line can take it. Callers hold the
// channel lock.
constexpr unsigned short kBargeInOff = 0;
constexpr unsigned short kNonLinearProcessingOn = 1;
// At 8000 one-byte samples a second, 1024 bytes carry 128 ms of audio.
constexpr unsigned short kStreamTransferBytes = 1024;
// The data comes from user I/O routines instead of a file, and this entry is the last in its
// table.
constexpr unsigned short kPlayThroughUserIo = IO_UIO | IO_EOT;

const char* TerminationWord(long mask) {
    switch (mask) {
        // The mask is compared as a whole value, not bit by bit.
        case TM_NORMTERM:
            return "Normal Termination";
        case TM_MAXDTMF:
            return "MAXDTMF.";
        case TM_MAXSIL:
            return "MAXSIL.";
        case TM_MAXNOSIL:
            return "MAXNOSIL.";
        case TM_LCOFF:
            return "LCOFF.";
        case TM_MAXTIME:
            return "MAXTIME.";
        case TM_USRSTOP:
            return "USER STOP.";
        case TM_EOD:
            return "END OF DATA.";
        case TM_BARGEIN:
            return "BARGEIN.";
        case TM_ERROR:
            return "ERROR.";
        default:
            return "Unknown.";
    }
}

}  // namespace

bool CTelephoneChannel::StartStreamingToBoard() {
    if (m_bStreamingToBoard) {
        DebugPrint("%s: Multiple calls to start streaming to board...", m_szName);
        return false;
    }
    // The flag stays set if the play fails, so StopStreamingToBoard still closes the ring's input
    // that is opened below.
    m_bStreamingToBoard = true;
    DebugPrint("%s: Start streaming to board...", m_szName);
    m_playEntry = DX_IOTT{};
    m_playEntry.io_type = kPlayThroughUserIo;
    // With user I/O there is no file; this value identifies the device to the read routine.
    m_playEntry.io_fhandle = m_hDevice;
    m_playEntry.io_offset = 0;
    m_playEntry.io_length = -1;
    bool failed = false;
    // The play is asynchronous, so its entry, terminations and format are members that outlive
    // this call.
    if (Rt().dx_playiottdata(m_hDevice, &m_playEntry, m_terminations, &m_format, EV_ASYNC) < 0) {
        LogError("dx_playiottdata()");
        failed = true;
    }
    // Even a play that did not start lets the receive side fill the ring again.
    if (CRingBuffer* ring = m_pStreamToBoardBuffer.load(std::memory_order_relaxed)) {
        ring->EnableInput();
    }
    return failed;
}

void CTelephoneChannel::StopStreamingToBoard() {
    if (!m_bStreamingToBoard) {
        DebugPrint("%s: Multiple call to stop streaming to board...", m_szName);
        return;
    }
    // Input closes before the channel stops, so no new audio piles up for a play that is ending.
    if (CRingBuffer* ring = m_pStreamToBoardBuffer.load(std::memory_order_relaxed)) {
        ring->DisableInput();
    }
    m_bStreamingToBoard = false;
    DebugPrint("%s: Stop streaming to board...", m_szName);
    StopChannel();
}

void CTelephoneChannel::StopChannel() {
    // Synchronous, so the channel is idle when Dial goes on to send digits. Waiting under the lock
    // is possible because the data routines do not take it.
    Rt().dx_stopch(m_hDevice, EV_SYNC);
}

bool CTelephoneChannel::StreamError(const char* call) {
    DebugPrint("ERROR: %s: \"%s\" (0x%02x)", call, ErrorMessage(m_hDevice),
               static_cast<unsigned>(Rt().ATDV_LASTERR(m_hDevice)));
    // The fixed result lets callers log and report failure in one return statement.
    return true;
}

bool CTelephoneChannel::StartStreamingFromBoard() {
    const DialogicEntryPoints& rt = Rt();
    rt.dx_clrdigbuf(m_hDevice);
    DebugPrint("%s: Start streaming from board...", m_szName);
    // The parameter calls take an address, so one variable is reused. All three settings precede
    // ec_stream, and the first failure means no stream is started.
    unsigned short value = kBargeInOff;
    if (rt.ec_setparm(m_hDevice, DXCH_BARGEIN, &value) == -1) {
        return StreamError("ec_setparm(DXCH_BARGEIN)");
    }
    value = kNonLinearProcessingOn;
    if (rt.ec_setparm(m_hDevice, ECCH_NLP, &value) == -1) {
        return StreamError("ec_setparm(ECCH_NLP)");
    }
    value = kStreamTransferBytes;
    if (rt.ec_setparm(m_hDevice, ECCH_XFERBUFFERSIZE, &value) == -1) {
        return StreamError("ec_setparm(ECCH_XFERBUFFERSIZE)");
    }
    if (rt.ec_stream(m_hDevice, m_terminations, &m_format, TelephoneStreamCallback,
                     EC_STREAM_ASYNC) == -1) {
        return StreamError("ec_stream()");
    }
    return false;
}

void CTelephoneChannel::StopStreamingFromBoard() {
    DebugPrint("%s: Stop streaming from board...", m_szName);
    Rt().ec_stopch(m_hDevice, EC_FULLDUPLEX, EV_ASYNC);
}

void CTelephoneChannel::LogError(const char* text) {
    // Saved first, since the runtime calls that follow may change errno.
    const int systemError = errno;
    if (Rt().ATDV_LASTERR(m_hDevice) == EDX_SYSTEM) {
        DebugPrint("ERROR: %s ... Code %d", m_szName, systemError);
    } else {
        DebugPrint("ERROR: %s %s %s", m_szName, text, ErrorMessage(m_hDevice));
    }
}

void CTelephoneChannel::LogTermination(int kind, const char* text) {
    // Recording and playing keep separate termination masks, so kind 2 asks for the stream's and
    // other kinds for the play's.
    const long mask = kind == 2 ? Rt().ATEC_TERMMSK(m_hDevice) : Rt().ATDX_TERMMSK(m_hDevice);
    DebugPrint("%s %s", text, TerminationWord(mask));
}
