/*
 * Exercises USocketEx, USocketBlocking, USocketHelper and localPeerHeldBy against real loopback
 * sockets: connect, send, receive, readln, timeouts, cancelling, errors, descriptor use and
 * signals. Listener and HungListener provide servers that either accept or leave a connect
 * pending, and closedPort yields a port that refuses. A RecordingLog is set up in most tests, so
 * that log.contains can check the messages the sockets write. The helpers use raw POSIX calls so
 * the tests do not depend on the classes under test for the far end.
 */
#include "../../../tools/common/Squatter.h"
#include "RecordingLog.h"
#include "foundation/LocalPeer.h"
#include "foundation/UException.h"
#include "foundation/USocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using tessal::test::RecordingLog;

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock so that timing bounds are not disturbed by changes to the wall clock.
long long msSince(Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A TCP listener on 127.0.0.1 with a port chosen by the system.
class Listener
{
public:
    // The zeroed address has port 0, so bind lets the kernel choose a free port; getsockname then
    // reads back which one it chose. Failures of socket, bind and listen are not checked here.
    explicit Listener(int backlog = 16)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, backlog);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
    }
    ~Listener()
    {
        if (m_fd != -1)
            ::close(m_fd);
    }
    uint16_t port() const { return m_port; }
    void close()
    {
        ::close(m_fd);
        // Marking the descriptor closed keeps the destructor from closing the same number again
        // after it may have been reused.
        m_fd = -1;
    }
    // Descriptor of the next connection, -1 when none came in time.
    int acceptOne(int timeoutMs = 5000)
    {
        pollfd p{m_fd, POLLIN, 0};
        // poll bounds the wait, so a missing connection costs at most timeoutMs instead of
        // blocking accept forever.
        if (::poll(&p, 1, timeoutMs) != 1)
            return -1;
        // SOCK_CLOEXEC keeps accepted descriptors out of any program the process later executes.
        return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int m_fd;
    uint16_t m_port;
};

