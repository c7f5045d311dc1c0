// Counts the heap allocations one chosen thread makes: operator new and the C
// allocator alike, from our code and from the codec libraries, as the sanitizer
// runtimes see every one of them. Only the sanitizer builds have the hooks.
#pragma once

#include <pthread.h>

namespace nubrix::test {

// False in a build without a sanitizer allocator: nothing is counted.
bool CanCountAllocations();
// From now on the thread's allocations are counted, from 0.
void StartCountingAllocations(pthread_t thread);
// Stops counting and returns how many allocations the thread made meanwhile.
long StopCountingAllocations();

}  // namespace nubrix::test
