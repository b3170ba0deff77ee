/*
 * Provides TCP client sockets over POSIX calls, plus a helper that listens for and accepts a
 * single connection. USocketBlocking resolves m_host and m_port with getaddrinfo, tries each IPv4
 * or IPv6 result in turn and keeps the first descriptor that connects; send, receive, readln and
 * the write helpers then work on that descriptor and update m_counters. Failures are stored
 * through setLastError, and inside guardOperation they are thrown as UException. USocketEx builds
 * on it with a non-blocking connect limited in seconds, which close from another thread can
 * cancel; m_cancelLock guards m_connecting, m_connectThread and every change of the descriptor
 * during that connect. A descriptor given to attach as external is closed only when close is asked
 * to close external descriptors.
 */
#include "foundation/USocket.h"

#include "foundation/IUErrorLog.h"
#include "foundation/SocketPoll.h"
#include "foundation/UException.h"
#include "foundation/m_system.h"
#include "foundation/str_helper.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Source tag passed as the file name to every log record and exception raised here.
const char kFile[] = "/USocket";

using AddrInfoList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

// Resolves host and port for a TCP connection. Returns the getaddrinfo result
// and, on failure, the errno that was current right after the call.
int resolveTcp(const CString& host, uint16_t port, AddrInfoList& list, int& savedErrno)
{
    // Zeroing leaves ai_flags and the other unused fields at 0, and AF_UNSPEC lets the list hold
    // both IPv4 and IPv6 results.
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    // The largest port, 65535, needs five digits plus the terminator, so eight bytes always
    // suffice.
    char service[8];
    std::snprintf(service, sizeof(service), "%u", unsigned(port));
    addrinfo* raw = nullptr;
    // Cleared so that an EAI_SYSTEM result without a fresh errno shows up as 0, and
    // setLastResolverError then falls back to the resolver's own text.
    errno = 0;
    const int rc = ::getaddrinfo(static_cast<const char*>(host), service, &hints, &raw);
    savedErrno = errno;
    // The caller's list takes the result even on failure, so freeaddrinfo runs when that list goes
    // out of scope; a null pointer is simply held.
    list.reset(raw);
    return rc;
}

// A socket for one resolved address; -1 (with the reason in lastError and a
// record under function and line) when none can be made.
int openSocket(const addrinfo* ai, const char* function, int line, int& lastError)
{
    // SOCK_CLOEXEC keeps the descriptor from passing into programs started with exec.
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        // Kept so the connect loop can report this reason if no later address gives another.
        lastError = errno;
        ULOG_AT(1, kFile, line, function,
                makeArgFormat("%1, %2, %3", "::socket() failed", lastError, describeErrno(lastError)));
    }
    return fd;
}

// Closes a descriptor that the caller has already given up; a failing close is only logged under
// the given line and function, never returned.
void closeQuietly(int fd, int line, const char* function)
{
    if (::close(fd) != 0) {
        const int e = errno;
        ULOG_AT(1, kFile, line, function, makeArgFormat("%1, %2", "closesocket() error", e));
    }
}

} // namespace

// ---------------------------------------------------------------- USocketBlocking

USocketBlocking::USocketBlocking()
    : m_port(0), m_socket(-1), m_externalSocket(-1), m_peerAddress(INADDR_NONE), m_counters{0, 0, 0, 0}
{}

// _close(false) leaves an external descriptor open, and any exception is swallowed because a
// destructor must not throw.
USocketBlocking::~USocketBlocking()
{
    try {
        _close(false);
    } catch (...) {
    }
    m_socket = -1;
}

// Pairs the numeric code with describeErrno's text so getLastError and getLastErrorText stay
// consistent.
void USocketBlocking::setLastErrno(int error)
{
    setLastError(error, describeErrno(error));
}

