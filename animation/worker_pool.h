#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace crossfade {

// What an encoder's frames may take: those in flight (pixels and the copies made of them) and
// the working memory of the tasks running at once, whatever the picture's size.
inline constexpr std::size_t kFramesInFlightBytes = std::size_t{768} << 20;
inline constexpr std::size_t kEncoderWorkBytes = std::size_t{1} << 30;

// The threads an encoder spreads its frames over. Tasks run in the order given, except that
// urgent ones (the pieces of the one stage that runs in frame order) go before every normal
// one, so the work ahead never holds up the frame the file waits for.
//
// Dropping the pool drops the tasks not yet started and waits for the running ones: an
// encoder that is abandoned (a cancel, an error) stops without finishing its work ahead.
class WorkerPool {
public:
    enum class Priority { Normal, Urgent };

    // `threads` workers; 0 means one a processor.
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
    // returns when all have ended; rethrows the first exception one of them threw.
    void ParallelFor(int count, const std::function<void(int)>& body);

    // The workers a machine's processors call for: at least 1.
    static int DefaultThreadCount();
    // As many workers as there are processors, but no more than tasks of `bytesPerTask`
    // working memory each fit into `budgetBytes` together: at least 1.
    static int ThreadCountWithin(std::size_t budgetBytes, std::size_t bytesPerTask);

private:
    void Post(std::function<void()> task, Priority priority);
    void Work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_urgent;
    std::deque<std::function<void()>> m_normal;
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
