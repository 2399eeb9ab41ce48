#include "animation_file.h"

#include "file_io.h"
#include "path_parts.h"
#include "platform_error.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crossfade {

namespace {

constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;
constexpr int kNameAttempts = 100;
// The system's own limit of links followed in one name (MAXSYMLINKS), past which open()
// fails with ELOOP.
constexpr int kMaxLinksFollowed = 40;

// Whether the system protects links in shared folders (fs.protected_symlinks, on by default;
// taken as on when it cannot be read).
bool LinksProtected()
{
    static const bool kProtected = [] {
        const int setting = ::open("/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC);
        if (setting < 0)
            return true;
        char value = '1';
        const bool read = ::read(setting, &value, 1) == 1;
        ::close(setting);
        return !read || value != '0';
    }();
    return kProtected;
}

// Whether the system would refuse to follow the link `status` describes, which lies in a
// folder described by `folderStatus`: where links are protected, a link in a sticky folder
// anyone may write (/tmp) is followed only by its owner, or when the folder's owner owns it,
// so that another user's link there cannot point our file at theirs. The export follows
// links itself, so it asks what open() would.
bool ProtectedLink(const struct stat& status, const struct stat& folderStatus)
{
    const bool stickyAndOpen = (folderStatus.st_mode & S_ISVTX) != 0 && (folderStatus.st_mode & S_IWOTH) != 0;
    return stickyAndOpen && status.st_uid != ::geteuid() && status.st_uid != folderStatus.st_uid && LinksProtected();
}

// The name a write through `path` reaches: links followed one by one as open() follows them,
// a relative target read from its link's folder. A link that names no file resolves to the
// name it gives, so the file is made there, as a shell's redirection makes it (cp refuses to
// write through such a link; the export goes with the shell). Links in the folders on the way
// need no following: the final folder is reached through them either way.
std::string ResolveLinks(const std::string& path, const std::string& shownName)
{
    std::string resolved = path;
    for (int followed = 0;; ++followed) {
        struct stat status {};
        if (::lstat(resolved.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return resolved;
        if (followed == kMaxLinksFollowed)
            throw PlatformError::FileCreate(shownName, ELOOP);
        struct stat folderStatus {};
        if (::stat(std::string(PathFolder(resolved)).c_str(), &folderStatus) == 0 && ProtectedLink(status, folderStatus))
            throw PlatformError::FileCreate(shownName, EACCES);
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(resolved, error);
        if (error)
            throw PlatformError::FileCreate(shownName, error.value());
        resolved = target.is_absolute() ? target.string() : std::string(PathFolder(resolved)) + "/" + target.string();
    }
}

// A name no file is likely to have: the process, a counter and random letters; the
// exclusive open or the link settles it. Since the name holds the process id, a file that
// has it already was left by an ended process of the same id, never by a running one.
std::string HiddenName(const std::string& folder)
{
    static std::atomic<unsigned> counter{0};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^ std::random_device{}());
    std::string name = folder + "/.crossfade-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-";
    for (int i = 0; i < 8; ++i)
        name += kLetters[random() % (sizeof kLetters - 1)];
    return name + ".tmp";
}

// The errors with which a file system says it has no unnamed files (or this kernel does
// not know the flag), as open(2) lists them.
bool RefusesUnnamedFiles(int errorNumber)
{
    return errorNumber == EOPNOTSUPP || errorNumber == EISDIR || errorNumber == EINVAL;
}

}  // namespace

AnimationFile::AnimationFile(const std::string& path, TemporaryFile temporary)
    : m_givenPath(path), m_path(ResolveLinks(path, path))
{
    // Only a regular file is replaced: a folder, a pipe or a device of that name is refused
    // before anything is written, as the platform's writer refuses them.
    const std::optional<struct stat> existing = CheckPlaceForFile(m_path, path);
    // A file the user may not write is not replaced, though the folder would allow it: the
    // rename would not ask. AT_EACCESS asks for the effective user, as open() would.
    if (existing) {
        if (::faccessat(AT_FDCWD, m_path.c_str(), W_OK, AT_EACCESS) != 0)
            throw PlatformError::FileCreate(path, errno);
        m_replacedMode = existing->st_mode & 07777;
    }
    const std::string folder(PathFolder(m_path));
    if (temporary == TemporaryFile::UnnamedWhereSupported)
        OpenUnnamed(folder);
    if (m_descriptor < 0)
        OpenNamed(folder);
    m_buffer.reserve(kWriteBuffer);
}

void AnimationFile::OpenUnnamed(const std::string& folder)
{
    int descriptor;
    do {
        descriptor = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        if (RefusesUnnamedFiles(errno))
            return;
        throw PlatformError::FileCreate(m_givenPath, errno);
    }
    // The name a library opens the file by, and the one linkat gives it a name through:
    // without /proc the named file is used instead.
    std::string procPath = "/proc/self/fd/" + std::to_string(descriptor);
    if (::access(procPath.c_str(), F_OK) != 0) {
        ::close(descriptor);
        return;
    }
    m_descriptor = descriptor;
    m_temporaryPath = std::move(procPath);
    m_unnamed = true;
}

void AnimationFile::OpenNamed(const std::string& folder)
{
    for (int attempt = 0; attempt < kNameAttempts && m_descriptor < 0; ++attempt) {
        m_temporaryPath = HiddenName(folder);
        // Registered before it exists, so no signal falls between; the name is ours alone
        // (see HiddenName).
        m_removedOnSignal = RemovedOnSignal(m_temporaryPath, LeftoverKind::File);
        m_descriptor = ::open(m_temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (m_descriptor < 0 && errno != EEXIST && errno != EINTR) {
            m_removedOnSignal.Release();
            throw PlatformError::FileCreate(m_givenPath, errno);
        }
    }
    if (m_descriptor < 0) {
        m_removedOnSignal.Release();
        throw PlatformError::FileCreate(m_givenPath, EEXIST);
    }
    m_namedPath = m_temporaryPath;
}

AnimationFile::~AnimationFile()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    if (!m_committed && !m_namedPath.empty())
        ::unlink(m_namedPath.c_str());
}

void AnimationFile::Write(const void* data, std::size_t size)
{
    m_size += size;
    AppendThroughBuffer(m_buffer, kWriteBuffer, data, size, [this] { Flush(); });
}

void AnimationFile::Flush()
{
    if (const int error = TryWriteAll(m_descriptor, m_buffer.data(), m_buffer.size()))
        throw PlatformError::FileWrite(m_givenPath, error);
    m_buffer.clear();
}

void AnimationFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size)
{
    Flush();
    if (const int error = TryWriteAll(m_descriptor, data, size, offset))
        throw PlatformError::FileWrite(m_givenPath, error);
}

// The unnamed file gets a hidden name beside the final one: linkat cannot replace a file,
// rename can. The link goes through /proc, which needs no privilege (AT_EMPTY_PATH does).
void AnimationFile::LinkToHiddenName()
{
    const std::string folder(PathFolder(m_path));
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = HiddenName(folder);
        m_removedOnSignal = RemovedOnSignal(name, LeftoverKind::File);
        if (::linkat(AT_FDCWD, m_temporaryPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_namedPath = name;
            return;
        }
        if (errno != EEXIST && errno != EINTR) {
            m_removedOnSignal.Release();
            throw PlatformError::FileCreate(m_givenPath, errno);
        }
    }
    m_removedOnSignal.Release();
    throw PlatformError::FileCreate(m_givenPath, EEXIST);
}

void AnimationFile::Commit()
{
    Flush();
    // Given only now, so that a library opening the temporary file by name for reading and
    // writing (libavformat) is not refused by the permissions of the file it replaces.
    if (m_replacedMode)
        (void)::fchmod(m_descriptor, *m_replacedMode);
    if (m_unnamed)
        LinkToHiddenName();
    const int descriptor = std::exchange(m_descriptor, -1);
    // close() reports errors a delayed write met. The data is not forced to the disk first:
    // the rename makes the finished file appear whole to everyone else, which is what the
    // export promises, and waiting for the disk would cost every export its time.
    if (::close(descriptor) != 0 && errno != EINTR)
        throw PlatformError::FileWrite(m_givenPath, errno);
    if (::rename(m_namedPath.c_str(), m_path.c_str()) != 0)
        throw PlatformError::FileCreate(m_givenPath, errno);
    m_committed = true;
    m_removedOnSignal.Release();
}

}  // namespace crossfade
