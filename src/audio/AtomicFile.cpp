#include "audio/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

namespace {

constexpr mode_t NewFileMode = 0666;  // less the umask, as for any file a program creates
constexpr mode_t PermissionBits = 0777;
constexpr int NameAttempts = 64;
// Room left under the longest file name for the temporary name's additions.
constexpr std::size_t LongestKeptBaseName = 200;

// SIGXFSZ is ignored while at least one file is being written anywhere in the process.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored()
    {
        const std::lock_guard<std::mutex> lock(Mutex());
        if (Depth()++ == 0) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGXFSZ, &ignore, &Previous());
        }
    }
    ~FileSizeSignalIgnored()
    {
        const std::lock_guard<std::mutex> lock(Mutex());
        if (--Depth() == 0)
            ::sigaction(SIGXFSZ, &Previous(), nullptr);
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static int& Depth()
    {
        static int depth = 0;
        return depth;
    }
    static struct sigaction& Previous()
    {
        static struct sigaction previous {};
        return previous;
    }
};

// The temporary files that exist now, so that a program ending in the middle of a save
// can remove them.
class UnfinishedFiles {
public:
    static void Add(const std::string& path)
    {
        const std::lock_guard<std::mutex> lock(Mutex());
        Paths().insert(path);
    }
    static void Remove(const std::string& path)
    {
        const std::lock_guard<std::mutex> lock(Mutex());
        Paths().erase(path);
    }
    static void UnlinkAll()
    {
        const std::lock_guard<std::mutex> lock(Mutex());
        for (const std::string& path : Paths())
            ::unlink(path.c_str());
        Paths().clear();
    }

private:
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    // Never destroyed: a program whose exit is stuck (a sound device that will not close)
    // is ended by another thread, which removes these files while exit handlers run.
    static std::set<std::string>& Paths()
    {
        static std::set<std::string>& paths = *new std::set<std::string>;
        return paths;
    }
};

std::string DirectoryOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// ".<name>.<pid>-<serial>-<clock>.tmp" beside the target: hidden, and different for every
// attempt of every thread and process.
std::string TemporaryNameFor(const std::string& target)
{
    static std::atomic<uint64_t> serial { 0 };
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld-%llu-%lx.tmp", static_cast<long>(::getpid()),
        static_cast<unsigned long long>(serial.fetch_add(1)), static_cast<unsigned long>(now.tv_nsec));
    const std::size_t nameStart = target.find_last_of('/') + 1;  // 0 without a slash
    return target.substr(0, nameStart) + "." + target.substr(nameStart, LongestKeptBaseName) + suffix;
}

// Why a file of this type cannot be the target; empty for one that can.
std::string RefusedType(mode_t mode)
{
    if (S_ISREG(mode) || S_ISLNK(mode))
        return {};
    if (S_ISDIR(mode))
        return std::strerror(EISDIR);
    if (S_ISFIFO(mode))
        return "Is a named pipe";
    if (S_ISSOCK(mode))
        return "Is a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "Is a device";
    return "Not a regular file";
}

// The data is on the disk only once its directory entry is; a file system that cannot
// flush a directory has nothing more to do, and the file is in place either way.
void FlushDirectory(const std::string& directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string FileFailure::Message(const std::string& shownName) const
{
    return "Cannot " + Action + " file " + shownName + ": " + Reason;
}

AtomicFile::AtomicFile(std::string target) : m_target(std::move(target))
{
    struct stat existing {};
    const bool exists = ::lstat(m_target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) {
        Fail("create", errno);
        return;
    }
    if (exists) {
        if (std::string refusal = RefusedType(existing.st_mode); !refusal.empty()) {
            Fail("create", std::move(refusal));
            return;
        }
        // A file the user may not write is left alone, as opening it for writing would.
        if (S_ISREG(existing.st_mode) && ::faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0) {
            Fail("create", errno);
            return;
        }
    }
    for (int attempt = 0; attempt < NameAttempts && m_fd < 0; ++attempt) {
        const std::string name = TemporaryNameFor(m_target);
        m_fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, NewFileMode);
        if (m_fd >= 0) {
            m_temporary = name;
            UnfinishedFiles::Add(name);
        }
        else if (errno != EEXIST)
            break;
    }
    if (m_fd < 0) {
        Fail("create", errno);
        return;
    }
    if (exists && S_ISREG(existing.st_mode) && ::fchmod(m_fd, existing.st_mode & PermissionBits) != 0)
        Fail("create", errno);
}

AtomicFile::~AtomicFile()
{
    RemoveTemporary();
}

bool AtomicFile::Write(const void* data, std::size_t size)
{
    if (Failed())
        return false;
    const FileSizeSignalIgnored sizeLimitIsAnError;
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = ::write(m_fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return Fail("write", errno);
        // A write that takes nothing will never finish the file.
        if (written == 0)
            return Fail("write", ENOSPC);
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool AtomicFile::Commit()
{
    if (Failed())
        return false;
    if (::fsync(m_fd) != 0)
        return Fail("write", errno);
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0)
        return Fail("close", errno);
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        return Fail("replace", errno);
    UnfinishedFiles::Remove(m_temporary);
    m_temporary.clear();
    FlushDirectory(DirectoryOf(m_target));
    return true;
}

bool AtomicFile::Fail(const char* action, int error)
{
    return Fail(action, std::string(std::strerror(error)));
}

bool AtomicFile::Fail(const char* action, std::string reason)
{
    if (!m_failure)
        m_failure = FileFailure { action, std::move(reason) };
    RemoveTemporary();
    return false;
}

void AtomicFile::RemoveTemporary()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
        UnfinishedFiles::Remove(m_temporary);
        m_temporary.clear();
    }
}

std::optional<FileFailure> WriteFileAtomically(const std::string& target, std::span<const uint8_t> bytes)
{
    AtomicFile file(target);
    if (file.Write(bytes.data(), bytes.size()) && file.Commit())
        return std::nullopt;
    return file.Failure();
}

void RemoveUnfinishedTemporaryFiles()
{
    UnfinishedFiles::UnlinkAll();
}
