// The fake runtime's entry points: each one is recorded, may be scripted to fail, and
// works on the simulated boards and channels.
#include "tests/fakes/dialogic/fake_entries.h"

#include <cstdio>
#include <cstring>

#include "tests/fakes/dialogic/fake_runtime.h"

namespace fake_dialogic::entry {
namespace {

constexpr long EDX_BUSY = 0x12;
constexpr long EDX_BADPARM = 0x13;
constexpr long kCsIdle = 1;
// Bounds the copy of a termination list, so a list that never ends with a type other than IO_CONT
// is still read for no more than eight entries.
constexpr std::size_t kMaxTerminations = 8;

CFakeRuntime& Rt() {
    return CFakeRuntime::Instance();
}

// The board number of a name "dxxxB<n>", or 0.
int BoardNumber(const char* name) {
    int board = 0;
    char rest = 0;
    if (name != nullptr && std::sscanf(name, "dxxxB%d%c", &board, &rest) == 1) {
        return board;
    }
    return 0;
}

void SetError(FakeDevice& device, long error, const char* message) {
    device.lastError = error;
    device.errorMessage = message;
}

// Copies up to and including the first entry whose type is not IO_CONT: two IO_CONT entries and
// then a closing one give three. A null list gives an empty copy. The copy lets a test look at the
// terminations after the caller's array has gone.
std::vector<DV_TPT> CopyTerminations(const DV_TPT* list) {
    std::vector<DV_TPT> copy;
    for (std::size_t i = 0; list != nullptr && i < kMaxTerminations; ++i) {
        copy.push_back(list[i]);
        if (list[i].tp_type != IO_CONT) {
            break;
        }
    }
    return copy;
}

// Packs the hook state as the first field of a DX_CST, as raw bytes, which is the form in which
// sr_getevtdatap hands out event data.
std::vector<unsigned char> HookData(int hookState) {
    DX_CST data{static_cast<unsigned short>(hookState), 0};
    std::vector<unsigned char> bytes(sizeof(data));
    std::memcpy(bytes.data(), &data, sizeof(data));
    return bytes;
}

}  // namespace

// Works in two steps for a caller who does not know the size: a call with no array or too small a
// count gets the needed count back, and a second call with enough room gets the names. Errors are
// returned as positive codes, not as -1.
long SRLGetSubDevicesOnVirtualBoard(char* boardName, int* count, SRLDEVICEINFO* devices) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("SRLGetSubDevicesOnVirtualBoard");
    if (rt.Fails("SRLGetSubDevicesOnVirtualBoard", -1)) {
        return 3;
    }
    const int board = BoardNumber(boardName);
    if (board < 1 || board > static_cast<int>(rt.boards.size())) {
        return 2;
    }
    const BoardScript& script = rt.boards[board - 1];
    if (script.listFails) {
        return 3;
    }
    const int needed = static_cast<int>(script.channels.size());
    // With 4 channels and *count at 0, *count becomes 4 and no name is written. A board without
    // channels skips this test, so a null array is accepted there and the call ends with a count
    // of 0.
    if (needed > 0 && (devices == nullptr || *count < needed)) {
        *count = needed;
        return ESR_INSUFBUF;
    }
    for (int i = 0; i < needed; ++i) {
        // strncpy adds no terminator when it fills its limit. Clearing the whole field and copying
        // one byte less keeps a long name terminated.
        std::memset(devices[i].szDevName, 0, sizeof(devices[i].szDevName));
        std::strncpy(devices[i].szDevName, script.channels[i].name.c_str(),
                     sizeof(devices[i].szDevName) - 1);
    }
    *count = needed;
    return 0;
}

// A class name other than the two known ones is not an error: it gives a count of 0 and success.
// FailCall has no effect here, because the failure table is not asked.
int sr_getboardcnt(char* className, int* count) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("sr_getboardcnt");
    if (std::strcmp(className, "Voice") == 0) {
        *count = static_cast<int>(rt.boards.size());
    } else if (std::strcmp(className, "DTI") == 0) {
        *count = rt.dtiBoards;
    } else {
        *count = 0;
    }
    return 0;
}

