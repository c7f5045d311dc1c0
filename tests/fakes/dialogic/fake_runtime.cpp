/*
 * Runs the simulated runtime behind the entry points. Its thread makes a pass about every 10 ms,
 * or sooner when woken: it first carries out queued completions, then moves a block of play and of
 * stream audio for each device that needs it. Completions and stops queue events, which sr_waitevt
 * hands to the program. Tests script boards and failures, feed audio and raise line events through
 * the functions at the end, and call Reset to start again from an empty runtime.
 */
#include "tests/fakes/dialogic/fake_runtime.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace fake_dialogic {
namespace {

// One pass of the thread every 10 ms moves 80 bytes of play audio: 8000 bytes a second.
constexpr auto kPassInterval = std::chrono::milliseconds(10);
constexpr unsigned kPlayBlockBytes = 80;
// Used until the program sets ECCH_XFERBUFFERSIZE on the device.
constexpr std::size_t kDefaultStreamBlockBytes = 1024;
// Enough for a long test; later play data is dropped.
constexpr std::size_t kMaxPlayedBytes = 1 << 20;
constexpr long EDX_BADDEV = 0x11;

}  // namespace

// Built on first use, which is also when the thread starts.
CFakeRuntime& CFakeRuntime::Instance() {
    static CFakeRuntime runtime;
    return runtime;
}

// The thread uses the other members at once. m_thread is declared last in the class, so they are
// all constructed before it starts.
CFakeRuntime::CFakeRuntime() : m_thread([this] { Run(); }) {}

// The flags are set under the lock so that neither the thread nor a waiter can miss them. The join
// comes after the lock is released, because the thread needs the lock to leave its wait.
CFakeRuntime::~CFakeRuntime() {
    {
        std::lock_guard<std::mutex> hold(lock);
        m_stop = true;
        endWaits = true;
    }
    m_wake.notify_all();
    eventReady.notify_all();
    m_thread.join();
}

// A scripted failure is not used up: it applies to each call until it is replaced or Reset clears
// it. A system error takes the place of the given code, so lastError 5 with systemError 2 reports
// EDX_SYSTEM and sets errno to 2. Handle -1 matches no device and sends the error to the runtime.
bool CFakeRuntime::Fails(const char* entry, int handle) {
    auto it = failures.find(entry);
    if (it == failures.end()) {
        return false;
    }
    const Failure& failure = it->second;
    const long error = failure.systemError != 0 ? EDX_SYSTEM : failure.lastError;
    if (FakeDevice* device = Find(handle)) {
        device->lastError = error;
        device->errorMessage = failure.message;
    } else {
        srlLastError = error;
        srlMessage = failure.message;
    }
    if (failure.systemError != 0) {
        errno = failure.systemError;
    }
    return true;
}

FakeDevice* CFakeRuntime::Find(int handle) {
    auto it = devices.find(handle);
    return it == devices.end() ? nullptr : &it->second;
}

// A closed device gets the error as well as the runtime, so the program can ask through either; an
// unknown handle has only the runtime's.
FakeDevice* CFakeRuntime::FindOpen(int handle) {
    FakeDevice* device = Find(handle);
    if (device == nullptr || !device->record.open) {
        srlLastError = EDX_BADDEV;
        srlMessage = "Invalid device handle";
        if (device != nullptr) {
            device->lastError = EDX_BADDEV;
            device->errorMessage = srlMessage;
        }
        return nullptr;
    }
    return device;
}

void CFakeRuntime::Post(long device, long type, std::vector<unsigned char> data) {
    events.push_back(Event{device, type, std::move(data)});
    eventReady.notify_all();
}

// The data is a byte copy of a DX_CST with the code as its first field, which the program reads
// through sr_getevtdatap.
void CFakeRuntime::PostStatus(long device, unsigned short code) {
    DX_CST status{code, 0};
    std::vector<unsigned char> data(sizeof(status));
    std::memcpy(data.data(), &status, sizeof(status));
    Post(device, TDX_CST, std::move(data));
}

// Only queues the work. The thread runs it with the lock held, so it must not take the lock itself
// and must not call an entry point that does.
void CFakeRuntime::Complete(std::function<void()> work) {
    completions.push_back(std::move(work));
    m_wake.notify_all();
}

// The wait releases the lock, which the thread needs to come out of its routine. It must not be
// reached from inside the same device's data routine, because the thread would then wait for
// itself.
void CFakeRuntime::WaitIdle(std::unique_lock<std::mutex>& hold, int handle) {
    m_idle.wait(hold, [&] { return m_busyHandle != handle; });
}

void CFakeRuntime::WaitNoRoutine(std::unique_lock<std::mutex>& hold) {
    m_idle.wait(hold, [&] { return m_busyHandle == 0; });
}

