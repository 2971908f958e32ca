// Files written whole or not at all: the old file survives every failure byte for byte,
// special files are refused without being opened, links are replaced rather than followed,
// and no temporary file is ever left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/AtomicFile.h"
#include "support/CaseNames.h"
#include "support/FileBytes.h"
#include "support/OrdinaryUser.h"

namespace fs = std::filesystem;

namespace {

using CaseNames::PrintTo;

// Seven bytes, shorter than every pattern the tests write over it, so a partly replaced file
// cannot compare equal to either content.
const std::vector<uint8_t> Earlier { 'e', 'a', 'r', 'l', 'i', 'e', 'r' };

std::vector<uint8_t> Pattern(std::size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    // The step of 7 alone would repeat every 256 bytes. Adding i >> 8 shifts each block by one
    // (with seed 3, byte 0 is 3 and byte 256 is 4), so a block written twice or out of place shows
    // up in the comparison.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

// Uses lstat, so a symbolic link reports itself and not what it points at; the link test depends
// on that. The result carries the file type bits as well, which is why permission checks mask it
// with 0777. If lstat fails, the test is marked failed and the zeroed mode comes back.
mode_t ModeOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal. A fresh directory per test lets Names() be compared with an
        // exact set.
        char pattern[] = "/tmp/sd-atomic-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_directory = pattern;
        m_target = m_directory / "test.wav";
    }
    void TearDown() override
    {
        std::error_code ignored;
        // One test takes write permission off the directory, and without it an ordinary user could
        // not remove the entries inside. The error_code overloads keep a failed cleanup from
        // throwing.
        fs::permissions(m_directory, fs::perms::owner_all, ignored);
        fs::remove_all(m_directory, ignored);
    }

    // Every name in the directory, hidden ones too.
    std::set<std::string> Names() const
    {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_directory))
            names.insert(entry.path().filename().string());
        return names;
    }

    fs::path m_directory;
    fs::path m_target;
};

