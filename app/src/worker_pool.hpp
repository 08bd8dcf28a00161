// A small fixed set of threads that run submitted jobs in order of arrival.
//
// Used for the commands that must not run on the caller's thread nor on the scan's pool. The
// threads start with the first job, so an owner that never submits costs nothing.
//
// Thread-safety: submit may be called from any thread, also from inside a job. The destructor
// must not run on one of the pool's own threads: it calls `abandon` (on the destroying thread)
// for each job that never started, then waits for the running jobs and joins the threads.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dorvane::app {

class WorkerPool {
  public:
    using Job = std::function<void()>;

    explicit WorkerPool(unsigned threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `run`. If the pool is destroyed before `run` started, `abandon` is called instead,
    // so that whoever waits on the job hears of it either way. A thread that cannot be started
    // is an internal fault: the process ends.
    void submit(Job run, Job abandon);

  private:
    struct Entry {
        Job run;
        Job abandon;
    };
    void work();

    const unsigned size_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Entry> queue_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

} // namespace dorvane::app
