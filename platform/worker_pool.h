#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace crossfade {

// The processors this process may use, at least 1: those of its affinity mask, which a
// launcher may have narrowed (taskset, a container's cpuset), and fewer when the CPU quota of
// its cgroup or of one above it (cgroup v2's cpu.max) grants less time than that. Every count
// of threads in the program starts here: the worker pools, the frame sequence's threads and
// the window's helper thread. Read afresh at each call, without allocating.
int ProcessorCount() noexcept;

// The processors' worth of time a cgroup's cpu.max grants ("150000 100000": 1.5, rounded up
// to 2), or nothing for no quota ("max 100000") or a line that is not a quota.
std::optional<int> QuotaProcessors(std::string_view cpuMax) noexcept;

// What an encoder's pipeline costs, per picture size: memory it holds whatever the threads
// (a screen, say), each frame in flight (its pixels and the copies made of them), and each task
// running at once (a library's working memory).
struct PipelineCosts {
    std::size_t fixedBytes = 0;
    std::size_t frameBytes = 0;
    std::size_t taskBytes = 0;
};

// How wide a pipeline runs within a memory budget: threads, and frames in flight (at least two,
// so one can be written while the next is worked on, and at most two more than the threads).
struct PipelinePlan {
    int threads = 1;
    std::size_t framesInFlight = 2;
};

// The widest pipeline of at most `maxThreads` threads whose costs fit into `budgetBytes`:
// threads first, then frames in flight with what is left. Throws the platform's "Out of
// memory" when even one thread and two frames do not fit, before anything is allocated.
PipelinePlan PlanPipeline(std::size_t budgetBytes, const PipelineCosts& costs, int maxThreads);

// The threads that work is spread over: an encoder's frames, the frame sequence's rows. Tasks run in the order given, except that
// urgent ones (the pieces of the one stage that runs in frame order) go before every normal
// one, so the work ahead never holds up the frame the file waits for.
//
// Dropping the pool drops the tasks not yet started and waits for the running ones: an
// encoder that is abandoned (a cancel, an error) stops without finishing its work ahead.
class WorkerPool {
public:
    enum class Priority { Normal, Urgent };

    // `threads` workers; 0 means one a processor (DefaultThreadCount).
    explicit WorkerPool(int threads = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int ThreadCount() const noexcept { return static_cast<int>(m_threads.size()); }

    // Runs `task` on a worker; the future gives its result or rethrows what it threw.
    template <class Task>
    auto Async(Task task, Priority priority = Priority::Normal) -> std::future<std::invoke_result_t<Task&>>
    {
        using Result = std::invoke_result_t<Task&>;
        auto packaged = std::make_shared<std::packaged_task<Result()>>(std::move(task));
        std::future<Result> result = packaged->get_future();
        Post([packaged] { (*packaged)(); }, priority);
        return result;
    }

    // Runs body(0) to body(count - 1) on the workers and the calling thread, urgently, and
    // returns when all have ended; rethrows the first exception one of them threw. Allocates
    // nothing (but what `body` does), so a frame loop may call it every frame.
    void ParallelFor(int count, const std::function<void(int)>& body);

    // One worker a processor this process may use (ProcessorCount).
    static int DefaultThreadCount() noexcept { return ProcessorCount(); }

private:
    struct Loop;

    void Post(std::function<void()> task, Priority priority);
    void Work();
    void Stop() noexcept;
    Loop* LoopWantingHelp() const noexcept;  // under m_mutex
    static void TakeIndices(Loop& loop) noexcept;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_urgent;
    std::deque<std::function<void()>> m_normal;
    Loop* m_loops = nullptr;  // the ParallelFor loops running, each on its caller's stack
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

// True when the future's result is there, without waiting.
template <class T>
bool IsReady(const std::future<T>& future)
{
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace crossfade
