// Links the desktop opens: bus activation of the installed client.

#include "ShellProcess.h"

#include <optional>

#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QJsonDocument>

namespace {

// The user's service manager as the client asks it: its environment.
class ServiceManagerStandIn : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.systemd1.Manager")
    Q_PROPERTY(QStringList Environment READ environment)
public:
    ServiceManagerStandIn(QObject* parent, const QStringList& values) : QDBusAbstractAdaptor(parent), values(values) {}
    QStringList environment() const { return values; }
    const QStringList values;
};

// Every process whose command line shows one of the texts, looked for in
// /proc from another thread, as another user would.
struct CommandLineWatch {
    explicit CommandLineWatch(std::vector<QByteArray> texts) : texts(std::move(texts)) {}
    ~CommandLineWatch() { finish(); }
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
    QFile stat(QString("/proc/%1/stat").arg(pid));
    return !stat.open(QIODevice::ReadOnly) || stat.readAll().split(')').value(1).startsWith(" Z");
}

// The installed client as the desktop starts it: its own bus, whose
// services folder is the installed one, an X server and the access server.
class DesktopLinks : public ShellProcess
{
protected:
    void SetUp() override
    {
        ShellProcess::SetUp();
        ASSERT_EQ(QProcess::execute(CMAKE_COMMAND, {"--install", BINARY_DIR, "--prefix", installed.path()}), 0);
        client = QFileInfo(installed.path() + "/bin/tessalvpn").canonicalFilePath();
        display = startXvfb(xvfb);
        ASSERT_FALSE(display.isEmpty()) << "Xvfb gave no display";
        ASSERT_TRUE(server.start() && server.setRoutes({QJsonObject{{"path", "/my.report.na"}, {"body", ""}}}));

        // The bus's own environment has no display: only its activation
        // environment, as a desktop's start-up sets it, names one.
        const QString config = home.path() + "/bus.conf";
        writeFile(config, busConfig("<servicedir>" + installed.path() + "/share/dbus-1/services</servicedir>", {}));
        env = environment("en_US.UTF-8");
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(name);
        daemon.setProcessEnvironment(env);
        daemon.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"});
        ASSERT_TRUE(daemon.waitForStarted(5000) && daemon.waitForReadyRead(5000));
        address = QString::fromLatin1(daemon.readLine().trimmed());
        env.insert("DBUS_SESSION_BUS_ADDRESS", address);
        env.insert("DISPLAY", display);
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("XDG_DATA_DIRS", installed.path() + "/share");
        env.insert("PATH", installed.path() + "/bin:" + env.value("PATH"));
        bus = QDBusConnection::connectToBus(address, "desktop");
        writeFile(home.path() + "/.config/mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/tessal-vpn=com.tessal.tessalvpn.desktop\n");
    }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus("desktop");
        daemon.terminate();
        EXPECT_TRUE(daemon.waitForFinished(5000));
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }

    QString link(const QByteArray& sid, const QByteArray& token) const
    {
        return QString("tessal-vpn://launch?server=127.0.0.1&port=%1&protocol=http&sid=%2&token=%3"
                       "&resourcename=na&resourcetype=network_access")
            .arg(server.port())
            .arg(sid, token);
    }

    // Ends the instance that serves, and waits until it is gone.
    void endServing(qint64 pid)
    {
        ASSERT_GT(pid, 0) << log().toStdString();
        ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGTERM), 0);
        for (int i = 0; i < 1000 && !ended(pid); ++i)
            QThread::msleep(20);
        EXPECT_TRUE(ended(pid));
    }

    QTemporaryDir installed;
    QString client;
    QProcess xvfb;
    QString display;
    tessal::test::AccessServer server;
    QProcess daemon;
    QString address;
    QProcessEnvironment env;
    QDBusConnection bus = QDBusConnection(QString());
};

