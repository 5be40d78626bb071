#pragma once

// Timestamps for the benchmark in bench/: a build configured with BRAMBIT_BENCH writes one line to stdout
// for each traced moment, on the monotonic clock. In every other build the calls compile to nothing, and
// the game writes nothing.

#ifdef BRAMBIT_TRACE
#include <SDL_mixer.h>

#include <cstdio>
#include <ctime>
#endif

namespace game {

#ifdef BRAMBIT_TRACE
// Writes "WHAT SECONDS VALUE"; stdout is fully buffered into a pipe, so a frame pays for no write of its own.
inline void trace(const char* what, long value = 0) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::printf("%s %lld.%09ld %ld\n", what, static_cast<long long>(now.tv_sec), now.tv_nsec, value);
}
// The processor time the process has had since exec, every thread's, in microseconds.
inline long processor_microseconds() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return long(used.tv_sec) * 1000000 + used.tv_nsec / 1000;
}
// Traces one step of the start-up, with the processor time so far.
inline void trace_step(const char* what) {
    trace(what, processor_microseconds());
}
// Traces "start", with the processor time so far, and, from then on, the end of every round of the audio
// mixer as "mix".
inline void trace_start() {
    trace_step("start");
    Mix_SetPostMix([](void*, Uint8*, int bytes) { trace("mix", bytes); }, nullptr);
}
#else
inline void trace(const char*, long = 0) {}
inline void trace_step(const char*) {}
inline void trace_start() {}
#endif

}  // namespace game
