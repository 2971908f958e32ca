#include "support/PulseServer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/ChildEnvironment.h"
#include "support/FileBytes.h"

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds StartLimit { 15 };
constexpr const char* SampleFormat = "--format=s16le";
constexpr const char* SampleRate = "--rate=22050";
// Short fragments: what the output played reaches the recording file soon after.
constexpr const char* ListenerLatency = "--latency-msec=20";

// The sinks, the input remapped from the feed's monitor, and the socket last, so that a
// server that answers has everything in place. Neither sink rewinds: its monitor has already
// passed on what a rewind would render again, and the start of a new stream was lost.
std::string ServerScript(const fs::path& socket)
{
    return "load-module module-null-sink sink_name=out format=s16le rate=22050 channels=2 norewinds=1\n"
           "load-module module-null-sink sink_name=feed format=s16le rate=22050 channels=1 norewinds=1\n"
           "load-module module-remap-source source_name=mic master=feed.monitor channels=1\n"
           "set-default-sink out\n"
           "set-default-source mic\n"
           "load-module module-native-protocol-unix auth-anonymous=1 socket="
        + socket.string() + "\n";
}

std::string ClientConfig()
{
    return "autospawn = no\n";
}

bool WaitForExit(pid_t pid, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Kills the process's whole group and reaps the process.
void KillGroup(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    WaitForExit(pid, std::chrono::seconds(10));
}

// Starts `argv` with the extra environment entries, its standard input from `input` and
// its standard output to `output` (/dev/null when empty) and its standard error to `log`,
// in a process group of its own and killed when this process dies. Everything is made
// ready before the fork: the child of a threaded process may only make system calls.
pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& environment, const fs::path& output,
    const fs::path& log, const fs::path& input = {})
{
    std::vector<std::string> env = EnvironmentWith(environment);
    const std::vector<char*> argvPointers = Pointers(argv);
    const std::vector<char*> envPointers = Pointers(env);
    const int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(output.empty() ? "/dev/null" : output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent died before the guard was in place.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        ::execvpe(argvPointers[0], argvPointers.data(), envPointers.data());
        ::_exit(127);
    }
    ::close(in);
    ::close(out);
    ::close(err);
    return child;
}

std::string FileText(const fs::path& path)
{
    const std::vector<uint8_t> bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

bool SocketAnswers(const fs::path& socket)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

// Set by the program for its own streams; the helpers choose their own latency (an empty
// value is ignored).
std::vector<std::string> HelperEnvironment(const fs::path& home)
{
    return { "HOME=" + home.string(), "PULSE_LATENCY_MSEC=" };
}

// The variables that point this process's sound clients at the private server.
const char* const ClientVariables[] = { "PULSE_SERVER", "PULSE_CLIENTCONFIG", "PULSE_COOKIE" };

} // namespace

// --- Helpers ------------------------------------------------------------------------------

PulseProcess::PulseProcess(pid_t pid, fs::path output, fs::path log)
    : m_pid(pid), m_output(std::move(output)), m_log(std::move(log))
{
}

PulseProcess::~PulseProcess()
{
    if (m_pid > 0)
        KillGroup(m_pid);
}

PulseProcess::PulseProcess(PulseProcess&& other) noexcept
    : m_pid(other.m_pid), m_output(std::move(other.m_output)), m_log(std::move(other.m_log))
{
    other.m_pid = -1;
}

PulseProcess& PulseProcess::operator=(PulseProcess&& other) noexcept
{
    if (this != &other) {
        if (m_pid > 0)
            KillGroup(m_pid);
        m_pid = other.m_pid;
        m_output = std::move(other.m_output);
        m_log = std::move(other.m_log);
        other.m_pid = -1;
    }
    return *this;
}

