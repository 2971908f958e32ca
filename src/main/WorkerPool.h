// A fixed set of worker threads, made once, that run one task together with the calling
// thread and then sleep until the next. The caller takes part as participant 0, so a pool
// of n workers runs a task on up to n + 1 threads. Runs come from one thread at a time.
//
//   TWorkerPool pool(CoreCount() - 1);
//   pool.Run(pool.Capacity(), DoPart, &context);   // DoPart(&context, 0 .. count - 1)
//
// A worker joins a run only while the caller's own part is still going: once that part
// returns, the run waits for the workers that joined and no others. So a busy machine,
// where a woken worker may wait long for a core, never holds the caller up; and a task
// must share its work out dynamically (each part takes pieces until none are left) rather
// than count on every participant running.
//
// Destroying the pool wakes and joins its threads.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class TWorkerPool {
public:
    using TTask = void (*)(void* context, int32_t participant);

    explicit TWorkerPool(int32_t workerCount);
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    // Threads a run can use, the caller included.
    int32_t Capacity() const { return static_cast<int32_t>(FThreads.size()) + 1; }
    // task(context, 0) on the calling thread, and task(context, i) on each worker i below
    // participants (capped at Capacity) that starts before that returns; returns once all
    // the parts that started have returned.
    void Run(int32_t participants, TTask task, void* context);

private:
    void WorkerLoop(int32_t participant);

    std::mutex FMutex;
    std::condition_variable FWake;
    std::condition_variable FDone;
    uint64_t FGeneration = 0;
    int32_t FParticipants = 0;
    bool FOpen = false;    // workers may still join the current run
    int32_t FBusy = 0;     // workers inside the current run's task
    bool FStopping = false;
    TTask FTask = nullptr;
    void* FContext = nullptr;
    std::vector<std::thread> FThreads;
};

// The cores this process may run on (at least 1).
int32_t CoreCount();