// Takes the oldest event off the queue and makes it the current one, which the sr_getevt functions
// then read. A negative timeout waits without limit, and 0 only looks at the queue.
long sr_waitevt(long timeout) {
    CFakeRuntime& rt = Rt();
    std::unique_lock<std::mutex> hold(rt.lock);
    rt.Record("sr_waitevt");
    // The waits test this under the lock, so a wakeup without cause, or one for an event another
    // waiter has taken, goes back to waiting for the time that is left.
    auto ready = [&] { return rt.endWaits || !rt.events.empty(); };
    if (timeout < 0) {
        rt.eventReady.wait(hold, ready);
    } else {
        rt.eventReady.wait_for(hold, std::chrono::milliseconds(timeout), ready);
    }
    // Ended waits come before queued events: after EndWaits this returns -1 even with events in
    // the queue, and leaves them there. The timeout error is set only when the waits were not
    // ended, so that the message from EndWaits survives.
    if (rt.endWaits || rt.events.empty()) {
        if (!rt.endWaits) {
            rt.srlLastError = 0x21;
            rt.srlMessage = "Timeout";
        }
        return -1;
    }
    // Replacing the current event frees the data of the one before it, so a pointer from
    // sr_getevtdatap must not be used after the next successful wait.
    rt.current = std::move(rt.events.front());
    rt.events.pop_front();
    return 0;
}

// Ignores its argument and answers for the event last taken by sr_waitevt. An event without data
// gives null, such as the one that ends a play. The call is not recorded, nor are the two below.
void* sr_getevtdatap(long) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    return rt.current.data.empty() ? nullptr : rt.current.data.data();
}

long sr_getevttype(long) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    return rt.current.type;
}

long sr_getevtdev(long) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    return rt.current.device;
}

// The pointer leads into the stored string, and the lock is released on return, so the text must
// be read before a later error replaces it. SRL_DEVICE selects the runtime's own message, where
// failures without a device are kept.
const char* ATDV_ERRMSGP(long device) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    if (device == SRL_DEVICE) {
        return rt.srlMessage.c_str();
    }
    FakeDevice* found = rt.Find(static_cast<int>(device));
    return found != nullptr ? found->errorMessage.c_str() : "Invalid device handle";
}

// Uses Find and not FindOpen, so a closed device still reports its last error and asking does not
// overwrite it. An unknown handle gives the same code that FindOpen sets for a bad device.
long ATDV_LASTERR(long device) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    if (device == SRL_DEVICE) {
        return rt.srlLastError;
    }
    FakeDevice* found = rt.Find(static_cast<int>(device));
    return found != nullptr ? found->lastError : 0x11;
}

// Tells a board from a channel by its name, and adds a new device under the next handle. Opening
// one name twice gives two handles with separate state.
int dx_open(const char* name, int) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_open");
    if (rt.Fails("dx_open", -1) || name == nullptr) {
        return -1;
    }
    FakeDevice device;
    device.record.name = name;
    device.record.open = true;
    const int board = BoardNumber(name);
    // A board number out of range falls through to the channel search, and ends as "No such
    // device" unless a channel has that very name.
    if (board >= 1 && board <= static_cast<int>(rt.boards.size())) {
        if (rt.boards[board - 1].openFails) {
            return -1;
        }
        device.isBoard = true;
        device.board = board;
    } else {
        const ChannelScript* script = nullptr;
        for (const BoardScript& each : rt.boards) {
            for (const ChannelScript& channel : each.channels) {
                if (channel.name == name) {
                    script = &channel;
                }
            }
        }
        // The search does not stop at the first match, so of two channels with the same name the
        // one added last is used.
        if (script == nullptr || script->openFails) {
            rt.srlLastError = 0x11;
            rt.srlMessage = "No such device";
            return -1;
        }
        // The device gets its own copy of the script. Later changes through dx_setparm or
        // SetCallProgress stay with this handle and do not reach the board's script.
        device.script = *script;
    }
    // Handles start at 1, which leaves 0 free to mean that the thread is in no data routine. They
    // are not reused before Reset, since closed devices keep their entry.
    const int handle = rt.nextHandle++;
    device.record.handle = handle;
    rt.devices[handle] = std::move(device);
    return handle;
}