TEST_F(AtomicFileTest, ReplacesTheFileWholeKeepingItsModeAndLeavesNothingElse)
{
    WriteFile(m_target, Earlier);
    // 0640 differs from the 0644 a new file gets under a umask of 022, so finding it afterwards
    // shows the mode was carried over from the old file.
    fs::permissions(m_target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const std::vector<uint8_t> bytes = Pattern(524332, 3);
    EXPECT_EQ(WriteFileAtomically(m_target, bytes), std::nullopt);
    EXPECT_EQ(ReadFile(m_target), bytes);
    EXPECT_EQ(ModeOf(m_target) & 0777, 0640u);
    EXPECT_EQ(Names(), std::set<std::string> { "test.wav" });

    // A new file gets what a program's new file gets: 0666 less the umask.
    const mode_t umaskWas = ::umask(022);
    // With the umask fixed at 022 the expected mode does not depend on the environment. The umask
    // belongs to the whole process, so it is put back right after the call.
    EXPECT_EQ(WriteFileAtomically(m_directory / "new.wav", Earlier), std::nullopt);
    ::umask(umaskWas);
    EXPECT_EQ(ModeOf(m_directory / "new.wav") & 0777, 0644u);
    EXPECT_TRUE(S_ISREG(ModeOf(m_directory / "new.wav")));
}

TEST_F(AtomicFileTest, AFileLeftUncommittedLeavesTheOldOneAndNoTemporaryFile)
{
    WriteFile(m_target, Earlier);
    {
        // The inner block ends the object's life with no commit, so the checks after it see what
        // the destructor leaves behind.
        AtomicFile file(m_target);
        ASSERT_FALSE(file.Failed());
        ASSERT_FALSE(file.TemporaryPath().empty());
        // A rename cannot cross file systems, so a temporary file can only be moved over the
        // target in one step if it lies on the same one.
        EXPECT_EQ(fs::path(file.TemporaryPath()).parent_path(), m_directory) << "not beside the target";
        EXPECT_TRUE(file.Write("new bytes", 9));
        EXPECT_EQ(ReadFile(m_target), Earlier) << "the target changed before the commit";
    }
    EXPECT_EQ(ReadFile(m_target), Earlier);
    EXPECT_EQ(Names(), std::set<std::string> { "test.wav" });
}

// A file-size limit fails the write (the signal it raises is ignored meanwhile) and the
// process goes on with the signal's disposition as it was.
TEST_F(AtomicFileTest, AFileSizeLimitIsAFailureToWriteAndKillsNothing)
{
    WriteFile(m_target, Earlier);
    rlimit was {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
    rlimit small = was;
    // Only the soft limit drops, because a lowered hard limit could not be raised again without
    // privilege. 100 KiB is well under the 524332 bytes to be written, so the limit is hit partway
    // through.
    small.rlim_cur = 100 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::optional<FileFailure> failure = WriteFileAtomically(m_target, Pattern(524332, 9));
    // The limit goes back before the result is checked: a failing ASSERT returns at once and would
    // leave later tests in this process under the small limit.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &was), 0);

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->Message("test.wav"), "Cannot write file test.wav: File too large");
    EXPECT_EQ(ReadFile(m_target), Earlier);
    EXPECT_EQ(Names(), std::set<std::string> { "test.wav" });
    struct sigaction now {};
    // A null new action makes sigaction only report the current one. The default action of SIGXFSZ
    // ends the process, so the write must have had it suppressed and then restored.
    ASSERT_EQ(::sigaction(SIGXFSZ, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// A symbolic link named as the target becomes the new file; what it pointed at is untouched.
TEST_F(AtomicFileTest, ALinkNamedAsTheTargetIsReplacedNotFollowed)
{
    const fs::path elsewhere = m_directory / "elsewhere.wav";
    WriteFile(elsewhere, Earlier);
    fs::create_symlink(elsewhere, m_target);
    const std::vector<uint8_t> bytes = Pattern(4096, 1);
    EXPECT_EQ(WriteFileAtomically(m_target, bytes), std::nullopt);
    EXPECT_TRUE(S_ISREG(ModeOf(m_target)));
    EXPECT_EQ(ReadFile(m_target), bytes);
    EXPECT_EQ(ReadFile(elsewhere), Earlier);

    // Also a link to a device that would swallow or refuse the bytes.
    fs::remove(m_target);
    // Every write to /dev/full fails with ENOSPC, so success here already shows that the link was
    // not followed.
    fs::create_symlink("/dev/full", m_target);
    EXPECT_EQ(WriteFileAtomically(m_target, bytes), std::nullopt);
    EXPECT_EQ(ReadFile(m_target), bytes);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(Names(), (std::set<std::string> { "elsewhere.wav", "test.wav" }));
}

// One kind of target that must be refused: Make creates it at the given path and Message is the
// whole expected text. Name ends up in the test's name, so it may hold only letters, digits and
// underscores.
struct RefusedTarget {
    const char* Name;
    std::function<void(const fs::path&)> Make;
    const char* Message;
};

class RefusedTargets : public AtomicFileTest, public ::testing::WithParamInterface<RefusedTarget> { };

// Nothing is opened: a named pipe with no reader would block the open for good.
TEST_P(RefusedTargets, AreLeftAloneWithTheirReason)
{
    const RefusedTarget& c = GetParam();
    c.Make(m_target);
    const mode_t before = ModeOf(m_target);
    const std::optional<FileFailure> failure = WriteFileAtomically(m_target, Earlier);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->Message("test.wav"), c.Message);
    // The comparison includes the type bits, so a regular file put in place of the pipe, socket or
    // directory would fail it.
    EXPECT_EQ(ModeOf(m_target), before);
    EXPECT_EQ(Names(), std::set<std::string> { "test.wav" });
}

INSTANTIATE_TEST_SUITE_P(Kinds, RefusedTargets,
    ::testing::Values(
        RefusedTarget { "directory", [](const fs::path& p) { fs::create_directory(p); },
            "Cannot create file test.wav: Is a directory" },
        RefusedTarget { "namedPipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); },
            "Cannot create file test.wav: Is a named pipe" },
        RefusedTarget { "socket",
            [](const fs::path& p) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address {};
                address.sun_family = AF_UNIX;
                // copy adds no terminator; the zeroed address and the byte held back provide it.
                // The path is 30 characters, well within sun_path.
                p.string().copy(address.sun_path, sizeof address.sun_path - 1);
                // bind is what creates the socket's file, and the file stays after the descriptor
                // is closed.
                ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                ::close(fd);
            },
            "Cannot create file test.wav: Is a socket" }),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(AtomicFileTest, AReadOnlyFileOrDirectoryIsLeftAsItWas)
{
    WriteFile(m_target, Earlier);
    // mkdtemp makes the directory private to its owner. Opening it to all leaves the file's own
    // mode as the only ground for refusal; since the directory would allow a rename over the file,
    // the target's permission has to be checked in its own right.
    fs::permissions(m_directory, fs::perms::all);
    fs::permissions(m_target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::optional<FileFailure> readOnlyFile;
    // Root passes permission checks, so the write goes through AsOrdinaryUser. Its result comes
    // back through the captured optional.
    AsOrdinaryUser([&] { readOnlyFile = WriteFileAtomically(m_target, Pattern(100, 2)); });
    ASSERT_TRUE(readOnlyFile.has_value());
    EXPECT_EQ(readOnlyFile->Message("test.wav"), "Cannot create file test.wav: Permission denied");

    fs::permissions(m_target, fs::perms::all);
    // The reverse case: the file is writable by all but the directory is 0555, so no new name can
    // be created beside it.
    fs::permissions(m_directory, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read
            | fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    std::optional<FileFailure> readOnlyDirectory;
    AsOrdinaryUser([&] { readOnlyDirectory = WriteFileAtomically(m_target, Pattern(100, 2)); });
    ASSERT_TRUE(readOnlyDirectory.has_value());
    EXPECT_EQ(readOnlyDirectory->Message("test.wav"), "Cannot create file test.wav: Permission denied");

    EXPECT_EQ(ReadFile(m_target), Earlier);
    EXPECT_EQ(Names(), std::set<std::string> { "test.wav" });
}

// Copies of a program racing on one name, each with writers on several threads, use their
// own temporary files: the survivor is one of them, whole.
TEST_F(AtomicFileTest, WritersAtOnceLeaveOneWholeFile)
{
    constexpr int Processes = 2;
    constexpr int ThreadsEach = 2;
    constexpr int Rounds = 25;
    std::vector<std::vector<uint8_t>> contents;
    // The four contents differ in both length (65536, 69632, 73728, 77824) and seed, so a mix of
    // two writers' bytes matches none of them.
    for (int i = 0; i < Processes * ThreadsEach; ++i)
        contents.push_back(Pattern(65536 + 4096 * i, static_cast<uint8_t>(i * 50)));
    std::vector<pid_t> children;
    for (int p = 0; p < Processes; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::atomic<int> failures { 0 };
            std::vector<std::thread> writers;
            // t is captured by value because the loop changes it while threads start; p can be a
            // reference, since the child never leaves its own pass of the outer loop. Process 1,
            // thread 1 writes contents[3].
            for (int t = 0; t < ThreadsEach; ++t)
                writers.emplace_back([&, t] {
                    for (int round = 0; round < Rounds; ++round)
                        if (WriteFileAtomically(m_target, contents[p * ThreadsEach + t]))
                            ++failures;
                });
            for (std::thread& writer : writers)
                writer.join();
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    // Both children must have ended before the directory is examined, or a temporary file still in
    // use could be counted as left behind.
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed, status " << status;
    }
    const std::vector<uint8_t> survivor = ReadFile(m_target);
    EXPECT_NE(std::find(contents.begin(), contents.end(), survivor), contents.end())
        << "a file of " << survivor.size() << " bytes that no writer wrote";
    // After 2 × 2 × 25 = 100 writes, only the target's name may remain.
    EXPECT_EQ(Names(), std::set<std::string> { "test.wav" });
}

}  // namespace
