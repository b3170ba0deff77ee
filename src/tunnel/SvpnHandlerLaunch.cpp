// The svpn daemon's start and stop, and the record of which client started
// it: members of SvpnHandler, whose poll of the daemon is in SvpnHandler.cpp.

#include "tunnel/SvpnHandlerHelpers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include "foundation/CompanionProcesses.h"
#include "foundation/IUErrorLog.h"
#include "foundation/UArgFormat.h"
#include "foundation/UException.h"
#include "foundation/UserFiles.h"
#include "foundation/UserLockFile.h"
#include "foundation/m_system.h"
#include "foundation/str_helper.h"
#include "tessal_config.h"
#include "tunnel/SvpnHandler.h"

// The daemon's helpers, shared by its start and its poll.
using namespace svpn;

namespace {

const char* const kDaemonPath = TESSAL_SYSTEM_PATH("/opt/tessal/vpn/svpn");
const char* const kPidFile = TESSAL_SYSTEM_PATH("/usr/local/lib/TessalNetworks/SSLVPN/var/run/svpn.pid");
// How long a daemon may take to name itself in its pid file once its first
// process is gone, before the launch goes on without knowing it.
const int64_t kPidFileGraceMs = 1000;
// How long after its first process has exited a daemon that has not named
// itself yet is still taken for ours, to be stopped once it does. One that
// never comes holds the end of its tunnel back this long.
const int64_t kLateNamingMs = 5000;
// How long a stopped daemon may take to end.
const int64_t kDaemonEndMs = 3000;

// Lets the one child we start be waited for. Only a disposition that reaps
// children by itself (ignored, or SA_NOCLDWAIT) is changed, and only until
// that child has been reaped: the disposition is the whole process's, and a
// handler (another part's way of learning of its children) stays in place.
class ChildReaping
{
public:
    ChildReaping()
    {
        struct sigaction current {};
        if (sigaction(SIGCHLD, nullptr, &current) != 0)
            return;
        const bool ignored = !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
        if (!ignored && !(current.sa_flags & SA_NOCLDWAIT))
            return;
        struct sigaction waitable = current;
        waitable.sa_flags &= ~SA_NOCLDWAIT;
        if (ignored)
            waitable.sa_handler = SIG_DFL;
        m_changed = sigaction(SIGCHLD, &waitable, &m_old) == 0;
    }
    ~ChildReaping() { restore(); }
    void restore()
    {
        if (!m_changed)
            return;
        sigaction(SIGCHLD, &m_old, nullptr);
        m_changed = false;
        // Children of other parts that ended meanwhile became zombies, which the
        // restored disposition would not have left: nobody else waits for them.
        int status = 0;
        while (waitpid(-1, &status, WNOHANG) > 0) {
        }
    }
    ChildReaping(const ChildReaping&) = delete;
    ChildReaping& operator=(const ChildReaping&) = delete;

private:
    struct sigaction m_old {};
    bool m_changed = false;
};

bool processExists(int pid)
{
    return pid > 1 && getpgid(pid) >= 0;
}

// Waits until done() answers true or the deadline passes. On the
// application's thread its event loop runs meanwhile, so that a termination
// signal or a close asked for during a slow daemon start is acted on at once.
// With a descriptor (a pidfd), done() is asked again when it turns readable
// rather than every few milliseconds.
template <typename Done>
void waitServingEvents(int64_t deadline, Done done, int descriptor = -1)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread() && !done() && monotonicMs() < deadline) {
        QEventLoop loop;
        QTimer check;
        bool finished = false;
        const auto look = [&] {
            finished = done() || monotonicMs() >= deadline;
            if (finished)
                loop.quit();
        };
        QObject::connect(&check, &QTimer::timeout, &loop, look);
        std::unique_ptr<QSocketNotifier> readable;
        if (descriptor >= 0) {
            readable = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
            QObject::connect(readable.get(), &QSocketNotifier::activated, &loop, look);
        }
        check.start(descriptor >= 0 ? static_cast<int>(std::max<int64_t>(deadline - monotonicMs(), 0)) : 5);
        loop.exec();
        if (finished)
            return;
        // The loop ended early, the application is leaving: wait on without it.
    }
    while (!done()) {
        const int64_t left = deadline - monotonicMs();
        if (left <= 0)
            return;
        pollfd wait{descriptor, POLLIN, 0};
        if (descriptor < 0 || ::poll(&wait, 1, static_cast<int>(left)) < 0)
            usleep(5000);
    }
}

