/*
 * Hands launch URLs between processes of the same user and runs them in the process that serves. A
 * launching process calls holdInstanceLock. If it gets the per-user lock, it opens a
 * LocalLaunchChannel beside the lock. Otherwise it sends each queued launch through
 * handOverLocally and waits for a one-byte answer. On the serving side, acceptPending admits
 * connections of the same uid and readFrom collects a NUL-ended URL; runHandedOverLaunch then
 * answers before it creates the session. The launch queue is process-wide GUI-thread state, filled
 * lazily from the command line.
 */
#include "shell/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "foundation/IUErrorLog.h"
#include "foundation/LocalPeer.h"
#include "foundation/UArgFormat.h"
#include "foundation/UException.h"
#include "foundation/UserLockFile.h"
#include "foundation/m_system.h"
#include "session/LaunchHandOver.h"
#include "session/SessionExchange.h"
#include "shell/BrowserPreferencesCleanup.h"
#include "shell/CustomQApplication.h"
#include "shell/DBusInterface.h"
#include "shell/WindowActivation.h"

namespace tessal {
namespace qt {

namespace {

constexpr const char* kLogFile = "SingleInstance";
constexpr const char* kLockName = "tessalvpn.lock";
constexpr const char* kSocketName = "tessalvpn.socket";
// Pause between tries of the lock, and between connects refused because the backlog is full.
constexpr int kRetryMs = 20;
// A launch URL is one command-line argument, which Linux caps at 128 KiB.
constexpr int kMaxLaunchBytes = 256 * 1024;
// A connection that has not sent its URL by then is dropped.
constexpr int kConnectionIdleMs = 5000;
// Connections beyond this many are closed at once without a reply. Their sender reads no 'Y',
// counts the launch as not taken, and tries again until kHandOverTryMs runs out.
constexpr size_t kMaxConnections = 256;
// How long a launching process tries to get through a full backlog at once.
constexpr int kConnectMs = 2000;

// The socket's path through the folder's descriptor: short whatever the
// folder's own path is, and always the folder that was checked.
sockaddr_un socketAddress(int folder)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // For example, folder descriptor 7 gives "/proc/self/fd/7/tessalvpn.socket", which is 32 bytes
    // and well inside sun_path's 108 bytes on Linux.
    std::snprintf(address.sun_path, sizeof address.sun_path, "/proc/self/fd/%d/%s", folder, kSocketName);
    return address;
}

QString redacted(const QString& url)
{
    return redactedLaunchUrl(QUrl(url, QUrl::TolerantMode));
}

// GUI thread only.
struct Launches {
    // Whether the queue has been filled. Once true, the command line is never read into it again.
    bool set = false;
    bool commandLineHandedOver = false;
    std::deque<LaunchToHandOver> queue;
};

// Filled on the first call only. Argument 1, unless this is the cleanup's command line, becomes a
// single launch marked commandLine with no outcome.
Launches& launches()
{
    static Launches state;
    if (!state.set) {
        state.set = true;
        const QStringList arguments = QCoreApplication::arguments();
        if (arguments.size() >= 2 && !isCleanupCommandLine(arguments))
            state.queue.push_back({arguments[1], {}, true, {}});
    }
    return state;
}

} // namespace

void setLaunchesToHandOver(std::deque<LaunchToHandOver> queue)
{
    launches().set = true;
    // Even on the first call, launches() may already have queued the command line's launch, but
    // this assignment replaces the whole queue.
    launches().queue = std::move(queue);
}

bool commandLineLaunchHandedOver()
{
    return launches().commandLineHandedOver;
}

QString nextLaunchToHandOver()
{
    return launches().queue.empty() ? QString() : launches().queue.front().url;
}

void launchHandedOver()
{
    Launches& state = launches();
    if (state.queue.empty())
        return;
    // The launch is taken out before its outcome runs, so an outcome that reads the queue already
    // sees the next launch.
    const LaunchToHandOver taken = std::move(state.queue.front());
    state.queue.pop_front();
    // Sticky: once a taken launch came from the command line, this stays true.
    state.commandLineHandedOver = state.commandLineHandedOver || taken.commandLine;
    // outcome(true) reports that the launch was taken. Its return value is not used here.
    if (taken.outcome)
        taken.outcome(true);
}

void runLaunchesLeft(CustomQApplication& app)
{
    // One swap empties the queue, so a launch queued while these run is not picked up here.
    std::deque<LaunchToHandOver> left;
    left.swap(launches().queue);
    for (LaunchToHandOver& launch : left) {
        if (launch.commandLine)
            continue;
        // Run from the event loop as a launch handed over on a road is, so
        // that none waits for the questions or exchanges of another.
        QTimer::singleShot(0, &app, [&app, launch = std::move(launch)]() {
            takeActivationToken(launch.activationToken);
            // Without an outcome the answer always reports success, so runHandedOverLaunch goes on
            // to create the session.
            runHandedOverLaunch(
                app, launch.url, launch.outcome ? launch.outcome : [](bool) { return true; });
        });
    }
}

void serveLaunchesUntilQuit(CustomQApplication& app)
{
    // Whatever ends the event loop, nothing is taken after it.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, &stopTakingLaunches);
}

void runHandedOverLaunch(CustomQApplication& app, const QString& url, const std::function<bool(bool)>& answer)
{
    // A refused launch still gets an answer, false, so its sender is not left waiting until its
    // deadline.
    if (!takingLaunches()) {
        ULOG_WARNING(kLogFile, __PRETTY_FUNCTION__,
                     makeArgFormat("Launch request not taken, application is quitting: %1", redacted(url)));
        answer(false);
        return;
    }
    if (!answer(true)) {
        // The launching process did not hear it; it decides for itself.
        ULOG_WARNING(kLogFile, __PRETTY_FUNCTION__,
                     makeArgFormat("Launch request not confirmed to its sender, not run: %1", redacted(url)));
        return;
    }
    // Reached from socket notifiers and bus calls: nothing may leave it.
    int result = 0;
    guardOperation(UCATCH_SITE(kLogFile, "Handed-over launch failed", __PRETTY_FUNCTION__), result,
                   [&]() { app.CreateSession(url); });
}

// ---------------------------------------------------------------------------
// Serving end

struct LocalLaunchChannel::Connection {
    // Set to -1 once readFrom's answer has closed the descriptor, so the destructor does not close
    // it a second time.
    int fd = -1;
    // Bytes read so far. readFrom stops at the first NUL and caps the total at kMaxLaunchBytes.
    QByteArray received;
    QSocketNotifier* notifier = nullptr;
    // Single-shot and started once at accept and never restarted. The connection is dropped
    // kConnectionIdleMs after it was accepted, however many bytes have arrived.
    QTimer* idle = nullptr;