// Play and stream are stopped before the device is marked closed, and no termination events are
// posted. The entry stays in the map, so that a test can still read the record.
int dx_close(int handle) {
    CFakeRuntime& rt = Rt();
    std::unique_lock<std::mutex> hold(rt.lock);
    rt.Record("dx_close");
    FakeDevice* device = rt.FindOpen(handle);
    if (device == nullptr || rt.Fails("dx_close", handle)) {
        return -1;
    }
    // A closed device moves no more audio; hook changes already asked for still end
    // with their event.
    rt.StopPlay(hold, *device, false);
    // StopPlay may have released the lock while it waited, so the device is looked up afresh.
    device = rt.Find(handle);
    rt.StopStream(hold, *device, false);
    rt.Find(handle)->record.open = false;
    return 0;
}

// One set of routines serves all devices. The thread looks up the read routine on each pass, so a
// new set also takes effect for plays already running.
int dx_setuio(DX_UIO routines) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_setuio");
    if (rt.Fails("dx_setuio", -1)) {
        return -1;
    }
    rt.userIo = routines;
    rt.userIoInstalled = true;
    return 0;
}

int dx_setchxfercnt(int handle, int bufferSizeCode) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_setchxfercnt");
    FakeDevice* device = rt.FindOpen(handle);
    if (device == nullptr || rt.Fails("dx_setchxfercnt", handle)) {
        return -1;
    }
    // The code is only kept for the test to see; the thread goes on reading play data in blocks of
    // its own fixed size.
    device->record.bulkQueueSize = bufferSizeCode;
    return 0;
}

int dx_getctinfo(int handle, CT_DEVINFO* info) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_getctinfo");
    FakeDevice* device = rt.FindOpen(handle);
    if (device == nullptr || rt.Fails("dx_getctinfo", handle)) {
        return -1;
    }
    // This failure belongs to one channel's script, whereas FailCall makes the call fail for every
    // handle.
    if (device->script.getCtInfoFails) {
        SetError(*device, EDX_BADPARM, "No device information");
        return -1;
    }
    *info = CT_DEVINFO{};
    info->ct_devfamily = device->script.family;
    info->ct_nettype = device->script.networkType;
    return 0;
}

int dx_setevtmsk(int handle, unsigned int mask) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_setevtmsk");
    FakeDevice* device = rt.FindOpen(handle);
    if (device == nullptr || rt.Fails("dx_setevtmsk", handle)) {
        return -1;
    }
    device->record.eventMaskSet = true;
    device->record.eventMask = mask;
    return 0;
}

int dx_setparm(int handle, unsigned long parameter, void* value) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_setparm");
    FakeDevice* device = rt.FindOpen(handle);
    if (device == nullptr || rt.Fails("dx_setparm", handle) || value == nullptr) {
        return -1;
    }
    // The value is read as an int, so the caller must pass the address of at least that many
    // bytes. memcpy makes no demand on its alignment.
    int number = 0;
    std::memcpy(&number, value, sizeof(number));
    // Settings are appended, not replaced. The list keeps the order of the calls, and Ring uses
    // the last ring count in it.
    device->record.parameters.emplace_back(parameter, number);
    // Also stored in the script, so that dx_getparm gives back what was set.
    if (parameter == DXCH_CALLID) {
        device->script.callerIdParameter = number;
    }
    return 0;
}

int dx_setsvmt(int handle, unsigned short tableType, SV_VMT* table, unsigned short flags) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_setsvmt");
    FakeDevice* device = rt.FindOpen(handle);
    if (device == nullptr || rt.Fails("dx_setsvmt", handle)) {
        return -1;
    }
    // Reflects the latest call alone: a reset to the default table sets it, and a later call with
    // other arguments clears it, though both succeed.
    device->record.volumeTableDefaulted =
        tableType == SV_VOLUMETBL && table == nullptr && flags == SV_SETDEFAULT;
    return 0;
}

