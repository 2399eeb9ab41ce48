/*
 * Exercises a thread pool through its two ways in: a loop that returns once its indices have run,
 * and single tasks whose result or exception comes back through a future. Where the outcome
 * depends on what a worker is doing, the test parks the pool's only worker on a promise and
 * releases it at a chosen moment, so nothing relies on sleeps or luck. The last test covers how
 * many threads a memory budget allows.
 */
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace crossfade {
namespace {

TEST(WorkerPool, ParallelForRunsEveryIndexOnce)
{
    WorkerPool pool(4);
    std::vector<std::atomic<int>> runs(1000);
    pool.ParallelFor(1000, [&](int i) { ++runs[static_cast<std::size_t>(i)]; });
    for (std::size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ(runs[i].load(), 1) << "index " << i;
}

TEST(WorkerPool, ParallelForEndsWhenEveryWorkerIsBusy)
{
    // The calling thread joins in, so the loop does not wait for a free worker.
    WorkerPool pool(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::future<void> blocker = pool.Async([released] { released.wait(); });
    int sum = 0;
    pool.ParallelFor(10, [&](int i) { sum += i; });  // all on this thread: no race
    EXPECT_EQ(sum, 45);
    // The release has to come before blocker.get(), or this thread would wait for a task that
    // waits for this thread.
    release.set_value();
    blocker.get();
}

TEST(WorkerPool, ParallelForRethrowsWhatABodyThrew)
{
    WorkerPool pool(3);
    std::atomic<int> runs{0};
    EXPECT_THROW(pool.ParallelFor(50,
                                  [&](int i) {
                                      ++runs;
                                      if (i == 17)
                                          throw std::runtime_error("17");
                                  }),
                 std::runtime_error);
    // A count short of 50 would mean that the exception at 17 had abandoned indices not yet taken.
    EXPECT_EQ(runs.load(), 50) << "the other indices still ran";
}

TEST(WorkerPool, AsyncGivesTheResultOrWhatTheTaskThrew)
{
    WorkerPool pool(2);
    std::future<int> answer = pool.Async([] { return 42; });
    std::future<int> failure = pool.Async([]() -> int { throw std::logic_error("no"); });
    EXPECT_EQ(answer.get(), 42);
    EXPECT_THROW(failure.get(), std::logic_error);
}

TEST(WorkerPool, RunsUrgentTasksBeforeNormalOnes)
{
    WorkerPool pool(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Holds the only worker while three tasks queue up; without it "normal 1" could start before
    // "urgent" was even added.
    std::future<void> blocker = pool.Async([released] { released.wait(); });
    std::mutex mutex;
    std::vector<std::string> order;
    auto record = [&](std::string name) {
        // The name is captured by copy because record has returned by the time the task runs.
        return [&, name] {
            const std::lock_guard lock(mutex);
            order.push_back(name);
        };
    };
    std::future<void> normal1 = pool.Async(record("normal 1"));
    std::future<void> urgent = pool.Async(record("urgent"), WorkerPool::Priority::Urgent);
    std::future<void> normal2 = pool.Async(record("normal 2"));
    release.set_value();
    blocker.get();
    normal1.get();
    urgent.get();
    normal2.get();
    EXPECT_EQ(order, (std::vector<std::string>{"urgent", "normal 1", "normal 2"}));
}

}  // namespace
}  // namespace crossfade

namespace crossfade {
namespace {

TEST(WorkerPool, TakesNoMoreThreadsThanTheirWorkFitsInMemory)
{
    const int processors = WorkerPool::DefaultThreadCount();
    EXPECT_GE(processors, 1);
    EXPECT_EQ(WorkerPool::ThreadCountWithin(1000, 1), processors) << "small tasks: a thread a processor";
    // 1000 / 400 leaves room for two whole tasks; a machine with one processor still gets one
    // thread.
    EXPECT_EQ(WorkerPool::ThreadCountWithin(1000, 400), std::min(processors, 2));
    EXPECT_EQ(WorkerPool::ThreadCountWithin(1000, 5000), 1) << "one thread even for a task over the budget";
}

}  // namespace
}  // namespace crossfade