    ~Connection()
    {
        // Possibly inside the notifier's own signal: the objects go later.
        if (notifier != nullptr) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        if (idle != nullptr) {
            idle->stop();
            idle->deleteLater();
        }
        if (fd >= 0)
            ::close(fd);
    }
};

LocalLaunchChannel::LocalLaunchChannel(CustomQApplication& app, std::unique_ptr<UUserLockFile> lock)
    : QObject(&app), app(app), lock(std::move(lock))
{}

LocalLaunchChannel::~LocalLaunchChannel()
{
    close();
}

bool LocalLaunchChannel::listen()
{
    // The folder's descriptor is used both for the stale-socket check and for the bind path, so
    // both act on the same directory.
    const int folder = lock->folder();
    // Only the lock's holder gets here, so a socket left there is stale;
    // anything else of that name is left alone.
    struct stat info {};
    // With AT_SYMLINK_NOFOLLOW, a symlink of that name is judged as itself rather than followed,
    // so it fails the socket test and is not removed.
    if (::fstatat(folder, kSocketName, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) {
            ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                       makeArgFormat("Cannot take launches: '%1' beside the lock is not our socket", kSocketName));
            return false;
        }
        ::unlinkat(folder, kSocketName, 0);
    }
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const sockaddr_un address = socketAddress(folder);
    // The mode is narrowed to 0600 after bind but before listen, and nobody can connect before
    // listen, so no connection is queued while the socket has its default mode. The backlog is 64.
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::fchmodat(folder, kSocketName, 0600, 0) != 0 || ::listen(listener, 64) != 0) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                   makeArgFormat("Cannot take launches through '%1': %2", kSocketName, std::strerror(errno)));
        // When any step fails, no listening socket is kept. A bound socket file may stay behind;
        // the next listen removes it because it is our own socket.
        if (listener >= 0)
            ::close(listener);
        listener = -1;
        return false;
    }
    listenNotifier = new QSocketNotifier(listener, QSocketNotifier::Read, this);
    connect(listenNotifier, &QSocketNotifier::activated, this, &LocalLaunchChannel::acceptPending);
    return true;
}

void LocalLaunchChannel::close()
{
    // Destroying each Connection closes its descriptor without an answer, so those senders read no
    // 'Y'.
    connections.clear();
    if (listenNotifier != nullptr) {
        listenNotifier->setEnabled(false);
        listenNotifier->deleteLater();
        listenNotifier = nullptr;
    }
    if (listener >= 0) {
        // Whoever still waits in the queue is refused and tries again.
        ::close(listener);
        listener = -1;
        ::unlinkat(lock->folder(), kSocketName, 0);
    }
}