int dx_getparm(int handle, unsigned long parameter, void* value) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_getparm");
    FakeDevice* device = rt.FindOpen(handle);
    if (device == nullptr || rt.Fails("dx_getparm", handle) || value == nullptr) {
        return -1;
    }
    int number = 0;
    if (parameter == DXCH_CALLID) {
        number = device->script.callerIdParameter;
    } else if (parameter == DXCH_AUDIOLINEIN) {
        number = device->script.lineInParameter;
    }
    // A scripted -1 marks a parameter the channel does not support, and value is then left
    // untouched. Parameters other than the two above read as 0 with success.
    if (number == -1) {
        SetError(*device, EDX_BADPARM, "Parameter not supported");
        return -1;
    }
    std::memcpy(value, &number, sizeof(number));
    return 0;
}

int dx_clrdigbuf(int handle) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_clrdigbuf");
    // The order matters: for a bad handle the failure table is not asked, so the bad device error
    // set by FindOpen is not replaced by a scripted one.
    return rt.FindOpen(handle) != nullptr && !rt.Fails("dx_clrdigbuf", handle) ? 0 : -1;
}

// Starts a play by setting state only; the thread makes the first read on a later pass. The
// terminations are recorded but not acted on, so a play goes on, even when reads give no data,
// until it is stopped, closed or reset.
int dx_playiottdata(int handle, DX_IOTT* transfers, DV_TPT* terminations, DX_XPB* format,
                    unsigned short) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_playiottdata");
    FakeDevice* device = rt.FindOpen(handle);
    if (device == nullptr || rt.Fails("dx_playiottdata", handle)) {
        return -1;
    }
    if (device->record.playing) {
        SetError(*device, EDX_BUSY, "Device busy");
        return -1;
    }
    // The thread gets its data only through the installed read routine, so the transfer must be
    // marked IO_UIO and dx_setuio must have come first.
    if (transfers == nullptr || (transfers->io_type & IO_UIO) == 0 || !rt.userIoInstalled ||
        format == nullptr) {
        SetError(*device, EDX_BADPARM, "Invalid play parameters");
        return -1;
    }
    device->record.playEntry = *transfers;
    device->record.playTerminations = CopyTerminations(terminations);
    device->record.playFormat = *format;
    device->record.playing = true;
    ++device->record.plays;
    // Handed to the read routine as its descriptor on each pass.
    device->playFd = transfers->io_fhandle;
    return 0;
}

// Stops the play and leaves a stream running. The TDX_PLAY event is queued before this returns. On
// a channel that is not playing it also returns 0, but no event follows.
int dx_stopch(int handle, unsigned short) {
    CFakeRuntime& rt = Rt();
    std::unique_lock<std::mutex> hold(rt.lock);
    rt.Record("dx_stopch");
    FakeDevice* device = rt.FindOpen(handle);
    if (device == nullptr || rt.Fails("dx_stopch", handle)) {
        return -1;
    }
    rt.StopPlay(hold, *device, true);
    return 0;
}

int dx_sethook(int handle, int hookState, unsigned short mode) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_sethook");
    FakeDevice* device = rt.FindOpen(handle);
    if (device == nullptr || rt.Fails("dx_sethook", handle)) {
        return -1;
    }
    // Without EV_ASYNC the hook changes at once and no event is posted. Either way the ring count
    // starts again from zero.
    if ((mode & EV_ASYNC) == 0) {
        device->record.hook = hookState;
        device->ringsHeard = 0;
        return 0;
    }
    // The work runs later on the thread, which already holds the lock then. It captures the handle
    // and not the device pointer, because Reset may remove the device in between; the event is
    // posted whether or not the device is found.
    rt.Complete([&rt, handle, hookState] {
        if (FakeDevice* later = rt.Find(handle)) {
            later->record.hook = hookState;
            later->ringsHeard = 0;
        }
        rt.Post(handle, TDX_SETHOOK, HookData(hookState));
    });
    return 0;
}

