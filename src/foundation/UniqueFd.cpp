/*
 * Owns one descriptor: moving it hands the number over and leaves -1 behind, and resetting or
 * destroying it closes what it held.
 */
#include "foundation/UniqueFd.h"

#include <cerrno>

#include <unistd.h>

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

void UniqueFd::reset(int fd)
{
    if (m_fd >= 0) {
        // close can change errno, so it is saved and put back for callers that read errno after a
        // reset.
        const int saved = errno;
        ::close(m_fd);
        errno = saved;
    }
    m_fd = fd;
}

int UniqueFd::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}