// The running daemon the pid file names, when it is not the given process; or 0.
int daemonNamedByPidFile(pid_t other)
{
    const int pid = pidInPidFile();
    return pid != other && processExists(pid) && SvpnHandler::isSvpnProcess(pid) ? pid : 0;
}

// Held from the pid-file check until the daemon has named itself in its pid
// file (or the start has failed), so that two starts of one user, in one
// process or in two, never both find no daemon and start one each.
const char* const kLaunchLockName = "tessalvpn-svpn.lock";

// Waited for with the event loop served, like the rest of the start, until
// closed() tells that the start is no longer wanted (the lock is not held
// then); a name another user holds is not waited for at all.
template <typename Closed>
std::unique_ptr<UUserLockFile> lockDaemonLaunch(int waitMs, Closed closed)
{
    auto lock = std::make_unique<UUserLockFile>(kLaunchLockName, UUserLockFile::Fallback::UserSocket);
    waitServingEvents(monotonicMs() + waitMs,
                      [&] { return lock->tryLock() || lock->takenByAnotherUser() || !lock->isUsable() || closed(); });
    if (lock->isLocked() || closed())
        return lock;
    if (lock->takenByAnotherUser()) {
        // Without the lock two starts of ours may meet; the pid file check
        // still refuses the later one once the first daemon has named itself.
        ULOG_AT(1, kFile, __LINE__, "SvpnHandler::LaunchSvpn",
                makeArgFormat("TunnelService, starting svpn without the launch lock", CString(lock->error().c_str())));
        return lock;
    }
    const CString why = lock->isUsable() ? CString("another start of this user did not end")
                                         : CString(("no launch lock, " + lock->error()).c_str());
    throw UException(-6, kFile, "SvpnHandler::LaunchSvpn", __LINE__, "EXCEPTION - %s, %s", "falied to start svpn",
                     static_cast<const char*>(why));
}

// Which client started the daemon, beside the launch lock in the user's own
// folder (the daemon's folder is not ours to write): a client killed outright
// leaves its daemon behind, and the next start of this user stops that one
// rather than being refused for good. A process is named by its id and its
// start time, which a process given the same id later does not share.
const char* const kStarterRecord = "tessalvpn-svpn.client";