bool PulseProcess::WaitUntilStreaming()
{
    const auto deadline = std::chrono::steady_clock::now() + StartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        // A recording has begun once its first bytes are out; a player once it is connected.
        const bool begun = m_output.empty()
            ? FileText(m_log).find("Stream successfully created") != std::string::npos
            : fs::exists(m_output) && fs::file_size(m_output) > 0;
        if (begun)
            return true;
        int status = 0;
        if (m_pid <= 0 || ::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<uint8_t> PulseProcess::Finish()
{
    if (m_pid > 0) {
        // parec writes out what it holds when asked to stop.
        ::kill(m_pid, SIGINT);
        if (!WaitForExit(m_pid, std::chrono::seconds(5)))
            KillGroup(m_pid);
        m_pid = -1;
    }
    return m_output.empty() ? std::vector<uint8_t> {} : ReadFile(m_output);
}

// --- The server ---------------------------------------------------------------------------

PulseServer::PulseServer()
{
    m_dir = fs::temp_directory_path()
        / ("sd-pulse-" + std::to_string(::getpid()) + "-"
            + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(m_dir);
    fs::permissions(m_dir, fs::perms::owner_all);
    std::ofstream(m_dir / "server.pa") << ServerScript(m_dir / "native");
    std::ofstream(m_dir / "client.conf") << ClientConfig();
    for (const char* name : ClientVariables) {
        const char* old = std::getenv(name);
        m_savedEnvironment.push_back(old == nullptr ? std::string() : std::string(name) + "=" + old);
    }
    ::setenv("PULSE_SERVER", ("unix:" + (m_dir / "native").string()).c_str(), 1);
    ::setenv("PULSE_CLIENTCONFIG", (m_dir / "client.conf").c_str(), 1);
    ::setenv("PULSE_COOKIE", (m_dir / "cookie").c_str(), 1);
}

PulseServer::~PulseServer()
{
    Kill();
    for (std::size_t i = 0; i < std::size(ClientVariables); ++i) {
        if (m_savedEnvironment[i].empty())
            ::unsetenv(ClientVariables[i]);
        else
            ::setenv(ClientVariables[i], m_savedEnvironment[i].substr(std::strlen(ClientVariables[i]) + 1).c_str(), 1);
    }
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
}

bool PulseServer::Start()
{
    Kill();
    fs::remove(m_dir / "native");
    m_pid = Spawn(
        { "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no",
            "--high-priority=no", "--log-target=stderr", "-F", (m_dir / "server.pa").string() },
        { "XDG_RUNTIME_DIR=" + m_dir.string(), "HOME=" + m_dir.string() }, {}, m_dir / "server.log");
    const auto deadline = std::chrono::steady_clock::now() + StartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (SocketAnswers(m_dir / "native"))
            return KeepOutputRunning();
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A null sink with nothing to play stops its clock, and its monitor then hears the start
// of the next sound late or not at all. A stream of silence keeps it running; mixed with a
// sound it changes no sample.
bool PulseServer::KeepOutputRunning()
{
    const std::string name = "helper-" + std::to_string(++m_helpers);
    const pid_t pid = Spawn({ "pacat", "-v", "--playback", "--device=out", SampleFormat, SampleRate, "--channels=2",
                                "--raw", ListenerLatency },
        HelperEnvironment(m_dir), {}, m_dir / (name + ".log"), "/dev/zero");
    m_silence = PulseProcess(pid, {}, m_dir / (name + ".log"));
    return m_silence.WaitUntilStreaming();
}

void PulseServer::Kill()
{
    m_silence = PulseProcess();
    if (m_pid > 0)
        KillGroup(m_pid);
    m_pid = -1;
}

std::string PulseServer::Log() const
{
    return "server log:\n" + FileText(m_dir / "server.log");
}

PulseProcess PulseServer::RecordOutput()
{
    const std::string name = "helper-" + std::to_string(++m_helpers);
    const fs::path output = m_dir / (name + ".raw");
    const fs::path log = m_dir / (name + ".log");
    const pid_t pid = Spawn({ "parec", "-v", "--device=out.monitor", SampleFormat, SampleRate, "--channels=2",
                                "--raw", ListenerLatency },
        HelperEnvironment(m_dir), output, log);
    return PulseProcess(pid, output, log);
}

PulseProcess PulseServer::Feed(const std::vector<int16_t>& samples)
{
    const std::string name = "helper-" + std::to_string(++m_helpers);
    const fs::path input = m_dir / (name + ".raw");
    const fs::path log = m_dir / (name + ".log");
    std::vector<uint8_t> bytes;
    for (int16_t s : samples) {
        bytes.push_back(uint8_t(uint16_t(s)));
        bytes.push_back(uint8_t(uint16_t(s) >> 8));
    }
    WriteFile(input, bytes);
    const pid_t pid = Spawn({ "pacat", "-v", "--playback", "--device=feed", SampleFormat, SampleRate,
                                "--channels=1", "--raw" },
        HelperEnvironment(m_dir), {}, log, input);
    return PulseProcess(pid, {}, log);
}
