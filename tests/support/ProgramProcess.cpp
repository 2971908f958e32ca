/*
 * Forks the program under test and follows it through a pipe on its standard error, and runs a
 * private Xvfb that is driven by short xdotool runs. Both waits on the program go through ReadFor,
 * which alternates between reading the pipe and asking Reap whether the process has ended. Reap
 * fills in the end state once; after that m_ended keeps the other methods from using a process
 * number that the system may have given to another process. On the display side the constructor
 * learns the server's number, and the later queries and keys each start xdotool with that number
 * in DISPLAY.
 */
#include "support/ProgramProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/ChildEnvironment.h"

namespace {

using Clock = std::chrono::steady_clock;

// Whole seconds plus microseconds: 1 s and 250000 us give 1.25.
double SecondsOf(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// A /proc stat file's fields after the command name, which is in parentheses and may hold
// spaces: the first is the state, field 3 as proc(5) numbers them.
std::vector<std::string> StatFieldsAfterName(const std::string& path)
{
    std::ifstream stat(path);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::vector<std::string> fields;
    // The last parenthesis, because the name may itself hold one: in "12 (a) b) S 1" the fields
    // begin at S.
    const std::size_t close = text.rfind(')');
    // A process or thread that has gone leaves the text empty, so callers must check the size
    // before they index.
    if (close == std::string::npos)
        return fields;
    std::istringstream rest(text.substr(close + 1));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

// proc(5)'s field number N in what StatFieldsAfterName gives.
constexpr std::size_t StatIndex(std::size_t n)
{
    // Field 14 is at index 11. An n below 3 would wrap around, as the type is unsigned.
    return n - 3;
}

}  // namespace

// --- ProgramProcess ----------------------------------------------------------------------

ProgramProcess::ProgramProcess(const ProgramOptions& options)
{
    std::vector<std::string> argvText { options.Program };
    argvText.insert(argvText.end(), options.Args.begin(), options.Args.end());
    std::vector<std::string> envText = EnvironmentWith(options.Environment, options.Unset);
    // Made before the fork: in a threaded test another thread may hold the allocator's lock at
    // that moment, and the child could then hang on its first allocation.
    std::vector<char*> argv = Pointers(argvText), envp = Pointers(envText);
    bool stderrClosed = false;
    for (const int fd : options.ClosedDescriptors)
        stderrClosed = stderrClosed || fd == STDERR_FILENO;
    int ends[2] = { -1, -1 };
    // Close-on-exec keeps both ends out of other children the test starts; the copy that dup2 puts
    // on descriptor 2 does not carry the flag.
    if (!stderrClosed && ::pipe2(ends, O_CLOEXEC) != 0)
        return;
    // A program that cannot be executed is not noticed here: the child exits with 127, which later
    // shows as ExitStatus().
    m_pid = ::fork();
    if (m_pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        if (!stderrClosed)
            ::dup2(ends[1], STDERR_FILENO);
        ::close(null);
        // Comes after the redirections, so that the program finds these descriptors really closed
        // and not on /dev/null.
        for (const int fd : options.ClosedDescriptors)
            ::close(fd);
        // The test may block signals; the program starts as a shell would start it.
        sigset_t none;
        // The signal mask survives execve; a SIGTERM left blocked would stay pending in the
        // program instead of ending it.
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The parent gives up its copy of the write end, since the pipe reaches end of file only when
    // no writer is left.
    if (!stderrClosed) {
        ::close(ends[1]);
        m_stderrPipe = ends[0];
    }
}

ProgramProcess::~ProgramProcess()
{
    if (m_pid > 0 && !m_ended) {
        ::kill(m_pid, SIGKILL);
        // Waiting without a limit is right here, as SIGKILL cannot be caught or ignored.
        Reap(true);
    }
    if (m_stderrPipe >= 0)
        ::close(m_stderrPipe);
}

void ProgramProcess::Signal(int number) const
{
    if (m_pid > 0 && !m_ended)
        ::kill(m_pid, number);
}

// Call only while m_ended is false. Without `wait`, wait4 gives 0 for a process still running and
// nothing changes.
void ProgramProcess::Reap(bool wait)
{
    int status = 0;
    rusage usage {};
    if (::wait4(m_pid, &status, wait ? 0 : WNOHANG, &usage) != m_pid)
        return;
    m_ended = true;
    // Kept now because the process's /proc entry disappears with the reaping, and CpuSeconds() can
    // no longer read it.
    m_cpuAtEnd = SecondsOf(usage.ru_utime) + SecondsOf(usage.ru_stime);
    if (WIFEXITED(status))
        m_exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        m_killedBy = WTERMSIG(status);
}

// An empty `awaited` means waiting for the end of the process; otherwise the text decides, and an
// earlier end of the process stops the wait too.
bool ProgramProcess::ReadFor(std::chrono::milliseconds limit, const std::string& awaited)
{
    const auto deadline = Clock::now() + limit;
    while (!m_ended) {
        // Looked for before the time is checked, so text collected by an earlier call counts even
        // with a limit of 0.
        if (!awaited.empty() && m_stderr.find(awaited) != std::string::npos)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            break;
        if (m_stderrPipe >= 0) {
            pollfd reader { m_stderrPipe, POLLIN, 0 };
            // At most 10 ms at a time, so that a silent program's end is noticed soon; with 3 ms
            // left it waits 3.
            const int step = static_cast<int>(std::min<long>(left.count(), 10));
            if (::poll(&reader, 1, step) > 0) {
                char buffer[4096];
                const ssize_t got = ::read(m_stderrPipe, buffer, sizeof buffer);
                if (got > 0)
                    m_stderr.append(buffer, static_cast<std::size_t>(got));
                else {
                    ::close(m_stderrPipe);
                    // A pipe at its end would make poll return at once each time and the loop
                    // spin; -1 switches it to sleeping while the program runs on.
                    m_stderrPipe = -1;
                }
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long>(left.count(), 10)));
        }
        Reap(false);
    }
    // What the program wrote just before it ended may still wait in the pipe.
    for (pollfd reader { m_stderrPipe, POLLIN, 0 }; m_ended && m_stderrPipe >= 0 && ::poll(&reader, 1, 100) > 0;) {
        char buffer[4096];
        const ssize_t got = ::read(m_stderrPipe, buffer, sizeof buffer);
        // End of file comes once every writer has closed. If a process the program started still
        // holds standard error but stays silent, the 100 ms poll ends the loop instead.
        if (got <= 0) {
            ::close(m_stderrPipe);
            m_stderrPipe = -1;
            break;
        }
        m_stderr.append(buffer, static_cast<std::size_t>(got));
    }
    // Searched once more, since the awaited text may have come with the last bytes read above.
    return awaited.empty() ? m_ended : m_stderr.find(awaited) != std::string::npos;
}

bool ProgramProcess::WaitForEnd(std::chrono::milliseconds limit)
{
    return ReadFor(limit, "");
}

bool ProgramProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit)
{
    return ReadFor(limit, text);
}

// The results are copied out before `program` goes; its destructor then kills a run that is still
// going.
ProgramRun RunProgram(const ProgramOptions& options, const std::string& awaited, std::chrono::milliseconds limit)
{
    ProgramProcess program(options);
    if (awaited.empty())
        program.WaitForEnd(limit);
    else
        program.WaitForOutput(awaited, limit);
    ProgramRun run;
    run.EndedByItself = program.Ended();
    // A run still going is about to be killed, so it counts as signalled, also when it was stopped
    // because `awaited` appeared. One that a signal ended has EndedByItself and Signalled both
    // true.
    run.Signalled = !program.Ended() || program.KilledBy() != 0;
    run.ExitStatus = program.ExitStatus();
    run.Stderr = program.Stderr();
    return run;
}

double ProgramProcess::CpuSeconds() const
{
    if (m_ended)
        return m_cpuAtEnd;
    const std::vector<std::string> fields = StatFieldsAfterName("/proc/" + std::to_string(m_pid) + "/stat");
    // Clock ticks: 250 of them at 100 per second make 2.5 s. Fields that cannot be read add
    // nothing.
    long ticks = 0;
    for (const std::size_t n : { 14u, 15u })  // user and system time
        if (fields.size() > StatIndex(n))
            ticks += std::stol(fields[StatIndex(n)]);
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::vector<std::string> ProgramProcess::ThreadsBelowOrdinaryPriority() const
{
    std::vector<std::string> found;
    // With an error code, a process that has gone gives an empty listing here instead of an
    // exception.
    std::error_code gone;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(m_pid) + "/task", gone)) {
        const std::vector<std::string> fields = StatFieldsAfterName((task.path() / "stat").string());
        // Field 41 is the highest one used, so this check covers field 19 as well.
        if (fields.size() <= StatIndex(41))
            continue;  // the thread has just ended
        const int nice = std::stoi(fields[StatIndex(19)]);
        const int policy = std::stoi(fields[StatIndex(41)]);
        if (nice > 0 || policy == SCHED_BATCH || policy == SCHED_IDLE) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            found.push_back(name + " (nice " + std::to_string(nice) + ", policy " + std::to_string(policy) + ")");
        }
    }
    return found;
}