// A process's start time, empty when it cannot be read or the process has
// ended (a zombie).
std::string processStartTime(int pid)
{
    const UniqueFd folder(pid > 1 ? ::open(("/proc/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                  : -1);
    return processStartTimeAt(folder.get());
}

// Clock ticks after boot, as a process's start time counts them.
unsigned long long bootTicksNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    const long long perSecond = sysconf(_SC_CLK_TCK);
    return static_cast<unsigned long long>(now.tv_sec * perSecond + now.tv_nsec / (1000000000LL / perSecond));
}

// A process's start time in clock ticks after boot; 0 when it is gone.
unsigned long long startTicks(int pid)
{
    return std::strtoull(processStartTime(pid).c_str(), nullptr, 10);
}

void writeStarterRecord(const UUserLockFile& lock, const std::string& text)
{
    if (!replaceFileAt(lock.folder(), kStarterRecord, text, Replacement{}))
        ULOG_AT(1, kFile, __LINE__, "SvpnHandler::LaunchSvpn",
                makeArgFormat("TunnelService, cannot record the client of svpn", errnoToString(errno)));
}

// Before the first process starts: this client, with no daemon yet ("0") and
// the moment its start began, so that a daemon that names itself after the
// client was killed outright is still known for that client's.
void recordStart(const UUserLockFile& lock)
{
    const unsigned long long since = bootTicksNow();
    const std::string clientStart = processStartTime(getpid());
    if (!lock.isLocked() || lock.folder() < 0 || clientStart.empty())
        return;
    // What a client killed while it wrote the record left.
    removeStaleReplacements(lock.folder(), kStarterRecord, geteuid());
    writeStarterRecord(lock, "0 " + std::to_string(since) + " " + std::to_string(getpid()) + " " + clientStart + "\n");
}

// Once the daemon has named itself: the daemon and this client.
void recordStarter(const UUserLockFile& lock, int daemon)
{
    const std::string daemonStart = processStartTime(daemon);
    const std::string clientStart = processStartTime(getpid());
    if (!lock.isLocked() || lock.folder() < 0 || daemonStart.empty() || clientStart.empty())
        return;
    writeStarterRecord(lock, std::to_string(daemon) + " " + daemonStart + " " + std::to_string(getpid()) + " " +
                                 clientStart + "\n");
}

struct StarterRecord {
    int daemonPid = 0; // 0 until the start saw the daemon named
    int clientPid = 0;
    char daemonStart[32] = {}; // with no daemon: when the start began
    char clientStart[32] = {};
    // Ticks after boot in a record of an earlier boot (a lock folder in the
    // home outlives one) tell nothing of this boot's processes.
    bool thisBoot = false;
};

bool readStarterRecord(const UUserLockFile& lock, StarterRecord& record)
{
    if (!lock.isLocked() || lock.folder() < 0)
        return false;
    struct stat info {};
    const UniqueFd file = openUserFileAt(lock.folder(), kStarterRecord, geteuid(), info);
    timespec sinceBoot{};
    ::clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
    record.thisBoot = info.st_mtime + 1 >= std::time(nullptr) - sinceBoot.tv_sec;
    std::string text;
    return file.get() >= 0 &&
           readInPieces(file.get(), 256,
                        [&](const char* data, size_t size) {
                            text.append(data, size);
                            return true;
                        }) &&
           std::sscanf(text.c_str(), "%d %31s %d %31s", &record.daemonPid, record.daemonStart, &record.clientPid,
                       record.clientStart) == 4;
}

bool clientGone(const StarterRecord& record)
{
    return processStartTime(record.clientPid) != record.clientStart;
}

// A start that a client now gone began and did not see through: from when
// its daemon may have started until when it may still name itself (clock
// ticks after boot), as long as that client would have held the launch lock.
struct UnfinishedStart {
    unsigned long long since = 0;
    unsigned long long until = 0;
    bool holds(unsigned long long ticks) const { return since != 0 && ticks >= since && ticks <= until; }
};

UnfinishedStart unfinishedStart(const StarterRecord& record, int64_t holdMs)
{
    UnfinishedStart start;
    if (record.daemonPid != 0 || !record.thisBoot || !clientGone(record))
        return start;
    start.since = std::strtoull(record.daemonStart, nullptr, 10);
    start.until = start.since + static_cast<unsigned long long>(holdMs * sysconf(_SC_CLK_TCK) / 1000);
    return start;
}

// Whether an svpn process started within it still runs: its daemon may name
// itself yet.
bool svpnProcessOf(const UnfinishedStart& start)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int pid = std::atoi(name.c_str());
        if (start.holds(startTicks(pid)) && SvpnHandler::isSvpnProcess(pid))
            return true;
    }
    return false;
}

// Ties the daemon to this client as soon as the pid file names it, whether
// its first process is still there or not.
class StarterRecording
{
public:
    StarterRecording(const UUserLockFile& lock, pid_t firstProcess) : m_lock(lock), m_first(firstProcess) {}
    // True once it has been recorded.
    bool operator()()
    {
        if (m_daemon == 0 && (m_daemon = daemonNamedByPidFile(m_first)) != 0)
            recordStarter(m_lock, m_daemon);
        return m_daemon != 0;
    }

private:
    const UUserLockFile& m_lock;
    const pid_t m_first;
    int m_daemon = 0;
};