// EAI_SYSTEM means the real reason is in errno, so only then is the saved errno used; for example,
// EAI_NONAME is stored with its own code and gai_strerror text.
void USocketBlocking::setLastResolverError(int result, int savedErrno)
{
    if (result == EAI_SYSTEM && savedErrno != 0) {
        setLastErrno(savedErrno);
        return;
    }
    // The resolver's own code and text: errno says nothing about a failed look-up.
    UArgFormat text("%1, %2");
    // A negative code such as -2 goes through long to unsigned long, so it prints as
    // 18446744073709551614 where unsigned long is 64 bits.
    text.arg(static_cast<unsigned long>(static_cast<long>(result))).arg(::gai_strerror(result));
    setLastError(result, text.str());
}

// Records the resolver failure first, so the exception text reads host, code and message back from
// the stored error.
void USocketBlocking::throwResolveFailure(int result, int savedErrno, const char* function, int line)
{
    setLastResolverError(result, savedErrno);
    throw UException(-1, kFile, function, line, "EXCEPTION - %s, %s, %s, %s", "Unable to resolve",
                     static_cast<const char*>(m_host), static_cast<const char*>(toString(getLastError())),
                     static_cast<const char*>(getLastErrorText()));
}

// With no descriptor there is nothing to shut down, and 0 is returned as if it had succeeded.
int USocketBlocking::shutdown(int how)
{
    if (!isValid())
        return 0;
    return ::shutdown(m_socket, how);
}

// Returns 1 when data can be read, 0 when the wait ends with nothing to read, and -1 on a poll
// error or when there is no descriptor. A result above zero also covers POLLHUP or POLLERR, so a
// peer that has closed reads as available and the following receive reports it.
int USocketBlocking::isAvailable(unsigned int milliseconds)
{
    const int fd = m_socket;
    short revents = 0;
    int rc;
    int error = EBADF;
    if (fd == -1) {
        rc = -1;
    } else {
        // poll takes an int timeout, so larger unsigned values are clamped to INT_MAX instead of
        // turning negative, which would mean wait forever.
        rc = pollRestarting(fd, POLLIN, milliseconds > unsigned(INT_MAX) ? INT_MAX : int(milliseconds), revents);
        error = errno;
        // POLLNVAL means the number is not an open descriptor; it is turned into an EBADF error
        // rather than counted as readable.
        if (rc > 0 && (revents & POLLNVAL)) {
            rc = -1;
            error = EBADF;
        }
    }
    if (rc < 0) {
        ULOG(1, kFile, "USocketBlocking::isAvailable()", makeArgFormat("%1, %2", "select() error", error));
        return -1;
    }
    return rc > 0 ? 1 : 0;
}

// Checks without waiting; unlike isAvailable, an error gives 0 here, so a caller cannot tell an
// error apart from not writeable.
int USocketBlocking::isWriteable()
{
    const int fd = m_socket;
    short revents = 0;
    int rc = -1;
    int error = EBADF;
    if (fd != -1) {
        rc = pollRestarting(fd, POLLOUT, 0, revents);
        error = errno;
        if (rc > 0 && (revents & POLLNVAL)) {
            rc = -1;
            error = EBADF;
        }
    }
    if (rc < 0) {
        ULOG(1, kFile, "USocketBlocking::isWriteable()", makeArgFormat("%1, %2", "select error", error));
        return 0;
    }
    return rc > 0 ? 1 : 0;
}

bool USocketBlocking::isValid()
{
    return m_socket != -1;
}

int USocketBlocking::setPort(uint16_t port)
{
    m_port = port;
    return 0;
}

uint16_t USocketBlocking::getPort()
{
    return m_port;
}

int USocketBlocking::setHost(const char* host)
{
    m_host = host;
    return 0;
}

const char* USocketBlocking::getHost()
{
    return m_host;
}

// m_peerAddress is in network order and stays INADDR_NONE for IPv6 peers or before a connect,
// which prints as 255.255.255.255. The returned pointer holds until the next call on the same
// thread.
const char* USocketBlocking::getPeerAddressText()
{
    // One buffer per thread instead of inet_ntoa's process-wide one.
    thread_local char text[INET_ADDRSTRLEN];
    in_addr a;
    a.s_addr = m_peerAddress;
    if (::inet_ntop(AF_INET, &a, text, sizeof(text)) == nullptr)
        text[0] = '\0';
    return text;
}

