// Test helper: holds one thread at a known point (for example a scan at the listing of one
// folder) until the test releases it.
// Every wait is bounded, so a broken scan fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace dorvane::test_support {

struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool reached = false, released = false;

    void arrive() {
        std::unique_lock lock(m);
        reached = true;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
    }
    bool wait_reached() {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return reached; });
    }
    void release() {
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    }
};

} // namespace dorvane::test_support
