/*
 * Hands out codec instances by name and clock rate, and carries the thread, error text and log
 * calls that go with them. A create call succeeds only while the framework count is above zero; it
 * then picks a FacadeCodec, gives up ownership of it and returns pointers to the codec and
 * parameter structures inside. The destroy call finds the object again through codec_data and
 * deletes it. The framework count and log level are process-wide atomics, whereas each thread has
 * its own registration record.
 */
#include "platform/pjfacade/pjfacade.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/pjfacade/facade_codec.h"
#include "platform/win32/platform_trace.h"

using nubrix::pjfacade::FacadeCodec;
using nubrix::win32::PlatformTrace;

struct pj_thread_t {
    bool registered = false;
};

namespace {

// Framework creates not yet matched by a destroy; PjCreateCodecInstance refuses to work at 0.
std::atomic<int> g_frameworkUsers{0};
// pjlib's own default.
std::atomic<int> g_logLevel{5};

bool IsName(const char* name, const char* wanted) {
    return std::strcmp(name, wanted) == 0;
}

// The codec by pjmedia's name, at the clock rate pjmedia registers it for.
std::unique_ptr<FacadeCodec> CreateByName(const char* name, unsigned clockRate) {
    using namespace nubrix::pjfacade;
    if (IsName(name, "G7221")) {
        // 16000 Hz only: 32000 Hz is the Annex C mode, which the codec does not have.
        if (clockRate != 16000) {
            PlatformTrace("pjfacade: the %s codec does not run at %u Hz", name, clockRate);
            return nullptr;
        }
        return CreateG7221Codec();
    }
    const bool known = IsName(name, "PCMU") || IsName(name, "PCMA") || IsName(name, "G722") ||
                       IsName(name, "GSM") || IsName(name, "SPEEX") || IsName(name, "iLBC");
    if (!known) {
        PlatformTrace("pjfacade: unknown codec %s", name);
        return nullptr;
    }
    const bool speexRate = clockRate == 8000 || clockRate == 16000 || clockRate == 32000;
    // G722 is asked for by its sampling rate, so 16000 passes and its RTP clock of 8000 is
    // refused. SPEEX ignores this value and takes any of the three rates above.
    const unsigned wantedRate = IsName(name, "G722") ? 16000 : 8000;
    if (IsName(name, "SPEEX") ? !speexRate : clockRate != wantedRate) {
        PlatformTrace("pjfacade: the %s codec does not run at %u Hz", name, clockRate);
        return nullptr;
    }
    std::unique_ptr<FacadeCodec> codec;
    if (IsName(name, "PCMU") || IsName(name, "PCMA")) {
        codec = CreateG711Codec(IsName(name, "PCMA"));
    } else if (IsName(name, "G722")) {
        codec = CreateG722Codec();
    } else if (IsName(name, "GSM")) {
        codec = CreateGsmCodec();
    } else if (IsName(name, "iLBC")) {
        codec = CreateIlbcCodec();
    } else {
        // Only SPEEX can get here, since unknown names were turned away above.
        codec = CreateSpeexCodec(clockRate);
    }
    if (!codec) {
        PlatformTrace("pjfacade: the %s codec could not be created", name);
    }
    return codec;
}

}  // namespace

int PjCreateCodecFramework() {
    g_frameworkUsers.fetch_add(1, std::memory_order_relaxed);
    return PJ_SUCCESS;
}

void PjDestroyCodecFramework() {
    int users = g_frameworkUsers.load(std::memory_order_relaxed);
    // Stops at zero, so a surplus destroy cannot drive the count negative and spoil a later
    // create. A failed exchange reloads users, and the loop tests the fresh value. Instances
    // already handed out are left alone.
    while (users > 0 &&
           !g_frameworkUsers.compare_exchange_weak(users, users - 1, std::memory_order_relaxed)) {
    }
}

int PjCreateCodecInstance(pjmedia_codec*& instance, const char* name, unsigned clockRate,
                          pjmedia_codec_param*& parameters) {
    // Cleared first, so both outputs are null on every failure path.
    instance = nullptr;
    parameters = nullptr;
    if (name == nullptr) {
        return PJ_EINVAL;
    }
    if (g_frameworkUsers.load(std::memory_order_relaxed) == 0) {
        PlatformTrace("pjfacade: %s requested before the codec framework was created", name);
        return PJ_EINVAL;
    }
    std::unique_ptr<FacadeCodec> codec = CreateByName(name, clockRate);
    if (!codec) {
        return PJMEDIA_CODEC_EUNSUP;
    }
    // From here the caller owns the object, and both pointers lead into it. Neither may be used
    // after PjDestroyCodecInstance.
    FacadeCodec* owned = codec.release();
    instance = &owned->Codec();
    parameters = &owned->Param();
    return PJ_SUCCESS;
}

void PjDestroyCodecInstance(pjmedia_codec* instance, pjmedia_codec_param* /*parameters*/) {
    if (instance != nullptr) {
        // The temporary owner deletes the codec at the end of this block. codec_data must still
        // hold the FacadeCodec pointer, as the cast is unchecked.
        std::unique_ptr<FacadeCodec> codec(static_cast<FacadeCodec*>(instance->codec_data));
    }
}

void PjRegisterThread(long /*descriptor*/[64], pj_thread_t*& thread) {
    // Repeated calls on one thread return the same record, which is valid only until that thread
    // ends.
    static thread_local pj_thread_t self;
    self.registered = true;
    thread = &self;
}

void pj_strerror(pj_status_t status, char* text, std::size_t size) {
    if (text == nullptr || size == 0) {
        return;
    }
    const char* message = nullptr;
    switch (status) {
        case PJ_SUCCESS:
            message = "Success";
            break;
        case PJ_EINVAL:
            message = "Invalid argument";
            break;
        case PJMEDIA_CODEC_EUNSUP:
            message = "Unsupported media codec";
            break;
        case PJMEDIA_CODEC_EFAILED:
            message = "Codec internal creation error";
            break;
        case PJMEDIA_CODEC_EFRMTOOSHORT:
            message = "Codec frame is too short";
            break;
        case PJMEDIA_CODEC_EPCMTOOSHORT:
            message = "PCM frame is too short";
            break;
        case PJMEDIA_CODEC_EFRMINLEN:
            message = "Invalid codec frame length";
            break;
        case PJMEDIA_CODEC_EPCMFRMINLEN:
            message = "Invalid PCM frame length";
            break;
        default:
            // Returns here because the number is formatted straight into text and message stays
            // null.
            std::snprintf(text, size, "Unknown error %d", status);
            return;
    }
    std::snprintf(text, size, "%s", message);
}

int pj_log_get_level() {
    return g_logLevel.load(std::memory_order_relaxed);
}

void pj_log_set_level(int level) {
    g_logLevel.store(level, std::memory_order_relaxed);
}

void pj_log_3(const char* sender, const char* format, ...) {
    // Level 3 or higher lets the line through, so the starting level of 5 does; at 2 it is dropped
    // before any formatting.
    if (pj_log_get_level() < 3) {
        return;
    }
    char line[512];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 511 characters plus the terminator.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (sender != nullptr && sender[0] != '\0') {
        PlatformTrace("%s %s", sender, line);
    } else {
        PlatformTrace("%s", line);
    }
}
