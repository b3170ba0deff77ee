// tessalvpn as a real process: start-up paths, exit codes and their log
// records, single instance over the session bus, catalogues by locale. Each
// test runs under its own dbus-run-session with the offscreen platform and a
// temporary HOME. The bus interface they hold the program to is
// docs/session-bus.md.

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "AccessServer.h"
#include "ServingInstance.h"

namespace {

// The bus name the serving instance owns and the object path that carries its application
// interface. callApplication and the introspection check use both.
const QString kService = QStringLiteral("com.tessal.tessalvpn");
const QString kPath = QStringLiteral("/com/tessal/tessalvpn");

// The cleanup looks for running browsers: it runs in a pid namespace of its
// own, so that a browser open on the machine does not make it ask. Empty when
// no such namespace can be made here.
QStringList inPrivatePids(const QString& program, const QStringList& args)
{
    // Builds an unshare command for a new pid namespace with a fresh /proc. As non-root, --user
    // --map-current-user lets an unprivileged user make the namespace. --fork makes the program a
    // child inside it, and --kill-child ends that child when unshare dies.
    QStringList command{"unshare"};
    if (::geteuid() != 0)
        command << "--user"
                << "--map-current-user";
    command << "--pid"
            << "--fork"
            << "--kill-child"
            << "--mount-proc";
    // Probed once per test binary, by running `true` under the same options. The prefix depends
    // only on the effective uid, so one probe holds for every later call.
    static const bool usable = [&command] {
        return QProcess::execute(command.first(), command.mid(1) + QStringList{"true"}) == 0;
    }();
    // An empty list tells PRIVATE_PIDS to skip the test.
    if (!usable)
        return {};
    // Example, as non-root: inPrivatePids("tessalvpn", {"--cleanup"}) gives "unshare --user
    // --map-current-user --pid --fork --kill-child --mount-proc -- tessalvpn --cleanup". Callers
    // start first() with mid(1).
    return command << "--" << program << args;
}

// Declares var and skips when it is empty. GTEST_SKIP returns from the enclosing function, so
// inside a row loop it ends the whole test, not just that row.
#define PRIVATE_PIDS(var, program, ...)                          \
    const QStringList var = inPrivatePids(program, __VA_ARGS__); \
    if (var.isEmpty())                                           \
    GTEST_SKIP() << "no private pid namespace here (unshare refused)"

// The user's service manager as the client asks it: its environment.
class ServiceManagerStandIn : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.systemd1.Manager")
    Q_PROPERTY(QStringList Environment READ environment)
public:
    // Exported as an adaptor on a QObject, so its Environment property is readable over the bus.
    // The values are fixed when it is built, and the bus reads them only while this thread
    // processes events.
    ServiceManagerStandIn(QObject* parent, const QStringList& values) : QDBusAbstractAdaptor(parent), values(values) {}
    QStringList environment() const { return values; }
    const QStringList values;
};

// Records the launch signals it gets.
class SignalReceiver : public QObject
{
    Q_OBJECT
public:
    // The URLs in the order the signals were delivered.
    QStringList urls;
public slots:
    void CreateSession(const QString& url) { urls << url; }
};

// Each test gets a fresh temporary HOME and runtime folder. Both are removed when the fixture is
// destroyed, so logs, locks and sockets never leak between tests.
class ShellProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An ASSERT in SetUp stops the test before its body runs.
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(runtime.isValid());
    }

    QProcessEnvironment environment(const QString& locale) const
    {
        // The locale variables are cleared so that LC_ALL alone sets the child's locale, whatever
        // the test runner's own environment holds.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LANG", "LANGUAGE", "LC_MESSAGES", "LC_NUMERIC", "LC_CTYPE"})
            env.remove(name);
        // HOME puts the log (~/.TessalNetworks/vpn.log) and the browser profiles into this test's
        // folder.
        env.insert("HOME", home.path());
        // The per-user lock and channel of runs without a bus: this test's own.
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("LC_ALL", locale);
        // The offscreen platform needs no display server.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    // An explicit env wins, and then locale is unused, so callers pass QString(). A failed start
    // is only a non-fatal expectation, and the QProcess is returned either way.
    std::unique_ptr<QProcess> start(const QString& program, const QStringList& args,
                                    const QString& locale = QStringLiteral("en_US.UTF-8"),
                                    const QProcessEnvironment* env = nullptr)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env != nullptr ? *env : environment(locale));
        process->start(program, args);
        EXPECT_TRUE(process->waitForStarted(5000));
        return process;
    }

    // Waits for the end; -1 when the process is still running.
    static int finish(QProcess& process, int ms = 8000)
    {
        // Gives the exit code for a normal exit, -1 when the process still runs after ms (it is
        // left running, not killed), and -2 for a crash or a kill by signal. A process that has
        // already ended is read at once, so finish(p, 0) just reads the result.
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(ms))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    }

    // Starts with no argument on the test's session bus and waits up to 8 s for the name to be
    // served. A failure is recorded without stopping the test, so later checks still report.
    std::unique_ptr<QProcess> startServingInstance()
    {
        auto process = start(TESSALVPN, {});
        if (!tessal::test::waitUntilServing(QDBusConnection::sessionBus(), 8000))
            ADD_FAILURE() << "the first instance never served the name";
        return process;
    }

    // A blocking call on org.freedesktop.Application with a 5 s timeout. The returned message may
    // be an error, so callers check its type.
    static QDBusMessage callApplication(const QString& method, const QVariantList& args)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.Application", method);
        call.setArguments(args);
        return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    }

    // Writes bytes to path, its folder made first.
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        // An ASSERT here returns only from this helper: the caller continues even when the file
        // was not written.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
    }

    // Reads the file anew on each call and returns an empty string when there is none, so
    // contains() checks fail instead of erroring. Tests delete the file between rows so earlier
    // records don't count.
    QString log() const
    {
        QFile file(home.path() + "/.TessalNetworks/vpn.log");
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    // A session bus's configuration, with what it adds to the bus and to its policy.
    static QByteArray busConfig(const QString& bus, const QString& policy)
    {
        // %1 goes inside <busconfig> (such as a <servicedir>). %2 goes inside the default policy
        // after <allow own="*"/>; a later rule overrides an earlier one in bus policy, so a deny
        // placed there takes effect.
        return QString("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>%1"
                       "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/>%2</policy></busconfig>\n")
            .arg(bus, policy)
            .toUtf8();
    }

    // An X server of its own; its display name, empty when none came up.
    static QString startXvfb(QProcess& server)
    {
        // With -displayfd 1, Xvfb writes its display number and a newline to standard output once
        // ready. The loop polls up to 100 times at 100 ms, stopping early if the server exits.
        // Example: output "99\n" gives ":99".
        server.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
        QByteArray number;
        for (int i = 0; i < 100 && server.state() != QProcess::NotRunning && !number.contains('\n'); ++i) {
            server.waitForReadyRead(100);
            number += server.readAllStandardOutput();
        }
        // An empty result means the server died or never printed a full line.
        return number.contains('\n') ? ":" + QString::fromLatin1(number.trimmed()) : QString();
    }

    // Both folders are created by the fixture constructor. SetUp checks they exist.
    QTemporaryDir home;
    QTemporaryDir runtime;
};

// The interfaces of an introspection text, the bus's own left out, each on
// one line.
QString ownInterfaces(const QString& xml)
{
    // The lazy .*? stops at the first </interface>, and DotMatchesEverything lets it span lines.
    // Interfaces whose name starts with org.freedesktop.DBus. are left out.
    static const QRegularExpression block("<interface name=\"([^\"]+)\">.*?</interface>",
                                          QRegularExpression::DotMatchesEverythingOption);
    QStringList interfaces;
    for (auto it = block.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (!match.captured(1).startsWith("org.freedesktop.DBus."))
            interfaces << match.captured(0).simplified().replace("> <", "><");
    }
    // Sorting makes the comparison independent of the order the interfaces come in.
    interfaces.sort();
    return interfaces.join('\n');
}

// The served object's own interfaces must match BUS_INTERFACE_XML exactly. After that, Activate
// must get a reply and launch nothing, and the instance, holding no session, must end by itself
// with 0 within 20 s.
TEST_F(ShellProcess, NoArgumentRunsTenSecondsAndActivateChangesNothing)
{
    auto first = startServingInstance();
    // The object is the one the documentation describes.
    const QDBusMessage introspected = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Introspectable", "Introspect"),
        QDBus::Block, 5000);
    QFile documented(BUS_INTERFACE_XML);
    ASSERT_TRUE(documented.open(QIODevice::ReadOnly));
    EXPECT_EQ(ownInterfaces(introspected.arguments().value(0).toString()).toStdString(),
              ownInterfaces(QString::fromUtf8(documented.readAll())).toStdString());
    // Activate's only argument is the platform-data dictionary, sent empty here.
    const QDBusMessage reply = callApplication("Activate", {QVariantMap()});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(finish(*first, 20000), 0);
    const QString text = log();
    EXPECT_TRUE(text.contains("D-Bus Activate() method called")) << text.toStdString();
    EXPECT_TRUE(text.contains("Qutting application because no valid session exist")) << text.toStdString();
    EXPECT_FALSE(text.contains("Unsupported external protocol handler request"));
}

