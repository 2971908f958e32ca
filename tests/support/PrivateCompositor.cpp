#include "support/PrivateCompositor.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/ChildEnvironment.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto StartLimit = std::chrono::seconds(20);
constexpr auto PollInterval = std::chrono::milliseconds(50);
const std::string SocketName = "wayland-test";
const std::string LogName = "requests.log";
// The desktop shell's client says so once its panel and background are drawn: from then
// on a window that a client opens is placed and given the keyboard.
const std::string ShellReady = "desktop_ready()";

// The client named in a line of weston's protocol log ("... client 0x55d0 rq ..."), or "".
std::string ClientOf(const std::string& line)
{
    const std::size_t at = line.find(" client ");
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + 8;
    return line.substr(start, line.find(' ', start) - start);
}

}  // namespace

PrivateCompositor::PrivateCompositor()
{
    if (!m_display.Available())
        return;
    char pattern[] = "/tmp/sd-compositor-XXXXXX";  // mode 0700, as a runtime directory must be
    if (::mkdtemp(pattern) == nullptr)
        return;
    m_runtimeDirectory = pattern;
    m_name = SocketName;
    std::vector<std::string> argvText { "weston", "--backend=x11-backend.so", "--use-pixman", "--socket=" + m_name,
        "--no-config", "--idle-time=0", "--width=1600", "--height=1500", "--logger-scopes=proto",
        "--log=" + (m_runtimeDirectory / LogName).string() };
    std::vector<std::string> envText
        = EnvironmentWith({ "DISPLAY=" + m_display.Name(), "XDG_RUNTIME_DIR=" + m_runtimeDirectory.string() },
            { "WAYLAND_DISPLAY", "WAYLAND_SOCKET" });
    std::vector<char*> argv = Pointers(argvText), envp = Pointers(envText);
    m_compositor = ::fork();
    if (m_compositor == 0) {
        // A group of its own, so that its helper clients go with it.
        ::setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (m_compositor < 0)
        return;
    ::setpgid(m_compositor, m_compositor);
    const auto deadline = Clock::now() + StartLimit;
    while (Clock::now() < deadline && ::waitpid(m_compositor, nullptr, WNOHANG) == 0) {
        if (Log().find(ShellReady) != std::string::npos)
            return;
        std::this_thread::sleep_for(PollInterval);
    }
    Kill();
}

PrivateCompositor::~PrivateCompositor()
{
    Kill();
    if (!m_runtimeDirectory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_runtimeDirectory, ignored);
    }
}

std::vector<std::string> PrivateCompositor::Environment() const
{
    return { "SDL_VIDEODRIVER=wayland", "WAYLAND_DISPLAY=" + m_name, "XDG_RUNTIME_DIR=" + m_runtimeDirectory.string() };
}

void PrivateCompositor::Kill()
{
    if (m_compositor <= 0)
        return;
    ::kill(m_compositor, SIGKILL);
    ::waitpid(m_compositor, nullptr, 0);
    // Its helper clients end by themselves once the connection breaks; any still there go.
    ::kill(-m_compositor, SIGKILL);
    m_compositor = -1;
}

std::string PrivateCompositor::Log() const
{
    std::ifstream in(m_runtimeDirectory / LogName);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool PrivateCompositor::WaitForFocus(const std::string& title, std::chrono::milliseconds limit) const
{
    const std::string titled = ".set_title(\"" + title + "\")";
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        std::istringstream lines(Log());
        std::string line, client;
        while (std::getline(lines, line)) {
            if (client.empty() && line.find(titled) != std::string::npos) {
                client = ClientOf(line);
            } else if (!client.empty() && ClientOf(line) == client && line.find(" ev wl_keyboard@") != std::string::npos
                && line.find(".enter(") != std::string::npos) {
                return true;
            }
        }
        std::this_thread::sleep_for(PollInterval);
    }
    return false;
}

void PrivateCompositor::Key(const std::string& key) const
{
    // The compositor's window fills the X screen, so the pointer is always over it and
    // the keys go to it.
    m_display.Key(0, key);
}
