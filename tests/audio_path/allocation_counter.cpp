#include "tests/audio_path/allocation_counter.h"

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NUBRIX_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NUBRIX_ALLOCATION_HOOKS 1
#endif
#endif

#ifdef NUBRIX_ALLOCATION_HOOKS
// The sanitizer runtimes' own entry point (GCC installs no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));
#endif

namespace nubrix::test {
namespace {

std::atomic<bool> g_bCounting{false};
std::atomic<pthread_t> g_thread{};
std::atomic<long> g_nAllocations{0};

#ifdef NUBRIX_ALLOCATION_HOOKS
// Runs inside the allocator on the allocating thread: it must not allocate itself.
void OnAllocation(const volatile void* /*block*/, std::size_t /*size*/) {
    if (g_bCounting.load(std::memory_order_acquire) &&
        pthread_equal(pthread_self(), g_thread.load(std::memory_order_relaxed)) != 0) {
        g_nAllocations.fetch_add(1, std::memory_order_relaxed);
    }
}

void OnFree(const volatile void* /*block*/) {}

bool InstallHooks() {
    // Hooks stay for the life of the process; installed once.
    static const bool s_bInstalled =
        __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnFree) != 0;
    return s_bInstalled;
}
#endif

}  // namespace

bool CanCountAllocations() {
#ifdef NUBRIX_ALLOCATION_HOOKS
    return InstallHooks();
#else
    return false;
#endif
}

void StartCountingAllocations(pthread_t thread) {
    g_thread.store(thread, std::memory_order_relaxed);
    g_nAllocations.store(0, std::memory_order_relaxed);
    g_bCounting.store(true, std::memory_order_release);
}

long StopCountingAllocations() {
    g_bCounting.store(false, std::memory_order_release);
    return g_nAllocations.load(std::memory_order_relaxed);
}

}  // namespace nubrix::test