void LocalLaunchChannel::acceptPending()
{
    // One notifier activation may stand for several queued connections, so this accepts until
    // accept4 fails, for example with EAGAIN on the non-blocking listener.
    while (listener >= 0) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // The peer's credentials decide whether a connection is served: only a socket held by this
        // effective uid is kept. The log shows the first holder's uid, or 0 when none was found.
        const std::vector<SocketHolder> peer = unixPeerHolders(fd);
        if (!socketHeldBy(peer, RightfulHolder::user(::geteuid()))) {
            ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                       makeArgFormat("Launch request from another user refused, uid %1",
                                     peer.empty() ? 0 : static_cast<int>(peer[0].uid)));
            ::close(fd);
            continue;
        }
        if (connections.size() >= kMaxConnections) {
            // The sender tries again.
            ::close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        connection->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        // The lambdas capture fd rather than the Connection. A late signal for a connection
        // already out of the table finds nothing there and does nothing.
        connect(connection->notifier, &QSocketNotifier::activated, this, [this, fd]() { readFrom(fd); });
        connection->idle = new QTimer(this);
        connection->idle->setSingleShot(true);
        connect(connection->idle, &QTimer::timeout, this, [this, fd]() { drop(fd); });
        connection->idle->start(kConnectionIdleMs);
        connections[fd] = std::move(connection);
    }
}

void LocalLaunchChannel::drop(int fd)
{
    // Erasing destroys the Connection, which closes fd and schedules its notifier and timer for
    // deletion.
    connections.erase(fd);
}

void LocalLaunchChannel::readFrom(int fd)
{
    const auto found = connections.find(fd);
    if (found == connections.end())
        return;
    Connection& connection = *found->second;
    char buffer[4096];
    for (;;) {
        // MSG_DONTWAIT reads only what is already there. EAGAIN returns with the bytes kept, to
        // wait for the next notifier signal.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // n == 0 means the peer closed before sending a NUL. The cap counts the whole message: for
        // example, 262000 bytes held plus a 4096-byte chunk gives 266096, which is over 262144.
        // Either case drops the connection without an answer.
        if (n <= 0 || connection.received.size() + n > kMaxLaunchBytes) {
            drop(fd);
            return;
        }
        connection.received.append(buffer, static_cast<int>(n));
        // Reading stops at the first chunk that holds a NUL. Any bytes after that NUL are ignored.
        if (connection.received.contains('\0'))
            break;
    }
    // Out of the table first: the launch may run nested event loops.
    std::unique_ptr<Connection> taken = std::move(found->second);
    connections.erase(found);
    // Disabling the notifier stops further read signals while the launch runs. taken is destroyed
    // when this function returns, and by then the answer has already set fd to -1.
    taken->notifier->setEnabled(false);
    // The text before the first NUL, decoded as UTF-8.
    const QString url = QString::fromUtf8(taken->received.left(taken->received.indexOf('\0')));
    // The answer sends one byte and closes the connection straight away. Its result, whether that
    // byte went out, decides in runHandedOverLaunch whether the launch runs.
    runHandedOverLaunch(app, url, [&taken](bool take) {
        const char answer = take ? 'Y' : 'N';
        const bool sent = ::send(taken->fd, &answer, 1, MSG_NOSIGNAL) == 1;
        ::close(taken->fd);
        taken->fd = -1;
        return sent;
    });
}

// ---------------------------------------------------------------------------
// Launching end

int connectLocalBefore(const sockaddr_un& address, socklen_t length, long long deadline)
{
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0)
            return fd;
        const int error = errno;
        ::close(fd);
        // A full backlog: the listener is there but does not take; it may.
        if ((error != EAGAIN && error != EINTR) || monotonicMs() >= deadline)
            return -1;
        QThread::msleep(kRetryMs);
    }
}

bool waitForBefore(int fd, short events, long long deadline)
{
    pollfd wait{fd, events, 0};
    int ready = 0;
    do {
        // The timeout is the time left until deadline and never below zero. Once the deadline has
        // passed, poll checks once without waiting.
        ready = ::poll(&wait, 1, static_cast<int>(std::max(0LL, deadline - monotonicMs())));
    } while (ready < 0 && errno == EINTR);
    // False on a timeout, and on any poll error other than EINTR.
    return ready > 0;
}

