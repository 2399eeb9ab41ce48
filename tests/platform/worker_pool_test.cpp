#include "worker_pool.h"

#include "one_processor.h"
#include "platform_error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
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
    EXPECT_EQ(runs.load(), 50) << "the other indices still ran";
}

// The frame sequence calls it for every frame from one thread while the encoders call it from
// another; each call must see only its own indices end, and a loop whose caller has already
// returned must never be joined.
TEST(WorkerPool, ParallelForsFromSeveralThreadsAtOnceEachRunTheirOwnIndices)
{
    WorkerPool pool(3);
    constexpr int kCallers = 4;
    constexpr int kRounds = 200;
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int caller = 0; caller < kCallers; ++caller) {
        callers.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                std::vector<int> runs(37, 0);  // written by one thread each index, read after
                pool.ParallelFor(static_cast<int>(runs.size()), [&](int i) { ++runs[static_cast<std::size_t>(i)]; });
                for (const int count : runs)
                    if (count != 1)
                        ++wrong;
            }
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(wrong.load(), 0);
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
    std::future<void> blocker = pool.Async([released] { released.wait(); });
    std::mutex mutex;
    std::vector<std::string> order;
    auto record = [&](std::string name) {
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

struct PlanCase {
    const char* name;
    std::size_t budget;
    PipelineCosts costs;
    int maxThreads;
    int threads;
    std::size_t framesInFlight;
};

TEST(PlanPipeline, TakesAsManyThreadsAndFramesAsTheBudgetHolds)
{
    const PlanCase kCases[] = {
        {"SmallWorkEveryThreadAndTwoFramesMore", 1000, {0, 1, 1}, 8, 8, 10},
        {"ExactlyTheLeast", 30, {10, 5, 10}, 8, 1, 2},
        {"ThreadsFirstThenFrames", 100, {10, 5, 10}, 8, 5, 7},  // 10 + 2*5 + 10, four more threads of 15, 10 left
        {"FramesFillWhatThreadsLeave", 62, {0, 5, 40}, 8, 1, 3},  // 10 + 40, then two more frames of 5
        {"NoProcessorsLimitIsStillOneThread", 1000, {0, 1, 1}, 0, 1, 3},
        {"NothingCostsAnything", 0, {0, 0, 0}, 4, 4, 6},
    };
    for (const PlanCase& row : kCases) {
        SCOPED_TRACE(row.name);
        const PipelinePlan plan = PlanPipeline(row.budget, row.costs, row.maxThreads);
        EXPECT_EQ(plan.threads, row.threads);
        EXPECT_EQ(plan.framesInFlight, row.framesInFlight);
        const std::size_t used = row.costs.fixedBytes + plan.framesInFlight * row.costs.frameBytes +
                                 static_cast<std::size_t>(plan.threads) * row.costs.taskBytes;
        EXPECT_LE(used, row.budget);
    }
}

// A picture whose one thread and two frames do not fit is refused before anything is made, not
// run on one thread past the budget (a 16000 x 16000 WebP took 10 GB that way).
TEST(PlanPipeline, RefusesWorkThatDoesNotFitOnOneThreadAsOutOfMemory)
{
    try {
        PlanPipeline(29, PipelineCosts{10, 5, 10}, 8);
        FAIL() << "no error";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.Kind(), ErrorKind::OutOfMemory);
    }
}

TEST(WorkerPool, DefaultsToAThreadAProcessorThisProcessMayUse)
{
    EXPECT_GE(WorkerPool::DefaultThreadCount(), 1);
    const WorkerPool pool;
    EXPECT_EQ(pool.ThreadCount(), WorkerPool::DefaultThreadCount());
}

// As under `taskset -c 0`: the machine's other processors are not this process's. The child
// prints what it counted, so a failure shows it.
TEST(WorkerPool, StartsOneWorkerWhenTheProcessMayUseOneProcessor)
{
    EXPECT_EXIT(
        {
            if (!testing::NarrowToOneProcessor())
                std::_Exit(2);
            const WorkerPool pool;
            std::fprintf(stderr, "processors %d, workers %d, threads %d\n", ProcessorCount(), pool.ThreadCount(),
                         testing::ProcessThreadCount());
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "processors 1, workers 1, threads 2");
}

struct QuotaCase {
    const char* name;
    const char* cpuMax;
    std::optional<int> processors;
};

TEST(QuotaProcessors, CountsWholeProcessorsOfACgroupsQuota)
{
    const QuotaCase kCases[] = {
        {"NoQuota", "max 100000\n", std::nullopt},
        {"TwoProcessors", "200000 100000\n", 2},
        {"AShareRoundsUp", "150000 100000\n", 2},
        {"LessThanOne", "10000 100000\n", 1},
        {"WithoutItsNewline", "400000 100000", 4},
        {"OnlyAQuota", "200000", std::nullopt},  // not what the kernel writes: ignored
        {"ZeroPeriod", "100000 0", std::nullopt},
        {"NotANumber", "lots 100000", std::nullopt},
        {"Negative", "-1 100000", std::nullopt},
        {"Empty", "", std::nullopt},
        {"HugeQuotaStaysAnInt", "18446744073709551615 1", 1 << 20},
    };
    for (const QuotaCase& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(QuotaProcessors(row.cpuMax), row.processors);
    }
}

}  // namespace
}  // namespace crossfade