// Once our daemon has ended, its record goes with it; one that a later start
// wrote meanwhile (under the launch lock) stays.
void forgetStarterAt(const UUserLockFile& lock)
{
    StarterRecord record;
    if (readStarterRecord(lock, record) && record.clientPid == getpid() &&
        processStartTime(getpid()) == record.clientStart)
        ::unlinkat(lock.folder(), kStarterRecord, 0);
}

void forgetStarter()
{
    UUserLockFile lock(kLaunchLockName);
    if (lock.tryLock())
        forgetStarterAt(lock);
}

bool daemonGone(int pid)
{
    return !processExists(pid) || !SvpnHandler::isSvpnProcess(pid);
}

// Sends the daemon SIGTERM when asked to, and waits up to kDaemonEndMs for it
// to end, on its pidfd; true once it is gone. A process that took its id since
// the caller looked is neither signalled nor waited for.
bool endDaemon(int pid, bool terminate)
{
    const UniqueFd process(daemonGone(pid) ? -1 : openChildDescriptor(pid));
    // Looked at again once held: the id may have passed to another process.
    if (daemonGone(pid))
        return true;
    if (terminate)
        signalChild(pid, process.get(), SIGTERM);
    const auto ended = [&] {
        pollfd wait{process.get(), POLLIN, 0};
        return (process.get() >= 0 && ::poll(&wait, 1, 0) > 0) || daemonGone(pid);
    };
    waitServingEvents(monotonicMs() + kDaemonEndMs, ended, process.get());
    return ended();
}

// A daemon named by the pid file refuses a second start, unless a client of
// this user that is gone left it: that one is stopped first. One that such a
// client's unfinished start may still name is waited for as long as that
// client would have held the launch lock for it (holdMs), or until closed().
template <typename Closed>
void refuseWhenRunning(const UUserLockFile& lock, int64_t holdMs, Closed closed)
{
    StarterRecord record;
    const bool recorded = readStarterRecord(lock, record);
    const UnfinishedStart unfinished = recorded ? unfinishedStart(record, holdMs) : UnfinishedStart{};
    if (unfinished.since != 0) {
        const long long left = static_cast<long long>(unfinished.until) - static_cast<long long>(bootTicksNow());
        // The look for its processes reads all of /proc: not at every turn.
        int64_t nextLook = 0;
        bool underway = true;
        waitServingEvents(monotonicMs() + std::max(left, 0LL) * 1000 / sysconf(_SC_CLK_TCK), [&] {
            if (monotonicMs() >= nextLook) {
                underway = svpnProcessOf(unfinished);
                nextLook = monotonicMs() + 100;
            }
            return unfinished.holds(startTicks(daemonNamedByPidFile(0))) || !underway || closed();
        });
        if (closed())
            return;
    }
    const int pid = pidInPidFile();
    if (!processExists(pid))
        return;
    if (!SvpnHandler::isSvpnProcess(pid)) {
        ULOG_AT(48, kFile, __LINE__, "SvpnHandler::LaunchSvpn",
                makeArgFormat("TunnelService, svpn.pid file is exist, but svpn is not owner of the pid, pid\n", pid));
        return;
    }
    const bool recordedForGoneClient =
        recorded && record.daemonPid == pid && processStartTime(pid) == record.daemonStart && clientGone(record);
    if (recordedForGoneClient || unfinished.holds(startTicks(pid))) {
        ULOG_AT(48, kFile, __LINE__, "SvpnHandler::LaunchSvpn",
                makeArgFormat("TunnelService, stopping svpn left by a client that is gone, pid", pid));
        if (endDaemon(pid, true))
            return;
    }
    throw UException(-2, kFile, "SvpnHandler::LaunchSvpn", __LINE__, "EXCEPTION - %s, %s",
                     "TunnelService, TunnelServer already launched, pid", static_cast<const char*>(intText(pid)));
}