HandOver handOverLocally(int folder, const QByteArray& url, int replyWaitMs)
{
    // Connecting, sending and the answer share one bound: a holder that has
    // stopped holds nobody longer than that.
    const long long deadline = monotonicMs() + replyWaitMs;
    const sockaddr_un address = socketAddress(folder);
    // Connecting has its own bound, kConnectMs from now. A full backlog alone therefore uses at
    // most about 2 s of the shared deadline.
    const int fd = connectLocalBefore(address, sizeof address, monotonicMs() + kConnectMs);
    if (fd < 0)
        return HandOver::NotTaken;
    HandOver result = HandOver::NotTaken;
    QByteArray message = url;
    // readFrom keeps only the text before the first NUL, so this byte marks the end of the URL.
    message.append('\0');
    const char* data = message.constData();
    size_t left = static_cast<size_t>(message.size());
    bool stalled = false;
    while (left > 0) {
        const ssize_t n = ::send(fd, data, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitForBefore(fd, POLLOUT, deadline))
                continue;
            stalled = true;
            break;
        }
        // n == 0, or an error such as EPIPE after the holder closed, leaves left above zero and
        // the result NotTaken.
        if (n <= 0)
            break;
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (stalled) {
        // Part of the launch waits in a holder that does not read: it cannot
        // run a launch it has not read whole, but it did not refuse either.
        result = HandOver::Unanswered;
    } else if (left == 0) {
        char answer = 0;
        if (!waitForBefore(fd, POLLIN, deadline))
            result = HandOver::Unanswered;
        else if (::recv(fd, &answer, 1, 0) == 1 && answer == 'Y')
            result = HandOver::Taken;
    }
    ::close(fd);
    return result;
}

InstanceLock holdInstanceLock(CustomQApplication& app, int& exitCode)
{
    exitCode = 0;
    auto lock = std::make_unique<UUserLockFile>(kLockName);
    if (!lock->isUsable()) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                   makeArgFormat("No single-instance lock: %1", QString::fromStdString(lock->error())));
        return InstanceLock::Unusable;
    }

    // Bounds the retries after NotTaken. It is checked only between attempts, so a single
    // hand-over can still run for its own reply wait.
    const long long deadline = monotonicMs() + kHandOverTryMs;
    bool announced = false;
    bool handedAny = false;
    for (;;) {
        // The lock is tried before each hand-over. If the holder quits and frees it, this process
        // becomes the holder and keeps the launches still queued.
        if (lock->tryLock()) {
            QPointer<LocalLaunchChannel> channel = new LocalLaunchChannel(app, std::move(lock));
            channel->listen();
            // If the channel was deleted first, the QPointer is null and close is skipped.
            whenLaunchesStop([channel]() {
                if (channel)
                    channel->close();
            });
            return InstanceLock::Held;
        }
        const QString url = nextLaunchToHandOver();
        // An empty queue ends the process with exitCode 0. The warning is logged only when no
        // launch was handed over at all.
        if (url.isEmpty()) {
            if (!handedAny)
                ULOG_WARNING(kLogFile, __PRETTY_FUNCTION__,
                             makeArgFormat("Application was launched without parameters, exiting"));
            return InstanceLock::HandedOver;
        }
        if (!announced) {
            ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__,
                         makeArgFormat("Instance lock held by a running instance, handing the launch over to it"));
            announced = true;
        }
        switch (handOverLocally(lock->folder(), url.toUtf8(), kHandOverReplyMs)) {
        case HandOver::Taken:
            ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Launch taken by the running instance"));
            // A taken launch is popped and the loop goes straight on to the next one, without a
            // pause.
            launchHandedOver();
            handedAny = true;
            continue;
        // A launch with no answer ends the process with exit code 1 instead of sending the same
        // URL again.
        case HandOver::Unanswered:
            ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                       makeArgFormat("The running instance did not answer the launch request, giving up"));
            exitCode = 1;
            return InstanceLock::HandedOver;
        // NotTaken, for example from a holder that is quitting, refusing or overloaded, is retried
        // after kRetryMs until deadline.
        case HandOver::NotTaken: break;
        }
        if (monotonicMs() >= deadline) {
            ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                       makeArgFormat("Nobody took the launch request and the instance lock stays held, giving up"));
            exitCode = 1;
            return InstanceLock::HandedOver;
        }
        QThread::msleep(kRetryMs);
    }
}

bool setupLocalInstance(CustomQApplication& app, int& exitCode)
{
    const InstanceLock lock = holdInstanceLock(app, exitCode);
    // HandedOver covers a taken launch (exitCode 0) as well as a failed hand-over (exitCode 1).
    // Either way the caller ends the process.
    if (lock == InstanceLock::HandedOver)
        return false;
    // Without a lock of the user's own nothing guards the instance, and the
    // launch the user asked for still runs.
    ULOG_WARNING(
        kLogFile, __PRETTY_FUNCTION__,
        makeArgFormat("Single-instance service '%1' not available, running as the only instance", kDBusServiceName));
    // Only a held lock has a channel to stop at quit; a process with an unusable lock runs without
    // one.
    if (lock == InstanceLock::Held)
        serveLaunchesUntilQuit(app);
    return true;
}

} // namespace qt
} // namespace tessal