void CFakeRuntime::StopPlay(std::unique_lock<std::mutex>& hold, FakeDevice& device,
                            bool postEvent) {
    if (!device.record.playing) {
        return;
    }
    // Cleared before the wait, so the thread starts no further read, and a second stop meanwhile
    // finds nothing to do and posts no second event.
    device.record.playing = false;
    // Copied now, as the device may be removed while the wait has the lock released.
    const int handle = device.record.handle;
    WaitIdle(hold, handle);
    if (postEvent) {
        FakeDevice* again = Find(handle);
        if (again != nullptr) {
            again->playTermMask = TM_USRSTOP;
        }
        // Posted only after the wait, so that no read for this play is still running when the
        // program sees its end.
        Post(handle, TDX_PLAY, {});
    }
}

// Keeps the same order as StopPlay. Audio still waiting on the line is not dropped; a later stream
// on the device gets it.
void CFakeRuntime::StopStream(std::unique_lock<std::mutex>& hold, FakeDevice& device,
                              bool postEvent) {
    if (!device.record.streaming) {
        return;
    }
    device.record.streaming = false;
    const int handle = device.record.handle;
    WaitIdle(hold, handle);
    if (postEvent) {
        FakeDevice* again = Find(handle);
        if (again != nullptr) {
            again->streamTermMask = TM_USRSTOP;
        }
        Post(handle, TEC_STREAM, {});
    }
}

void CFakeRuntime::Run() {
    std::unique_lock<std::mutex> hold(lock);
    while (!m_stop) {
        // The entry points get the lock while the thread waits here. No condition is tested, as an
        // early wakeup only brings the next pass forward.
        m_wake.wait_for(hold, kPassInterval);
        while (!completions.empty()) {
            // Taken off the queue before it runs, so the work may itself queue more, which this
            // loop then also carries out.
            std::function<void()> work = std::move(completions.front());
            completions.pop_front();
            work();
        }
        Pump(hold);
    }
}

void CFakeRuntime::Pump(std::unique_lock<std::mutex>& hold) {
    // The handles are copied because the lock is released during the routines, when Reset may
    // clear the map and break a loop running over it.
    std::vector<int> handles;
    for (const auto& [handle, device] : devices) {
        handles.push_back(handle);
    }
    for (int handle : handles) {
        FakeDevice* device = Find(handle);
        if (device == nullptr || !device->record.open) {
            continue;
        }
        if (device->record.playing && userIo.u_read != nullptr) {
            auto read = userIo.u_read;
            const int fd = device->playFd;
            char block[kPlayBlockBytes];
            // Set before the lock is released, so that a stop which gets the lock next sees the
            // routine as running and waits for it.
            m_busyHandle = handle;
            hold.unlock();
            const int got = read(fd, block, sizeof(block));
            hold.lock();
            m_busyHandle = 0;
            m_idle.notify_all();
            device = Find(handle);
            // A block that would pass the limit is dropped whole. With blocks of 80 bytes, 13107
            // of them make 1048560; one more would exceed 1048576.
            if (device != nullptr && got > 0 &&
                device->record.played.size() + got <= kMaxPlayedBytes) {
                device->record.played.insert(device->record.played.end(), block, block + got);
            }
        }
        device = Find(handle);
        if (device != nullptr && device->record.streaming && device->callback != nullptr &&
            !device->lineInput.empty()) {
            std::size_t limit = kDefaultStreamBlockBytes;
            // The last positive size in the list wins, as settings are appended in the order they
            // were made.
            for (const auto& [parameter, value] : device->record.ecParameters) {
                if (parameter == ECCH_XFERBUFFERSIZE && value > 0) {
                    limit = value;
                }
            }
            std::vector<char> block;
            // With 2500 bytes waiting and a limit of 1024, three passes deliver 1024, 1024 and 452
            // bytes.
            while (!device->lineInput.empty() && block.size() < limit) {
                block.push_back(static_cast<char>(device->lineInput.front()));
                device->lineInput.pop_front();
            }
            auto callback = device->callback;
            m_busyHandle = handle;
            hold.unlock();
            callback(handle, block.data(), static_cast<unsigned>(block.size()));
            hold.lock();
            m_busyHandle = 0;
            m_idle.notify_all();
            if (FakeDevice* after = Find(handle)) {
                // Counted after the callback has returned, so a test that sees the number knows
                // those bytes were delivered.
                after->record.recordedBytes += block.size();
            }
        }
    }
}

// Test control.

void Reset() {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::unique_lock<std::mutex> hold(rt.lock);
    // The flags go first so that the thread starts no new routine, then the wait lets a running
    // one finish. Only then can devices and routines be cleared.
    for (auto& [handle, device] : rt.devices) {
        device.record.playing = false;
        device.record.streaming = false;
    }
    rt.WaitNoRoutine(hold);
    rt.boards.clear();
    rt.dtiBoards = 0;
    rt.failures.clear();
    rt.devices.clear();
    // Numbering starts again, so a handle kept from before may now name another device.
    rt.nextHandle = 1;
    rt.calls.clear();
    rt.tones.clear();
    rt.userIo = DX_UIO{};
    rt.userIoInstalled = false;
    rt.srlLastError = 0;
    rt.srlMessage.clear();
    rt.events.clear();
    rt.current = Event{};
    rt.endWaits = false;
    rt.completions.clear();
    rt.holdDialOutcomes = false;
    rt.heldDialOutcomes.clear();
}

