/*
 * Hands a task to sleeping threads through a generation counter guarded by one mutex. Start
 * publishes the task and bumps m_generation; a WorkerLoop that sees a new value joins while m_open
 * holds and counts itself in m_busy. Finish runs the caller's part, closes the run and waits on
 * m_done for m_busy to reach zero, so each Start needs its Finish before the next.
 */
#include "main/WorkerPool.h"

#include <algorithm>
#include <sched.h>

namespace {

// Each woken participant wakes this many more.
constexpr int32_t WakeFanOut = 2;

} // namespace

WorkerPool::WorkerPool(int32_t workerCount)
    : m_wake(std::make_unique<std::condition_variable[]>(static_cast<size_t>(std::max(workerCount, 0))))
{
    // The condition variables exist before the first thread starts, since a worker waits on its
    // own at once.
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
    for (size_t i = 0; i < m_threads.size(); ++i)
        m_wake[i].notify_one();
    for (std::thread& thread : m_threads)
        thread.join();
}

void WorkerPool::Run(int32_t participants, Task task, void* context)
{
    Start(participants, task, context);
    Finish();
}

void WorkerPool::Start(int32_t participants, Task task, void* context)
{
    participants = std::clamp(participants, 1, Capacity());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_task = task;
        m_context = context;
        m_participants = participants;
        // m_generation stays as it was, so no worker joins and Finish skips the wait.
        if (participants == 1)
            return;
        m_open = true;
        ++m_generation;
    }
    WakeFollowers(0, participants);
}

void WorkerPool::Finish()
{
    m_task(m_context, 0);
    if (m_participants == 1)
        return;
    std::unique_lock<std::mutex> lock(m_mutex);
    // Workers join under this same lock: one has either counted itself in m_busy by now or finds
    // the run closed.
    m_open = false;
    m_done.wait(lock, [this] { return m_busy == 0; });
}

// Participant p passes the run on to p × WakeFanOut + 1 onwards, so the wake-ups spread
// as a tree from the caller.
void WorkerPool::WakeFollowers(int32_t waker, int32_t participants)
{
    // With 6 participants, 0 wakes 1 and 2, 1 wakes 3 and 4, and 2 wakes only 5.
    const int32_t first = waker * WakeFanOut + 1;
    for (int32_t p = first; p < std::min(first + WakeFanOut, participants); ++p)
        m_wake[static_cast<size_t>(p - 1)].notify_one();
}

void WorkerPool::WorkerLoop(int32_t participant)
{
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Comparing generations catches a run started before this wait began, whose notification
        // nobody heard.
        m_wake[static_cast<size_t>(participant - 1)].wait(lock, [&] { return m_stopping || m_generation != seen; });
        if (m_stopping)
            return;
        seen = m_generation;
        if (participant >= m_participants || !m_open)
            continue;
        ++m_busy;
        const Task task = m_task;
        void* const context = m_context;
        const int32_t participants = m_participants;
        lock.unlock();
        WakeFollowers(participant, participants);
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
