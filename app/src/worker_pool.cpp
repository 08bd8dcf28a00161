#include "worker_pool.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace dorvane::app {

WorkerPool::WorkerPool(unsigned threads) : size_(threads == 0 ? 1 : threads) {}

WorkerPool::~WorkerPool() {
    std::deque<Entry> never_started;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        never_started.swap(queue_);
    }
    wake_.notify_all();
    // Abandoned jobs hear of it at once, not only after the running ones have ended.
    for (Entry& e : never_started)
        if (e.abandon)
            e.abandon();
    for (std::thread& t : threads_)
        t.join();
}

void WorkerPool::submit(Job run, Job abandon) {
    {
        std::unique_lock lock(mutex_);
        if (stopping_) { // submitted from a job while the pool shuts down
            lock.unlock();
            if (abandon)
                abandon();
            return;
        }
        queue_.push_back(Entry{std::move(run), std::move(abandon)});
        try {
            while (threads_.size() < size_)
                threads_.emplace_back([this] { work(); });
        } catch (const std::system_error& e) {
            std::fprintf(stderr, "fatal: cannot start a worker thread: %s\n", e.what());
            std::abort();
        }
    }
    wake_.notify_one();
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        Entry e = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        e.run();
        e = Entry{}; // release what the job captured before waiting again
        lock.lock();
    }
}

} // namespace dorvane::app
