#include "worker_pool.h"

#include "platform_error.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace crossfade {

namespace {

// Up to `size` bytes of a small file (a line of /proc or /sys), or nothing when it cannot be
// read. POSIX calls into a buffer of the caller's: the window asks for the count each run, and
// its run allocates nothing.
std::optional<std::string_view> ReadSmallFile(const char* path, char* buffer, std::size_t size) noexcept
{
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return std::nullopt;
    std::size_t length = 0;
    while (length < size) {
        const ssize_t got = ::read(file, buffer + length, size - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    ::close(file);
    return std::string_view(buffer, length);
}

constexpr char kCgroupRoot[] = "/sys/fs/cgroup";

// The least quota of the process's cgroup and those above it, in processors; nothing when
// none sets one or the system has no cgroup v2. /proc/self/cgroup names the cgroup on its
// line "0::/path" (the other lines are cgroup v1 hierarchies, which have no cpu.max).
std::optional<int> CgroupQuotaProcessors() noexcept
{
    char lines[4096];
    const std::optional<std::string_view> cgroups = ReadSmallFile("/proc/self/cgroup", lines, sizeof lines);
    if (!cgroups)
        return std::nullopt;
    std::string_view path;
    bool found = false;
    for (std::string_view rest = *cgroups; !rest.empty() && !found;) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line.starts_with("0::/")) {
            path = line.substr(3);
            found = true;
        }
    }
    char file[sizeof kCgroupRoot + sizeof lines + sizeof "/cpu.max"];
    if (!found || path.size() >= sizeof lines)
        return std::nullopt;
    std::optional<int> least;
    // From the process's own cgroup up to the root of those it can see.
    for (;;) {
        while (path.size() > 1 && path.back() == '/')
            path.remove_suffix(1);
        char* place = file;
        std::memcpy(place, kCgroupRoot, sizeof kCgroupRoot - 1);
        place += sizeof kCgroupRoot - 1;
        std::memcpy(place, path.data(), path.size());
        place += path.size();
        if (path.size() > 1)
            *place++ = '/';
        std::memcpy(place, "cpu.max", sizeof "cpu.max");  // its terminating zero too
        char text[64];
        if (const std::optional<std::string_view> cpuMax = ReadSmallFile(file, text, sizeof text))
            if (const std::optional<int> quota = QuotaProcessors(*cpuMax))
                least = std::min(least.value_or(*quota), *quota);
        if (path.size() <= 1)
            return least;
        path = path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
    }
}

}  // namespace

int ProcessorCount() noexcept
{
    int count = 0;
    cpu_set_t processors;
    CPU_ZERO(&processors);
    if (::sched_getaffinity(0, sizeof processors, &processors) == 0)
        count = CPU_COUNT(&processors);
    else  // a machine of more processors than a cpu_set_t holds
        count = static_cast<int>(std::thread::hardware_concurrency());
    if (const std::optional<int> quota = CgroupQuotaProcessors())
        count = std::min(count, *quota);
    return std::max(count, 1);
}

std::optional<int> QuotaProcessors(std::string_view cpuMax) noexcept
{
    // "QUOTA PERIOD\n", both in microseconds; "max" for no quota.
    while (!cpuMax.empty() && (cpuMax.back() == '\n' || cpuMax.back() == ' '))
        cpuMax.remove_suffix(1);
    const std::size_t space = cpuMax.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    const auto number = [](std::string_view digits) -> std::optional<unsigned long long> {
        unsigned long long value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc() || end != digits.data() + digits.size() || value == 0)
            return std::nullopt;
        return value;
    };
    const std::optional<unsigned long long> quota = number(cpuMax.substr(0, space));
    const std::optional<unsigned long long> period = number(cpuMax.substr(space + 1));
    if (!quota || !period)
        return std::nullopt;
    // A share of a processor still needs a thread: rounded up. Quotas are bounded by the
    // kernel far below where this could overflow an int, but a foreign text is not trusted.
    const unsigned long long processors = *quota / *period + (*quota % *period != 0 ? 1 : 0);
    return static_cast<int>(std::min<unsigned long long>(processors, 1u << 20));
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

