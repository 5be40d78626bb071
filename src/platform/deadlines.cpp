// Where the game has threads (the desktops): a deadline on a piece of work, and on the process itself. SDL's
// threads serve both desktops alike, whichever thread model the compiler's own library was built with.

#include "platform.h"

#include <SDL.h>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace game {

namespace {

struct Work {
    std::function<void()> run;
    SDL_mutex* lock = nullptr;
    SDL_cond* changed = nullptr;
    bool done = false;

    ~Work() {
        SDL_DestroyCond(changed);
        SDL_DestroyMutex(lock);
    }
};

// Each side holds a share, since a worker that misses the deadline outlives the call.
int run_work(void* data) {
    const std::unique_ptr<std::shared_ptr<Work>> share(static_cast<std::shared_ptr<Work>*>(data));
    Work& work = **share;
    work.run();
    SDL_LockMutex(work.lock);
    work.done = true;
    SDL_CondBroadcast(work.changed);
    SDL_UnlockMutex(work.lock);
    return 0;
}

Uint32 milliseconds(double seconds) {
    return Uint32(std::ceil(seconds * 1000));
}

struct Ending {
    double seconds;
    int status;
};

int end_later(void* data) {
    const Ending ending = *static_cast<Ending*>(data);
    delete static_cast<Ending*>(data);
    SDL_Delay(milliseconds(ending.seconds));
    // Without running anything of the process's own: what hangs would hang this too.
    std::_Exit(ending.status);
}

}  // namespace

bool finishes_within(double seconds, const std::function<void()>& run) {
    auto work = std::make_shared<Work>();
    work->run = run;
    work->lock = SDL_CreateMutex();
    work->changed = SDL_CreateCond();
    auto* share = new std::shared_ptr<Work>(work);
    SDL_Thread* worker =
        work->lock && work->changed ? SDL_CreateThread(run_work, "brambit-work", share) : nullptr;
    if (!worker) {
        // Without a thread the work can only run here, deadline or not.
        delete share;
        run();
        return true;
    }
    const Uint32 deadline = SDL_GetTicks() + milliseconds(seconds);
    SDL_LockMutex(work->lock);
    while (!work->done) {
        const Uint32 now = SDL_GetTicks();
        if (SDL_TICKS_PASSED(now, deadline)) break;
        SDL_CondWaitTimeout(work->changed, work->lock, deadline - now);
    }
    const bool done = work->done;
    SDL_UnlockMutex(work->lock);
    if (done) {
        SDL_WaitThread(worker, nullptr);
    } else {
        SDL_DetachThread(worker);
    }
    return done;
}

void end_process_within(double seconds, int status) {
    auto* ending = new Ending{seconds, status};
    SDL_Thread* timer = SDL_CreateThread(end_later, "brambit-end", ending);
    if (timer) {
        SDL_DetachThread(timer);
    } else {
        delete ending;
    }
}

void hold_audio_thread(double seconds) {
    real_sleep_until(real_steady_clock() + seconds);
}

bool system_releases_on_exit() {
    return true;
}

}  // namespace game
