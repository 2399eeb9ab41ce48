#include "file_io.h"

#include "platform_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crossfade {

namespace {

constexpr std::size_t kReadChunk = std::size_t{1} << 20;
// What one read takes at most when the read can be cancelled: a fraction of a second's work
// even from a slow disk, and few enough calls not to matter.
constexpr std::size_t kCancellableBlock = std::size_t{16} << 20;
constexpr std::size_t kWriteBuffer = std::size_t{1} << 16;

}  // namespace

Descriptor::~Descriptor()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

namespace {

int OpenWithoutBlocking(const std::string& path, int flags, mode_t mode = 0)
{
    int opened;
    do {
        // Non-blocking: opening a pipe waits for its other end otherwise. O_NOCTTY: a terminal
        // named as a file must not become the program's.
        opened = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    } while (opened < 0 && errno == EINTR);
    return opened;
}

// Reads into bytes[used, bytes.size()) until it is full or the file ends; returns the new
// count of bytes used. With a token, in blocks, looking at the token before each.
std::size_t ReadInto(int descriptor, FileBytes& bytes, std::size_t used, const CancelToken* cancel)
{
    while (used < bytes.size()) {
        ThrowIfCancelled(cancel);
        const std::size_t wanted = cancel ? std::min(bytes.size() - used, kCancellableBlock) : bytes.size() - used;
        const ssize_t got = ::read(descriptor, bytes.data() + used, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw PlatformError::Of(ErrorKind::StreamRead);
        if (got == 0)
            break;
        used += static_cast<std::size_t>(got);
    }
    return used;
}

FileBytes ReadRegularFile(int descriptor, std::uint64_t reportedSize, const FileExpectation& expectation,
                          const CancelToken* cancel)
{
    if (reportedSize > kMaxFileBytes)
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    // The first look reads only the start, so a large file of something else costs nothing.
    FileBytes bytes(kFileStartBytes);
    std::size_t used = ReadInto(descriptor, bytes, 0, cancel);
    const bool ended = used < bytes.size();
    if (expectation.checkStart)
        expectation.checkStart(std::span(bytes.data(), used), ended ? used : std::max<std::uint64_t>(reportedSize, used));
    if (!ended) {
        // One byte more than the size the file reports, so that reading a file that did not
        // change ends without growing the buffer. The loop reads to the end rather than
        // trusting the size: the file may change meanwhile, and /proc files report none.
        bytes.resize(std::max<std::size_t>(static_cast<std::size_t>(reportedSize) + 1, used + kReadChunk));
        for (;;) {
            used = ReadInto(descriptor, bytes, used, cancel);
            if (used < bytes.size())
                break;
            if (used > kMaxFileBytes)
                throw PlatformError::Of(ErrorKind::OutOfMemory);
            bytes.resize(used + kReadChunk);
        }
    }
    bytes.resize(used);
    return bytes;
}

}  // namespace

FileBytes ReadFileBytes(const std::string& path, const FileExpectation& expectation, const CancelToken* cancel)
{
    ThrowIfCancelled(cancel);
    // Looked at before opening too: opening some devices does something by itself.
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        throw PlatformError::Of(expectation.notRegularFile);

    const int opened = OpenWithoutBlocking(path, O_RDONLY);
    if (opened < 0)
        throw PlatformError::FileOpen(path, errno);
    const Descriptor file(opened);

    if (::fstat(file.Get(), &status) != 0)
        throw PlatformError::FileOpen(path, errno);
    // Opening a directory succeeds on Linux; reading it would fail later with a less
    // helpful message, so it is refused here as the file that cannot be opened.
    if (S_ISDIR(status.st_mode))
        throw PlatformError::FileOpen(path, EISDIR);
    // Whatever took the place of the file since it was looked at.
    if (!S_ISREG(status.st_mode))
        throw PlatformError::Of(expectation.notRegularFile);
    try {
        return ReadRegularFile(file.Get(), static_cast<std::uint64_t>(status.st_size), expectation, cancel);
    } catch (const std::bad_alloc&) {
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    } catch (const std::length_error&) {
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    }
}

FileWriter::FileWriter(const std::string& path)
{
    m_buffer.reserve(kWriteBuffer);
    CheckPlaceForFile(path, path);
    struct stat status {};
    // Truncated only once it is known to be a regular file: O_TRUNC would act on whatever
    // the path names.
    m_descriptor = OpenWithoutBlocking(path, O_WRONLY | O_CREAT, 0666);
    if (m_descriptor < 0) {
        // A pipe that appeared meanwhile, with no reader.
        if (errno == ENXIO)
            throw PlatformError::FileCreate(path, kNotRegularFileText);
        throw PlatformError::FileCreate(path, errno);
    }
    const int error = [&] {
        if (::fstat(m_descriptor, &status) != 0)
            return errno;
        if (!S_ISREG(status.st_mode))
            return -1;
        if (::ftruncate(m_descriptor, 0) != 0)
            return errno;
        return 0;
    }();
    if (error != 0) {
        ::close(m_descriptor);
        m_descriptor = -1;
        if (error < 0)
            throw PlatformError::FileCreate(path, kNotRegularFileText);
        throw PlatformError::FileCreate(path, error);
    }
}

FileWriter::~FileWriter()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);  // abandoned after an error: that error is already on its way
}

void FileWriter::Write(const void* data, std::size_t size)
{
    // A piece as large as the buffer goes to the file as it is: copying it first buys nothing.
    if (size >= kWriteBuffer) {
        Flush();
        WriteAll(m_descriptor, data, size);
        return;
    }
    AppendThroughBuffer(m_buffer, kWriteBuffer, data, size, [this] { Flush(); });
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

std::optional<struct stat> CheckPlaceForFile(const std::string& path, std::string_view shownName)
{
    // Looked at before opening: opening a pipe or a device does something by itself, and
    // O_TRUNC would act on whatever the path names.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    if (S_ISDIR(status.st_mode))
        throw PlatformError::FileCreate(shownName, EISDIR);
    if (!S_ISREG(status.st_mode))
        throw PlatformError::FileCreate(shownName, kNotRegularFileText);
    return status;
}

int TryWriteAll(int descriptor, const void* data, std::size_t size, std::optional<std::uint64_t> offset)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote =
            offset ? ::pwrite(descriptor, bytes + done, size - done, static_cast<off_t>(*offset + done))
                   : ::write(descriptor, bytes + done, size - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return errno;
        // A write of nothing where something was asked for: the system gave no reason, and
        // asking again would ask for ever.
        if (wrote == 0)
            return EIO;
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

void WriteAll(int descriptor, const void* data, std::size_t size)
{
    if (TryWriteAll(descriptor, data, size) != 0)
        throw PlatformError::Of(ErrorKind::StreamWrite);
}

void FileWriter::Flush()
{
    WriteAll(m_descriptor, m_buffer.data(), m_buffer.size());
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