// Refuses with -1 while a descriptor is held. With external set, the number is also stored in
// m_externalSocket, so _close leaves it open unless closeExternal is given.
int USocketBlocking::attach(int descriptor, bool external)
{
    if (isValid())
        return -1;
    m_socket = descriptor;
    m_externalSocket = external ? descriptor : -1;
    return 0;
}

int USocketBlocking::getSocket()
{
    return m_socket;
}

void USocketBlocking::setSocketOptions(int descriptor)
{
    int on = 1;
    // Nagle's algorithm is turned off so small writes, such as writeLine's separate newline, go
    // out at once; a failure is only logged.
    if (::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
        const int e = errno;
        ULOG(2, kFile, "USocketBlocking::setSocketOptions",
             makeArgFormat("Failed to disable Nagle algorithm for the connection UNDER(error: %1)", e));
    }
}

namespace {

// A blocking connect interrupted by a signal goes on in the background; wait
// for its outcome instead of starting a second one.
int finishInterruptedConnect(int fd)
{
    // Waits with no time limit for writability; SO_ERROR then holds the connect result, 0 meaning
    // connected.
    short revents = 0;
    int rc = pollRestarting(fd, POLLOUT, -1, revents);
    if (rc < 0)
        return errno;
    int error = 0;
    socklen_t len = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
        return errno;
    return error;
}

} // namespace

// The timeout is ignored and the connect blocks. result stays -1 unless the guarded body reaches
// its end, so any thrown failure leaves -1 for the caller.
int USocketBlocking::connect(int /*timeout*/)
{
    setLastError(0, "");
    if (isValid())
        return 0;

    int result = -1;
    // Declared outside the lambda so the address list is freed on every way out, including a
    // throw.
    AddrInfoList list(nullptr, &freeaddrinfo);
    guardOperation(UCATCH_SITE(kFile, "USocketBlocking::connect: EXCEPTION!!!", "connect"), result, [&] {
        // Reset first, so a failed or IPv6 connect leaves no address from an earlier peer.
        m_peerAddress = INADDR_NONE;
        int savedErrno = 0;
        const int rc = resolveTcp(m_host, m_port, list, savedErrno);
        if (rc != 0) {
            throwResolveFailure(rc, savedErrno, "USocketBlocking::connect()", __LINE__);
        }

        // The reason reported when the list has no IPv4 or IPv6 entry, or when every socket call
        // fails.
        int lastError = EADDRNOTAVAIL;
        for (addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
            if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6)
                continue;
            const int fd = openSocket(ai, "USocketBlocking::connect()", __LINE__, lastError);
            if (fd < 0)
                continue;
            int error = 0;
            if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
                error = errno;
                if (error == EINTR)
                    error = finishInterruptedConnect(fd);
            }
            if (error == 0) {
                // Only IPv4 is stored, as m_peerAddress holds one 32-bit address.
                if (ai->ai_family == AF_INET)
                    m_peerAddress = reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
                m_socket = fd;
                break;
            }
            // This address failed; its reason replaces the last one and the loop moves on to the
            // next address.
            lastError = error;
            ULOG(1, kFile, "USocketBlocking::connect()",
                 makeArgFormat("%1, %2, %3, %4", "::connect failed", m_host, int(m_port), describeErrno(error)));
            closeQuietly(fd, 105, "USocketBlocking::connect()");
        }

        if (!isValid()) {
            setLastErrno(lastError);
            throw UException(-1, kFile, "USocketBlocking::connect()", __LINE__, "EXCEPTION - %s, %s, %hu, %s",
                             "Failed to connect", static_cast<const char*>(m_host), m_port,
                             static_cast<const char*>(getLastErrorText()));
        }
        // Options are set only on the descriptor that actually connected.
        setSocketOptions(m_socket);
        result = 0;
    });
    return result;
}

