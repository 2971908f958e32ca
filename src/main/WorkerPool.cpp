#include "main/WorkerPool.h"

#include <algorithm>
#include <sched.h>

WorkerPool::WorkerPool(int32_t workerCount)
{
    m_threads.reserve(static_cast<size_t>(std::max(workerCount, 0)));
    for (int32_t i = 0; i < workerCount; ++i)
        m_threads.emplace_back(&WorkerPool::WorkerLoop, this, i + 1);
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void WorkerPool::Run(int32_t participants, Task task, void* context)
{
    participants = std::clamp(participants, 1, Capacity());
    if (participants == 1) {
        task(context, 0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_task = task;
        m_context = context;
        m_participants = participants;
        m_open = true;
        ++m_generation;
    }
    m_wake.notify_all();
    task(context, 0);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_open = false;
    m_done.wait(lock, [this] { return m_busy == 0; });
}

void WorkerPool::WorkerLoop(int32_t participant)
{
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
        if (m_stopping)
            return;
        seen = m_generation;
        if (participant >= m_participants || !m_open)
            continue;
        ++m_busy;
        const Task task = m_task;
        void* const context = m_context;
        lock.unlock();
        task(context, participant);
        lock.lock();
        if (--m_busy == 0)
            m_done.notify_one();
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