// A link the desktop opens through GIO, with the installed entry as the
// handler, comes over the user's bus: the bus starts the installed client,
// which finds the display in the bus's activation environment, else in the
// opener's, and no process but the opener ever shows the link's secrets in
// its command line. A client that still holds the instance lock (quitting),
// or one that serves by the lock alone, does not lose the link. A setting
// that names the entry's earlier name still opens links.
TEST_F(DesktopLinks, LinksTheDesktopOpensComeOverTheBus)
{
    enum class Holder { None, QuittingLock, LockOnly };
    // Where the display is: in the activation environment, only the
    // opener's, only the service manager's, nowhere, in the activation
    // environment and it does not open; another user's in the service
    // manager, with the opener's own or without.
    enum class Display { Activation, Opener, Manager, None, Gone, Stale, StaleOnly };
    // The other user's X server: it takes a connection and closes it.
    const QString stale = QString(":%1").arg(60000 + ::getpid() % 5000);
    QProcess otherX;
    if (::geteuid() == 0) {
        otherX.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                                 "import socket\ns = socket.socket(socket.AF_UNIX)\n"
                                 "s.bind('\\0/tmp/.X11-unix/X" +
                                     stale.mid(1) +
                                     "')\ns.listen(8)\nprint(flush=True)\n"
                                     "while True: s.accept()[0].close()\n"});
        ASSERT_TRUE(otherX.waitForReadyRead(5000));
    }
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
                {"com.tessal.tessalvpn.desktop", true, Display::Stale, Holder::None},
                {"com.tessal.tessalvpn.desktop", true, Display::StaleOnly, Holder::None},
                {"com.tessal.tessalvpn.desktop", true, Display::Activation, Holder::QuittingLock},
                {"com.tessal.tessalvpn.desktop", true, Display::Activation, Holder::LockOnly},
                {"tessalvpn.desktop", false, Display::Activation, Holder::None}};
    for (const auto& row : rows) {
        const bool activationDisplay = row.display == Display::Activation;
        const bool staleDisplay = row.display == Display::Stale || row.display == Display::StaleOnly;
        if (staleDisplay && otherX.state() != QProcess::Running)
            continue; // another user's server needs root
        const std::string entry = std::string(row.entry) + (activationDisplay ? "" : ", no display to activate with") +
                                  (row.display == Display::None        ? " or open on"
                                   : row.display == Display::Gone      ? ", a gone one"
                                   : row.display == Display::Stale     ? ", another user's in the manager"
                                   : row.display == Display::StaleOnly ? ", only another user's"
                                                                       : "") +
                                  (row.holder == Holder::QuittingLock ? ", lock held"
                                   : row.holder == Holder::LockOnly   ? ", lock only"
                                                                      : "");
        SCOPED_TRACE(entry);
        auto update = start("dbus-update-activation-environment",
                            {"DISPLAY=" + (activationDisplay              ? display
                                           : row.display == Display::Gone ? QString(":65000")
                                                                          : QString())},
                            {}, &env);
        ASSERT_EQ(finish(*update), 0);
        writeFile(home.path() + "/.config/mimeapps.list",
                  QByteArray("[Default Applications]\nx-scheme-handler/tessal-vpn=") + row.entry + "\n");
        // A client that quits holds the lock a while after its name is gone;
        // one started where no bus answered serves by the lock alone.
        std::unique_ptr<QProcess> holder;
        if (row.holder == Holder::QuittingLock) {
            holder = start("flock", {runtime.path() + "/tessalvpn.lock", "sleep", "3"}, {}, &env);
        } else if (row.holder == Holder::LockOnly) {
            QProcessEnvironment alone = env;
            alone.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-such-bus");
            holder = start(client, {}, {}, &alone);
        }
        for (int i = 0; holder && i < 400 && !QFile::exists(runtime.path() + "/tessalvpn.lock"); ++i)
            QThread::msleep(20);
        for (int i = 0;
             row.holder == Holder::LockOnly && i < 400 && !QFile::exists(runtime.path() + "/tessalvpn.socket"); ++i)
            QThread::msleep(20);
        server.clearLog();
        const QByteArray sid = QUuid::createUuid().toByteArray(QUuid::Id128);
        const QByteArray token = QUuid::createUuid().toByteArray(QUuid::Id128);
        CommandLineWatch watch({sid, token});
        // What it starts may outlive it: on no pipe that closes with it.
        QProcess opener;
        QProcessEnvironment openerEnv = env;
        QObject managerObject;
        if (row.display == Display::None || row.display == Display::Manager || row.display == Display::StaleOnly)
            openerEnv.remove("DISPLAY");
        const bool managed = row.display == Display::Manager || staleDisplay;
        if (managed) {
            new ServiceManagerStandIn(&managerObject,
                                      {"LANG=C", "DISPLAY=" + (row.display == Display::Manager ? display : stale)});
            ASSERT_TRUE(
                bus.registerService("org.freedesktop.systemd1") &&
                bus.registerObject("/org/freedesktop/systemd1", &managerObject, QDBusConnection::ExportAdaptors));
        }
        opener.setProcessEnvironment(openerEnv);
        opener.setStandardOutputFile(QProcess::nullDevice());
        opener.setStandardErrorFile(home.path() + "/opener.err");
        opener.start("gio", {"open", link(sid, token)});
        ASSERT_TRUE(opener.waitForStarted(5000));
        const qint64 openerPid = opener.processId();
        QFile openerErrors(home.path() + "/opener.err");
        // The stand-in answers from this thread.
        QElapsedTimer waited;
        waited.start();
        while (opener.state() != QProcess::NotRunning && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (managed) {
            bus.unregisterObject("/org/freedesktop/systemd1");
            bus.unregisterService("org.freedesktop.systemd1");
        }
        if (row.display == Display::StaleOnly) {
            EXPECT_TRUE(log().contains("Display DISPLAY=" + stale +
                                       " from the user's service manager not taken: its "
                                       "server runs as uid 65534"))
                << log().toStdString();
        }
        if (row.display == Display::None || row.display == Display::Gone || row.display == Display::StaleOnly) {
            const QByteArray why =
                row.display == Display::Gone ? "No display could be opened" : "No display to open the link on";
            EXPECT_GT(finish(opener, 0), 0);
            EXPECT_TRUE(openerErrors.open(QIODevice::ReadOnly) && openerErrors.readAll().contains(why));
            EXPECT_TRUE(log().contains("Open not served: " + why)) << log().toStdString();
            continue;
        }
        ASSERT_EQ(finish(opener, 0), 0) << (openerErrors.open(QIODevice::ReadOnly)
                                                ? openerErrors.readAll().toStdString()
                                                : "")
                                        << log().toStdString();
        EXPECT_TRUE(server.waitForRequests(1, 30000)) << log().toStdString();
        EXPECT_EQ(server.requests().value(0).value("path").toString(), "/my.report.na");
        const qint64 pid =
            row.holder == Holder::LockOnly ? holder->processId() : bus.interface()->servicePid(kService).value();
        ASSERT_GT(pid, 0) << log().toStdString();
        EXPECT_EQ(QFileInfo(QString("/proc/%1/exe").arg(pid)).canonicalFilePath(), client);
        QFile environ(QString("/proc/%1/environ").arg(pid));
        EXPECT_TRUE(environ.open(QIODevice::ReadOnly) &&
                    environ.readAll().split('\0').contains("DISPLAY=" + display) == activationDisplay);
        endServing(pid);
        if (holder) {
            EXPECT_EQ(finish(*holder, 20000), 0);
        }
        std::map<qint64, QByteArray> seen = watch.finish();
        seen.erase(openerPid);
        for (const auto& [shown, line] : seen)
            EXPECT_FALSE(row.overBus) << shown << ": " << QByteArray(line).replace('\0', ' ').toStdString();
    }

    // A link that reaches the bus-started client while it waits on an
    // instance that serves by the lock and does not answer is answered too.
    QFile::remove(home.path() + "/.TessalNetworks/vpn.log");
    QProcessEnvironment alone = env;
    alone.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-such-bus");
    auto stopped = start(client, {}, {}, &alone);
    for (int i = 0; i < 400 && !QFile::exists(runtime.path() + "/tessalvpn.socket"); ++i)
        QThread::msleep(20);
    ASSERT_EQ(::kill(static_cast<pid_t>(stopped->processId()), SIGSTOP), 0);
    writeFile(home.path() + "/.config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/tessal-vpn=com.tessal.tessalvpn.desktop\n");
    auto update = start("dbus-update-activation-environment", {"TESSAL_TEST_BOUND_DIVISOR=20"}, {}, &env);
    ASSERT_EQ(finish(*update), 0);
    QProcess openers[2];
    for (int i = 0; i < 2; ++i) {
        openers[i].setProcessEnvironment(env);
        openers[i].setStandardOutputFile(QProcess::nullDevice());
        openers[i].setStandardErrorFile(home.path() + QString("/opener%1.err").arg(i));
        openers[i].start("gio", {"open", QString("tessal-vpn://launch?server=127.0.0.1&port=1&sid=%1").arg(i)});
        for (int wait = 0; i == 0 && wait < 500 && !log().contains("handing the launch over to it"); ++wait)
            QThread::msleep(20);
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_GT(finish(openers[i], 20000), 0);
        QFile errors(home.path() + QString("/opener%1.err").arg(i));
        const QByteArray said = errors.open(QIODevice::ReadOnly) ? errors.readAll() : QByteArray();
        EXPECT_TRUE(said.contains(i == 0 ? "Nobody took the launch request" : "Application is quitting"))
            << said.toStdString() << i << log().toStdString();
    }
    ::kill(static_cast<pid_t>(stopped->processId()), SIGCONT);
    ::kill(static_cast<pid_t>(stopped->processId()), SIGTERM);
    EXPECT_EQ(finish(*stopped, 20000), 0);
    otherX.kill();
    otherX.waitForFinished(5000);
}

