// The fake runtime's state, shared by its entry points, its control functions and its
// own thread. One lock guards everything; the thread calls the program's data routines
// without it.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/fakes/dialogic/fake_dialogic.h"

namespace fake_dialogic {

struct Event {
    long device = 0;
    long type = 0;
    std::vector<unsigned char> data;
};

struct Failure {
    long lastError = 0;
    std::string message;
    int systemError = 0;
};

struct FakeDevice {
    DeviceRecord record;
    bool isBoard = false;
    int board = 0;  // 1-based, for boards
    ChannelScript script;
    int ringsHeard = 0;
    int playFd = -1;
    EcStreamCallback callback = nullptr;
    std::deque<unsigned char> lineInput;
    long lastError = 0;
    std::string errorMessage;
    long playTermMask = TM_NORMTERM;
    long streamTermMask = TM_NORMTERM;
};

class CFakeRuntime {
public:
    static CFakeRuntime& Instance();
    ~CFakeRuntime();

    std::mutex lock;
    std::vector<BoardScript> boards;
    int dtiBoards = 0;
    std::map<std::string, Failure> failures;
    std::map<int, FakeDevice> devices;
    int nextHandle = 1;
    std::vector<std::string> calls;
    std::map<int, ToneRecord> tones;
    DX_UIO userIo{};
    bool userIoInstalled = false;
    long srlLastError = 0;
    std::string srlMessage;

    std::deque<Event> events;
    Event current;
    bool endWaits = false;
    std::condition_variable eventReady;

    // Work the thread does on its next pass (hook and dial completions).
    std::deque<std::function<void()>> completions;
    bool holdDialOutcomes = false;
    std::deque<std::function<void()>> heldDialOutcomes;

    // With the lock held.
    void Record(const char* entry) { calls.emplace_back(entry); }
    // True when the entry point is to fail now; sets the device's (or the runtime's)
    // last error and message.
    bool Fails(const char* entry, int handle);
    FakeDevice* Find(int handle);
    // An open device, or null with the last error set for a bad device.
    FakeDevice* FindOpen(int handle);
    void Post(long device, long type, std::vector<unsigned char> data);
    void PostStatus(long device, unsigned short code);
    void Complete(std::function<void()> work);
    // Stops the device's play or stream and waits until the thread is out of its
    // routine; posts the termination event when asked.
    void StopPlay(std::unique_lock<std::mutex>& hold, FakeDevice& device, bool postEvent);
    void StopStream(std::unique_lock<std::mutex>& hold, FakeDevice& device, bool postEvent);
    void WaitIdle(std::unique_lock<std::mutex>& hold, int handle);
    // Waits until the thread is in no data routine at all.
    void WaitNoRoutine(std::unique_lock<std::mutex>& hold);

private:
    CFakeRuntime();
    void Run();
    void Pump(std::unique_lock<std::mutex>& hold);

    std::condition_variable m_wake;
    std::condition_variable m_idle;
    int m_busyHandle = 0;  // the device whose data routine the thread is in
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace fake_dialogic
