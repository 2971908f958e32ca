// Writing a file so that it is either whole or untouched. The bytes go to a new temporary
// file beside the target (a hidden name in the same directory, created exclusively), are
// flushed to the disk, and the temporary file is renamed over the target only when all of
// it is there. On any failure the temporary file is removed and whatever was at the target
// stays byte for byte; the failure carries the step and the system's reason.
//
//   AtomicFile file("test.wav");                       // creates the temporary file
//   if (!file.Write(bytes, size) || !file.Commit())
//       throw EInOutError(file.Failure().Message("test.wav"));
//
//   if (std::optional<FileFailure> failure = WriteFileAtomically("picture.png", bytes))
//       ShowErrorBox(failure->Message("picture.png"));
//
// The target's rules:
// - it may be missing or a regular file; an existing regular file the user may not write
//   (read-only mode, read-only file system) is refused as opening it for writing would be;
// - anything else already there (a directory, a named pipe, a device, a socket) is refused
//   without being opened, so a save never blocks on a special file;
// - a symbolic link named as the target is replaced by the new file, never followed.
// The new file gets the mode a plain save would give it: that of the regular file it
// replaces, or 0666 less the umask. Files written at once by several threads or processes
// each use their own temporary name; whichever rename comes last leaves its whole file.
// While an AtomicFile writes, SIGXFSZ is ignored, so a file-size limit is a failure to
// write ("File too large") rather than the end of the program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct FileFailure {
    std::string Action;  // the step that failed: "create", "write", "close" or "replace"
    std::string Reason;  // the system's text, e.g. "No space left on device"
    // "Cannot <action> file <shownName>: <reason>"
    std::string Message(const std::string& shownName) const;
};

class AtomicFile {
public:
    // Creates the temporary file; a failure is kept for Failure() and every later call
    // returns false.
    explicit AtomicFile(std::string target);
    // Removes the temporary file unless Commit succeeded.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Appends all of the bytes, or fails.
    bool Write(const void* data, std::size_t size);
    // Flushes the file, closes it and renames it over the target.
    bool Commit();

    bool Failed() const { return m_failure.has_value(); }
    // Only meaningful when Failed().
    const FileFailure& Failure() const { return *m_failure; }
    // The name of the temporary file while it exists; empty otherwise.
    const std::string& TemporaryPath() const { return m_temporary; }

private:
    bool Fail(const char* action, int error);
    bool Fail(const char* action, std::string reason);
    void RemoveTemporary();

    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    std::optional<FileFailure> m_failure;
};

// Removes the temporary file of every AtomicFile still open, for a program that has to end
// in the middle of a save (from any thread; not from a signal handler).
void RemoveUnfinishedTemporaryFiles();

// The whole file in one call; nothing on success, otherwise what failed.
std::optional<FileFailure> WriteFileAtomically(const std::string& target, std::span<const uint8_t> bytes);