// m_counters[0] counts bytes asked for and m_counters[1] bytes the kernel took; it is counted
// before any check, so a send of 100 bytes that fails after 40 leaves getUnsentBytes at 60.
int USocketBlocking::send(const void* data, unsigned int length)
{
    if (length == 0)
        return 0;
    m_counters[0] += length;

    int result = -1;
    guardOperation(UCATCH_SITE(kFile, "USocketBlocking::send:EXCEPTION!!!", "send"), result, [&] {
        // The success value is the length as an int, so larger lengths are refused before anything
        // is sent.
        if (length > unsigned(INT_MAX)) {
            setLastErrno(EMSGSIZE);
            throw UException(-1, kFile, "USocketBlocking::send()", __LINE__, "EXCEPTION - %s, %s, %s",
                             "Failed to send data", static_cast<const char*>(m_host),
                             static_cast<const char*>(getLastErrorText()));
        }
        const char* p = static_cast<const char*>(data);
        unsigned int left = length;
        // send may take fewer bytes than asked, so the loop continues from where the last call
        // stopped until all are written.
        while (left > 0) {
            // A peer that has gone away must give an error here, never SIGPIPE.
            const ssize_t n = ::send(m_socket, p, left, MSG_NOSIGNAL);
            if (n < 0) {
                const int e = errno;
                // A signal before any data was taken is retried rather than reported.
                if (e == EINTR)
                    continue;
                setLastErrno(e);
                throw UException(-1, kFile, "USocketBlocking::send()", __LINE__, "EXCEPTION - %s, %s, %s",
                                 "Failed to send data", static_cast<const char*>(m_host),
                                 static_cast<const char*>(getLastErrorText()));
            }
            m_counters[1] += uint64_t(n);
            p += n;
            left -= unsigned(n);
        }
        result = int(length);
    });
    return result;
}

// Returns the byte count, 0 for a zero-size buffer or EAGAIN, -2 when the peer closed in order
// (error 108 is recorded), and -1 on other errors.
int USocketBlocking::receive(void* buffer, unsigned int length)
{
    if (length == 0) {
        ULOG(2, kFile, "USocketBlocking::receive()", "input buffer has ZERO size");
        return 0;
    }
    // Clamped so the count read always fits the int return value.
    if (length > unsigned(INT_MAX))
        length = unsigned(INT_MAX);

    ssize_t n;
    do {
        n = ::recv(m_socket, buffer, length, 0);
    } while (n < 0 && errno == EINTR);

    if (n == 0) {
        setLastErrno(108);
        return -2;
    }
    if (n < 0) {
        const int e = errno;
        setLastErrno(e);
        if (e == EAGAIN || e == EWOULDBLOCK)
            return 0;
        ULOG(1, kFile, "USocketBlocking::receive()", makeArgFormat("%1, %2", "receive() failed", getLastErrorText()));
        return -1;
    }
    // Both counters grow by the bytes received; resetCounters clears them together.
    m_counters[2] += uint64_t(n);
    m_counters[3] += uint64_t(n);
    return int(n);
}

int USocketBlocking::close(bool closeExternal)
{
    return _close(closeExternal);
}

// Three cases: with no descriptor, only an external one is closed and only when asked; an external
// descriptor is closed only with closeExternal; an owned one is cleared before close, so the
// object reads as closed even if close fails, and close's result is returned.
int USocketBlocking::_close(bool closeExternal)
{
    if (!isValid()) {
        if (closeExternal && m_externalSocket != -1) {
            ::close(m_externalSocket);
            m_socket = -1;
            m_externalSocket = -1;
        }
        return 0;
    }
    if (m_externalSocket != -1) {
        if (!closeExternal)
            return 0;
        ::close(m_externalSocket);
        m_socket = -1;
        m_externalSocket = -1;
        return 0;
    }
    const int fd = m_socket;
    m_socket = -1;
    const int rc = ::close(fd);
    if (rc != 0) {
        const int e = errno;
        ULOG(1, kFile, "USocketBlocking::_close()", makeArgFormat("%1, %2", "closesocket() error", e));
    }
    return rc;
}

// Does nothing and returns 0.
int USocketBlocking::reserved1()
{
    return 0;
}

// Does nothing and returns 0.
int USocketBlocking::reserved2()
{
    return 0;
}

