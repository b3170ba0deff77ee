/*
 * Wraps file-system queries, system information and the starting of child processes. In
 * startProcess, prepare builds argv, envp and the descriptor map before the fork, and forkChild
 * forks once, or twice when detached. runChild does only async-signal-safe work and reports its
 * pid, then any errno, over a close-on-exec pipe. readReport reads that report under the deadline,
 * and takeReport decides whether the start worked. waitForEnd, childHasEnded and killChild then
 * wait for the end or enforce the deadline.
 */
#include "foundation/m_system.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "foundation/UException.h"
#include "foundation/UniqueFd.h"
#include "foundation/UserIdentity.h"
#include "tessal_config.h"

bool isSymbolicLink(const char* path)
{
    struct stat info {};
    return path != nullptr && ::lstat(path, &info) == 0 && S_ISLNK(info.st_mode);
}

bool isDirectory(const char* path)
{
    struct stat info {};
    return path != nullptr && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool existsNotFifo(const char* path)
{
    struct stat info {};
    return path != nullptr && ::stat(path, &info) == 0 && (info.st_mode & 0xE000) != 0;
}

time_t modificationTime(const char* path)
{
    struct stat info {};
    if (path == nullptr || ::stat(path, &info) != 0)
        return 0;
    return info.st_mtime;
}

bool installedFromRpm()
{
    struct stat info {};
    return ::stat(TESSAL_SYSTEM_PATH("/opt/tessal/vpn/.rpm"), &info) == 0;
}

bool isAccessible(const char* path, int mode)
{
    return path != nullptr && ::access(path, mode) == 0;
}

unsigned int fileMode(const char* path)
{
    struct stat info {};
    if (path == nullptr || ::stat(path, &info) != 0)
        return 0xFFFFFFFFu;
    return info.st_mode;
}

int makeDirectory(const char* path, mode_t mode)
{
    return ::mkdir(path, mode);
}
int removeDirectory(const char* path)
{
    return ::rmdir(path);
}
int removeFile(const char* path)
{
    return ::remove(path);
}

// write may write less than asked, so the loop carries on from where it stopped. EINTR is retried,
// and any other error returns false with errno set.
bool writeAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}
int renameFile(const char* oldPath, const char* newPath)
{
    return ::rename(oldPath, newPath);
}
int changeMode(const char* path, mode_t mode)
{
    return ::chmod(path, mode);
}

// True when group is the effective gid or one of the supplementary groups; getgroups(0, nullptr)
// only returns how many there are.
static bool inGroup(gid_t group)
{
    if (getegid() == group)
        return true;
    int count = getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    count = getgroups(count, groups.data());
    for (int i = 0; i < count; ++i) {
        if (groups[static_cast<size_t>(i)] == group)
            return true;
    }
    return false;
}

// Root needs any execute bit, the owner only the user bit, and a group member only the group bit.
// A file of mode 0011 owned by the caller is not executable for them, although group and others
// may run it.
bool isExecutableFile(const struct stat& info)
{
    if (!S_ISREG(info.st_mode))
        return false;
    if (geteuid() == 0)
        return (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
    if (info.st_uid == geteuid())
        return (info.st_mode & S_IXUSR) != 0;
    if (inGroup(info.st_gid))
        return (info.st_mode & S_IXGRP) != 0;
    return (info.st_mode & S_IXOTH) != 0;
}

CString kernelRelease()
{
    struct utsname names {};
    if (::uname(&names) != 0)
        return CString();
    return CString(names.release);
}

void systemBanner(CString& out)
{
    const CString rule('=', 74);
    out.Empty();
    struct utsname names {};
    if (::uname(&names) != 0)
        std::memset(&names, 0, sizeof(names));
    out += rule;
    out += "\nKernel version: ";
    out += names.version;
    out += "\nSystem: ";
    out += names.sysname;
    out += "\nRelease: ";
    out += names.release;
    out += "\nModel: ";
    out += names.machine;
    out += "\nNode name: ";
    out += names.nodename;
    out += "\n";
    out += rule;
    out += "\n";
}

CString systemBanner()
{
    CString out;
    systemBanner(out);
    return out;
}

int hostName(char* buffer, size_t& size)
{
    if (buffer == nullptr || size == 0 || ::gethostname(buffer, size) != 0)
        return 0;
    // gethostname need not terminate a truncated name, so the last byte is forced to zero and size
    // becomes the name's length.
    buffer[size - 1] = '\0';
    size = std::strlen(buffer);
    return 1;
}

CString hostAddress(const char* name)
{
    if (name == nullptr)
        return CString();
    struct hostent* entry = ::gethostbyname(name);
    if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr)
        return CString();
    char text[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(entry->h_addrtype, entry->h_addr_list[0], text, sizeof(text)) == nullptr)
        return CString();
    return CString(text);
}