// An unsupported scheme ends with 1. By then the OpenSSL records are written, and no event-loop
// quit record appears.
TEST_F(ShellProcess, UnsupportedSchemeExitsWithOneBeforeTheEventLoop)
{
    auto process = start(TESSALVPN, {"foo://bar/x"});
    EXPECT_EQ(finish(*process), 1);
    const QString text = log();
    EXPECT_TRUE(text.contains("Unsupported external protocol handler request foo://bar/x")) << text.toStdString();
    EXPECT_TRUE(text.contains("QT - OpenSSL supported: true"));
    EXPECT_TRUE(text.contains("Tessal - OpenSSL build version: OpenSSL 3"));
    EXPECT_FALSE(text.contains("Qutting application"));
    // The toolkit's TLS backend is asked only once the application object exists.
    const QString err = QString::fromUtf8(process->readAllStandardError());
    // This message on standard error would mean the TLS backend was asked before the application
    // object existed.
    EXPECT_FALSE(err.contains("invalid nullptr parameter")) << err.toStdString();
}

// The libraries' initialisers already find the launch URL's query gone.
TEST_F(ShellProcess, LaunchSecretsLeaveArgvBeforeTheLibrariesStart)
{
    // ARGV_PROBE is preloaded into the program. Its standard output shows the argument vector,
    // NUL-separated, as initialisers see it.
    QProcessEnvironment env = environment(QStringLiteral("en_US.UTF-8"));
    env.insert("LD_PRELOAD", ARGV_PROBE);
    auto process = start(TESSALVPN, {"tessal-vpn://launch?sid=s3cr3t&token=t0k3n"}, QString(), &env);
    EXPECT_EQ(finish(*process), 0);
    const QByteArray shown = process->readAllStandardOutput();
    // The URL must already be cut at its query, with argv[0] and the shortened link each ended by
    // a NUL.
    EXPECT_TRUE(shown.startsWith(QByteArray(TESSALVPN) + '\0' + "tessal-vpn://launch" + '\0')) << shown.toStdString();
    EXPECT_FALSE(shown.contains("s3cr3t") || shown.contains("t0k3n")) << shown.toStdString();
}

// Without a session bus, or on one that refuses the name to this process (a
// confined one), the launch still runs: the per-user lock is the guard.
TEST_F(ShellProcess, NoSessionBusLaunchesAsTheOnlyInstance)
{
    // The policy denies this bus name to everyone, so a run under this config gets a bus but
    // cannot claim the name.
    const QString config = home.path() + "/refusing-bus.conf";
    writeFile(config, busConfig({}, "<deny own=\"com.tessal.tessalvpn\"/>"));
    const struct {
        QString program;
        QStringList args;
        bool bus;
        const char* record;
    } rows[] = {
        {TESSALVPN, {"foo://bar"}, false, "Cannot connect to session bus"},
        {"dbus-run-session",
         {"--config-file=" + config, "--", TESSALVPN, "foo://bar"},
         true,
         "Service 'com.tessal.tessalvpn' cannot be claimed, using the per-user lock instead"},
    };
    for (const auto& row : rows) {
        // The log is removed per row, so a record from the earlier row cannot satisfy this row's
        // checks.
        QFile::remove(home.path() + "/.TessalNetworks/vpn.log");
        QProcessEnvironment env = environment("en_US.UTF-8");
        if (!row.bus)
            env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-such-bus");
        auto process = start(row.program, row.args, QString(), &env);
        EXPECT_EQ(finish(*process), 1) << row.record;
        const QString text = log();
        EXPECT_TRUE(text.contains(row.record)) << text.toStdString();
        EXPECT_TRUE(text.contains(
            "Single-instance service 'com.tessal.tessalvpn' not available, running as the only instance"));
        EXPECT_TRUE(text.contains("Unsupported external protocol handler request foo://bar"));
    }
}

// A logout, kill or a closed terminal ends the process the way a quit does;
// so does a second signal that comes before the first could be handled.
TEST_F(ShellProcess, TerminationSignalsQuitTheUsualWayAlsoWhenTwoComeAtOnce)
{
    // Each signal goes to its own fresh serving instance. The instance must log the signal by name
    // and end through the usual no-session quit with 0.
    for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
        QFile::remove(home.path() + "/.TessalNetworks/vpn.log");
        auto process = startServingInstance();
        ASSERT_EQ(::kill(static_cast<pid_t>(process->processId()), signal), 0);
        EXPECT_EQ(finish(*process), 0) << name;
        const QString text = log();
        EXPECT_TRUE(text.contains(QString(name) + " received, closing all resources before quitting"))
            << text.toStdString();
        EXPECT_TRUE(text.contains("No live sessions, quitting application....")) << name;
    }
    // A desktop logout: both arrive before the first can be handled.
    QFile::remove(home.path() + "/.TessalNetworks/vpn.log");
    auto process = startServingInstance();
    const pid_t pid = static_cast<pid_t>(process->processId());
    // SIGSTOP holds the process while SIGTERM and SIGHUP both become pending. SIGCONT then resumes
    // it with two termination signals due at once, and it must still quit cleanly.
    for (int signal : {SIGSTOP, SIGTERM, SIGHUP, SIGCONT})
        ASSERT_EQ(::kill(pid, signal), 0);
    EXPECT_EQ(finish(*process, 20000), 0);
    EXPECT_TRUE(log().contains("No live sessions, quitting application....")) << log().toStdString();
}

// Owner, group, mode, size and change time of everything under path (path
// itself included), never through a link.
QStringList snapshot(const QString& path)
{
    // The path itself comes first, then everything below it, hidden and system entries included.
    // QDirIterator does not descend into symlinked folders without FollowSymlinks.
    QStringList entries{path};
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    QStringList states;
    for (const QString& entry : entries) {
        struct stat info {};
        // lstat reports the link itself, not its target. Entries that vanish between the listing
        // and the stat are skipped.
        if (::lstat(QFile::encodeName(entry).constData(), &info) != 0)
            continue;
        // Each line reads "path uid:gid mode size ctime_sec.ctime_nsec", with the mode in octal.
        // The " 65534:" checks later rely on this format, and any chown, chmod or write changes
        // the ctime.
        states << QStringLiteral("%1 %2:%3 %4 %5 %6.%7")
                      .arg(entry)
                      .arg(info.st_uid)
                      .arg(info.st_gid)
                      .arg(info.st_mode, 0, 8)
                      .arg(info.st_size)
                      .arg(info.st_ctim.tv_sec)
                      .arg(info.st_ctim.tv_nsec);
    }
    return states;
}

