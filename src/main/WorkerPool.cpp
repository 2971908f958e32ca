#include "main/WorkerPool.h"

#include <algorithm>
#include <sched.h>

TWorkerPool::TWorkerPool(int32_t workerCount)
{
    FThreads.reserve(static_cast<size_t>(std::max(workerCount, 0)));
    for (int32_t i = 0; i < workerCount; ++i)
        FThreads.emplace_back(&TWorkerPool::WorkerLoop, this, i + 1);
}

TWorkerPool::~TWorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FStopping = true;
    }
    FWake.notify_all();
    for (std::thread& thread : FThreads)
        thread.join();
}

void TWorkerPool::Run(int32_t participants, TTask task, void* context)
{
    participants = std::clamp(participants, 1, Capacity());
    if (participants == 1) {
        task(context, 0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FTask = task;
        FContext = context;
        FParticipants = participants;
        FOpen = true;
        ++FGeneration;
    }
    FWake.notify_all();
    task(context, 0);
    std::unique_lock<std::mutex> lock(FMutex);
    FOpen = false;
    FDone.wait(lock, [this] { return FBusy == 0; });
}

void TWorkerPool::WorkerLoop(int32_t participant)
{
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(FMutex);
    for (;;) {
        FWake.wait(lock, [&] { return FStopping || FGeneration != seen; });
        if (FStopping)
            return;
        seen = FGeneration;
        if (participant >= FParticipants || !FOpen)
            continue;
        ++FBusy;
        const TTask task = FTask;
        void* const context = FContext;
        lock.unlock();
        task(context, participant);
        lock.lock();
        if (--FBusy == 0)
            FDone.notify_one();
    }
}

int32_t CoreCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(CPU_COUNT(&set), 1);
    return static_cast<int32_t>(std::max(std::thread::hardware_concurrency(), 1u));
}
