/*
 * Points the standard error descriptor itself at a memory file, so writes that bypass stdio are
 * held too. A non-negative m_saved marks a hold in progress; Take ends it, and Release, which the
 * destructor calls, writes the result back.
 */
#include "shell/ErrorOutputHold.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

ErrorOutputHold::ErrorOutputHold()
{
    // Text buffered before the hold still goes to the old destination.
    std::fflush(stderr);
    m_memory = ::memfd_create("held-stderr", MFD_CLOEXEC);
    if (m_memory < 0)
        return;
    m_saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (m_saved < 0 || ::dup2(m_memory, STDERR_FILENO) < 0) {
        if (m_saved >= 0)
            ::close(m_saved);
        ::close(m_memory);
        m_saved = m_memory = -1;
    }
}

ErrorOutputHold::~ErrorOutputHold()
{
    Release();
}

std::string ErrorOutputHold::Take()
{
    if (m_saved < 0)
        return {};
    // Must precede the dup2, or buffered text would miss the held string.
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
    m_saved = -1;
    std::string held;
    char chunk[4096];
    ssize_t got = 0;
    ::lseek(m_memory, 0, SEEK_SET);
    while ((got = ::read(m_memory, chunk, sizeof chunk)) > 0)
        held.append(chunk, static_cast<std::size_t>(got));
    ::close(m_memory);
    m_memory = -1;
    return held;
}

void ErrorOutputHold::Release()
{
    const std::string held = Take();
    if (!held.empty())
        std::fwrite(held.data(), 1, held.size(), stderr);
}