// A ParallelFor in progress, on its caller's stack. Workers join it through the pool's list,
// under the pool's mutex, and its caller takes it off the list before it waits for those inside
// to leave: no worker can reach it once ParallelFor has returned.
struct WorkerPool::Loop {
    const std::function<void(int)>* body = nullptr;
    int count = 0;
    std::atomic<int> next{0};   // the next index to take, by any thread
    int helpersWanted = 0;      // workers that may still join (under the pool's mutex)
    int helpersInside = 0;      // workers taking indices now (under the pool's mutex)
    std::condition_variable helpersLeft;
    std::mutex errorMutex;
    std::exception_ptr error;
    Loop* nextLoop = nullptr;
};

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
    } catch (...) {
        // Memory ran out: the workers started must end before the error leaves, since no
        // destructor runs for an object whose constructor throws.
        Stop();
        throw;
    }
}

WorkerPool::~WorkerPool()
{
    Stop();
}

void WorkerPool::Stop() noexcept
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
    m_threads.clear();
}

void WorkerPool::Post(std::function<void()> task, Priority priority)
{
    {
        const std::lock_guard lock(m_mutex);
        (priority == Priority::Urgent ? m_urgent : m_normal).push_back(std::move(task));
    }
    m_wake.notify_one();
}

WorkerPool::Loop* WorkerPool::LoopWantingHelp() const noexcept
{
    for (Loop* loop = m_loops; loop; loop = loop->nextLoop)
        if (loop->helpersWanted > 0)
            return loop;
    return nullptr;
}

void WorkerPool::Work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] {
            return m_stopping || !m_urgent.empty() || LoopWantingHelp() || !m_normal.empty();
        });
        if (m_stopping)
            return;
        // Urgent tasks first, then the loops (urgent too, and posted after the urgent tasks
        // queued before them), then the rest.
        Loop* const loop = m_urgent.empty() ? LoopWantingHelp() : nullptr;
        if (loop) {
            --loop->helpersWanted;
            ++loop->helpersInside;
            lock.unlock();
            TakeIndices(*loop);
            lock.lock();
            if (--loop->helpersInside == 0)
                loop->helpersLeft.notify_one();
            continue;
        }
        std::deque<std::function<void()>>& queue = m_urgent.empty() ? m_normal : m_urgent;
        std::function<void()> task = std::move(queue.front());
        queue.pop_front();
        lock.unlock();
        task();  // a packaged task: it lets no exception out
        task = nullptr;  // what it holds goes before the lock is taken again
        lock.lock();
    }
}

// Takes indices until none is left.
void WorkerPool::TakeIndices(Loop& loop) noexcept
{
    for (int i = loop.next++; i < loop.count; i = loop.next++) {
        try {
            (*loop.body)(i);
        } catch (...) {
            const std::lock_guard lock(loop.errorMutex);
            if (!loop.error)
                loop.error = std::current_exception();
        }
    }
}

void WorkerPool::ParallelFor(int count, const std::function<void(int)>& body)
{
    if (count <= 0)
        return;
    Loop loop;
    loop.body = &body;
    loop.count = count;
    loop.helpersWanted = std::min(count - 1, ThreadCount());
    const int helpers = loop.helpersWanted;
    if (helpers > 0) {
        {
            const std::lock_guard lock(m_mutex);
            loop.nextLoop = m_loops;
            m_loops = &loop;
        }
        for (int i = 0; i < helpers; ++i)
            m_wake.notify_one();
    }
    // The calling thread takes indices too, so the loop ends even when every worker is busy
    // with something else.
    TakeIndices(loop);
    if (helpers > 0) {
        std::unique_lock lock(m_mutex);
        Loop** link = &m_loops;
        while (*link != &loop)
            link = &(*link)->nextLoop;
        *link = loop.nextLoop;
        loop.helpersLeft.wait(lock, [&] { return loop.helpersInside == 0; });
    }
    if (loop.error)
        std::rethrow_exception(loop.error);
}

}  // namespace crossfade