// Reads one byte at a time until a newline, which is kept in the text. The timeout is in
// milliseconds for the whole line (negative means no limit) and is checked between 100 ms waits.
// Bytes gather in a 16 KB buffer that is appended to result whenever it is full.
CString USocketBlocking::readln(int timeout)
{
    CString result;
    const int kChunk = 16384;
    char buffer[kChunk];
    std::memset(buffer, 0, sizeof(buffer));
    int used = 0;
    char last = '\0';

    // A 110 left by an earlier timeout of this method is cleared, so the code read after this call
    // belongs to it.
    if (getLastError() == 110)
        setLastError(0, "");

    const long long start = monotonicMs();
    int code = -1;
    guardOperation(UCATCH_SITE(kFile, "USocketBlocking::readln::EXCEPTION!!!", "readln"), code, [&] {
        for (;;) {
            if (last == '\n') {
                if (used > 0) {
                    buffer[used] = '\0';
                    result += buffer;
                }
                code = 0;
                return;
            }
            int available;
            bool timedOut = false;
            while ((available = isAvailable(100)) == 0) {
                // With a timeout of 500, the 100 ms waits repeat until more than 500 ms have
                // passed since start, then 110 is recorded.
                if (timeout >= 0 && monotonicMs() - start > timeout) {
                    setLastErrno(110);
                    timedOut = true;
                    break;
                }
            }
            if (timedOut)
                break;
            char c = '\0';
            // A receive failure or a closed peer ends the read, and result is returned as built so
            // far.
            if (receive(&c, 1) != 1)
                break;
            buffer[used++] = c;
            last = c;
            // One byte is kept for the terminator: after 16383 characters the buffer is appended
            // and emptied.
            if (used == kChunk - 1) {
                buffer[used] = '\0';
                result += buffer;
                std::memset(buffer, 0, sizeof(buffer));
                used = 0;
            }
        }
        code = 0;
    });
    // code stays -1 only when the guarded body did not finish, and then an empty string is
    // returned.
    if (code != 0)
        return CString();
    return result;
}

// A null text is a successful no-op; otherwise the result is 0 only if send reports the full
// length.
int USocketBlocking::writeString(const char* text)
{
    if (text == nullptr)
        return 0;
    const unsigned int length = unsigned(std::strlen(text));
    return send(text, length) == int(length) ? 0 : -1;
}

int USocketBlocking::writeLine(const char* text)
{
    if (writeString(text) != 0)
        return -1;
    // The newline goes out in a second send after the text.
    return send("\n", 1) == 1 ? 0 : -1;
}

uint64_t* USocketBlocking::getCounters()
{
    return m_counters;
}

// Bytes asked for minus bytes sent; see send for how a failure leaves a gap.
uint64_t USocketBlocking::getUnsentBytes()
{
    return m_counters[0] - m_counters[1];
}

void USocketBlocking::resetCounters()
{
    m_counters[0] = m_counters[1] = m_counters[2] = m_counters[3] = 0;
}

// ---------------------------------------------------------------- USocketEx

USocketEx::USocketEx() : m_cancel(false), m_connecting(false) {}

// As in the base class, an external descriptor is left open and exceptions are swallowed.
USocketEx::~USocketEx()
{
    try {
        _close(false);
    } catch (...) {
    }
    m_socket = -1;
}

int USocketEx::close(bool closeExternal)
{
    // Set before the lock, so a thread inside waitForConnect sees it at its next check, at most
    // 500 ms away.
    m_cancel = true;
    {
        std::lock_guard<std::mutex> guard(m_cancelLock);
        if (m_connecting && m_connectThread != std::this_thread::get_id()) {
            // Another thread is connecting: wake it and let it close its own
            // descriptor, so the number cannot be reused under its feet.
            const int fd = m_socket;
            if (fd != -1)
                ::shutdown(fd, SHUT_RDWR);
            return 0;
        }
    }
    // No connect is running in another thread, so the ordinary close runs.
    return USocketBlocking::close(closeExternal);
}

// Taken under the lock, so a concurrent close sees either -1 or the new descriptor, never a
// half-made change.
void USocketEx::setDescriptor(int descriptor)
{
    std::lock_guard<std::mutex> guard(m_cancelLock);
    m_socket = descriptor;
}

