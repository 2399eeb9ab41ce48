#include "file_io.h"

#include "platform_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crossfade {

namespace {

constexpr std::size_t kReadChunk = std::size_t{1} << 20;
constexpr std::size_t kWriteBuffer = std::size_t{1} << 16;

}  // namespace

Descriptor::~Descriptor()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

FileBytes ReadFileBytes(const std::string& path)
{
    int opened;
    do {
        opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0)
        throw PlatformError::FileOpen(path, errno);
    const Descriptor file(opened);

    struct stat status {};
    if (::fstat(file.Get(), &status) != 0)
        throw PlatformError::FileOpen(path, errno);
    // Opening a directory succeeds on Linux; reading it would fail later with a less
    // helpful message, so it is refused here as the file that cannot be opened.
    if (S_ISDIR(status.st_mode))
        throw PlatformError::FileOpen(path, EISDIR);

    // One byte more than the size the file reports, so that reading a file that did not
    // change ends without growing the buffer. The loop reads to the end rather than
    // trusting st_size: the file may change meanwhile, and pipes report no size.
    std::size_t capacity = kReadChunk;
    if (S_ISREG(status.st_mode)) {
        if (static_cast<std::uint64_t>(status.st_size) > kMaxFileBytes)
            throw PlatformError::Of(ErrorKind::OutOfMemory);
        capacity = static_cast<std::size_t>(status.st_size) + 1;
    }
    FileBytes bytes(capacity);
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (used > kMaxFileBytes)
                throw PlatformError::Of(ErrorKind::OutOfMemory);
            bytes.resize(used + kReadChunk);
        }
        const ssize_t got = ::read(file.Get(), bytes.data() + used, bytes.size() - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw PlatformError::Of(ErrorKind::StreamRead);
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    bytes.resize(used);
    return bytes;
}

FileWriter::FileWriter(const std::string& path)
{
    do {
        m_descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (m_descriptor < 0 && errno == EINTR);
    if (m_descriptor < 0)
        throw PlatformError::FileCreate(path, errno);
    m_buffer.reserve(kWriteBuffer);
}

FileWriter::~FileWriter()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);  // abandoned after an error: that error is already on its way
}

void FileWriter::Write(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        if (m_buffer.size() == kWriteBuffer)
            Flush();
        const std::size_t take = std::min(size, kWriteBuffer - m_buffer.size());
        m_buffer.insert(m_buffer.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
    }
}

void FileWriter::WriteZeros(std::size_t size)
{
    static const std::uint8_t kZeros[16] = {};
    while (size > 0) {
        const std::size_t take = std::min(size, sizeof kZeros);
        Write(kZeros, take);
        size -= take;
    }
}

void FileWriter::Flush()
{
    std::size_t done = 0;
    while (done < m_buffer.size()) {
        const ssize_t wrote = ::write(m_descriptor, m_buffer.data() + done, m_buffer.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            throw PlatformError::Of(ErrorKind::StreamWrite);
        }
        done += static_cast<std::size_t>(wrote);
    }
    m_buffer.clear();
}

void FileWriter::Close()
{
    if (m_descriptor < 0)
        return;
    Flush();
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    // close() reports errors a delayed write met (network and some full file systems);
    // POSIX leaves the descriptor closed either way, so it is not retried.
    if (::close(descriptor) != 0 && errno != EINTR)
        throw PlatformError::Of(ErrorKind::StreamWrite);
}

}  // namespace crossfade
