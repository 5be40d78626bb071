// The tune check, and its promise: whatever the structure check takes, the synthesizer's own player reads
// and plays for at least the shortest length. A disagreement is a fault in the check.
#include "checks/checks.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const Uint8* data, size_t size) {
    if (game::check_midi(data, size) != nullptr) return 0;
    if (game::check_tune_with_synthesizer(data, size, false) != nullptr) std::abort();
    return 0;
}