// Starts the daemon's first process with the start text on its standard
// input, our standard output and error, and nothing else of ours, with the
// signal state and the environment it would get without us.
ChildRun startFirstProcess(const CString& startParameters)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw UException(-6, kFile, "SvpnHandler::LaunchSvpn", __LINE__, "EXCEPTION - %s",
                         "TunnelService, Pipe creation failed");
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    ChildStart start;
    start.args = {kDaemonPath};
    start.handed = {{readEnd.get(), STDIN_FILENO}, {STDOUT_FILENO, STDOUT_FILENO}, {STDERR_FILENO, STDERR_FILENO}};
    const ChildRun run = startProcess(start);
    if (run.pid <= 0)
        throw UException(-6, kFile, "SvpnHandler::LaunchSvpn", __LINE__, "EXCEPTION - %s",
                         "TunnelService, fork() failed");
    readEnd.reset();
    // A daemon gone before reading all of it: its exit status tells the rest.
    writeAll(writeEnd.get(),
             std::string(static_cast<const char*>(startParameters), static_cast<size_t>(startParameters.GetLength())));
    return run;
}

// How the first process ended; one still running at the deadline is killed.
ChildRun waitForFirstProcess(const ChildRun& started, int64_t deadline, StarterRecording& recording)
{
    ChildRun first;
    if (!started.started()) {
        // A failed exec is reaped already: its status tells as an exit would.
        first.ended = true;
        first.status = started.status;
        return first;
    }
    waitServingEvents(deadline, [&] {
        recording();
        return childHasEnded(started.pid, first);
    });
    if (!first.ended && first.error == 0)
        killChild(started.pid, first);
    return first;
}

// Throws when the first process tells that the start failed.
void judgeFirstProcess(const ChildRun& first, pid_t child, int64_t deadline, StarterRecording& recording)
{
    static const char* const kFunction = "SvpnHandler::LaunchSvpn";
    if (first.timedOut) {
        // The first process may have started the daemon before it stalled: a
        // live daemon named by the pid file is ours and is stopped by our stop.
        if (!daemonNamedByPidFile(child))
            throw UException(-6, kFile, kFunction, __LINE__, "EXCEPTION - %s, %s", "falied to start svpn",
                             "the first process did not exit");
        return;
    }
    if (first.error != 0) {
        // Reaped by another part's handler: its status is lost, so only a
        // daemon that is up tells that the start worked.
        waitServingEvents(std::min<int64_t>(deadline, monotonicMs() + kPidFileGraceMs), [&] { return recording(); });
        if (!daemonNamedByPidFile(child))
            throw UException(-6, kFile, kFunction, __LINE__, "EXCEPTION - %s, %s", "falied to start svpn",
                             "the first process's status was taken by another handler");
        return;
    }
    if (WIFSIGNALED(first.status))
        throw UException(-6, kFile, kFunction, __LINE__, "EXCEPTION - %s", "falied to start svpn");
    if (WIFEXITED(first.status) && WEXITSTATUS(first.status) == 2)
        throw UException(-3, kFile, kFunction, __LINE__, "EXCEPTION - %s", "svpn not installed");
}

} // namespace

namespace svpn {

int pidInPidFile()
{
    return std::max(readPidFile(kPidFile), 0);
}

} // namespace svpn

void SvpnHandler::LaunchSvpn(const CString& startParameters, bool stop)
{
    if (stop)
        StopSvpn();
    else
        launchDaemon(startParameters);
}

bool SvpnHandler::isSvpnProcess(int pid)
{
    if (pid <= 0)
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
    UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return false;
    char text[512] = {};
    const ssize_t n = ::read(file.get(), text, 511);
    if (n <= 0)
        return false;
    text[n] = '\0'; // the first argument ends at the first NUL
    const char* slash = std::strrchr(text, '/');
    if (slash == nullptr)
        return false;
    return std::strcmp(slash + 1, "svpn") == 0;
}

