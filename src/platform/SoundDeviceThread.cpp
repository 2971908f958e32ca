// The device thread: a queue of jobs run one at a time, and a tick between them.
//
// Threads: the queue and the busy flag are shared with the callers under m_mutex; the tick
// is touched only by the device thread itself.
#include "platform/SoundDeviceThread.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>
#include <utility>

namespace {

constexpr std::chrono::milliseconds OrdinaryAllowance { 10000 };

class DeviceThread {
public:
    DeviceThread() { std::thread([this] { Run(); }).detach(); }

    bool Post(std::function<void()> job, DeviceJob kind)
    {
        bool next = false;
        {
            std::lock_guard lock(m_mutex);
            // A tick waits while a job does: an idle thread runs this one first.
            next = m_jobs.empty() && !m_busy;
            m_jobs.push_back({ std::move(job), kind });
            m_mayHang += kind == DeviceJob::MayHang;
        }
        m_wake.notify_one();
        return next;
    }
    void SetTick(std::function<void()> tick, uint32_t intervalMs)
    {
        m_tick = std::move(tick);
        m_tickInterval = std::chrono::milliseconds(intervalMs);
    }
    std::chrono::milliseconds Allowance()
    {
        std::lock_guard lock(m_mutex);
        return m_mayHang != 0 ? BriefDeviceAllowance : OrdinaryAllowance;
    }
    bool AwaitIdle(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_idle.wait_for(lock, limit, [this] { return m_jobs.empty() && !m_busy; });
    }

    std::mutex Calls;
    const pid_t Owner = ::getpid();
    // The instance whose thread this is, on a device thread; null on any other thread.
    static thread_local DeviceThread* Self;

private:
    // Never returns: the thread outlives every caller, also a close that never ends.
    void Run()
    {
        Self = this;
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_jobs.empty()) {
                m_idle.notify_all();
                const auto jobWaiting = [this] { return !m_jobs.empty(); };
                if (!m_tick) {
                    m_wake.wait(lock, jobWaiting);
                } else if (!m_wake.wait_for(lock, m_tickInterval, jobWaiting)) {
                    // A copy: the tick may replace itself.
                    const std::function<void()> tick = m_tick;
                    RunUnlocked(lock, tick);
                    continue;
                }
            }
            Job job = std::move(m_jobs.front());
            m_jobs.pop_front();
            RunUnlocked(lock, job.Work);
            m_mayHang -= job.Kind == DeviceJob::MayHang;
        }
    }
    void RunUnlocked(std::unique_lock<std::mutex>& lock, const std::function<void()>& work)
    {
        m_busy = true;
        lock.unlock();
        work();
        lock.lock();
        m_busy = false;
    }

    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    struct Job {
        std::function<void()> Work;
        DeviceJob Kind;
    };
    std::deque<Job> m_jobs;
    uint32_t m_mayHang = 0;  // queued or running
    bool m_busy = false;
    std::function<void()> m_tick;
    std::chrono::milliseconds m_tickInterval { 0 };
};

thread_local DeviceThread* DeviceThread::Self = nullptr;

// Never destroyed: a close may still be running while the program's statics are torn down.
// A child made by fork() has no device thread (only the forking thread goes with it), and
// the locks it copied may be held: it gets a thread and locks of its own.
DeviceThread& TheDeviceThread()
{
    static std::atomic<DeviceThread*> current { nullptr };
    DeviceThread* thread = current.load(std::memory_order_acquire);
    if (thread == nullptr || thread->Owner != ::getpid()) {
        thread = new DeviceThread;
        current.store(thread, std::memory_order_release);
    }
    return *thread;
}

} // namespace

std::mutex& DeviceCallLock()
{
    return TheDeviceThread().Calls;
}

bool RunOnDeviceThread(std::function<void()> job, DeviceJob kind)
{
    return TheDeviceThread().Post(std::move(job), kind);
}

void SetDeviceThreadTick(std::function<void()> tick, uint32_t intervalMs)
{
    DeviceThread::Self->SetTick(std::move(tick), intervalMs);
}

std::chrono::milliseconds DeviceThreadAllowance()
{
    return TheDeviceThread().Allowance();
}

bool AwaitDeviceThread(std::chrono::milliseconds limit)
{
    return TheDeviceThread().AwaitIdle(limit);
}