// The order of the calls gives the numbers: the first board added is "dxxxB1".
void AddVoiceBoard(const BoardScript& board) {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.boards.push_back(board);
}

void SetDtiBoardCount(int count) {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.dtiBoards = count;
}

// Works only for entry points that ask the failure table, and the name must match exactly. A
// second call for the same name replaces the first.
void FailCall(const std::string& entry, long lastError, const std::string& message,
              int systemError) {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.failures[entry] = Failure{lastError, message, systemError};
}

// Handles are visited in rising order, so the newest one with the name is returned, even if it is
// closed.
int HandleOf(const std::string& name) {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> hold(rt.lock);
    int found = -1;
    for (const auto& [handle, device] : rt.devices) {
        if (device.record.name == name) {
            found = handle;
        }
    }
    return found;
}

// Returns a snapshot that later activity does not change. The number of waiting line bytes is
// filled in here, from the audio not yet delivered.
std::optional<DeviceRecord> Device(int handle) {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> hold(rt.lock);
    if (const FakeDevice* device = rt.Find(handle)) {
        DeviceRecord record = device->record;
        record.lineBytesWaiting = device->lineInput.size();
        return record;
    }
    return std::nullopt;
}

std::optional<ToneRecord> Tone(int toneId) {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> hold(rt.lock);
    auto it = rt.tones.find(toneId);
    if (it == rt.tones.end()) {
        return std::nullopt;
    }
    return it->second;
}

// Failed calls count too, since the entry points record themselves before any check.
int CallCount(const std::string& entry) {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> hold(rt.lock);
    int count = 0;
    for (const std::string& call : rt.calls) {
        count += call == entry ? 1 : 0;
    }
    return count;
}

std::vector<std::string> Calls() {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> hold(rt.lock);
    return rt.calls;
}

bool UserIoInstalled() {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> hold(rt.lock);
    return rt.userIoInstalled;
}

void Ring(int handle) {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> hold(rt.lock);
    FakeDevice* device = rt.Find(handle);
    // Rings are heard only on the hook.
    if (device == nullptr || device->record.hook != DX_ONHOOK) {
        return;
    }
    int ringCount = 1;
    for (const auto& [parameter, value] : device->record.parameters) {
        if (parameter == DXCH_RINGCNT) {
            ringCount = value;
        }
    }
    // With a ring count of 2, the first ring posts nothing, the second posts DE_RINGS and a third
    // nothing more, until RingOff or a hook change resets the count.
    if (++device->ringsHeard == ringCount) {
        rt.PostStatus(handle, DE_RINGS);
    }
}

void RingOff(int handle) {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> hold(rt.lock);
    if (FakeDevice* device = rt.Find(handle)) {
        device->ringsHeard = 0;
    }
    rt.PostStatus(handle, DE_RNGOFF);
}

void LoopCurrentOff(int handle) {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.PostStatus(handle, DE_LCOFF);
}

void LoopCurrentReversal(int handle) {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.PostStatus(handle, DE_LCREV);
}

// Queues the event alone: a TDX_PLAY posted here does not stop the play.
void PostEvent(int handle, long type, const std::vector<unsigned char>& data) {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.Post(handle, type, data);
}

// A later stop with an event overwrites the mask concerned with TM_USRSTOP.
void SetTerminationMasks(int handle, long play, long stream) {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> hold(rt.lock);
    if (FakeDevice* device = rt.Find(handle)) {
        device->playTermMask = play;
        device->streamTermMask = stream;
    }
}

void SetCallProgress(int handle, long result, long connectionType) {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> hold(rt.lock);
    if (FakeDevice* device = rt.Find(handle)) {
        device->script.callProgressResult = result;
        device->script.connectionType = connectionType;
    }
}

void SetLastError(int handle, long error, const std::string& message) {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> hold(rt.lock);
    if (FakeDevice* device = rt.Find(handle)) {
        device->lastError = error;
        device->errorMessage = message;
    }
}

// Audio may be fed before a stream starts; it waits in order until one takes it.
void FeedLine(int handle, const std::vector<unsigned char>& audio) {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> hold(rt.lock);
    if (FakeDevice* device = rt.Find(handle)) {
        device->lineInput.insert(device->lineInput.end(), audio.begin(), audio.end());
    }
}

void HoldDialOutcomes(bool hold) {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> guard(rt.lock);
    rt.holdDialOutcomes = hold;
    // Outcomes are released in the order of their dials. They go through Complete, so the events
    // are posted by the thread and not by the time this returns.
    while (!hold && !rt.heldDialOutcomes.empty()) {
        rt.Complete(std::move(rt.heldDialOutcomes.front()));
        rt.heldDialOutcomes.pop_front();
    }
}

// Lasts until Reset: every wait, running or later, returns -1 without taking an event.
void EndWaits() {
    CFakeRuntime& rt = CFakeRuntime::Instance();
    std::lock_guard<std::mutex> hold(rt.lock);
    rt.endWaits = true;
    rt.srlLastError = 0x20;
    rt.srlMessage = "Wait ended";
    rt.eventReady.notify_all();
}

}  // namespace fake_dialogic