void SvpnHandler::launchDaemon(const CString& startParameters)
{
    struct stat status {};
    if (stat(kDaemonPath, &status) != 0)
        throw UException(-3, kFile, "SvpnHandler::LaunchSvpn", __LINE__, "EXCEPTION - %s",
                         "TunnelService, TunnelServer is not installed in location /opt/tessal/vpn/svpn");

    // The waits below serve the event loop: a close may come meanwhile.
    setLaunching(true);
    struct LaunchEnd {
        SvpnHandler* handler;
        ~LaunchEnd() { handler->setLaunching(false); }
    } launchEnd{this};

    std::unique_ptr<UUserLockFile> launchLock = lockDaemonLaunch(
        m_launchWaitMs + static_cast<int>(kPidFileGraceMs) + 1000, [this] { return closedWhileLaunching(); });
    // Closed while waiting for another start: nothing is started, and the
    // worker ends at once with closed(0).
    if (closedWhileLaunching())
        return;
    refuseWhenRunning(*launchLock, m_launchWaitMs + kPidFileGraceMs + std::min<int64_t>(m_launchWaitMs, kLateNamingMs),
                      [this] { return closedWhileLaunching(); });
    if (closedWhileLaunching())
        return;
    // Written before the first process starts: a client killed outright at
    // any moment from here on leaves a way to its daemon.
    recordStart(*launchLock);
    struct FailedStart {
        const UUserLockFile& lock;
        bool started = false;
        ~FailedStart()
        {
            if (!started)
                forgetStarterAt(lock);
        }
    } failedStart{*launchLock};

    // A forced end of this program stops the daemon too, also while it starts.
    CompanionWatch daemonWatch(kPidFile, kDaemonPath);
    // The first process must be waited for even when a library has set SIGCHLD
    // to be ignored, and a daemon that exits before reading must not end this
    // process with SIGPIPE.
    ChildReaping reaping;
    signal(SIGPIPE, SIG_IGN);
    const ChildRun started = startFirstProcess(startParameters);
    CompanionWatch firstProcess(started.pid, kDaemonPath);
    StarterRecording recording(*launchLock, started.pid);
    const int64_t deadline = monotonicMs() + m_launchWaitMs;
    const ChildRun first = waitForFirstProcess(started, deadline, recording);
    reaping.restore();
    judgeFirstProcess(first, started.pid, deadline, recording);

    // The daemon may name itself just after its first process has ended.
    waitServingEvents(std::min<int64_t>(deadline, monotonicMs() + kPidFileGraceMs), [&] { return recording(); });
    daemonWatch.keep();
    failedStart.started = true;
    // One that has not named itself yet keeps the launch lock until it does
    // or its time is up, and is recorded then (watchLateNaming).
    const bool late = started.started() && !recording();
    keepStartedDaemon(started.started() ? monotonicMs() + std::min<int64_t>(m_launchWaitMs, kLateNamingMs) : 0,
                      late ? std::move(launchLock) : nullptr);
}

void SvpnHandler::keepStartedDaemon(int64_t namingDeadline, std::unique_ptr<UUserLockFile> namingLock)
{
    if (!m_lockOk)
        return;
    const int named = daemonNamedByPidFile(0);
    pthread_mutex_lock(&m_lock);
    m_daemonStarted = true;
    m_namingDeadline = namingDeadline;
    m_namingLock = std::move(namingLock);
    // A close during the start may have signalled it already.
    if (named != 0 && named != m_daemonPid) {
        m_daemonPid = named;
        m_daemonSignalled = false;
    }
    const bool stopped = m_stopWhileLaunching;
    pthread_mutex_unlock(&m_lock);
    if (stopped) {
        // The close found no daemon, or one that named itself only since.
        try {
            StopSvpn();
        } catch (const UException&) {
            // recorded by the stop
        }
    }
}

bool SvpnHandler::closedWhileLaunching()
{
    return m_lockOk && readLocked(m_lock, m_stopWhileLaunching);
}

