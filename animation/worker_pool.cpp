#include "worker_pool.h"

#include "platform_error.h"

#include <algorithm>
#include <atomic>

#include <sched.h>

namespace crossfade {

int WorkerPool::DefaultThreadCount()
{
    // The processors this process may run on, which a launcher may have narrowed
    // (taskset, a container); hardware_concurrency counts every processor of the machine.
    cpu_set_t processors;
    CPU_ZERO(&processors);
    if (::sched_getaffinity(0, sizeof processors, &processors) == 0)
        return std::max(1, CPU_COUNT(&processors));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

PipelinePlan PlanPipeline(std::size_t budgetBytes, const PipelineCosts& costs, int maxThreads)
{
    constexpr std::size_t kMinFrames = 2;
    // Sums of sizes below a picture's pixels times a few dozen: no product can overflow, but
    // the room is checked before every subtraction.
    const std::size_t least = costs.fixedBytes + kMinFrames * costs.frameBytes + costs.taskBytes;
    if (least > budgetBytes)
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    const std::size_t room = budgetBytes - least;  // for more threads, then more frames
    PipelinePlan plan;
    const std::size_t perThread = costs.taskBytes + costs.frameBytes;  // a thread also keeps a frame busy
    const std::size_t moreThreads = perThread == 0 ? SIZE_MAX : room / perThread;
    plan.threads = static_cast<int>(std::min<std::size_t>(moreThreads, static_cast<std::size_t>(std::max(maxThreads, 1) - 1)) + 1);
    const std::size_t left = room - static_cast<std::size_t>(plan.threads - 1) * perThread;
    const std::size_t moreFrames = costs.frameBytes == 0 ? SIZE_MAX : left / costs.frameBytes;
    // Up to two more frames than threads: one being written, one waiting for a thread. Each
    // thread beyond the first paid for one frame already.
    const std::size_t maxFrames = static_cast<std::size_t>(plan.threads) + 2;
    const std::size_t paidFrames = kMinFrames + static_cast<std::size_t>(plan.threads - 1);
    plan.framesInFlight = std::min(maxFrames, paidFrames + std::min(moreFrames, maxFrames));
    return plan;
}

WorkerPool::WorkerPool(int threads)
{
    const int count = threads > 0 ? threads : DefaultThreadCount();
    m_threads.reserve(static_cast<std::size_t>(count));
    try {
        for (int i = 0; i < count; ++i)
            m_threads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for still work; none at all is the caller's ParallelFor
        // and futures waiting for ever, so the first one is required.
        if (m_threads.empty())
            throw;
    }
}

WorkerPool::~WorkerPool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_urgent.clear();
        m_normal.clear();
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

void WorkerPool::Post(std::function<void()> task, Priority priority)
{
    {
        const std::lock_guard lock(m_mutex);
        (priority == Priority::Urgent ? m_urgent : m_normal).push_back(std::move(task));
    }
    m_wake.notify_one();
}

void WorkerPool::Work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_urgent.empty() || !m_normal.empty(); });
            if (m_stopping)
                return;
            std::deque<std::function<void()>>& queue = m_urgent.empty() ? m_normal : m_urgent;
            task = std::move(queue.front());
            queue.pop_front();
        }
        task();  // a packaged task or a ParallelFor share: neither lets an exception out
    }
}

void WorkerPool::ParallelFor(int count, const std::function<void(int)>& body)
{
    if (count <= 0)
        return;
    struct Shared {
        std::atomic<int> next{0};
        std::atomic<int> done{0};
        std::mutex mutex;
        std::condition_variable finished;
        std::exception_ptr error;
    };
    auto shared = std::make_shared<Shared>();
    // Each share takes indices until none is left; the calling thread joins in, so the loop
    // ends even when every worker is busy with something else.
    auto share = [shared, count, &body] {
        for (int i = shared->next++; i < count; i = shared->next++) {
            try {
                body(i);
            } catch (...) {
                const std::lock_guard lock(shared->mutex);
                if (!shared->error)
                    shared->error = std::current_exception();
            }
            if (++shared->done == count) {
                const std::lock_guard lock(shared->mutex);
                shared->finished.notify_all();
            }
        }
    };
    const int helpers = std::min(count - 1, ThreadCount());
    for (int i = 0; i < helpers; ++i)
        Post(share, Priority::Urgent);
    share();
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done.load() == count; });
    if (shared->error)
        std::rethrow_exception(shared->error);
}

}  // namespace crossfade