// Closes the descriptor of a connect that did not complete, under the same lock as close, so the
// number is never shut down after it has been closed. External descriptors are left alone.
void USocketEx::closeConnecting()
{
    std::lock_guard<std::mutex> guard(m_cancelLock);
    const int fd = m_socket;
    if (fd == -1 || m_externalSocket != -1)
        return;
    m_socket = -1;
    closeQuietly(fd, 541, "USocketEx::connect()");
}

// The timeout is in seconds: 0 runs the blocking connect with no limit, 1 to 3600 runs
// connectTimed, above 3600 throws, and a negative value returns -1.
int USocketEx::connect(int timeout)
{
    // Cleared so a close aimed at an earlier connect does not cancel this one.
    m_cancel = false;

    if (timeout > 3600) {
        throw UException(-1, kFile, "", __LINE__, "EXCEPTION - %s", "Values more than 1 hour are not suported");
    }
    if (timeout < 0) {
        // No meaning can be given to a negative limit: refuse it.
        setLastErrno(EINVAL);
        ULOG(1, kFile, "USocketEx::connect()", makeArgFormat("%1, %2", "Invalid timeout", timeout));
        return -1;
    }
    // An attached external descriptor counts as already connected.
    if (timeout > 0 && m_externalSocket != -1)
        return 0;
    if (timeout > 0 && isValid()) {
        setLastError(0, "");
        return 0;
    }

    {
        std::lock_guard<std::mutex> guard(m_cancelLock);
        // Records the connecting thread, so close from any other thread only shuts the descriptor
        // down and lets this thread close it.
        m_connecting = true;
        m_connectThread = std::this_thread::get_id();
    }
    int result = -1;
    try {
        result = timeout == 0 ? USocketBlocking::connect(0) : connectTimed(timeout);
    } catch (...) {
        std::lock_guard<std::mutex> guard(m_cancelLock);
        m_connecting = false;
        m_cancel = false;
        throw;
    }
    {
        std::lock_guard<std::mutex> guard(m_cancelLock);
        m_connecting = false;
    }
    m_cancel = false;
    return result;
}

// Waits in slices of at most 500 ms so a cancel is noticed soon; a timeout of 2 gives a 2000 ms
// deadline, and up to four slices of 500 ms. failure is set only with Failed.
USocketEx::WaitResult USocketEx::waitForConnect(int timeout, int& failure)
{
    const long long deadline = monotonicMs() + (long long)timeout * 1000;
    if (m_cancel)
        return Cancelled;
    for (;;) {
        const long long remaining = deadline - monotonicMs();
        if (remaining <= 0)
            return TimedOut;
        const int slice = remaining < 500 ? int(remaining) : 500;
        pollfd p;
        p.fd = m_socket;
        p.events = POLLOUT;
        p.revents = 0;
        const int rc = ::poll(&p, 1, slice);
        // Saved before m_cancel is read, so the later checks see poll's errno.
        const int pollErrno = errno;
        if (m_cancel)
            return Cancelled;
        if (rc < 0) {
            if (pollErrno == EINTR)
                continue;
            failure = pollErrno;
            return Failed;
        }
        if (rc == 0)
            continue;
        if (p.revents & POLLNVAL) {
            failure = EBADF;
            return Failed;
        }
        int error = 0;
        socklen_t len = sizeof(error);
        if (::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) {
            // A failing getsockopt is reported as 110.
            failure = 110;
            return Failed;
        }
        if (error != 0) {
            failure = error;
            return Failed;
        }
        if (p.revents & POLLOUT)
            return Connected;
        // Readiness without POLLOUT and with no socket error, such as a hangup, is taken as an
        // aborted connect.
        failure = ECONNABORTED;
        return Failed;
    }
}