// Root with HOME at a folder of uid 65534 (sudo keeps HOME; the cleanup for a
// user): whatever the user put in its way, the run ends, nothing of root's is
// left there, the user's list stays theirs, and nothing outside the home
// (another user's folder, /dev/zero) changes.
TEST_F(ShellProcess, RootRunsLeaveTheUsersHomeToTheUser)
{
    // The program must be run by root for the case under test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const QString folder = home.path() + "/.TessalNetworks";
    // The trusted-site list and the settings file, both inside the user's folder.
    const QString list = folder + "/trusted_sites.xml", settings = folder + "/tessalnetworks.conf";
    const QByteArray expired =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<sites><site>https://kept.example</site></sites><sessions>"
        "<session><site>s</site><sessionid>k</sessionid><created>1000</created></session></sessions>";
    QTemporaryDir outside;
    // other belongs to uid 65533, a third user, with group and other rights taken away. rootFolder
    // stays owned by root.
    const QString other = outside.path() + "/other", rootFolder = outside.path() + "/roots";
    ASSERT_TRUE(QDir().mkpath(rootFolder));
    writeFile(other + "/trusted_sites.xml", expired);
    for (const char* name : {"/tessalnetworks.conf", "/vpn.log"})
        writeFile(other + name, "default_log_level=1\n");
    // chown and chmod run through the shell. A non-zero status stops the test before any row.
    ASSERT_EQ(
        std::system(("chown -R 65533:65533 '" + other + "' && chmod -R go= '" + other + "'").toUtf8().constData()), 0);
    // Makes the folder, then runs the shell command with %1 replaced by the quoted path.
    const auto plant = [&](const char* command, const QString& path) {
        QDir().mkpath(folder);
        ASSERT_EQ(std::system(QString(command).arg(path).toUtf8().constData()), 0) << command;
    };
    // The whole .TessalNetworks folder becomes a link into the third user's folder.
    const auto noLink = [&] { ASSERT_TRUE(QFile::link(other, folder)); };
    // HOME itself the user's link to a folder of root's.
    QString runHome;
    // HOME becomes home/h, a link to rootFolder. A Chrome preferences file is planted there too,
    // so a cleanup that followed the link would reach root's file.
    const auto homeLink = [&] {
        runHome = home.path() + "/h";
        ASSERT_TRUE(QFile::link(rootFolder, runHome));
        writeFile(rootFolder + "/.config/google-chrome/Default/Preferences",
                  R"({"excluded_schemes":{"tessal-vpn":0}})");
    };
    // What must be found after the run. Log: a 0600 log. UsersLog: the same, still starting with
    // the user's records. Folder: the log and a 0750 folder. Untouched: the list's content, inode
    // and ctime kept. Nothing: no log checks.
    enum Left { Log, UsersLog, Folder, Untouched, Nothing };
    const struct {
        const char* name;
        QString argument;
        std::function<void()> make;
        Left left;
    } rows[] = {
        {"no folder, cleanup", "--cleanup", [] {}, Log},
        {"the user's log, cleanup", "--cleanup", [&] { writeFile(folder + "/vpn.log", "the user's own records\n"); },
         UsersLog},
        {"no folder, launch", "foo://x", [] {}, Folder},
        // The list is read by the first session that asks, not by start-up.
        {"expired session, launch", "foo://x", [&] { writeFile(list, expired); }, Untouched},
        {"expired session, cleanup", "--cleanup", [&] { writeFile(list, expired); }, Untouched},
        {"settings a FIFO", "foo://x", [&] { plant("mkfifo '%1'", settings); }, Log},
        {"settings a link to /dev/zero", "--cleanup", [&] { plant("ln -s /dev/zero '%1'", settings); }, Log},
        {"list a FIFO", "foo://x", [&] { plant("mkfifo '%1'", list); }, Log},
        {"list a link to /dev/zero", "foo://x", [&] { plant("ln -s /dev/zero '%1'", list); }, Log},
        {"folder a link to another user's, launch", "foo://x", noLink, Nothing},
        {"folder a link to another user's, cleanup", "--cleanup", noLink, Nothing},
        {"home a link to root's folder, launch", "foo://x", homeLink, Nothing},
        {"home a link to root's folder, cleanup", "--cleanup", homeLink, Nothing},
    };
    // Each row starts from the same state. The folder is removed whether it is a link
    // (QFile::remove) or a directory (removeRecursively), and rootFolder is emptied.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        QFile::remove(home.path() + "/h");
        QDir(rootFolder).removeRecursively();
        QDir().mkpath(rootFolder);
        runHome = home.path();
        row.make();
        const QString prefs = home.path() + "/.config/google-chrome/Default/Preferences";
        // Rewritten for each row, with the tessal-vpn entry present for the cleanup to remove.
        writeFile(prefs, R"({"excluded_schemes":{"afp":true,"tessal-vpn":false}})");
        // -h changes links themselves, not their targets, so the planted links become the user's
        // while /dev/zero and the third user's folder keep their owners.
        ASSERT_EQ(std::system(("chown -hR 65534:65534 '" + home.path() + "'").toUtf8().constData()), 0);
        // Taken after the row's setup and the chown, so only what the run itself does can change
        // it.
        const QString outsideBefore = (snapshot(other) + snapshot(rootFolder) + snapshot("/dev/zero")).join('\n');
        // When there is no list, lstat fails and the fields stay zero. Only Untouched rows compare
        // them, and those rows have a list.
        struct stat listBefore {};
        ::lstat(QFile::encodeName(list).constData(), &listBefore);

        QProcessEnvironment env = environment("en_US.UTF-8");
        // An unreachable bus, so single-instance handling takes the per-user lock path.
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-such-bus");
        env.insert("HOME", runHome);
        QProcess process;
        process.setProcessEnvironment(env);
        // Only a bound for a run that reads /dev/zero without end.
        process.setChildProcessModifier([] {
            const struct rlimit data {
                2048ull << 20, 2048ull << 20
            };
            ::setrlimit(RLIMIT_DATA, &data);
        });
        // Only cleanup runs go through the private pid namespace. If unshare is refused, the macro
        // skips the whole test, not only this row.
        PRIVATE_PIDS(command, TESSALVPN, {row.argument});
        if (row.argument == "--cleanup")
            process.start(command.first(), command.mid(1));
        else
            process.start(TESSALVPN, {row.argument});
        ASSERT_TRUE(process.waitForStarted(5000));
        // Any exit code passes. The run only has to end within 10 s.
        EXPECT_NE(finish(process, 10000), -1) << "the run must end";

        QFile edited(prefs);
        ASSERT_TRUE(edited.open(QIODevice::ReadOnly));
        // The entry stays unless the run is a cleanup with HOME at the real home. A launch never
        // edits it, and a cleanup with HOME linked elsewhere must not reach this file.
        EXPECT_EQ(edited.readAll().contains("tessal-vpn"), row.argument != "--cleanup" || runHome != home.path());

        // Every entry under home not owned by uid 65534 is something the root run left behind.
        QStringList roots;
        for (const QString& entry : snapshot(home.path()))
            if (!entry.contains(" 65534:"))
                roots << entry;
        EXPECT_TRUE(roots.isEmpty()) << roots.join('\n').toStdString();
        EXPECT_EQ((snapshot(other) + snapshot(rootFolder) + snapshot("/dev/zero")).join('\n').toStdString(),
                  outsideBefore.toStdString());

        struct stat info {};
        // For every row except Nothing, the log must exist, have mode 0600 and hold the record of
        // what the run did.
        if (row.left != Nothing && ::lstat(QFile::encodeName(folder + "/vpn.log").constData(), &info) != 0) {
            ADD_FAILURE() << "no log";
        } else if (row.left != Nothing) {
            EXPECT_EQ(info.st_mode & 07777, 0600u);
            EXPECT_TRUE(log().contains(row.argument == "--cleanup" ? "Performing Firefox preferences cleanup"
                                                                   : "Unsupported external protocol handler request"))
                << log().toStdString();
            // Only the UsersLog row had earlier content. The run must append to it, not replace
            // it.
            EXPECT_EQ(log().startsWith("the user's own records\n"), row.left == UsersLog);
        }
        if (row.left == Folder) {
            ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
            // A folder the launch created must have mode 0750.
            EXPECT_EQ(info.st_mode & 07777, 0750u);
        }
        if (row.left == Untouched) {
            QFile file(list);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            ASSERT_EQ(::lstat(QFile::encodeName(list).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 07777, 0644u);
            EXPECT_TRUE(bytes.contains("https://kept.example"));
            EXPECT_TRUE(bytes.contains("<created>1000</created>"));
            // The same inode and ctime mean the list was neither replaced by a new file nor
            // rewritten in place.
            EXPECT_EQ(info.st_ino, listBefore.st_ino) << "a run that needs no list neither reads nor saves it";
            EXPECT_EQ(info.st_ctim.tv_nsec, listBefore.st_ctim.tv_nsec);
        }
    }
}