// --- PrivateDisplay ----------------------------------------------------------------------

PrivateDisplay::PrivateDisplay()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    m_server = ::fork();
    if (m_server == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::dup2(ends[1], 3);  // without close-on-exec: the server writes its number here
        const char* argv[] = { "Xvfb", "-displayfd", "3", "-screen", "0", "1600x1500x24", "-nolisten", "tcp",
            "-noreset", nullptr };
        ::execvp(argv[0], const_cast<char**>(argv));
        ::_exit(127);
    }
    ::close(ends[1]);
    std::string number;
    // Read byte by byte up to the newline: "57" becomes ":57". A server that dies closes the pipe
    // and ends the loop, and one that hangs is given up after 10 s of silence.
    pollfd reader { ends[0], POLLIN, 0 };
    char c = 0;
    while (::poll(&reader, 1, 10000) > 0 && ::read(ends[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(ends[0]);
    if (m_server > 0 && !number.empty())
        m_name = ":" + number;
    else
        Kill();
}

PrivateDisplay::~PrivateDisplay()
{
    Kill();
}

void PrivateDisplay::Kill()
{
    if (m_server <= 0)
        return;
    ::kill(m_server, SIGKILL);
    ::waitpid(m_server, nullptr, 0);
    // Makes a second call do nothing, which the destructor relies on after a test has killed the
    // server. m_name stays, so Available() remains true.
    m_server = -1;
}

// Runs xdotool to its end and returns what it printed; a failed start gives an empty string, which
// callers read as nothing found.
std::string PrivateDisplay::Xdotool(const std::vector<std::string>& args) const
{
    std::vector<std::string> argvText { "xdotool" };
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<std::string> envText = EnvironmentWith({ "DISPLAY=" + m_name }, {});
    std::vector<char*> argv = Pointers(argvText), envp = Pointers(envText);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(ends[1], STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    std::string out;
    char buffer[256];
    ssize_t got;
    // Read to end of file before waitpid: a child blocked on a full pipe would never exit.
    while ((got = ::read(ends[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(got));
    ::close(ends[0]);
    ::waitpid(child, nullptr, 0);
    return out;
}

unsigned long PrivateDisplay::WaitForWindow(const std::string& title, std::chrono::milliseconds limit) const
{
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        const std::string found = Xdotool({ "search", "--onlyvisible", "--name", "^" + title + "$" });
        // The search prints one window number per line, and strtoul stops at the first newline, so
        // the first match is taken.
        if (!found.empty())
            return std::strtoul(found.c_str(), nullptr, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

void PrivateDisplay::Key(unsigned long window, const std::string& key) const
{
    if (window == 0)
        Xdotool({ "key", key });
    else
        Xdotool({ "key", "--window", std::to_string(window), key });
}

unsigned long PrivateDisplay::FocusedWindow() const
{
    // Empty output turns into 0, the value for no window.
    return std::strtoul(Xdotool({ "getwindowfocus" }).c_str(), nullptr, 10);
}

bool PrivateDisplay::WaitForFocus(unsigned long window, std::chrono::milliseconds limit) const
{
    const auto deadline = Clock::now() + limit;
    // The focus is asked for before the clock, so a window that already has it succeeds even with
    // a limit of 0.
    while (FocusedWindow() != window) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
