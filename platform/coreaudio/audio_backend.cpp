/*
 * Keeps one backend for the process behind a mutex, creating the PulseAudio one on first use;
 * shared ownership lets a replaced backend live while callers hold it.
 */
#include "platform/coreaudio/audio_backend.h"

#include <mutex>

namespace nubrix::coreaudio {

namespace {

std::mutex g_backendMutex;
std::shared_ptr<AudioBackend> g_backend;

}  // namespace

void SetAudioBackend(std::shared_ptr<AudioBackend> backend) {
    std::lock_guard lock(g_backendMutex);
    g_backend = std::move(backend);
}

std::shared_ptr<AudioBackend> CurrentAudioBackend() {
    std::lock_guard lock(g_backendMutex);
    if (!g_backend) {
        g_backend = CreatePulseAudioBackend();
    }
    return g_backend;
}

}  // namespace nubrix::coreaudio