void SvpnHandler::stopStartedDaemon()
{
    if (!m_lockOk)
        return;
    pthread_mutex_lock(&m_lock);
    const bool started = m_daemonStarted;
    const int64_t namingDeadline = m_namingDeadline;
    int pid = m_daemonPid;
    const bool signalled = m_daemonSignalled;
    pthread_mutex_unlock(&m_lock);
    if (!started)
        return;
    // One that has not named itself yet may still do so: it is ours as well.
    if (pid == 0)
        waitServingEvents(namingDeadline, [] { return daemonNamedByPidFile(0) != 0; });
    // It is stopped below and its record goes with it: the launch lock is no
    // longer needed, and must be free for forgetStarter.
    takeNamingLock();
    if (!signalled || pid == 0)
        pid = StopSvpn(); // reads the pid file again
    const bool gone = endDaemon(pid, false);
    writeLocked(m_lock, m_daemonStarted, false);
    forgetCompanionPidFile(kPidFile);
    if (gone)
        forgetStarter();
}

std::unique_ptr<UUserLockFile> SvpnHandler::takeNamingLock()
{
    pthread_mutex_lock(&m_lock);
    std::unique_ptr<UUserLockFile> lock = std::move(m_namingLock);
    pthread_mutex_unlock(&m_lock);
    return lock;
}

bool SvpnHandler::watchLateNaming()
{
    pthread_mutex_lock(&m_lock);
    const bool pending = m_namingLock != nullptr;
    const int64_t deadline = m_namingDeadline;
    pthread_mutex_unlock(&m_lock);
    if (!pending)
        return false;
    const int named = daemonNamedByPidFile(0);
    if (named == 0 && monotonicMs() < deadline)
        return true;
    const std::unique_ptr<UUserLockFile> lock = takeNamingLock();
    if (named != 0 && lock != nullptr) {
        recordStarter(*lock, named);
        pthread_mutex_lock(&m_lock);
        if (m_daemonPid == 0)
            m_daemonPid = named;
        pthread_mutex_unlock(&m_lock);
    }
    return false;
}

void SvpnHandler::setLaunching(bool launching)
{
    if (!m_lockOk)
        return;
    pthread_mutex_lock(&m_lock);
    m_launching = launching;
    if (launching) {
        m_stopWhileLaunching = false;
        m_daemonPid = 0;
        m_daemonSignalled = false;
    }
    pthread_mutex_unlock(&m_lock);
}

int SvpnHandler::StopSvpn()
{
    static const char* const kFunction = "SvpnHandler::StopSvpn";
    const int pid = readPidFile(kPidFile);
    if (pid < 0) {
        ULOG_AT(48, kFile, __LINE__, kFunction, "TunnelService, Cannot open pid file, svpn already closed");
        return 0;
    }
    ULOG_AT(48, kFile, __LINE__, kFunction, "SVPN pid file opened to read PID");
    ULOG_AT(48, kFile, __LINE__, kFunction, makeArgFormat("SVPN pid = \n", pid));
    if (!processExists(pid))
        return 0;
    ULOG_AT(48, kFile, __LINE__, kFunction, "SVPN pid has running process");
    if (!isSvpnProcess(pid))
        return 0;
    ULOG_AT(48, kFile, __LINE__, kFunction, "The received pid owned by the SVPN");
    if (kill(pid, SIGTERM) == 0) {
        ULOG_AT(48, kFile, __LINE__, kFunction, "TunnelService, closed");
        if (m_lockOk) {
            pthread_mutex_lock(&m_lock);
            if (m_daemonStarted || m_launching) {
                m_daemonPid = pid;
                m_daemonSignalled = true;
            }
            pthread_mutex_unlock(&m_lock);
        }
        return pid;
    }
    const CString error = errnoToString(errno);
    ULOG_AT(1, kFile, __LINE__, kFunction, makeArgFormat("TunnelService, Cannot be closed", error));
    // A daemon left running is a failure the caller must hear about.
    throw UException(-7, kFile, kFunction, __LINE__, "EXCEPTION - %s, %s", "TunnelService, Cannot be closed",
                     static_cast<const char*>(error));
}
