// Runs a shell command line and collects what it writes on standard output (add "2>&1" to
// the line for standard error too) and its exit status.
//
//   const CommandOutput run = RunCommand(std::string(SD_PROGRAM_PATH) + " --version");
#pragma once
#include <stdio.h>
#include <sys/wait.h>

#include <string>

struct CommandOutput {
    int Status = -1;  // the exit status; -1 when the command did not end by itself
    std::string Text;
};

inline CommandOutput RunCommand(const std::string& command)
{
    CommandOutput output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.Text.append(buffer, got);
    const int status = ::pclose(pipe);
    output.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}
