// Where the game has threads (the desktops): a deadline on a piece of work, and on the process itself.

#include "platform.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace game {

bool finishes_within(double seconds, const std::function<void()>& work) {
    struct Outcome {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
    };
    // Shared, since a worker that misses the deadline outlives the call.
    auto outcome = std::make_shared<Outcome>();
    std::thread worker([outcome, work] {
        work();
        const std::lock_guard<std::mutex> hold(outcome->lock);
        outcome->done = true;
        outcome->changed.notify_all();
    });
    std::unique_lock<std::mutex> hold(outcome->lock);
    const bool done = outcome->changed.wait_for(hold, std::chrono::duration<double>(seconds),
                                                [&outcome] { return outcome->done; });
    hold.unlock();
    if (done) {
        worker.join();
    } else {
        worker.detach();
    }
    return done;
}

void end_process_within(double seconds, int status) {
    std::thread([seconds, status] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        // Without running anything of the process's own: what hangs would hang this too.
        std::_Exit(status);
    }).detach();
}

}  // namespace game