// Works like the blocking connect, but the socket is made non-blocking so connect returns at once
// and the wait happens in waitForConnect under the time limit.
int USocketEx::connectTimed(int timeout)
{
    int result = -1;
    bool nonBlocking = false;
    AddrInfoList list(nullptr, &freeaddrinfo);
    guardOperation(UCATCH_SITE(kFile, "USocketEx::connect::EXCEPTION!!!", "connect"), result, [&] {
        setLastError(0, "");
        m_peerAddress = INADDR_NONE;
        int savedErrno = 0;
        const int rc = resolveTcp(m_host, m_port, list, savedErrno);
        if (rc != 0) {
            throwResolveFailure(rc, savedErrno, "USocketEx::connect()", __LINE__);
        }

        int lastError = EADDRNOTAVAIL;
        bool pending = false;
        for (addrinfo* ai = list.get(); ai != nullptr; ai = ai->ai_next) {
            if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6)
                continue;
            const int fd = openSocket(ai, "USocketEx::connect()", __LINE__, lastError);
            if (fd < 0)
                continue;
            int on = 1;
            // Remembers whether the switch worked, so blocking mode is restored only on a
            // descriptor that was changed.
            nonBlocking = ::ioctl(fd, FIONBIO, &on) == 0;
            int error = 0;
            if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0)
                error = errno;
            // EINPROGRESS and EINTR both mean the connect goes on in the background, so the
            // descriptor is kept and waited on; 0 means it is already connected.
            if (error == 0 || error == EINPROGRESS || error == EINTR) {
                if (ai->ai_family == AF_INET)
                    m_peerAddress = reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
                pending = error != 0;
                // Stored under the lock, so close from another thread can shut this descriptor
                // down while the wait runs.
                setDescriptor(fd);
                break;
            }
            lastError = error;
            ULOG(1, kFile, "USocketEx::connect()",
                 makeArgFormat("%1, %2, %3, %4", "::connect() failed", m_host, int(m_port), describeErrno(error)));
            closeQuietly(fd, 541, "USocketEx::connect()");
            nonBlocking = false;
        }

        if (!isValid()) {
            setLastErrno(lastError);
            throw UException(-1, kFile, "USocketEx::connect()", __LINE__, "EXCEPTION - %s, %s, %hu, %s",
                             "Failed to connect", static_cast<const char*>(m_host), m_port,
                             static_cast<const char*>(getLastErrorText()));
        }

        int failure = 0;
        WaitResult outcome = Connected;
        // A connect that finished at once is not waited on; only a cancel that arrived in the
        // meantime is checked.
        if (pending)
            outcome = waitForConnect(timeout, failure);
        else if (m_cancel)
            outcome = Cancelled;

        if (outcome != Connected) {
            if (outcome == Cancelled) {
                ULOG(2, kFile, "USocketEx::connect()", "Connect was cancelled");
                // A cancel is recorded as 125 and a timeout as 110; Failed keeps the reason
                // waitForConnect gave.
                failure = 125;
            } else if (outcome == TimedOut) {
                failure = 110;
            }
            // Whatever ended the attempt, the descriptor goes: the object can
            // connect again and nothing leaks.
            closeConnecting();
            setLastErrno(failure);
            throw UException(-1, kFile, "USocketEx::connect()", __LINE__, "EXCEPTION - %s, %s, %s", "Failed to connect",
                             static_cast<const char*>(m_host), static_cast<const char*>(getLastErrorText()));
        }
        setSocketOptions(m_socket);
        result = 0;
    });

    // Blocking mode is restored so later send, receive and readln block as in the base class.
    if (nonBlocking && isValid()) {
        int off = 0;
        ::ioctl(m_socket, FIONBIO, &off);
    }
    return result;
}

// ---------------------------------------------------------------- USocketHelper

unsigned long USocketHelper::inet_addr(const char* text)
{
    if (text != nullptr) {
        const in_addr_t a = ::inet_addr(text);
        if (a != INADDR_NONE)
            return a;
        addrinfo hints;
        std::memset(&hints, 0, sizeof(hints));
        hints.ai_family = AF_INET;
        addrinfo* raw = nullptr;
        // getaddrinfo rather than gethostbyname: it is safe on any thread.
        if (::getaddrinfo(text, nullptr, &hints, &raw) == 0) {
            // Frees the list even when the loop returns from inside it.
            AddrInfoList list(raw, &freeaddrinfo);
            for (addrinfo* ai = raw; ai != nullptr; ai = ai->ai_next) {
                if (ai->ai_family == AF_INET)
                    return reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
            }
        }
    }
    // Reached for null text, a failed look-up or a list with no IPv4 entry; 0 is the failure
    // value.
    ULOG(2, kFile, "USocketHelper::inet_addr", makeArgFormat("Wrong address (%1)", text));
    return 0;
}

