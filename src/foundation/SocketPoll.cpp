/*
 * Waits on one descriptor with poll, restarting after a signal interruption while keeping the
 * caller's timeout as one overall deadline.
 */
#include "foundation/SocketPoll.h"

#include "foundation/m_system.h"

#include <cerrno>
#include <poll.h>

int pollRestarting(int fd, short events, int timeoutMs, short& revents)
{
    const long long deadline = monotonicMs() + timeoutMs;
    for (;;) {
        pollfd p;
        p.fd = fd;
        p.events = events;
        p.revents = 0;
        const int rc = ::poll(&p, 1, timeoutMs);
        if (rc < 0 && errno == EINTR) {
            // A zero timeout (no wait) or a negative one (no limit) is reused unchanged after
            // EINTR.
            if (timeoutMs > 0) {
                const long long left = deadline - monotonicMs();
                timeoutMs = left > 0 ? int(left) : 0;
            }
            continue;
        }
        revents = p.revents;
        return rc;
    }
}