time_t currentTime()
{
    return ::time(nullptr);
}

long parseLong(const char* text)
{
    if (text == nullptr)
        return 0;
    // Base 0 follows the C prefix rules: "0x10" gives 16 and "010" gives 8. Text with no number
    // gives 0, the same as "0".
    return std::strtol(text, nullptr, 0);
}

CString intText(int n)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%d", n);
    return CString(text);
}

CString reapChild()
{
    int status = 0;
    pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid <= 0)
        return CString();
    if (!WIFEXITED(status) && !WIFSIGNALED(status))
        return CString();
    return intText(static_cast<int>(pid));
}

long long monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

long descriptorLimit()
{
    rlimit files{};
    return ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
             ? static_cast<long>(files.rlim_cur)
             : 65536;
}

// Ignored signals and the signal mask survive execve, so every disposition is reset and everything
// is unblocked. SIGKILL and SIGSTOP cannot be changed and are skipped.
bool restoreChildSignals()
{
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    bool ok = true;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal == SIGKILL || signal == SIGSTOP)
            continue;
        // The C library keeps a few real-time signals for itself (EINVAL).
        if (::sigaction(signal, &standard, nullptr) != 0 && errno != EINVAL)
            ok = false;
    }
    sigset_t none;
    sigemptyset(&none);
    return ::sigprocmask(SIG_SETMASK, &none, nullptr) == 0 && ok;
}