// Binds an IPv4 listener to host and port, waits for one connection and returns its descriptor;
// the listener itself is closed in every case before the method returns or rethrows.
int USocketHelper::accept(const CString& host, uint16_t port)
{
    int listener = -1;
    int accepted = -1;
    int code = -1;
    UException recorded;
    guardOperation(
        UCATCH_SITE(kFile, "USocketHelper::accept()", "accept"), code,
        [&] {
            in_addr address;
            std::memset(&address, 0, sizeof(address));
            // A literal address is taken as it is; anything else must resolve, so
            // a name that does not resolve never ends up listening on every interface.
            if (::inet_pton(AF_INET, host, &address) != 1) {
                addrinfo hints;
                std::memset(&hints, 0, sizeof(hints));
                hints.ai_family = AF_INET;
                addrinfo* raw = nullptr;
                const int rc = ::getaddrinfo(host, nullptr, &hints, &raw);
                // Read right after the look-up, as errno holds the reason only for EAI_SYSTEM.
                const int e = errno;
                AddrInfoList list(raw, &freeaddrinfo);
                if (rc != 0 || raw == nullptr) {
                    throw UException(-1, kFile, "USocketHelper::accept()", __LINE__, "EXCEPTION - %s, %s, %s",
                                     "Unable to resolve", static_cast<const char*>(host),
                                     rc == EAI_SYSTEM ? static_cast<const char*>(describeErrno(e))
                                                      : ::gai_strerror(rc));
                }
                // The first result is used; the hints allow only IPv4 entries.
                address = reinterpret_cast<sockaddr_in*>(raw->ai_addr)->sin_addr;
            }

            listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (listener < 0) {
                const int e = errno;
                throw UException(-1, kFile, "USocketHelper::accept()", __LINE__, "EXCEPTION - %s, %s, %s",
                                 "socket() failed", static_cast<const char*>(toString(e)),
                                 static_cast<const char*>(describeErrno(e)));
            }
            sockaddr_in sa;
            std::memset(&sa, 0, sizeof(sa));
            sa.sin_family = AF_INET;
            sa.sin_port = htons(port);
            sa.sin_addr = address;
            if (::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
                const int e = errno;
                throw UException(-1, kFile, "USocketHelper::accept()", __LINE__, "EXCEPTION - %s, %s, %s",
                                 "::bind() failed", static_cast<const char*>(toString(e)),
                                 static_cast<const char*>(describeErrno(e)));
            }
            // A backlog of 0 is enough, as only one connection is accepted.
            if (::listen(listener, 0) != 0) {
                const int e = errno;
                throw UException(-1, kFile, "USocketHelper::accept()", __LINE__, "EXCEPTION - %s, %s, %s",
                                 "listen() failed", static_cast<const char*>(toString(e)),
                                 static_cast<const char*>(describeErrno(e)));
            }
            // A signal while waiting restarts the wait instead of failing the accept.
            do {
                accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            } while (accepted < 0 && errno == EINTR);
            if (accepted < 0) {
                const int e = errno;
                throw UException(-1, kFile, "USocketHelper::accept()", __LINE__, "EXCEPTION - %s, %s, %s",
                                 "accept() failed", static_cast<const char*>(toString(e)),
                                 static_cast<const char*>(describeErrno(e)));
            }
            code = 0;
        },
        -1, &recorded);

    // Closed here, outside the guarded body, so it does not leak on a failure either.
    if (listener != -1)
        ::close(listener);
    // The caller learns why: a copy of what was caught goes on.
    if (recorded.hasMessage())
        throw recorded;
    // -1 when the guarded body did not finish.
    return code == 0 ? accepted : -1;
}