// Root with HOME at a folder of uid 65534, under a display and without one:
// the toolkit and its libraries keep their state in root's own folders (a
// private /root here), so a ~/.cache link and a fontconfig file the user put
// there are neither followed nor parsed, and nothing of root's is left there.
TEST_F(ShellProcess, RootRunsKeepTheToolkitInRootsOwnFolders)
{
    // The program must be run by root for the case under test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // rootOnly is root's, and the user's planted links and config point into it. Any change there
    // is something root did on the user's behalf.
    QTemporaryDir rootOnly;
    const QString cache = rootOnly.path() + "/cache", fonts = rootOnly.path() + "/fonts";
    ASSERT_TRUE(QDir().mkpath(cache) && QDir().mkpath(fonts + "/cache") && QDir().mkpath(fonts + "/dir"));
    // A real font in the folder the planted fonts.conf names. A run that parsed that file would
    // find something there, and the snapshot comparison would catch any change.
    ASSERT_TRUE(QFile::copy("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", fonts + "/dir/probe.ttf"));
    const struct {
        const char* name;
        QStringList command;
    } rows[] = {
        {"offscreen", {TESSALVPN, "foo://x"}},
        // The authority file is the test's: xvfb-run's own temporary folder
        // failed its clean-up now and then under load, ending with 5.
        {"xcb", {"xvfb-run", "-a", "-f", rootOnly.path() + "/Xauthority", "-s", "-nolisten tcp", TESSALVPN, "foo://x"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Home is rebuilt for each row, with ~/.cache as a link into root's folder.
        QDir(home.path()).removeRecursively();
        QDir().mkpath(home.path());
        ASSERT_TRUE(QFile::link(cache, home.path() + "/.cache"));
        writeFile(home.path() + "/.config/fontconfig/fonts.conf",
                  ("<?xml version=\"1.0\"?>\n<fontconfig><dir>" + fonts + "/dir</dir><cachedir>" + fonts +
                   "/cache</cachedir></fontconfig>\n")
                      .toUtf8());
        // -h makes the .cache link itself the user's, leaving its root-owned target alone.
        ASSERT_EQ(std::system(("chown -hR 65534:65534 '" + home.path() + "'").toUtf8().constData()), 0);
        const QString before = (snapshot(cache) + snapshot(fonts)).join('\n');

        QProcessEnvironment env = environment("en_US.UTF-8");
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-such-bus");
        // With no XDG_* variables, the defaults the toolkit and its libraries would derive from
        // HOME are the planted ones. The test checks they are not used.
        for (const char* name : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            env.remove(name);
        // Only the xcb row changes the platform from the offscreen one environment() sets.
        if (QString(row.name) == "xcb")
            env.insert("QT_QPA_PLATFORM", "xcb");
        QProcess process;
        process.setProcessEnvironment(env);
        // Root's own home is a private one for this run, never the machine's.
        process.start("unshare",
                      QStringList{"-m", "sh", "-c", "mount -t tmpfs tmpfs /root && exec \"$@\"", "sh"} + row.command);
        ASSERT_TRUE(process.waitForStarted(5000));
        // An unsupported scheme ends with 1 on both platforms.
        EXPECT_EQ(finish(process, 30000), 1) << process.readAllStandardError().toStdString();
        EXPECT_TRUE(log().contains("Unsupported external protocol handler request")) << log().toStdString();

        QStringList roots;
        for (const QString& entry : snapshot(home.path()))
            if (!entry.contains(" 65534:"))
                roots << entry;
        EXPECT_TRUE(roots.isEmpty()) << roots.join('\n').toStdString();
        // Neither the cache link's target nor the font folders may change at all.
        EXPECT_EQ((snapshot(cache) + snapshot(fonts)).join('\n').toStdString(), before.toStdString());
    }
}

// Only the first argument is handed over, and the launcher ends with 0. The serving instance runs
// it, refuses the scheme, and quits through the no-session path rather than the idle one.
TEST_F(ShellProcess, SecondInstanceForwardsItsUrlAndExitsWithZero)
{
    auto first = startServingInstance();
    auto second = start(TESSALVPN, {"foo://forwarded?a=1", "ignored"});
    EXPECT_EQ(finish(*second), 0);
    // The serving instance launches it, refuses it and, holding no session, ends.
    EXPECT_EQ(finish(*first), 0);
    const QString text = log();
    EXPECT_TRUE(
        text.contains("Service 'com.tessal.tessalvpn' already running, dispatching message to running instance"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Unsupported external protocol handler request foo://forwarded?a=1"));
    EXPECT_TRUE(text.contains("No live sessions, quitting application...."));
    EXPECT_FALSE(text.contains("ignored"));
    EXPECT_FALSE(text.contains("Qutting application because no valid session exist"));
}

// A CreateSession signal from this test's connection, on a path other than the instance's own,
// must still be launched.
TEST_F(ShellProcess, CreateSessionFromAnySenderAndPathIsLaunched)
{
    auto first = startServingInstance();
    QDBusMessage signal =
        QDBusMessage::createSignal("/some/other/path", "com.tessal.tessalvpn.interface", "CreateSession");
    signal << QString("foo://from-anywhere");
    ASSERT_TRUE(QDBusConnection::sessionBus().send(signal));
    EXPECT_EQ(finish(*first), 0);
    EXPECT_TRUE(log().contains("Unsupported external protocol handler request foo://from-anywhere"));
}

// A burst of launches handed to an instance that is ending (the first one it
// takes is refused, and with no session left it quits), over the bus and
// over the local channel: each launch is run by somebody, and only once.
TEST_F(ShellProcess, BurstToAnEndingInstanceIsRunOnceEach)
{
    // The first instance ends by itself, or by a termination signal amid the
    // burst; the launches come at once or 10 ms apart, so that each instance
    // that takes one ends while the next launches come in.
    const struct {
        // bus picks the channel, signal makes a SIGTERM end the first instance mid-burst, burst is
        // the number of launches and gapMs the pause after each.
        bool bus;
        bool signal;
        int burst;
        int gapMs;
    } rows[] = {{true, false, 40, 0},
                {false, false, 40, 0},
                {true, true, 40, 0},
                {true, false, 100, 10},
                {false, false, 100, 10}};
    // kBurst and gapMs bind to the row's burst and gapMs fields.
    for (const auto& [bus, signal, kBurst, gapMs] : rows) {
        QFile::remove(home.path() + "/.TessalNetworks/vpn.log");
        QProcessEnvironment env = environment("en_US.UTF-8");
        // Without a bus, both the first instance and the launches use the per-user lock and local
        // channel.
        if (!bus)
            env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-such-bus");
        std::unique_ptr<QProcess> first;
        if (bus) {
            first = startServingInstance();
        } else {
            // The socket file in the runtime folder shows the first instance is serving by the
            // lock. The wait gives up after 8 s.
            first = start(TESSALVPN, {}, QString(), &env);
            QElapsedTimer clock;
            clock.start();
            while (!QFile::exists(runtime.path() + "/tessalvpn.socket") && clock.elapsed() < 8000)
                QThread::msleep(20);
        }
        std::vector<std::unique_ptr<QProcess>> burst;
        for (int i = 0; i < kBurst; ++i) {
            burst.push_back(start(TESSALVPN, {QString("foo://burst/%1").arg(i)}, QString(), &env));
            // In the signal row, SIGTERM goes out right after launch 20 of 40 has started.
            if (signal && i == kBurst / 2)
                ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
            if (gapMs > 0)
                QThread::msleep(gapMs);
        }
        std::vector<int> codes;
        for (auto& process : burst) {
            // Each launch gets up to 120 s. 0 means it handed its URL over, and 1 means it ran the
            // unsupported URL itself.
            codes.push_back(finish(*process, 120000));
            EXPECT_TRUE(codes.back() == 0 || codes.back() == 1) << bus << signal << " exit " << codes.back();
        }
        // The first instance must also end normally, within 20 s.
        EXPECT_EQ(finish(*first, 20000), 0) << bus << signal;

        QMap<QString, int> runs;
        const QRegularExpression record("Unsupported external protocol handler request (foo://burst/\\d+)");
        for (auto it = record.globalMatch(log()); it.hasNext();)
            ++runs[it.next().captured(1)];
        // A count of 0 means a lost launch and 2 a doubled one. The message names the channel and
        // the launch's own exit code.
        for (int i = 0; i < kBurst; ++i)
            EXPECT_EQ(runs.value(QString("foo://burst/%1").arg(i)), 1)
                << (bus ? "bus" : "local channel") << (signal ? ", ended by a signal" : "") << ", " << kBurst
                << " launches: launch " << i << " exited " << codes[static_cast<size_t>(i)];
    }
}

// The session bus ends under a serving instance: a launch that finds no bus
// is handed to that instance through the per-user lock, never run beside it.
TEST_F(ShellProcess, LaunchAfterTheBusEndedGoesToTheServingInstance)
{
    QProcess daemon;
    // A daemon of the test's own so it can be killed mid-test. --print-address=1 writes its
    // address as the first line of standard output.
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForStarted(5000) && daemon.waitForReadyRead(5000));
    const QString address = QString::fromLatin1(daemon.readLine().trimmed());
    // A named connection so it can be dropped before the daemon dies, leaving the shared session
    // bus untouched.
    QDBusConnection bus = QDBusConnection::connectToBus(address, "ending");
    QProcessEnvironment env = environment("en_US.UTF-8");
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    auto first = start(TESSALVPN, {}, QString(), &env);
    ASSERT_TRUE(tessal::test::waitUntilServing(bus, 8000));
    QDBusConnection::disconnectFromBus("ending");
    daemon.kill();
    daemon.waitForFinished(5000);

    // The launcher's address now points at a dead bus. It must hand over through the per-user lock
    // to the instance that served the name, end with 0, and the URL must run exactly once.
    auto second = start(TESSALVPN, {"foo://after-bus"}, QString(), &env);
    EXPECT_EQ(finish(*second), 0) << log().toStdString();
    EXPECT_EQ(finish(*first), 0);
    EXPECT_EQ(log().count("Unsupported external protocol handler request foo://after-bus"), 1);
    EXPECT_TRUE(log().contains("Launch taken by the running instance"));
}

// An owner of the name that only listens for the signal (an earlier build)
// gets the launch as the signal, and the launcher ends with 0.
TEST_F(ShellProcess, AnOwnerWithoutTheMethodGetsTheSignal)
{
    // This process takes the name itself, so the launcher finds an owner that lacks the method and
    // only listens for the signal. The connect matches any sender and path.
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerService(kService));
    SignalReceiver receiver;
    ASSERT_TRUE(bus.connect(QString(), QString(), "com.tessal.tessalvpn.interface", "CreateSession", &receiver,
                            SLOT(CreateSession(QString))));
    auto launcher = start(TESSALVPN, {"foo://older"});
    QElapsedTimer clock;
    clock.start();
    // Whatever the launcher sends to the name is handled here only while events are processed. A
    // plain waitForFinished would leave its call unanswered.
    while (launcher->state() != QProcess::NotRunning && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_EQ(launcher->state(), QProcess::NotRunning);
    EXPECT_EQ(launcher->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher->exitCode(), 0) << log().toStdString();
    // 200 ms more of event processing, so a signal still queued reaches the slot.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(receiver.urls, QStringList{"foo://older"});
    // Gives the name back for the following tests on the same bus.
    bus.unregisterService(kService);
}

// A session bus that takes connections and never answers, and an instance
// that has stopped: every launch ends within the bounds of the manual page,
// and none is run twice.
TEST_F(ShellProcess, NoBusOrInstanceThatNeverAnswersHoldsALaunch)
{
    // The silent-bus row uses 2 launches, and the stopped-instance row 80 to crowd the lock.
    const struct {
        const char* name;
        bool stoppedInstance;
        int launches;
    } rows[] = {{"silent bus", false, 2}, {"stopped instance", true, 80}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(home.path() + "/.TessalNetworks/vpn.log");
        QProcessEnvironment env = environment("en_US.UTF-8");
        // Listens and never accepts: the kernel takes the connections.
        const QByteArray socketPath = QFile::encodeName(home.path() + "/silent-bus");
        // Listens with a backlog of 128 and never accepts. Connects succeed, but nothing is ever
        // answered.
        const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.constData());
        ::unlink(socketPath.constData());
        ASSERT_EQ(::bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(silent, 128), 0);
        // The silent row points the bus at the silent socket. The stopped row has no bus, so
        // launches take the lock path to a stopped instance.
        env.insert("DBUS_SESSION_BUS_ADDRESS",
                   row.stoppedInstance ? "unix:path=" + home.path() + "/no-such-bus" : "unix:path=" + socketPath);
        std::unique_ptr<QProcess> instance;
        if (row.stoppedInstance) {
            instance = start(TESSALVPN, {}, QString(), &env);
            QElapsedTimer clock;
            clock.start();
            while (!QFile::exists(runtime.path() + "/tessalvpn.socket") && clock.elapsed() < 8000)
                QThread::msleep(20);
            // Never kill(0): that would stop this test's own process group.
            ASSERT_GT(instance->processId(), 0) << "the instance did not start";
            // The stopped instance keeps its lock and socket but answers nothing.
            ASSERT_EQ(::kill(static_cast<pid_t>(instance->processId()), SIGSTOP), 0);
        }
        // The bounds of a minute for an answer and two for the lock, divided
        // by 20; one launcher more keeps the real ones and still waits when
        // the others have given up.
        std::unique_ptr<QProcess> patient;
        // Started before the divisor is set, so it waits under the full bounds. It must still be
        // running when the shortened ones have let the others end.
        if (row.stoppedInstance)
            patient = start(TESSALVPN, {QStringLiteral("foo://patient")}, QString(), &env);
        // Divides the bounds of a minute and two minutes to 3 s and 6 s.
        env.insert("TESSAL_TEST_BOUND_DIVISOR", "20");
        std::vector<std::unique_ptr<QProcess>> launchers;
        for (int i = 0; i < row.launches; ++i)
            launchers.push_back(start(TESSALVPN, {QString("foo://held/%1").arg(i)}, QString(), &env));
        // Six seconds for the lock, a little more for the start.
        QElapsedTimer clock;
        clock.start();
        int stillRunning = 0;
        for (auto& launcher : launchers) {
            // All launchers share one 15 s deadline from the clock's start, with at least 100 ms
            // each. Example: if earlier waits used 9000 ms, the next gets 6000 ms.
            const int code = finish(*launcher, static_cast<int>(std::max<qint64>(100, 15000 - clock.elapsed())));
            if (code == -1)
                ++stillRunning;
            EXPECT_TRUE(code == 0 || code == 1 || code == -1) << "exit " << code;
            if (row.stoppedInstance) {
                // Nothing may count as taken by a stopped instance: each launcher must end with 1.
                EXPECT_EQ(code, 1) << "the stopped instance took nothing";
            }
        }
        EXPECT_EQ(stillRunning, 0) << "launchers still waiting after " << clock.elapsed() << " ms";
        if (patient) {
            // Still running means the shortened bounds did not leak to a run started without the
            // divisor.
            EXPECT_EQ(patient->state(), QProcess::Running) << "the real bound was not kept";
            patient->kill();
            patient->waitForFinished(5000);
        }
        // Leftovers are killed so they cannot write to the log after the counts below.
        for (auto& launcher : launchers)
            launcher->kill();
        // SIGCONT first, so the stopped instance can handle the SIGTERM and end with 0.
        if (instance) {
            ::kill(static_cast<pid_t>(instance->processId()), SIGCONT);
            ::kill(static_cast<pid_t>(instance->processId()), SIGTERM);
            EXPECT_EQ(finish(*instance, 20000), 0);
        }
        ::close(silent);
        QMap<QString, int> runs;
        const QRegularExpression record("Unsupported external protocol handler request (foo://held/\\d+)");
        for (auto it = record.globalMatch(log()); it.hasNext();)
            ++runs[it.next().captured(1)];
        // Held URLs never run in the stopped row, since the log only shows launches that ran. In
        // the silent row, each runs exactly once.
        for (int i = 0; i < row.launches; ++i)
            EXPECT_EQ(runs.value(QString("foo://held/%1").arg(i)), row.stoppedInstance ? 0 : 1) << "launch " << i;
        if (!row.stoppedInstance) {
            EXPECT_TRUE(log().contains("Session bus does not answer, using the per-user lock instead"))
                << log().toStdString();
        }
    }
}

TEST_F(ShellProcess, SecondInstanceWithoutArgumentSendsNothing)
{
    auto first = startServingInstance();
    auto second = start(TESSALVPN, {});
    EXPECT_EQ(finish(*second), 0);
    EXPECT_TRUE(log().contains("Application was launched without parameters, exiting"));
    EXPECT_EQ(first->state(), QProcess::Running);
    // End the first one through the bus.
    callApplication("Open", {QStringList{"foo://end"}, QVariantMap()});
    EXPECT_EQ(finish(*first), 0);
    EXPECT_EQ(log().count("Unsupported external protocol handler request"), 1);
}

TEST_F(ShellProcess, OpenLaunchesOnlyTheFirstUri)
{
    auto first = startServingInstance();
    // An empty URI list gets a reply and logs that no URIs were given. The instance goes on
    // running.
    QDBusMessage reply = callApplication("Open", {QStringList(), QVariantMap()});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    // Two URIs and a non-empty hint map: only the first URI is launched, and the second never
    // appears in the log.
    reply = callApplication("Open", {QStringList{"foo://one", "foo://two"}, QVariantMap{{"k", 1}}});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(finish(*first), 0);
    const QString text = log();
    EXPECT_EQ(text.count("D-Bus Open() method called"), 2) << text.toStdString();
    EXPECT_TRUE(text.contains("No URIs provided"));
    EXPECT_TRUE(text.contains("Unsupported external protocol handler request foo://one"));
    EXPECT_FALSE(text.contains("foo://two"));
}

// A cleanup asked with mixed-case --CleanUp runs in its own process, in a private pid namespace.
// It is never forwarded to the serving instance, and any exit code passes.
TEST_F(ShellProcess, CleanupRunsWhereItWasAskedAndIsNeverForwarded)
{
    auto first = startServingInstance();
    PRIVATE_PIDS(cleanup, TESSALVPN, {"--CleanUp"});
    auto second = start(cleanup.first(), cleanup.mid(1));
    EXPECT_NE(finish(*second), -1);
    // Ends the serving instance so its log records are complete.
    callApplication("Open", {QStringList{"foo://end"}, QVariantMap()});
    EXPECT_EQ(finish(*first), 0);
    const QString text = log();
    EXPECT_FALSE(text.contains("dispatching message to running instance")) << text.toStdString();
    EXPECT_FALSE(text.contains("request --"));
    // The cleanup itself ran here (its own records).
    EXPECT_TRUE(text.contains("cleanupBrowserPreferences") || text.contains("Performing Chrome preferences cleanup"));
}

// The gate probe requires 99.0.0 and refuses. The expected text uses qVersion() of the test's own
// process, so probe and test must load the same toolkit library.
TEST_F(ShellProcess, ToolkitGateRefusesWithBoxAndExitCodeOne)
{
    auto process = start(GATE_PROBE, {"foo://never"});
    EXPECT_EQ(finish(*process), 1);
    const QString runtime = QString::fromLatin1(qVersion());
    const QString text = log();
    EXPECT_TRUE(text.contains("QT version is lower (current, expected). Quit Application, " + runtime + ", 99.0.0"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("Unsupported external protocol handler request"));
    const QString err = QString::fromUtf8(process->readAllStandardError());
    EXPECT_TRUE(err.contains("DIALOG title=[Tessal VPN] text=[QT version is lower than expected. Current=" + runtime +
                             ", Expected=99.0.0 or above. Quitting application] pressed=[OK]"))
        << err.toStdString();
}

// Under de_DE, an ordinary launch must log no catalogue failures, and the gate probe's box must be
// in German.
TEST_F(ShellProcess, GermanLocaleLoadsItsCatalogues)
{
    auto process = start(TESSALVPN, {"foo://x"}, "de_DE.UTF-8");
    EXPECT_EQ(finish(*process), 1);
    const QString text = log();
    EXPECT_FALSE(text.contains("Translator error")) << text.toStdString();
    EXPECT_FALSE(text.contains("Translation self-test failed"));

    // The probe exits 1 after its box, and the box text is read from standard error.
    auto probe = start(GATE_PROBE, {}, "de_DE.UTF-8");
    EXPECT_EQ(finish(*probe), 1);
    const QString err = QString::fromUtf8(probe->readAllStandardError());
    EXPECT_TRUE(err.contains("text=[Die Qt-Version ist niedriger als erwartet. Aktuell=")) << err.toStdString();
}

TEST_F(ShellProcess, TraditionalChineseLocalesLoadTheTraditionalCatalogue)
{
    // Every traditional-Chinese region must yield the traditional text. zh_CN, after the loop,
    // must yield the simplified one.
    for (const char* locale : {"zh_TW.UTF-8", "zh_HK.UTF-8", "zh_MO.UTF-8"}) {
        auto probe = start(GATE_PROBE, {}, locale);
        EXPECT_EQ(finish(*probe), 1);
        const QString err = QString::fromUtf8(probe->readAllStandardError());
        EXPECT_TRUE(err.contains(QString::fromUtf8("text=[Qt 版本低於預期。"))) << locale << err.toStdString();
    }
    auto probe = start(GATE_PROBE, {}, "zh_CN.UTF-8");
    EXPECT_EQ(finish(*probe), 1);
    EXPECT_TRUE(
        QString::fromUtf8(probe->readAllStandardError()).contains(QString::fromUtf8("text=[Qt 版本低于预期。")));
}

TEST_F(ShellProcess, EnglishLoadsNoCatalogueAndAMissingLanguageIsLogged)
{
    // EN_GB is written in upper case. English loads no catalogue and logs no translation record of
    // either kind.
    auto english = start(GATE_PROBE, {}, "EN_GB.UTF-8");
    EXPECT_EQ(finish(*english), 1);
    EXPECT_TRUE(
        QString::fromUtf8(english->readAllStandardError()).contains("text=[QT version is lower than expected."));
    EXPECT_FALSE(log().contains("Translat"));

    auto portuguese = start(TESSALVPN, {"foo://x"}, "pt_BR.UTF-8");
    EXPECT_EQ(finish(*portuguese), 1);
    const QString text = log();
    // pt_BR needs one failure record for each of the own, qt_ and qtbase_ files, and no more than
    // three in total.
    for (const char* prefix : {"", "qt_", "qtbase_"})
        EXPECT_TRUE(text.contains(QStringLiteral("Translator error: locale:'pt_BR', file '%1', from: ':/'... "
                                                 "failed to load/failed to install")
                                      .arg(prefix)))
            << prefix << text.toStdString();
    EXPECT_EQ(text.count("Translator error"), 3);
    EXPECT_TRUE(text.contains("Translation self-test failed: QObject::tr(Help)='Help', locale=pt_BR"));
}

// The close-your-browsers question with a browser running: its standard
// buttons come from the toolkit's catalogue of the user's language.
TEST_F(ShellProcess, QuestionBoxesShowTheToolkitsButtonsInTheUsersLanguage)
{
    // The browser runs beside the cleanup in its pid namespace, seen by nothing else.
    PRIVATE_PIDS(cleanup, "/bin/bash",
                 {"-c", "(exec -a chrome sleep 60) & sleep 0.2; exec \"$0\" --cleanup", DIALOG_PROBE});
    // The locale, then the Retry and No button texts the toolkit's catalogue gives in it.
    const struct {
        const char* locale;
        const char* retry;
        const char* no;
    } rows[] = {
        {"de_DE.UTF-8", "Wiederholen", "Nein"},
        {"ja_JP.UTF-8", "再試行", "いいえ(N)"},
    };
    for (const auto& row : rows) {
        QProcessEnvironment env = environment(row.locale);
        env.insert("TESSAL_PROBE_ANSWER", QString::fromUtf8(row.no));
        // cleanup is the bash wrapper from PRIVATE_PIDS. A process named chrome runs 0.2 s before
        // the probe's cleanup starts in the same namespace.
        auto probe = start(cleanup.first(), cleanup.mid(1), row.locale, &env);
        EXPECT_EQ(finish(*probe), 1) << row.locale;
        const QString err = QString::fromUtf8(probe->readAllStandardError());
        // Greedy groups: the first is the pressed button, the second the '|'-joined list of shown
        // buttons.
        const QRegularExpression buttons(QStringLiteral("pressed=\\[(.*)\\] buttons=\\[(.*)\\]"));
        const QRegularExpressionMatch match = buttons.match(err);
        ASSERT_TRUE(match.hasMatch()) << row.locale << err.toStdString();
        EXPECT_EQ(match.captured(1), QString::fromUtf8(row.no));
        QStringList shown = match.captured(2).split('|');
        shown.sort();
        QStringList expected{QString::fromUtf8(row.retry), QString::fromUtf8(row.no)};
        expected.sort();
        EXPECT_EQ(shown, expected) << row.locale;
    }
}

TEST_F(ShellProcess, CleanupEditsTheProfilesAndExitsByItsOutcome)
{
    // Before and after differ only in the tessal-vpn entry, which a successful cleanup removes
    // while keeping the others.
    const QString prefs = home.path() + "/.config/google-chrome/Default/Preferences";
    const QByteArray before = R"({"protocol_handler":{"excluded_schemes":{"afp":true,"tessal-vpn":false}}})";
    const QByteArray after = R"({"protocol_handler":{"excluded_schemes":{"afp":true}}})";
    const struct {
        QStringList args;
        bool bus;
        int exitCode;
        QByteArray left;
        const char* record;
    } rows[] = {
        {{"--cleanup"}, false, 0, after, "Performing Firefox preferences cleanup"},
        {{"--CLEANUP"}, true, 0, after, "Performing Firefox preferences cleanup"},
        {{"--cleanup", "no-such-user-tessal", "ignored"},
         true,
         1,
         before,
         "Failed to cleanup chrome profile, failed to get home folder for user: no-such-user-tessal"},
    };
    for (const auto& row : rows) {
        // The file is rewritten for each row, since the earlier row has edited it.
        ASSERT_TRUE(QDir().mkpath(home.path() + "/.config/google-chrome/Default"));
        QFile file(prefs);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(before);
        file.close();
        QProcessEnvironment env = environment("en_US.UTF-8");
        if (!row.bus)
            env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-such-bus");
        // Inside the loop, a refused namespace skips the whole test.
        PRIVATE_PIDS(cleanup, TESSALVPN, row.args);
        auto process = start(cleanup.first(), cleanup.mid(1), QString(), &env);
        EXPECT_EQ(finish(*process), row.exitCode) << row.args.join(' ').toStdString();
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), row.left);
        file.close();
        EXPECT_TRUE(log().contains(row.record)) << log().toStdString();
    }
    // The log is never cleared between rows. Even the row whose bus address is unreachable must
    // not log a failed bus connection.
    EXPECT_FALSE(log().contains("Cannot connect to session bus"));
}

} // namespace

namespace {

// No display to open (a Wayland socket nobody serves, no X server): the
// program ends with 1, one clear line on standard error and a record,
// instead of the toolkit's abort. The user's own choice of platform holds.
TEST_F(ShellProcess, NoDisplayEndsWithOneALineAndARecord)
{
    // platform is the user's QT_QPA_PLATFORM (nullptr for none), wayland a WAYLAND_DISPLAY nobody
    // serves, tried the platform order expected in the messages. A Wayland name puts wayland
    // first, otherwise xcb comes first, and a chosen xcb is tried alone.
    const struct {
        const char* platform;
        const char* wayland;
        const char* tried;
    } rows[] = {
        {nullptr, "tessal-no-compositor", "wayland;xcb"},
        {nullptr, nullptr, "xcb;wayland"},
        {"xcb", nullptr, "xcb"},
    };
    for (const auto& row : rows) {
        QProcessEnvironment env = environment("en_US.UTF-8");
        // Removed so no real display on the machine can be reached.
        for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY", "XDG_SESSION_TYPE"})
            env.remove(name);
        if (row.platform != nullptr)
            env.insert("QT_QPA_PLATFORM", row.platform);
        if (row.wayland != nullptr)
            env.insert("WAYLAND_DISPLAY", row.wayland);
        QFile::remove(home.path() + "/.TessalNetworks/vpn.log");
        auto process = start(TESSALVPN, {"foo://x"}, QString(), &env);
        EXPECT_EQ(finish(*process), 1) << row.tried;
        const QString err = QString::fromUtf8(process->readAllStandardError());
        // Standard error must hold exactly this one line and nothing else.
        EXPECT_EQ(err, QString("tessalvpn: no display could be opened (platforms tried: %1); a Wayland or X11 session "
                               "is needed, or QT_QPA_PLATFORM\n")
                           .arg(row.tried))
            << err.toStdString();
        const QString text = log();
        EXPECT_TRUE(text.contains(QString("No display could be opened with the platforms '%1': ").arg(row.tried)))
            << text.toStdString();
    }
}

// With a display to open and no platform chosen, the toolkit's own option the
// program adds never reaches the command line it dispatches.
TEST_F(ShellProcess, PlatformsChosenHereLeaveTheCommandLineAlone)
{
    // A real X display, with no platform chosen, so the program picks one itself.
    QProcess server;
    const QString display = startXvfb(server);
    ASSERT_FALSE(display.isEmpty()) << "Xvfb gave no display";
    QProcessEnvironment env = environment("en_US.UTF-8");
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"})
        env.remove(name);
    env.insert("DISPLAY", display);
    auto process = start(TESSALVPN, {"foo://shown"}, QString(), &env);
    EXPECT_EQ(finish(*process), 1);
    EXPECT_TRUE(log().contains("Unsupported external protocol handler request foo://shown")) << log().toStdString();
    // The platform option the program adds for itself must not show up in the dispatched command
    // line the log records.
    EXPECT_FALSE(log().contains("-platform"));
    server.terminate();
    server.waitForFinished(5000);
}

// A command line refused at once says why on standard error as well, in the
// user's language.
TEST_F(ShellProcess, RefusedCommandLineSaysWhyOnStandardError)
{
    // Each row gives the arguments, the locale, and the last line expected on standard error.
    const struct {
        QStringList args;
        const char* locale;
        const char* line;
    } rows[] = {
        {{"--frobnicate"}, "en_US.UTF-8", "tessalvpn: Unknown option: --frobnicate\n"},
        {{"--frobnicate"}, "de_DE.UTF-8", "tessalvpn: Unbekannte Option: --frobnicate\n"},
        {{"--cleanup", "no-such-user-tessal"}, "en_US.UTF-8", "tessalvpn: No such user: no-such-user-tessal\n"},
    };
    for (const auto& row : rows) {
        // Inside the loop, a refused namespace skips the whole test.
        PRIVATE_PIDS(refused, TESSALVPN, row.args);
        auto process = start(refused.first(), refused.mid(1), row.locale);
        EXPECT_EQ(finish(*process), 1) << row.args.join(' ').toStdString();
        const QString err = QString::fromUtf8(process->readAllStandardError());
        // Only the last line is checked, since other output may come before it.
        EXPECT_TRUE(err.endsWith(QString::fromUtf8(row.line))) << err.toStdString();
    }
    // A refused link is not an option: the log says why, as before.
    auto link = start(TESSALVPN, {"foo://bar"});
    EXPECT_EQ(finish(*link), 1);
    // A refused link is reported through the log, and standard error says nothing about options.
    EXPECT_FALSE(QString::fromUtf8(link->readAllStandardError()).contains("option"));
}

// Every process whose command line shows one of the texts, looked for in
// /proc from another thread, as another user would.
struct CommandLineWatch {
    // The thread starts when the object is built. It is declared last, so texts, stop and seen
    // already exist when it runs.
    explicit CommandLineWatch(std::vector<QByteArray> texts) : texts(std::move(texts)) {}
    // Joins the thread before the members it uses are destroyed.
    ~CommandLineWatch() { finish(); }
    // Joins before returning, so seen is never read while the thread writes it. A second call
    // returns the same map.
    std::map<qint64, QByteArray> finish()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        return seen;
    }
    const std::vector<QByteArray> texts;
    std::atomic<bool> stop{false};
    std::map<qint64, QByteArray> seen;
    std::thread thread{[this] {
        // Scans /proc over and over until stop. Each cmdline is read up to 64 KiB, with arguments
        // separated by NUL. An entry that cannot be opened, or whose read fails, counts as empty.
        for (std::vector<char> line(1 << 16); !stop;) {
            DIR* proc = ::opendir("/proc");
            while (const dirent* entry = ::readdir(proc)) {
                const int fd = ::open((std::string("/proc/") + entry->d_name + "/cmdline").c_str(), O_RDONLY);
                const QByteArray shown(line.data(),
                                       fd < 0 ? 0 : std::max<int>(::read(fd, line.data(), line.size()), 0));
                ::close(fd);
                for (const QByteArray& text : texts)
                    if (shown.contains(text))
                        seen[std::atoll(entry->d_name)] = shown;
            }
            ::closedir(proc);
        }
    }};
};

// True once the process is gone or only waits to be reaped.
bool ended(qint64 pid)
{
    // The state letter follows the ')' that closes the command name in /proc/pid/stat, so " Z"
    // there means a zombie. A missing file means the process is gone.
    QFile stat(QString("/proc/%1/stat").arg(pid));
    return !stat.open(QIODevice::ReadOnly) || stat.readAll().split(')').value(1).startsWith(" Z");
}

// A link the desktop opens through GIO, with the installed entry as the
// handler, comes over the user's bus: the bus starts the installed client,
// which finds the display in the bus's activation environment, else in the
// opener's, and no process but the opener ever shows the link's secrets in
// its command line. A client that still holds the instance lock (quitting),
// or one that serves by the lock alone, does not lose the link. A setting
// that names the entry's earlier name still opens links.
TEST_F(ShellProcess, LinksTheDesktopOpensComeOverTheBus)
{
    QTemporaryDir installed;
    // Installs the build into a temporary prefix. The client's canonical path is compared later
    // with /proc/pid/exe.
    ASSERT_EQ(QProcess::execute(CMAKE_COMMAND, {"--install", BINARY_DIR, "--prefix", installed.path()}), 0);
    const QString client = QFileInfo(installed.path() + "/bin/tessalvpn").canonicalFilePath();
    QProcess xvfb;
    const QString display = startXvfb(xvfb);
    ASSERT_FALSE(display.isEmpty()) << "Xvfb gave no display";
    tessal::test::AccessServer server;
    // The access server has one route. A launch that gets as far as the network must request it.
    ASSERT_TRUE(server.start() && server.setRoutes({QJsonObject{{"path", "/my.report.na"}, {"body", ""}}}));

    // The bus's own environment has no display: only its activation
    // environment, as a desktop's start-up sets it, names one.
    const QString config = home.path() + "/bus.conf";
    // The service folder lets this bus start the installed client on demand.
    writeFile(config, busConfig("<servicedir>" + installed.path() + "/share/dbus-1/services</servicedir>", {}));
    QProcessEnvironment env = environment("en_US.UTF-8");
    // The daemon gets no display and no bus address, so a client it starts can learn the display
    // only from the activation environment.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
        env.remove(name);
    QProcess daemon;
    daemon.setProcessEnvironment(env);
    daemon.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForStarted(5000) && daemon.waitForReadyRead(5000));
    const QString address = QString::fromLatin1(daemon.readLine().trimmed());
    // From here on, env is what the opener and the helpers run with: the bus, the display, the
    // test's config and data folders, and the installed bin first in PATH.
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    env.insert("DISPLAY", display);
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.insert("XDG_DATA_DIRS", installed.path() + "/share");
    env.insert("PATH", installed.path() + "/bin:" + env.value("PATH"));
    QDBusConnection bus = QDBusConnection::connectToBus(address, "desktop");

    // None: no other client. QuittingLock: the lock file is held for 3 s. LockOnly: a client
    // started without a bus serves by the lock.
    enum class Holder { None, QuittingLock, LockOnly };
    // Where the display is: in the activation environment, only the
    // opener's, only the service manager's, nowhere, or only the opener's
    // and it does not open.
    enum class Display { Activation, Opener, Manager, None, Gone };
    // The last row uses the entry's earlier name and is not held to the command-line check.
    const struct {
        const char* entry;
        bool overBus;
        Display display;
        Holder holder;
    } rows[] = {{"com.tessal.tessalvpn.desktop", true, Display::Activation, Holder::None},
                {"com.tessal.tessalvpn.desktop", true, Display::Opener, Holder::None},
                {"com.tessal.tessalvpn.desktop", true, Display::Manager, Holder::None},
                {"com.tessal.tessalvpn.desktop", true, Display::None, Holder::None},
                {"com.tessal.tessalvpn.desktop", true, Display::Gone, Holder::None},
                {"com.tessal.tessalvpn.desktop", true, Display::Activation, Holder::QuittingLock},
                {"com.tessal.tessalvpn.desktop", true, Display::Activation, Holder::LockOnly},
                {"tessalvpn.desktop", false, Display::Activation, Holder::None}};
    for (const auto& row : rows) {
        const bool activationDisplay = row.display == Display::Activation;
        const std::string entry = std::string(row.entry) + (activationDisplay ? "" : ", no display to activate with") +
                                  (row.display == Display::None   ? " or open on"
                                   : row.display == Display::Gone ? ", gone"
                                                                  : "") +
                                  (row.holder == Holder::QuittingLock ? ", lock held"
                                   : row.holder == Holder::LockOnly   ? ", lock only"
                                                                      : "");
        SCOPED_TRACE(entry);
        // Sets DISPLAY in the bus's activation environment for each row: the display, or empty for
        // every row but Activation.
        auto update = start("dbus-update-activation-environment",
                            {"DISPLAY=" + (activationDisplay ? display : QString())}, {}, &env);
        ASSERT_EQ(finish(*update), 0);
        // Makes the row's entry the handler of the tessal-vpn scheme.
        writeFile(home.path() + "/.config/mimeapps.list",
                  QByteArray("[Default Applications]\nx-scheme-handler/tessal-vpn=") + row.entry + "\n");
        // A client that quits holds the lock a while after its name is gone;
        // one started where no bus answered serves by the lock alone.
        std::unique_ptr<QProcess> holder;
        if (row.holder == Holder::QuittingLock) {
            // flock holds the lock file while running sleep 3, then ends with 0.
            holder = start("flock", {runtime.path() + "/tessalvpn.lock", "sleep", "3"}, {}, &env);
        } else if (row.holder == Holder::LockOnly) {
            QProcessEnvironment alone = env;
            alone.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-such-bus");
            holder = start(client, {}, {}, &alone);
        }
        // Waits up to 8 s (400 × 20 ms) for the lock file, and in the LockOnly row also for the
        // socket.
        for (int i = 0; holder && i < 400 && !QFile::exists(runtime.path() + "/tessalvpn.lock"); ++i)
            QThread::msleep(20);
        for (int i = 0;
             row.holder == Holder::LockOnly && i < 400 && !QFile::exists(runtime.path() + "/tessalvpn.socket"); ++i)
            QThread::msleep(20);
        server.clearLog();
        // Fresh values per row, so the watch matches only this row's link.
        const QByteArray sid = QUuid::createUuid().toByteArray(QUuid::Id128);
        const QByteArray token = QUuid::createUuid().toByteArray(QUuid::Id128);
        CommandLineWatch watch({sid, token});
        // What it starts may outlive it: on no pipe that closes with it.
        QProcess opener;
        QProcessEnvironment openerEnv = env;
        QObject managerObject;
        if (row.display == Display::None || row.display == Display::Manager)
            openerEnv.remove("DISPLAY");
        if (row.display == Display::Manager) {
            new ServiceManagerStandIn(&managerObject, {"LANG=C", "DISPLAY=" + display});
            ASSERT_TRUE(
                bus.registerService("org.freedesktop.systemd1") &&
                bus.registerObject("/org/freedesktop/systemd1", &managerObject, QDBusConnection::ExportAdaptors));
        }
        if (row.display == Display::Gone)
            openerEnv.insert("DISPLAY", ":65000");
        opener.setProcessEnvironment(openerEnv);
        opener.setStandardOutputFile(QProcess::nullDevice());
        opener.setStandardErrorFile(home.path() + "/opener.err");
        opener.start("gio", {"open", QString("tessal-vpn://launch?server=127.0.0.1&port=%1&protocol=http&sid=%2"
                                             "&token=%3&resourcename=na&resourcetype=network_access")
                                         .arg(server.port())
                                         .arg(sid, token)});
        ASSERT_TRUE(opener.waitForStarted(5000));
        const qint64 openerPid = opener.processId();
        QFile openerErrors(home.path() + "/opener.err");
        // The stand-in answers from this thread.
        QElapsedTimer waited;
        waited.start();
        while (opener.state() != QProcess::NotRunning && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (row.display == Display::Manager) {
            bus.unregisterObject("/org/freedesktop/systemd1");
            bus.unregisterService("org.freedesktop.systemd1");
        }
        // With no display, or one that does not open, the opener fails, says why on standard
        // error, and the log records the unserved open. continue skips the rest of the row, and
        // the watch stops when destroyed.
        if (row.display == Display::None || row.display == Display::Gone) {
            const QByteArray why =
                row.display == Display::None ? "No display to open the link on" : "No display could be opened";
            EXPECT_GT(finish(opener, 0), 0);
            EXPECT_TRUE(openerErrors.open(QIODevice::ReadOnly) && openerErrors.readAll().contains(why));
            EXPECT_TRUE(log().contains("Open not served: " + why)) << log().toStdString();
            continue;
        }
        // Every other row requires the opener to succeed. On failure, its error file and the log
        // are shown.
        ASSERT_EQ(finish(opener, 0), 0) << (openerErrors.open(QIODevice::ReadOnly)
                                                ? openerErrors.readAll().toStdString()
                                                : "")
                                        << log().toStdString();
        // The client must have reached the access server's route within 30 s.
        EXPECT_TRUE(server.waitForRequests(1, 30000)) << log().toStdString();
        EXPECT_EQ(server.requests().value(0).value("path").toString(), "/my.report.na");
        // In the LockOnly row the link went to the holder itself. Otherwise it went to the bus
        // name's owner.
        const qint64 pid =
            row.holder == Holder::LockOnly ? holder->processId() : bus.interface()->servicePid(kService).value();
        ASSERT_GT(pid, 0) << log().toStdString();
        // The process must be the installed client.
        EXPECT_EQ(QFileInfo(QString("/proc/%1/exe").arg(pid)).canonicalFilePath(), client);
        QFile environ(QString("/proc/%1/environ").arg(pid));
        // The client's own environment names the display only when the activation environment gave
        // it. In the Opener and Manager rows it found the display some other way.
        EXPECT_TRUE(environ.open(QIODevice::ReadOnly) &&
                    environ.readAll().split('\0').contains("DISPLAY=" + display) == activationDisplay);
        // SIGTERM, then up to 20 s (1000 × 20 ms) for the process to end or become a zombie.
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
        for (int i = 0; i < 1000 && !ended(pid); ++i)
            QThread::msleep(20);
        EXPECT_TRUE(ended(pid));
        if (holder) {
            // The flock holder, or the lock-only client, must end with 0 as well.
            EXPECT_EQ(finish(*holder, 20000), 0);
        }
        std::map<qint64, QByteArray> seen = watch.finish();
        // Only the opener may show the secrets. Any other process seen with them fails the rows
        // that go over the bus.
        seen.erase(openerPid);
        for (const auto& [shown, line] : seen)
            EXPECT_FALSE(row.overBus) << shown << ": " << QByteArray(line).replace('\0', ' ').toStdString();
    }

    // A link that reaches the bus-started client while it waits on an
    // instance that serves by the lock and does not answer is answered too.
    QFile::remove(home.path() + "/.TessalNetworks/vpn.log");
    // A client serving by the lock is started with no bus and then stopped, so it holds the lock
    // and answers nothing.
    QProcessEnvironment alone = env;
    alone.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-such-bus");
    auto stopped = start(client, {}, {}, &alone);
    for (int i = 0; i < 400 && !QFile::exists(runtime.path() + "/tessalvpn.socket"); ++i)
        QThread::msleep(20);
    ASSERT_EQ(::kill(static_cast<pid_t>(stopped->processId()), SIGSTOP), 0);
    writeFile(home.path() + "/.config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/tessal-vpn=com.tessal.tessalvpn.desktop\n");
    // Bus-started clients inherit divisor 20, so their wait on the stopped instance ends in
    // seconds.
    auto update = start("dbus-update-activation-environment", {"TESSAL_TEST_BOUND_DIVISOR=20"}, {}, &env);
    ASSERT_EQ(finish(*update), 0);
    QProcess openers[2];
    for (int i = 0; i < 2; ++i) {
        openers[i].setProcessEnvironment(env);
        openers[i].setStandardOutputFile(QProcess::nullDevice());
        openers[i].setStandardErrorFile(home.path() + QString("/opener%1.err").arg(i));
        openers[i].start("gio", {"open", QString("tessal-vpn://launch?server=127.0.0.1&port=1&sid=%1").arg(i)});
        // The second opener starts only after the first bus-started client logs that it is handing
        // over, or after 10 s.
        for (int wait = 0; i == 0 && wait < 500 && !log().contains("handing the launch over to it"); ++wait)
            QThread::msleep(20);
    }
    for (int i = 0; i < 2; ++i) {
        // Both openers fail and say why: the first found nobody to take its launch, and the second
        // reached a client that was quitting.
        EXPECT_GT(finish(openers[i], 20000), 0);
        QFile errors(home.path() + QString("/opener%1.err").arg(i));
        const QByteArray said = errors.open(QIODevice::ReadOnly) ? errors.readAll() : QByteArray();
        EXPECT_TRUE(said.contains(i == 0 ? "Nobody took the launch request" : "Application is quitting"))
            << said.toStdString() << i << log().toStdString();
    }
    ::kill(static_cast<pid_t>(stopped->processId()), SIGCONT);
    ::kill(static_cast<pid_t>(stopped->processId()), SIGTERM);
    EXPECT_EQ(finish(*stopped, 20000), 0);

    // The connection is dropped before the daemon is stopped, then the X server.
    QDBusConnection::disconnectFromBus("desktop");
    daemon.terminate();
    EXPECT_TRUE(daemon.waitForFinished(5000));
    xvfb.terminate();
    xvfb.waitForFinished(5000);
}

} // namespace

#include "shell_process_test.moc"