void dx_clrcap(DX_CAP* parameters) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_clrcap");
    if (parameters != nullptr) {
        std::memset(parameters, 0, sizeof(*parameters));
    }
}

int dx_chgfreq(int tone, int frequency1, int deviation1, int frequency2, int deviation2) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_chgfreq");
    // The entry is created on first use, so the three tone calls can come in any order and fill
    // one record. Tones belong to the runtime and not to a device, which is why no handle is
    // needed.
    ToneRecord& record = rt.tones[tone];
    record.frequency1 = frequency1;
    record.deviation1 = deviation1;
    record.frequency2 = frequency2;
    record.deviation2 = deviation2;
    return 0;
}

int dx_chgdur(int tone, int onTime, int onDeviation, int offTime, int offDeviation) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_chgdur");
    ToneRecord& record = rt.tones[tone];
    record.onTime = onTime;
    record.onDeviation = onDeviation;
    record.offTime = offTime;
    record.offDeviation = offDeviation;
    return 0;
}

int dx_chgrepcnt(int tone, int repetitions) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_chgrepcnt");
    rt.tones[tone].repetitions = repetitions;
    return 0;
}

// Checks the handle and records the call; the tone records stay, so a test can still read them.
int dx_deltones(int handle) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_deltones");
    return rt.FindOpen(handle) != nullptr && !rt.Fails("dx_deltones", handle) ? 0 : -1;
}

int dx_initcallp(int handle) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_initcallp");
    return rt.FindOpen(handle) != nullptr && !rt.Fails("dx_initcallp", handle) ? 0 : -1;
}

int dx_dial(int handle, const char* digits, DX_CAP* parameters, unsigned short mode) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_dial");
    FakeDevice* device = rt.FindOpen(handle);
    if (device == nullptr || rt.Fails("dx_dial", handle) || digits == nullptr) {
        return -1;
    }
    DialRecord dial;
    dial.digits = digits;
    dial.mode = mode;
    dial.hasParameters = parameters != nullptr;
    if (parameters != nullptr) {
        // Copied by value, so the record keeps what was passed even if the caller clears or reuses
        // the structure for the next dial.
        dial.parameters = *parameters;
    }
    device->record.dials.push_back(dial);
    // Only an asynchronous dial ends with an event: TDX_CALLP when DX_CALLP is in the mode,
    // otherwise TDX_DIAL. The event carries no data; the program asks ATDX_CPTERM for the result.
    if ((mode & EV_ASYNC) != 0) {
        const long type = (mode & DX_CALLP) != 0 ? TDX_CALLP : TDX_DIAL;
        auto outcome = [&rt, handle, type] { rt.Post(handle, type, {}); };
        // A held outcome waits until HoldDialOutcomes(false), which lets a test act while the dial
        // is still under way.
        if (rt.holdDialOutcomes) {
            rt.heldDialOutcomes.push_back(outcome);
        } else {
            rt.Complete(outcome);
        }
    }
    return 0;
}

// Fails whatever the arguments and sets no error; the call is only recorded.
int dx_fileopen(const char*, int, int) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_fileopen");
    return -1;
}

int dx_fileclose(int) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_fileclose");
    return -1;
}

int dx_setdigtyp(int, unsigned short) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_setdigtyp");
    return 0;
}

int dx_gtcallid(int handle, unsigned char* callerId) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_gtcallid");
    FakeDevice* device = rt.FindOpen(handle);
    if (device == nullptr || rt.Fails("dx_gtcallid", handle) || callerId == nullptr) {
        return -1;
    }
    // A scripted error of -1 means that the caller ID is available; another value becomes the
    // device's last error.
    if (device->script.callerIdError != -1) {
        SetError(*device, device->script.callerIdError, "Caller ID not available");
        return -1;
    }
    // The program's buffer holds 51 characters and the terminator.
    const std::string& text = device->script.callerId;
    // A text of 60 characters is cut to 51 and the terminator goes to index 51, so the buffer
    // needs 52 bytes.
    const std::size_t length = text.size() < 51 ? text.size() : 51;
    std::memcpy(callerId, text.data(), length);
    callerId[length] = 0;
    return 0;
}