// A listener that never accepts, with its queue filled, so that a further
// connect stays pending.
class HungListener
{
public:
    // Passing backlog 0 lets the single filler connection occupy the queue, so connects after it
    // stay pending.
    HungListener() : m_listener(0)
    {
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = address(m_listener.port());
        ::connect(m_filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~HungListener() { ::close(m_filler); }
    uint16_t port() const { return m_listener.port(); }
    // Shared by the tests that build a raw loopback address for a port.
    static sockaddr_in address(uint16_t port)
    {
        sockaddr_in a;
        std::memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

private:
    Listener m_listener;
    int m_filler;
};

uint16_t closedPort()
{
    // The listener closes on return, so the port was free a moment ago and now has no listener,
    // and a connect to it is refused.
    Listener l;
    return l.port();
}

int openDescriptors()
{
    int n = 0;
    // Counts every entry except "." and "..". The count includes this directory stream's own
    // descriptor, which is present on both calls of a before-and-after comparison.
    DIR* d = ::opendir("/proc/self/fd");
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.')
            ++n;
    }
    ::closedir(d);
    return n;
}

bool isOpen(int fd)
{
    // F_GETFD fails on a descriptor number that is not open.
    return ::fcntl(fd, F_GETFD) != -1;
}

void sendAll(int fd, const std::string& data)
{
    size_t off = 0;
    while (off < data.size()) {
        // MSG_NOSIGNAL makes a send to a reset peer fail with an error instead of raising SIGPIPE.
        // On any failure the loop simply stops, leaving the rest unsent.
        const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        off += size_t(n);
    }
}

std::string recvExactly(int fd, size_t count)
{
    std::string out;
    char buf[4096];
    while (out.size() < count) {
        // Asking for no more than what remains leaves any later bytes in the socket for the next
        // read. The result is shorter than count when the peer closes or recv fails.
        const ssize_t n = ::recv(fd, buf, std::min(sizeof buf, count - out.size()), 0);
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
    }
    return out;
}

// Both socket classes take their host and port through setHost and setPort, so one template serves
// both.
template <class Socket>
void target(Socket& s, uint16_t port, const char* host = "127.0.0.1")
{
    s.setHost(host);
    s.setPort(port);
}

} // namespace

TEST(TcpSocket, RefusedConnectGives111AndNoDescriptor)
{
    RecordingLog log;
    const uint16_t port = closedPort();

    USocketEx ex;
    target(ex, port);
    EXPECT_EQ(ex.connect(5), -1);
    EXPECT_EQ(ex.getLastError(), ECONNREFUSED);
    EXPECT_FALSE(ex.isValid());
    EXPECT_EQ(ex.getSocket(), -1);

    USocketBlocking plain;
    target(plain, port);
    EXPECT_EQ(plain.connect(5), -1);
    // 111 is the same code the USocketEx case compared with ECONNREFUSED.
    EXPECT_EQ(plain.getLastError(), 111);
    // The error text is the code in hex followed by strerror; 0x6f is 111.
    EXPECT_STREQ(static_cast<const char*>(plain.getLastErrorText()),
                 (std::string("0x6f, ") + std::strerror(111)).c_str());
    EXPECT_FALSE(plain.isValid());

    USocketEx blockingMode;
    target(blockingMode, port);
    // connect(0) succeeds elsewhere in this file, so 0 is a valid timeout; a refused connect still
    // reports 111.
    EXPECT_EQ(blockingMode.connect(0), -1);
    EXPECT_EQ(blockingMode.getLastError(), 111);
}

TEST(TcpSocket, ConnectSendReceiveAndCounters)
{
    Listener server;
    USocketEx s;
    EXPECT_STREQ(s.getPeerAddressText(), "255.255.255.255");
    target(s, server.port());
    ASSERT_EQ(s.connect(5), 0);
    const int peer = server.acceptOne();
    ASSERT_GE(peer, 0);
    EXPECT_STREQ(s.getPeerAddressText(), "127.0.0.1");
    EXPECT_EQ(s.getPort(), server.port());
    EXPECT_STREQ(s.getHost(), "127.0.0.1");

    // The connection handed over is blocking and has Nagle switched off.
    EXPECT_EQ(::fcntl(s.getSocket(), F_GETFL) & O_NONBLOCK, 0);
    int nodelay = 0;
    socklen_t len = sizeof nodelay;
    ::getsockopt(s.getSocket(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len);
    EXPECT_EQ(nodelay, 1);

    // A zero-length send returns 0 and leaves the counters at zero.
    EXPECT_EQ(s.send("x", 0), 0);
    EXPECT_EQ(s.getCounters()[0], 0u);
    const std::string hundred(100, 'q');
    EXPECT_EQ(s.send(hundred.data(), 100), 100);
    EXPECT_EQ(s.getCounters()[0], 100u);
    // After one 100-byte send, counters 0 and 1 both read 100. Counters 2 and 3 track received
    // bytes in the same way below.
    EXPECT_EQ(s.getCounters()[1], 100u);
    EXPECT_EQ(s.getUnsentBytes(), 0u);
    EXPECT_EQ(recvExactly(peer, 100), hundred);

    // writeLine adds "\n" and writeString adds nothing, so the peer receives 1 + 1 + 2 = 4 bytes,
    // "a\nbc".
    EXPECT_EQ(s.writeLine("a"), 0);
    EXPECT_EQ(s.writeString("bc"), 0);
    EXPECT_EQ(recvExactly(peer, 4), "a\nbc");

    sendAll(peer, "hello");
    char buf[16];
    EXPECT_EQ(s.isAvailable(2000), 1);
    EXPECT_EQ(s.receive(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(s.getCounters()[2], 5u);
    EXPECT_EQ(s.getCounters()[3], 5u);
    EXPECT_EQ(s.isWriteable(), 1);
    // All five bytes were consumed, so an immediate check finds nothing waiting.
    EXPECT_EQ(s.isAvailable(0), 0);
    {
        RecordingLog log;
        EXPECT_EQ(s.receive(buf, 0), 0);
        EXPECT_TRUE(log.contains("input buffer has ZERO size"));
    }
    s.resetCounters();
    EXPECT_EQ(s.getCounters()[0], 0u);

    // close keeps the host and port, which is what lets the same object connect again below.
    EXPECT_EQ(s.close(false), 0);
    EXPECT_FALSE(s.isValid());
    ::close(peer);

    // The same object connects again after a close.
    ASSERT_EQ(s.connect(5), 0);
    const int again = server.acceptOne();
    EXPECT_GE(again, 0);
    ::close(again);
}

TEST(TcpSocket, ReadToCloseLoopEndsWithPeerClosed)
{
    Listener server;
    USocketEx s;
    target(s, server.port());
    ASSERT_EQ(s.connect(5), 0);
    const int peer = server.acceptOne();
    ASSERT_GE(peer, 0);
    const std::string reply(3000, 'r');
    sendAll(peer, reply);
    ::close(peer);

    std::string got;
    char buf[512];
    int n;
    // Read sizes may vary, but the loop collects every byte sent before the close. It ends only on
    // a negative result: -2 with code 108 for the peer closing, which is distinct from the -1 used
    // for failures in other tests.
    while ((n = s.receive(buf, sizeof buf)) >= 0)
        got.append(buf, size_t(n));
    EXPECT_EQ(n, -2);
    EXPECT_EQ(s.getLastError(), 108);
    EXPECT_EQ(got, reply);
}

TEST(TcpSocket, ReadlnLinesAndTimeOut)
{
    Listener server;
    USocketEx s;
    target(s, server.port());
    ASSERT_EQ(s.connect(5), 0);
    const int peer = server.acceptOne();
    ASSERT_GE(peer, 0);

    sendAll(peer, "abc\r\nsecond\n");
    // readln returns each line with its own terminator, "\r\n" or "\n". Both -1 and 1000 take a
    // line that is already waiting.
    EXPECT_STREQ(static_cast<const char*>(s.readln(-1)), "abc\r\n");
    EXPECT_STREQ(static_cast<const char*>(s.readln(1000)), "second\n");

    const auto start = Clock::now();
    // A timeout of 0 does not return at once. The call still waits at least 90 ms before giving up
    // with an empty string and code 110.
    EXPECT_TRUE(s.readln(0).IsEmpty());
    EXPECT_GE(msSince(start), 90);
    EXPECT_EQ(s.getLastError(), 110);

    sendAll(peer, "x\n");
    EXPECT_STREQ(static_cast<const char*>(s.readln(2000)), "x\n");
    // A successful readln clears the error left by the timeout before it.
    EXPECT_EQ(s.getLastError(), 0);

    // A line longer than the line buffer comes back whole.
    const std::string longLine(20000, 'L');
    sendAll(peer, longLine + "\n");
    EXPECT_EQ(std::string(s.readln(5000)), longLine + "\n");
    ::close(peer);
}

TEST(TcpSocket, ReadlnOfUnterminatedLongLineGivesWholeChunks)
{
    Listener server;
    USocketEx s;
    target(s, server.port());
    ASSERT_EQ(s.connect(5), 0);
    const int peer = server.acceptOne();
    ASSERT_GE(peer, 0);
    sendAll(peer, std::string(20000, 'a'));
    ::close(peer);
    const CString line = s.readln(-1);
    // With no newline before the peer closes, readln(-1) returns only 16383 of the 20000 bytes and
    // reports 108.
    EXPECT_EQ(line.GetLength(), 16383);
    EXPECT_EQ(s.getLastError(), 108);
}

TEST(TcpSocket, HungConnectTimesOutWith110)
{
    RecordingLog log;
    HungListener hung;
    USocketEx s;
    target(s, hung.port());
    const auto start = Clock::now();
    EXPECT_EQ(s.connect(1), -1);
    const long long took = msSince(start);
    EXPECT_EQ(s.getLastError(), 110);
    // connect(1) gives up after about one second. The upper bound allows for scheduling delays.
    EXPECT_GE(took, 900);
    EXPECT_LT(took, 4000);
    EXPECT_FALSE(s.isValid());
}

TEST(TcpSocket, CancelFromAnotherThreadGives125)
{
    RecordingLog log;
    HungListener hung;
    USocketEx s;
    target(s, hung.port());
    std::atomic<long long> cancelledAt{0};
    const auto start = Clock::now();
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancelledAt = msSince(start);
        // Closing from another thread while connect waits must end the wait. The check below
        // allows at most 500 ms between the close and connect returning.
        s.close(false);
    });
    const int rc = s.connect(5);
    const long long returnedAt = msSince(start);
    canceller.join();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(s.getLastError(), 125);
    EXPECT_LT(returnedAt - cancelledAt, 500);
    EXPECT_FALSE(s.isValid());
    EXPECT_TRUE(log.contains("USocketEx::connect(), Connect was cancelled\n"));

    // A close between connects has no effect on the next one.
    Listener server;
    target(s, server.port());
    // This close happens before any connect, and the connect after it must still succeed.
    s.close(false);
    EXPECT_EQ(s.connect(5), 0);
}

TEST(TcpSocket, TimeOutArguments)
{
    RecordingLog log;
    Listener server;
    USocketEx s;
    target(s, server.port());
    try {
        // 3601 seconds is one more than the largest timeout accepted, and it throws rather than
        // returning -1.
        s.connect(3601);
        FAIL() << "no exception";
    } catch (const UException& e) {
        EXPECT_STREQ(e.getMessage(), "EXCEPTION - Values more than 1 hour are not suported");
    }
    // A negative timeout does not throw; it fails with EINVAL and leaves the socket invalid.
    EXPECT_EQ(s.connect(-1), -1);
    EXPECT_EQ(s.getLastError(), EINVAL);
    EXPECT_FALSE(s.isValid());
    EXPECT_EQ(s.connect(3600), 0);
    // Calling connect on a socket that is already connected returns 0.
    EXPECT_EQ(s.connect(5), 0) << "already connected";
    s.close(false);
    EXPECT_EQ(s.connect(0), 0);
    EXPECT_TRUE(s.isValid());
}

// An empty label fails inside the resolver, without asking any name server.
TEST(TcpSocket, NameResolutionFailureReportsResolverCode)
{
    RecordingLog log;
    USocketEx s;
    target(s, 80, "bad..name");
    EXPECT_EQ(s.connect(5), -1);
    const int code = s.getLastError();
    EXPECT_LT(code, 0);
    // Resolver failures are stored as negative codes, and the error text includes gai_strerror's
    // message for that code.
    EXPECT_NE(std::string(s.getLastErrorText()).find(::gai_strerror(code)), std::string::npos);
    EXPECT_TRUE(log.contains("Unable to resolve, bad..name, " + std::to_string(code)));
    EXPECT_FALSE(s.isValid());
}

TEST(TcpSocket, NoDescriptorGrowthOverFailedConnects)
{
    RecordingLog log;
    const uint16_t port = closedPort();
    const int before = openDescriptors();
    // Each pass creates and destroys objects of both classes; the reused object then fails 200
    // more times. An unchanged count shows each failed attempt released its descriptor.
    for (int i = 0; i < 200; ++i) {
        USocketEx ex;
        target(ex, port);
        ASSERT_EQ(ex.connect(5), -1);
        USocketBlocking plain;
        target(plain, port);
        ASSERT_EQ(plain.connect(0), -1);
    }
    USocketEx reused;
    target(reused, port);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(reused.connect(5), -1);
    EXPECT_EQ(openDescriptors(), before);
}

TEST(TcpSocket, SendToClosedPeerIsAnErrorNotSigpipe)
{
    RecordingLog log;
    Listener server;
    USocketEx s;
    target(s, server.port());
    ASSERT_EQ(s.connect(5), 0);
    const int peer = server.acceptOne();
    ASSERT_GE(peer, 0);
    // Linger on with a zero timeout makes close send a reset instead of a normal close.
    linger off{1, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    ::close(peer); // reset

    const std::string data(1000, 'd');
    int rc = 0;
    // The first sends may still succeed into the kernel buffer, so up to 50 sends of 1000 bytes
    // are tried until the reset surfaces. Without MSG_NOSIGNAL-like handling, SIGPIPE's default
    // action would kill the test process.
    for (int i = 0; i < 50 && rc >= 0; ++i)
        rc = s.send(data.data(), unsigned(data.size()));
    EXPECT_EQ(rc, -1);
    // Which code appears depends on whether the reset was seen before or during the failing send.
    EXPECT_TRUE(s.getLastError() == EPIPE || s.getLastError() == ECONNRESET) << s.getLastError();
    EXPECT_EQ(s.writeString("more"), -1);
    EXPECT_EQ(s.writeLine("more"), -1);
    EXPECT_TRUE(log.contains("Failed to send data"));
}

TEST(TcpSocket, AttachExternalDescriptor)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    {
        USocketBlocking s;
        EXPECT_EQ(s.attach(fd, true), 0);
        // A second attach on an object that already holds a descriptor is refused.
        EXPECT_EQ(s.attach(fd, true), -1);
        EXPECT_EQ(s.close(false), 0);
        // Attached with true, close(false) leaves the object valid and the descriptor open.
        EXPECT_TRUE(s.isValid());
        EXPECT_TRUE(isOpen(fd));
        USocketEx ex;
        ASSERT_EQ(ex.attach(fd, true), 0);
        // USocketEx treats an attached descriptor as connected, so connect returns 0 without
        // dialing.
        EXPECT_EQ(ex.connect(5), 0) << "an external descriptor counts as connected";
    }
    EXPECT_TRUE(isOpen(fd)) << "destruction leaves an external descriptor open";
    USocketBlocking s;
    s.attach(fd, true);
    // close(true) closes even an attached external descriptor and invalidates the object.
    EXPECT_EQ(s.close(true), 0);
    EXPECT_FALSE(isOpen(fd));
    EXPECT_FALSE(s.isValid());
}

TEST(TcpSocket, DescriptorsAbove1024)
{
    rlimit lim;
    ::getrlimit(RLIMIT_NOFILE, &lim);
    // Raising the hard limit needs privilege; when setrlimit fails, the test is skipped instead of
    // failing.
    if (lim.rlim_cur < 2048) {
        rlimit raised = lim;
        raised.rlim_cur = 2048;
        if (raised.rlim_max < 2048)
            raised.rlim_max = 2048;
        if (::setrlimit(RLIMIT_NOFILE, &raised) != 0)
            GTEST_SKIP() << "cannot raise the descriptor limit to 2048";
    }

    Listener server;
    // Occupy every free descriptor below 1100, so the socket's lies above 1024.
    std::vector<int> fillers;
    // Only the numbers filled here are recorded, so only they are closed afterwards. Descriptors
    // the process already had are left alone.
    const int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (int fd = 0; fd < 1100; ++fd) {
        if (!isOpen(fd) && ::dup2(devnull, fd) == fd)
            fillers.push_back(fd);
    }

    USocketEx s;
    target(s, server.port());
    ASSERT_EQ(s.connect(5), 0);
    // 1024 is glibc's FD_SETSIZE, the most a select fd_set can hold. readln, isAvailable and
    // isWriteable must therefore work on a descriptor beyond it.
    EXPECT_GT(s.getSocket(), 1024);
    const int peer = server.acceptOne();
    ASSERT_GE(peer, 0);
    sendAll(peer, "high\n");
    EXPECT_STREQ(static_cast<const char*>(s.readln(2000)), "high\n");
    EXPECT_EQ(s.isAvailable(10), 0);
    EXPECT_EQ(s.isWriteable(), 1);
    s.close(false);

    for (int fd : fillers)
        ::close(fd);
    ::close(devnull);

    // A descriptor moved onto 1500 and adopted.
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = HungListener::address(server.port());
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // After the dup2 and closing the original, only 1500 refers to the connection.
    ASSERT_EQ(::dup2(client, 1500), 1500);
    ::close(client);
    const int peer2 = server.acceptOne();
    USocketBlocking adopted;
    ASSERT_EQ(adopted.attach(1500, false), 0);
    sendAll(peer2, "fifteen hundred\r\n");
    EXPECT_STREQ(static_cast<const char*>(adopted.readln(2000)), "fifteen hundred\r\n");
    EXPECT_EQ(adopted.writeLine("ok"), 0);
    EXPECT_EQ(recvExactly(peer2, 3), "ok\n");
    EXPECT_EQ(adopted.close(false), 0);
    // Attached with false, close(false) does close the descriptor, unlike the attach(fd, true)
    // case above.
    EXPECT_FALSE(isOpen(1500));
    ::close(peer);
    ::close(peer2);
}

TEST(TcpSocket, SignalsDoNotBreakWaitsOrReads)
{
    // A handler without SA_RESTART makes every blocking call see EINTR.
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    // sigaction with a handler is needed at all because SIGUSR1's default action would terminate
    // the process.
    action.sa_handler = [](int) {};
    struct sigaction previous;
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    Listener server;
    USocketEx s;
    target(s, server.port());
    ASSERT_EQ(s.connect(5), 0);
    const int peer = server.acceptOne();
    ASSERT_GE(peer, 0);

    // pthread_kill aims at this thread, which runs the blocking calls. A signal sent to the whole
    // process could be delivered to another thread.
    const pthread_t self = ::pthread_self();
    std::atomic<bool> stop{false};
    std::thread signaller([&] {
        while (!stop) {
            ::pthread_kill(self, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sendAll(peer, "late line\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sendAll(peer, "blob");
    });
    // The line arrives only after about 300 ms of signals every 5 ms, and "blob" after about 600
    // ms. Each call must retry after EINTR instead of returning early.
    const CString line = s.readln(3000);
    char buf[8];
    const int n = s.receive(buf, sizeof buf);
    {
        HungListener hung;
        USocketEx pending;
        target(pending, hung.port());
        // Even a pending connect under signals still runs its full timeout and reports 110.
        EXPECT_EQ(pending.connect(1), -1);
        EXPECT_EQ(pending.getLastError(), 110);
    }
    stop = true;
    signaller.join();
    writer.join();
    ::sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_STREQ(static_cast<const char*>(line), "late line\n");
    EXPECT_EQ(n, 4);
    ::close(peer);
}

TEST(SocketHelper, InetAddr)
{
    RecordingLog log;
    // Both a numeric address and a resolvable name come back in network byte order.
    EXPECT_EQ(USocketHelper::inet_addr("127.0.0.1"), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(USocketHelper::inet_addr("localhost"), htonl(INADDR_LOOPBACK));
    // An unresolvable name yields 0 and logs the name.
    EXPECT_EQ(USocketHelper::inet_addr("bad..name"), 0u);
    EXPECT_TRUE(log.contains("USocketHelper::inet_addr, Wrong address (bad..name)\n"));
}

TEST(SocketHelper, AcceptOneConnection)
{
    const uint16_t port = closedPort();
    // -2 marks that the server thread has not stored a result yet.
    std::atomic<int> accepted{-2};
    std::thread server([&] { accepted = USocketHelper::accept("127.0.0.1", port); });
    int client = -1;
    // accept binds and listens on its own thread, so the client retries up to 200 times, 10 ms
    // apart, until the listener exists.
    for (int i = 0; i < 200 && client < 0; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = HungListener::address(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            client = fd;
        } else {
            ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    server.join();
    ASSERT_GE(client, 0);
    ASSERT_GE(accepted.load(), 0);
    sendAll(client, "ping");
    EXPECT_EQ(recvExactly(accepted, 4), "ping");
    ::close(client);
    ::close(accepted);

    // A port in use: the caller gets the exception.
    RecordingLog log;
    Listener busy;
    try {
        // The port is already bound by busy, so bind fails and the exception reaches the caller.
        USocketHelper::accept("127.0.0.1", busy.port());
        FAIL() << "no exception";
    } catch (const UException& e) {
        EXPECT_NE(std::string(e.getMessage()).find("::bind() failed"), std::string::npos);
    }
}

// The far end's holder, by socket diagnostics and by /proc alike: the connection once accepted (its
// listener closed), before that the listeners that may take it, here or in a process of another user,
// never another user's IPv6-only one beside ours on the port, nor a crowd of that user's elsewhere.
TEST(LocalPeer, HolderOfTheFarEnd)
{
    struct Row {
        const char* name;
        bool dualStack, inChild, accept, askChild;
        PeerRule rule;
        bool held, v6OnlyBeside, crowd;
    } const rows[] = {
        {"accepted", false, false, true, false, PeerRule::ProcessOnly, true, false, false},
        {"accepted by a dual-stack listener", true, false, true, false, PeerRule::ProcessOnly, true, false, false},
        {"accepted, asked of another process", false, false, true, true, PeerRule::ProcessOnly, false, false, false},
        {"not accepted", false, false, false, false, PeerRule::ProcessOnly, true, false, false},
        {"not accepted, dual-stack", true, false, false, false, PeerRule::ProcessOnly, true, false, false},
        {"not accepted, another user's IPv6-only beside", false, false, false, false, PeerRule::ProcessOnly, true, true,
         false},
        {"listener of another user", false, true, false, false, PeerRule::ProcessOrRoot, false, false, false},
        {"listener of another user, asked of it", true, true, false, true, PeerRule::ProcessOnly, true, false, false},
        // 10,000 listeners of another user on the port at 127.0.0.2 and on
        {"not accepted, beside a crowd", false, false, false, false, PeerRule::ProcessOnly, true, false, true},
        {"listener of another user in its crowd", false, true, false, false, PeerRule::ProcessOrRoot, false, false,
         true},
    };
    for (const Row& row : rows) {
        // An IPV6_V6ONLY setsockopt on an IPv4 socket fails and is ignored.
        const auto listen = [](bool six, bool v6Only, uint16_t port) { // [::] or 127.0.0.1, the port it got
            const int fd = ::socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in6 any{AF_INET6, htons(port), 0, {}, 0}, bound{};
            sockaddr_in loopback = HungListener::address(port);
            const int only = v6Only;
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
            ::bind(fd, six ? reinterpret_cast<sockaddr*>(&any) : reinterpret_cast<sockaddr*>(&loopback),
                   six ? sizeof any : sizeof loopback);
            socklen_t length = sizeof bound;
            ::listen(fd, 4);
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
            // sockaddr_in6 and sockaddr_in hold the port at the same offset, so one read serves
            // both families.
            return std::pair<int, uint16_t>(fd, ntohs(bound.sin6_port)); // where sin_port is too
        };
        const auto [listener, ownPort] =
            row.inChild ? std::pair<int, uint16_t>(-1, 0) : listen(row.dualStack, false, 0);
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(listener);
            // A root child drops to uid 65534 so its listener belongs to another user. If setuid
            // fails, the child exits without writing.
            if ((row.inChild || row.v6OnlyBeside) && ::geteuid() == 0 && ::setuid(65534) != 0)
                ::_exit(1); // closes the pipe unwritten
            const uint16_t port = row.inChild      ? listen(row.dualStack, false, 0).second
                                : row.v6OnlyBeside ? listen(true, true, ownPort).second
                                                   : ownPort;
            // The child sends its two-byte port, then pauses so its listener stays alive until the
            // parent kills it.
            if (::write(ends[1], &port, sizeof port) == 2)
                ::pause();
            ::_exit(0);
        }
        ::close(ends[1]);
        uint16_t port = 0;
        // A read of 0 means the child exited unwritten; a port of 0 also counts as not listening.
        const bool listening = ::read(ends[0], &port, sizeof port) == 2 && port != 0;
        ::close(ends[0]);
        if (!listening) // root that cannot become 65534
            GTEST_SKIP() << row.name << ": no other user to hold the listener";
        // 0 means no crowd, which the cleanup loop skips; a negative result fails the row.
        const pid_t crowd = row.crowd ? standin::startCrowd(port, 10000) : 0;
        ASSERT_GE(crowd, 0) << row.name;
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in to = HungListener::address(port);
        ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0) << row.name;
        const int accepted = row.accept ? ::accept(listener, nullptr, nullptr) : -1;
        ::close(row.accept ? listener : -1);
        for (const PeerSource source : {PeerSource::SockDiag, PeerSource::ProcNet, PeerSource::Best})
            EXPECT_EQ(localPeerHeldBy(client, row.askChild ? child : ::getpid(), row.rule, source), row.held)
                << row.name << ", source " << static_cast<int>(source);
        ::close(client);
        ::close(row.accept ? accepted : listener);
        for (const pid_t helper : {child, crowd})
            if (helper > 0 && ::kill(helper, SIGKILL) == 0)
                ::waitpid(helper, nullptr, 0);
    }
}