void closeDescriptorsOnExec(unsigned low, long limit)
{
    // Descriptors are marked close-on-exec instead of closed, so the report pipe stays open until
    // execve closes it with the rest. Where close_range fails, each descriptor below limit is
    // marked in turn.
    if (::close_range(low, ~0u, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    for (long fd = low; fd < limit; ++fd) {
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0 && (flags & FD_CLOEXEC) == 0)
            ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

namespace {

std::vector<std::string>& rememberedEnvironment()
{
    static std::vector<std::string> remembered;
    return remembered;
}

bool& environmentRemembered()
{
    static bool remembered = false;
    return remembered;
}

std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> texts;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        texts.emplace_back(*entry);
    return texts;
}

// In a child: writes one number to the starter, going on after interruptions.
void report(int fd, int value)
{
    while (::write(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

// In a child: the error number to the starter, and the end.
[[noreturn]] void failChild(int reportFd)
{
    report(reportFd, errno);
    ::_exit(127);
}

// A descriptor moved to highFrom or above, close-on-exec; the child's own
// copy, so that the numbers below are free to be placed.
int movedAbove(int fd, int highFrom)
{
    return ::fcntl(fd, F_DUPFD_CLOEXEC, highFrom);
}

// Everything the child needs, made before the fork: after it only
// async-signal-safe calls.
struct PreparedStart {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::vector<int> sources; // by target number, -1 for /dev/null or closed
    std::vector<int> moved; // the sources' copies above the targets, made in the child
    // Starts at stderr so that targets 0 to 2 are always in the map and get /dev/null when they
    // are not handed.
    int highest = STDERR_FILENO;
    long limit = 0;
    bool superUser = false;
};

// The program's process, after the fork: reports its id, then sets up and
// execs, reporting the error number when a step fails.
[[noreturn]] void runChild(const ChildStart& start, PreparedStart& prepared, int reportFd, int nullFd)
{
    // The pid goes first, before any step that could fail, so the starter learns it even from a
    // detached grandchild.
    report(reportFd, static_cast<int>(::getpid()));
    // A detached start already called setsid in its middle process.
    if (start.ownSession && !start.detached && ::setsid() < 0)
        failChild(reportFd);
    if (!restoreChildSignals())
        failChild(reportFd);
    if (start.folder >= 0 && ::fchdir(start.folder) != 0)
        failChild(reportFd);
    // Every source is first copied above the highest target, so that a dup2 onto a target cannot
    // overwrite a source still needed. With 4 handed as 0 and 0 handed as 4, high is 5 and both
    // get copies at 5 or above. Only then are 0 and 4 overwritten from those copies.
    const int high = prepared.highest + 1;
    reportFd = movedAbove(reportFd, high);
    nullFd = movedAbove(nullFd, high);
    // Without its own copy of the report descriptor the child cannot report, so it only exits.
    if (reportFd < 0 || nullFd < 0)
        ::_exit(127);
    for (size_t target = 0; target < prepared.sources.size(); ++target) {
        const int source = prepared.sources[target];
        prepared.moved[target] = source >= 0 ? movedAbove(source, high) : -1;
        if (source >= 0 && prepared.moved[target] < 0)
            failChild(reportFd);
    }
    for (size_t target = 0; target < prepared.sources.size(); ++target) {
        const int fd = static_cast<int>(target);
        // Unhanded targets 0 to 2 get /dev/null, and other unhanded numbers up to the highest
        // target are closed. dup2 leaves the new number without close-on-exec, so it survives
        // execve.
        const int from = prepared.moved[target] >= 0 ? prepared.moved[target] : fd <= STDERR_FILENO ? nullFd : -1;
        if (from < 0)
            ::close(fd);
        else if (::dup2(from, fd) != fd)
            failChild(reportFd);
    }
    // The report goes with exec; nothing else above the handed ones stays.
    closeDescriptorsOnExec(static_cast<unsigned>(high), prepared.limit);
    // The user is changed after the descriptors are placed and before the directory is entered, so
    // the directory is reached with the user's permissions.
    if (start.identity != nullptr && !becomeUser(*start.identity, prepared.superUser))
        failChild(reportFd);
    // A directory that cannot be entered falls back to the root folder; the start ends only when
    // both fail.
    if (!start.directory.empty() && ::chdir(start.directory.c_str()) != 0 && ::chdir("/") != 0)
        failChild(reportFd);
    ::execve(prepared.program.c_str(), prepared.argv.data(), prepared.envp.data());
    failChild(reportFd);
}

// Reads up to count numbers from fd until it closes or deadline (-1: none)
// passes; how many came.
size_t readReport(int fd, int* values, size_t count, long long deadline)
{
    size_t got = 0;
    while (got < count * sizeof(int)) {
        if (deadline >= 0) {
            const long long left = deadline - monotonicMs();
            pollfd ready{fd, POLLIN, 0};
            const int rc = left > 0 ? ::poll(&ready, 1, static_cast<int>(std::min(left, 1000000LL))) : 0;
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc <= 0)
                break;
        }
        const ssize_t n = ::read(fd, reinterpret_cast<char*>(values) + got, count * sizeof(int) - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    return got / sizeof(int);
}

void reap(pid_t pid, int* status)
{
    while (::waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

void rememberStartEnvironment()
{
    if (environmentRemembered())
        return;
    rememberedEnvironment() = currentEnvironment();
    environmentRemembered() = true;
}

std::vector<std::string> startEnvironment()
{
    return environmentRemembered() ? rememberedEnvironment() : currentEnvironment();
}

namespace {

// Checks start and builds what the child needs before the fork; an error
// number when it cannot be started.
int prepare(const ChildStart& start, PreparedStart& prepared)
{
    if (start.args.empty())
        return EINVAL;
    // Without a program path the first argument is used, and execve does no PATH search.
    prepared.program = start.program.empty() ? start.args.front() : start.program;
    if (prepared.program.empty())
        return EINVAL;
    prepared.args = start.args;
    prepared.environment = start.environment;
    // argv and envp point into prepared's own copies of the strings, which must not be resized
    // afterwards.
    for (std::string& text : prepared.args)
        prepared.argv.push_back(text.data());
    prepared.argv.push_back(nullptr);
    for (std::string& text : prepared.environment)
        prepared.envp.push_back(text.data());
    prepared.envp.push_back(nullptr);
    for (const auto& [source, target] : start.handed) {
        if (source < 0 || target < 0)
            return EBADF;
        prepared.highest = std::max(prepared.highest, target);
    }
    prepared.sources.assign(static_cast<size_t>(prepared.highest) + 1, -1);
    prepared.moved.assign(prepared.sources.size(), -1);
    for (const auto& [source, target] : start.handed)
        prepared.sources[static_cast<size_t>(target)] = source;
    prepared.limit = descriptorLimit();
    prepared.superUser = ::geteuid() == 0;
    return 0;
}

// Forks; in the starter the first process's id. Detached, the middle
// process only starts the program and leaves, so that the program is
// nobody's child here and needs no reaping; it reports -1 and an error
// number when it cannot fork.
pid_t forkChild(const ChildStart& start, PreparedStart& prepared, const int channel[2], int nullFd)
{
    const pid_t first = ::fork();
    if (first != 0)
        return first;
    ::close(channel[0]);
    if (!start.detached)
        runChild(start, prepared, channel[1], nullFd);
    ::setsid();
    const pid_t child = ::fork();
    if (child == 0)
        runChild(start, prepared, channel[1], nullFd);
    if (child < 0) {
        const int error = errno;
        // -1 in the pid's place tells takeReport that the second fork failed; the error number
        // follows.
        report(channel[1], -1);
        report(channel[1], error);
    }
    ::_exit(0);
}

// Reads what the report channel said (the program's id, then an error
// number when it did not start; the channel closes without one when exec
// succeeded) into run. False when the start failed; the failed child is
// reaped then.
bool takeReport(const ChildStart& start, pid_t first, const int* values, size_t got, bool bounded, ChildRun& run)
{
    // A count of 1 means the channel closed at execve, which is a start. A count of 2 means an
    // error followed the pid, which is a failure. A count of 0 counts as a start only when not
    // detached and the deadline cut the read short; otherwise it is an ECHILD failure.
    run.pid = got >= 1 && values[0] > 0 ? static_cast<pid_t>(values[0]) : start.detached ? -1 : first;
    if (got != 2 && (got >= 1 || bounded) && (!start.detached || run.pid > 0))
        return true;
    run.error = got == 2 && values[1] != 0 ? values[1] : ECHILD;
    run.forkFailed = start.detached && got == 2 && values[0] == -1;
    // A detached program is not the starter's child and cannot be reaped here; a non-detached one
    // is reaped so that its status is kept.
    if (start.detached)
        run.pid = -1;
    else
        reap(first, &run.status);
    return false;
}

} // namespace

bool waitForEnd(pid_t pid, long long deadline, ChildRun& run, bool group)
{
    // Readable once the child has ended; without pidfds the wait is a short sleep.
    const UniqueFd descriptor(openChildDescriptor(pid));
    // waitpid is checked before each poll, so an end between two rounds is not missed. At the
    // deadline the child is killed and reaped, and the call returns false.
    while (!childHasEnded(pid, run)) {
        const long long left = deadline - monotonicMs();
        if (left <= 0) {
            killChild(pid, run, descriptor.get(), group);
            return false;
        }
        pollfd ended{descriptor.get(), POLLIN, 0};
        ::poll(&ended, 1, static_cast<int>(std::min(left, descriptor.get() >= 0 ? 1000000LL : 2LL)));
    }
    return true;
}

// Loops only on EINTR. Any other waitpid error, such as ECHILD after someone else reaped the
// child, counts as ended with run.error set and run.ended left unchanged.
bool childHasEnded(pid_t pid, ChildRun& run)
{
    for (;;) {
        const pid_t rc = ::waitpid(pid, &run.status, WNOHANG);
        if (rc == pid) {
            run.ended = true;
            return true;
        }
        if (rc == 0)
            return false;
        if (errno != EINTR) {
            // Reaped by someone else: how it ended is lost.
            run.error = errno;
            return true;
        }
    }
}

// folder is an open /proc/<pid> directory. The start time, field 22 of its stat file, comes back
// as text. The result is empty when the file cannot be read, and empty with *ended set when the
// state is zombie or dead.
std::string processStartTimeAt(int folder, bool* ended)
{
    if (ended != nullptr)
        *ended = false;
    const UniqueFd file(folder >= 0 ? ::openat(folder, "stat", O_RDONLY | O_CLOEXEC) : -1);
    char text[1024];
    ssize_t n = -1;
    while (file.get() >= 0 && (n = ::read(file.get(), text, sizeof text - 1)) < 0 && errno == EINTR) {
    }
    if (n <= 0)
        return std::string();
    text[n] = '\0';
    // The command name may hold anything: the fields after it begin past the last ')'.
    const char* field = std::strrchr(text, ')');
    if (field == nullptr || field[1] != ' ')
        return std::string();
    if (field[2] == 'Z' || field[2] == 'X') {
        if (ended != nullptr)
            *ended = true;
        return std::string();
    }
    // field starts at the ')' before field 3, and each strchr moves it to the next space. After
    // the 20 steps for numbers 2 to 21 it rests on the space before field 22.
    for (int number = 2; field != nullptr && number < 22; ++number)
        field = std::strchr(field + 1, ' ');
    if (field == nullptr)
        return std::string();
    ++field;
    return std::string(field, std::strcspn(field, " \n"));
}

int openChildDescriptor(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void signalChild(pid_t pid, int descriptor, int number)
{
    // A pidfd names this exact process, so the signal cannot reach a later process that reused the
    // pid.
    if (descriptor >= 0)
        ::syscall(SYS_pidfd_send_signal, descriptor, number, nullptr, 0);
    else
        ::kill(pid, number);
}

void killChild(pid_t pid, ChildRun& run, int descriptor, bool group)
{
    // kill with -pid reaches every process in the group whose id is pid, which includes the
    // child's descendants when the child leads its own group.
    if (group)
        ::kill(-pid, SIGKILL);
    signalChild(pid, descriptor, SIGKILL);
    reap(pid, &run.status);
    run.timedOut = true;
}

ChildRun startProcess(const ChildStart& start)
{
    ChildRun run;
    PreparedStart prepared;
    run.error = prepare(start, prepared);
    if (run.error != 0)
        return run;
    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int channel[2] = {-1, -1};
    if (nullFd < 0 || ::pipe2(channel, O_CLOEXEC) != 0) {
        run.error = errno;
        if (nullFd >= 0)
            ::close(nullFd);
        return run;
    }
    // waitMs, when set, bounds both the report and the wait for the end: waitMs 5000 gives one
    // deadline 5000 ms from now for both. Otherwise startMs bounds only the report, and -1 means
    // no deadline.
    const long long bound = start.waitMs >= 0 ? start.waitMs : start.startMs;
    const long long deadline = bound >= 0 ? monotonicMs() + bound : -1;
    const pid_t first = forkChild(start, prepared, channel, nullFd);
    const int forkError = errno;
    ::close(channel[1]);
    ::close(nullFd);
    if (first < 0) {
        ::close(channel[0]);
        run.error = forkError;
        run.forkFailed = true;
        return run;
    }
    int values[2] = {0, 0};
    // The starter's write end is already closed, so the read sees end of file once the child's
    // copy closes at execve.
    const size_t got = readReport(channel[0], values, 2, deadline);
    ::close(channel[0]);
    if (start.detached)
        reap(first, nullptr);
    if (takeReport(start, first, values, got, deadline >= 0, run) && start.waitMs >= 0 && !start.detached)
        waitForEnd(first, deadline, run);
    return run;
}

// Runs the command through /bin/sh -c without waiting for it. The pid returned is the shell's; on
// failure the result is -1 with errno taken from the run.
pid_t runShellCommand(const char* command)
{
    ChildStart start;
    start.program = "/bin/sh";
    start.args = {"sh", "-c", command != nullptr ? command : ""};
    const ChildRun run = startProcess(start);
    if (!run.started()) {
        errno = run.error;
        return -1;
    }
    return run.pid;
}

// args[0] is executed directly as a path. The pid returned is the program's own, as reported by
// the grandchild.
pid_t startDetached(const std::vector<std::string>& args)
{
    ChildStart start;
    start.args = args;
    start.detached = true;
    const ChildRun run = startProcess(start);
    if (!run.started()) {
        errno = run.error;
        return -1;
    }
    return run.pid;
}

// Writes an HTTP date in GMT into one static buffer that each call overwrites. Returns nullptr
// when gmtime_r fails or gives fields out of range.
const char* formatHttpDate(time_t time)
{
    static const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static char buffer[64];
    struct tm parts {};
    if (::gmtime_r(&time, &parts) == nullptr)
        return nullptr;
    if (parts.tm_wday < 0 || parts.tm_wday > 6 || parts.tm_mon < 0 || parts.tm_mon > 11)
        return nullptr;
    std::snprintf(buffer, sizeof(buffer), "%3s, %02u %3s %04u %02u:%02u:%02u GMT", weekdays[parts.tm_wday],
                  static_cast<unsigned>(parts.tm_mday), months[parts.tm_mon],
                  static_cast<unsigned>(parts.tm_year + 1900), static_cast<unsigned>(parts.tm_hour),
                  static_cast<unsigned>(parts.tm_min), static_cast<unsigned>(parts.tm_sec));
    return buffer;
}

CString SGetModuleFileName()
{
    return SGetModuleFileName([](char* buffer, size_t size) { return ::readlink("/proc/self/exe", buffer, size); });
}

// readlink does not terminate its result, so the zero-filled buffer supplies the terminator. A
// result that fills the buffer may be cut short, so the buffer grows by 10000 bytes and the read
// is repeated, up to 10 tries.
CString SGetModuleFileName(ssize_t (*readLink)(char* buffer, size_t size))
{
    size_t size = 2000;
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::vector<char> buffer(size, '\0');
        ssize_t length = readLink(buffer.data(), buffer.size());
        if (length < 0) {
            char error[16];
            std::snprintf(error, sizeof(error), "%d", errno);
            throw UException(-1, "/m_system", "SGetModuleFileName()", __LINE__, "EXCEPTION - %s, %s",
                             "GetModuleFileName() error ", error);
        }
        if (static_cast<size_t>(length) + 1 < buffer.size())
            return CString(buffer.data());
        size += 10000;
    }
    char allocated[16];
    std::snprintf(allocated, sizeof(allocated), "%u", static_cast<unsigned>(size - 10000));
    throw UException(-1, "/m_system", "SGetModuleFileName()", __LINE__, "EXCEPTION - %s, %s",
                     "path is too big (allocated memory)", allocated);
}

CString SGetModuleFolder()
{
    CString path = SGetModuleFileName();
    // Keeps everything before the last slash: "/usr/bin/app" gives "/usr/bin", and a path with no
    // slash gives empty text.
    int slash = path.ReverseFind('/');
    if (slash < 0)
        return CString();
    return path.Left(slash);
}
