// Name lookups of the calling thread against a loopback port where no one answers, so a
// lookup fails at once and nothing leaves the machine.
#pragma once

namespace nubrix::test {

void ResolveOnlyOnLoopback();
// The thread's resolver as the system configures it again.
void RestoreResolver();

}  // namespace nubrix::test