// Links opened together while no client runs are all served: the bus holds
// every call for the client it starts, which takes each. A caller that
// introspects first (gdbus) is answered during that moment as the serving
// instance answers, and a launch signal sent then is taken like a call.
TEST_F(DesktopLinks, LinksOpenedTogetherAreAllServed)
{
    auto update = start("dbus-update-activation-environment", {"DISPLAY=" + display}, {}, &env);
    ASSERT_EQ(finish(*update), 0);
    enum class Way { Gio, Gdbus, Signal };
    const struct {
        Way way;
        int links;
        int apartMs;
    } rows[] = {{Way::Gdbus, 1, 0}, {Way::Gio, 2, 0}, {Way::Gio, 20, 20}, {Way::Signal, 1, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(QString("%1 links %2 ms apart, way %3")
                         .arg(row.links)
                         .arg(row.apartMs)
                         .arg(static_cast<int>(row.way))
                         .toStdString());
        server.clearLog();
        std::vector<QByteArray> sids;
        std::vector<std::unique_ptr<QProcess>> openers;
        std::optional<QDBusPendingCall> heldIntrospection;
        for (int i = 0; i < row.links; ++i) {
            if (row.way == Way::Signal) {
                // A call starts the client; the signal to the name waits
                // with it until the name is taken.
                heldIntrospection = bus.asyncCall(QDBusMessage::createMethodCall(
                    kService, kPath, "org.freedesktop.DBus.Introspectable", "Introspect"));
                sids.push_back(QUuid::createUuid().toByteArray(QUuid::Id128));
                QDBusMessage launch = QDBusMessage::createTargetedSignal(
                    kService, kPath, "com.tessal.tessalvpn.interface", "CreateSession");
                launch << link(sids.back(), sids.back());
                ASSERT_TRUE(bus.send(launch));
                continue;
            }
            sids.push_back(QUuid::createUuid().toByteArray(QUuid::Id128));
            const QString url = link(sids.back(), QUuid::createUuid().toByteArray(QUuid::Id128));
            openers.push_back(row.way == Way::Gio
                                  ? start("gio", {"open", url}, {}, &env)
                                  : start("gdbus",
                                          {"call", "--session", "--dest", kService, "--object-path", kPath, "--method",
                                           "org.freedesktop.Application.Open", "['" + url + "']", "{}"},
                                          {}, &env));
            QThread::msleep(static_cast<unsigned long>(row.apartMs));
        }
        for (auto& opener : openers)
            EXPECT_EQ(finish(*opener, 20000), 0) << opener->readAllStandardError().toStdString();
        EXPECT_TRUE(server.waitForRequests(row.links, 10000)) << log().toStdString();
        QByteArray reached;
        for (const QJsonObject& request : server.requests())
            reached += QJsonDocument(request).toJson();
        for (const QByteArray& sid : sids)
            EXPECT_TRUE(reached.contains(sid)) << sid.toStdString() << "\n" << log().toStdString();
        if (row.way == Way::Signal) {
            // What the moment answered is what the instance that serves answers.
            ASSERT_TRUE(heldIntrospection);
            heldIntrospection->waitForFinished();
            const QDBusMessage serving = bus.call(
                QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.DBus.Introspectable", "Introspect"));
            EXPECT_EQ(QDBusReply<QString>(heldIntrospection->reply()).value(), QDBusReply<QString>(serving).value());
            EXPECT_FALSE(QDBusReply<QString>(serving).value().isEmpty());
        }
        // Until no client is left to serve the name.
        for (int end = 0; end < 5 && bus.interface()->isServiceRegistered(kService).value(); ++end)
            endServing(bus.interface()->servicePid(kService).value());
        EXPECT_FALSE(bus.interface()->isServiceRegistered(kService).value());
    }
}

} // namespace

// The link's first window is the desktop entry's, and the startup id its
// opener sends with Open reaches the toolkit, which ends the opener's startup
// notification (on the root window) as that window shows.
TEST_F(ShellProcess, TheLinksFirstWindowIsTheEntrysAndTakesTheOpenersStartupId)
{
    QProcess xvfb, daemon, root, tree;
    QProcessEnvironment env = environment("en_US.UTF-8");
    env.insert("DISPLAY", startXvfb(xvfb));
    env.insert("QT_QPA_PLATFORM", "xcb");
    writeFile(home.path() + "/services/tessalvpn.service",
              "[D-BUS Service]\nName=" + kService.toUtf8() + "\nExec=" TESSALVPN "\n");
    writeFile(home.path() + "/bus.conf", busConfig("<servicedir>" + home.path() + "/services</servicedir>", {}));
    for (QProcess* process : {&daemon, &root, &tree})
        process->setProcessEnvironment(env);
    daemon.start("dbus-daemon", {"--config-file=" + home.path() + "/bus.conf", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForReadyRead(5000));
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLatin1(daemon.readLine().trimmed()), "opener");
    root.start("xev", {"-root", "-event", "property"});
    QDBusMessage open = QDBusMessage::createMethodCall(kService, kPath, "org.freedesktop.Application", "Open");
    open << QStringList{"tessal-vpn://launch?server=127.0.0.1&port=1&protocol=http&sid="
                        "0123456789abcdef0123456789abcdef&token=t&resourcename=na&resourcetype=network_access"}
         << QVariantMap{{"desktop-startup-id", "opener-1_TIME42"}};
    EXPECT_EQ(bus.call(open, QDBus::Block, 30000).type(), QDBusMessage::ReplyMessage);
    QByteArray windows, told;
    for (int i = 0; i < 200 && !(windows.contains("Security Warning") && told.contains("_NET_STARTUP_INFO_BEGIN"));
         ++i) {
        root.waitForReadyRead(100);
        told += root.readAllStandardOutput();
        tree.start("xwininfo", {"-root", "-tree"});
        tree.waitForFinished(5000);
        windows = tree.readAllStandardOutput();
    }
    EXPECT_TRUE(windows.contains("Security Warning\": (\"com.tessal.tessalvpn\" \"Tessal VPN\")"))
        << windows.toStdString();
    EXPECT_TRUE(told.contains("_NET_STARTUP_INFO_BEGIN")) << log().toStdString();

    const qint64 pid = bus.interface()->servicePid(kService).value();
    ASSERT_TRUE(pid > 0 && ::kill(static_cast<pid_t>(pid), SIGTERM) == 0);
    for (int i = 0; i < 1000 && !ended(pid); ++i)
        QThread::msleep(20);
    EXPECT_TRUE(ended(pid));
}

#include "shell_activation_test.moc"
