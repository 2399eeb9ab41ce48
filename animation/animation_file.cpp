#include "animation_file.h"

#include "file_io.h"
#include "platform_error.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crossfade {

namespace {

constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;
constexpr int kNameAttempts = 100;

// The folder a path's file lives in, "." for a bare name.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// A name no file is likely to have: the process, a counter and random letters; the exclusive
// open below settles it.
std::string TemporaryName(std::mt19937_64& random)
{
    static std::atomic<unsigned> counter{0};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = ".crossfade-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-";
    for (int i = 0; i < 8; ++i)
        name += kLetters[random() % (sizeof kLetters - 1)];
    return name + ".tmp";
}

}  // namespace

AnimationFile::AnimationFile(const std::string& path) : m_givenPath(path), m_path(path)
{
    // A link to a file is followed, so the link stays and the file it names is replaced.
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::canonical(path, error);
        if (!error)
            m_path = target.string();
    }
    // Only a regular file is replaced: a folder, a pipe or a device of that name is refused
    // before anything is written, as the platform's writer refuses them.
    const bool exists = ::stat(m_path.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode))
        throw PlatformError::FileCreate(path, EISDIR);
    if (exists && !S_ISREG(status.st_mode))
        throw PlatformError::FileCreate(path, kNotRegularFileText);

    std::mt19937_64 random(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                           std::random_device{}());
    const std::string folder = FolderOf(m_path);
    for (int attempt = 0; attempt < kNameAttempts && m_descriptor < 0; ++attempt) {
        m_temporaryPath = folder + "/" + TemporaryName(random);
        m_descriptor = ::open(m_temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (m_descriptor < 0 && errno != EEXIST && errno != EINTR)
            throw PlatformError::FileCreate(path, errno);
    }
    if (m_descriptor < 0)
        throw PlatformError::FileCreate(path, EEXIST);
    // A file that is replaced keeps its permissions.
    if (exists)
        (void)::fchmod(m_descriptor, status.st_mode & 07777);
    m_buffer.reserve(kWriteBuffer);
}

AnimationFile::~AnimationFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    if (!m_committed)
        ::unlink(m_temporaryPath.c_str());
}

void AnimationFile::Write(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_size += size;
    while (size > 0) {
        if (m_buffer.size() == kWriteBuffer)
            Flush();
        const std::size_t take = std::min(size, kWriteBuffer - m_buffer.size());
        m_buffer.insert(m_buffer.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
    }
}

void AnimationFile::Flush()
{
    WriteAll(m_descriptor, m_buffer.data(), m_buffer.size());
    m_buffer.clear();
}

void AnimationFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size)
{
    Flush();
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = ::pwrite(m_descriptor, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            throw PlatformError::Of(ErrorKind::StreamWrite);
        }
        done += static_cast<std::size_t>(wrote);
    }
}

void AnimationFile::Commit()
{
    Flush();
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    // close() reports errors a delayed write met. The data is not forced to the disk first:
    // the rename makes the finished file appear whole to everyone else, which is what the
    // export promises, and waiting for the disk would cost every export its time.
    if (::close(descriptor) != 0 && errno != EINTR)
        throw PlatformError::Of(ErrorKind::StreamWrite);
    if (::rename(m_temporaryPath.c_str(), m_path.c_str()) != 0)
        throw PlatformError::FileCreate(m_givenPath, errno);
    m_committed = true;
}

}  // namespace crossfade
