// A fixed set of worker threads, made once, that run one task together with the calling
// thread and then sleep until the next. The caller takes part as participant 0, so a pool
// of n workers runs a task on up to n + 1 threads. Runs come from one thread at a time.
//
//   WorkerPool pool(CoreCount() - 1);
//   pool.Run(pool.Capacity(), DoPart, &context);   // DoPart(&context, 0 .. count - 1)
//
// A run may also be started ahead of the caller's own part, so that the workers are awake
// and at work while the caller does something else first:
//
//   pool.Start(pool.Capacity(), DoPart, &context);
//   ...                                            // the caller's other work
//   pool.Finish();                                 // DoPart(&context, 0), then the wait
//
// A worker joins a run only from its start until the caller's own part is over: once that
// part returns, the run waits for the workers that joined and no others. So a busy machine,
// where a woken worker may wait long for a core, never holds the caller up; and a task
// must share its work out dynamically (each part takes pieces until none are left) rather
// than count on every participant running.
//
// The caller wakes two workers and each woken worker wakes two more, so a run's start costs
// the caller two wake-ups whatever the pool's size (waking seven took it 30–60 µs),
// and the workers beyond the run's count stay asleep.
//
// Destroying the pool wakes and joins its threads.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
public:
    using Task = void (*)(void* context, int32_t participant);

    explicit WorkerPool(int32_t workerCount);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Threads a run can use, the caller included.
    int32_t Capacity() const { return static_cast<int32_t>(m_threads.size()) + 1; }
    // task(context, 0) on the calling thread, and task(context, i) on each worker i below
    // participants (capped at Capacity) that starts before that returns; returns once all
    // the parts that started have returned.
    void Run(int32_t participants, Task task, void* context);
    // Run in two: Start wakes the workers into the run and returns at once; Finish runs
    // task(context, 0) on the calling thread and returns as Run does. Between the two the
    // caller runs nothing else on the pool.
    void Start(int32_t participants, Task task, void* context);
    void Finish();

private:
    void WorkerLoop(int32_t participant);
    // Wakes the workers that participant `waker` passes the run on to.
    void WakeFollowers(int32_t waker, int32_t participants);

    std::mutex m_mutex;
    std::unique_ptr<std::condition_variable[]> m_wake;  // one for each worker, by participant − 1
    std::condition_variable m_done;
    uint64_t m_generation = 0;
    int32_t m_participants = 0;
    bool m_open = false;    // workers may still join the current run
    int32_t m_busy = 0;     // workers inside the current run's task
    bool m_stopping = false;
    Task m_task = nullptr;
    void* m_context = nullptr;
    std::vector<std::thread> m_threads;
};

// The cores this process may run on (at least 1).
int32_t CoreCount();