int dx_getfeaturelist(int, FEATURE_TABLE*) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("dx_getfeaturelist");
    return -1;
}

// Answers for closed devices too. After an asynchronous dx_sethook it gives the old state until
// the thread has carried out the change.
long ATDX_HOOKST(int handle) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("ATDX_HOOKST");
    FakeDevice* device = rt.Find(handle);
    return device != nullptr ? device->record.hook : -1;
}

// Gives the scripted result, or the one set later by SetCallProgress, whether or not a dial has
// been made.
long ATDX_CPTERM(int handle) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    FakeDevice* device = rt.Find(handle);
    return device != nullptr ? device->script.callProgressResult : -1;
}

long ATDX_CONNTYPE(int handle) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    FakeDevice* device = rt.Find(handle);
    return device != nullptr ? device->script.connectionType : -1;
}

// Reports idle for each known device, even while a play or stream is running.
long ATDX_STATE(int handle) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    return rt.Find(handle) != nullptr ? kCsIdle : -1;
}

// Tells why the last play ended: TM_USRSTOP after dx_stopch, or what a test set with
// SetTerminationMasks. Before either it is TM_NORMTERM.
long ATDX_TERMMSK(int handle) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    FakeDevice* device = rt.Find(handle);
    return device != nullptr ? device->playTermMask : -1;
}

int ec_setparm(int handle, unsigned long parameter, void* value) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("ec_setparm");
    FakeDevice* device = rt.FindOpen(handle);
    if (device == nullptr || rt.Fails("ec_setparm", handle) || value == nullptr) {
        return -1;
    }
    // Read as an unsigned short, unlike the int of dx_setparm, so callers must pass a variable of
    // the matching type.
    unsigned short number = 0;
    std::memcpy(&number, value, sizeof(number));
    device->record.ecParameters.emplace_back(parameter, number);
    return 0;
}

// Play and stream have separate flags, so both can run on one device at once. The callback is
// first called when the thread finds audio that FeedLine has put on the line.
int ec_stream(int handle, DV_TPT* terminations, DX_XPB* format, EcStreamCallback callback,
              unsigned short) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Record("ec_stream");
    FakeDevice* device = rt.FindOpen(handle);
    if (device == nullptr || rt.Fails("ec_stream", handle)) {
        return -1;
    }
    if (device->record.streaming) {
        SetError(*device, EDX_BUSY, "Device busy");
        return -1;
    }
    if (callback == nullptr || format == nullptr) {
        SetError(*device, EDX_BADPARM, "Invalid stream parameters");
        return -1;
    }
    device->record.streamTerminations = CopyTerminations(terminations);
    device->record.streamFormat = *format;
    device->record.streaming = true;
    ++device->record.streams;
    device->callback = callback;
    return 0;
}

// Ends the stream alone, with a TEC_STREAM event, and leaves a play running. An idle device gives
// 0 and no event.
int ec_stopch(int handle, int, unsigned short) {
    CFakeRuntime& rt = Rt();
    std::unique_lock<std::mutex> hold(rt.lock);
    rt.Record("ec_stopch");
    FakeDevice* device = rt.FindOpen(handle);
    if (device == nullptr || rt.Fails("ec_stopch", handle)) {
        return -1;
    }
    rt.StopStream(hold, *device, true);
    return 0;
}

long ATEC_TERMMSK(int handle) {
    CFakeRuntime& rt = Rt();
    std::lock_guard<std::mutex> hold(rt.lock);
    FakeDevice* device = rt.Find(handle);
    return device != nullptr ? device->streamTermMask : -1;
}

}  // namespace fake_dialogic::entry
