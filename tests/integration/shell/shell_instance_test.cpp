// One instance per user: launches handed over the session bus or the
// per-user lock, with no bus, an ending bus or instance, and bursts.

#include "ShellProcess.h"

namespace {

// Records the launch signals it gets.
class SignalReceiver : public QObject
{
    Q_OBJECT
public:
    QStringList urls;
public slots:
    void CreateSession(const QString& url) { urls << url; }
};

// The interfaces of an introspection text, the bus's own left out, each on
// one line.
QString ownInterfaces(const QString& xml)
{
    static const QRegularExpression block("<interface name=\"([^\"]+)\">.*?</interface>",
                                          QRegularExpression::DotMatchesEverythingOption);
    QStringList interfaces;
    for (auto it = block.globalMatch(xml); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (!match.captured(1).startsWith("org.freedesktop.DBus."))
            interfaces << match.captured(0).simplified().replace("> <", "><");
    }
    interfaces.sort();
    return interfaces.join('\n');
}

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
    const QDBusMessage reply = callApplication("Activate", {QVariantMap()});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(finish(*first, 20000), 0);
    const QString text = log();
    EXPECT_TRUE(text.contains("D-Bus Activate() method called")) << text.toStdString();
    EXPECT_TRUE(text.contains("Qutting application because no valid session exist")) << text.toStdString();
    EXPECT_FALSE(text.contains("Unsupported external protocol handler request"));
}

// Without a session bus, or on one that refuses the name to this process (a
// confined one), the launch still runs: the per-user lock is the guard.
TEST_F(ShellProcess, NoSessionBusLaunchesAsTheOnlyInstance)
{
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
        bool bus;
        bool signal;
        int burst;
        int gapMs;
    } rows[] = {{true, false, 40, 0},
                {false, false, 40, 0},
                {true, true, 40, 0},
                {true, false, 100, 10},
                {false, false, 100, 10}};
    for (const auto& [bus, signal, kBurst, gapMs] : rows) {
        QFile::remove(home.path() + "/.TessalNetworks/vpn.log");
        QProcessEnvironment env = environment("en_US.UTF-8");
        if (!bus)
            env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-such-bus");
        std::unique_ptr<QProcess> first;
        if (bus) {
            first = startServingInstance();
        } else {
            first = start(TESSALVPN, {}, QString(), &env);
            QElapsedTimer clock;
            clock.start();
            while (!QFile::exists(runtime.path() + "/tessalvpn.socket") && clock.elapsed() < 8000)
                QThread::msleep(20);
        }
        std::vector<std::unique_ptr<QProcess>> burst;
        for (int i = 0; i < kBurst; ++i) {
            burst.push_back(start(TESSALVPN, {QString("foo://burst/%1").arg(i)}, QString(), &env));
            if (signal && i == kBurst / 2)
                ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
            if (gapMs > 0)
                QThread::msleep(gapMs);
        }
        std::vector<int> codes;
        for (auto& process : burst) {
            codes.push_back(finish(*process, 120000));
            EXPECT_TRUE(codes.back() == 0 || codes.back() == 1) << bus << signal << " exit " << codes.back();
        }
        EXPECT_EQ(finish(*first, 20000), 0) << bus << signal;

        QMap<QString, int> runs;
        const QRegularExpression record("Unsupported external protocol handler request (foo://burst/\\d+)");
        for (auto it = record.globalMatch(log()); it.hasNext();)
            ++runs[it.next().captured(1)];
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
    daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForStarted(5000) && daemon.waitForReadyRead(5000));
    const QString address = QString::fromLatin1(daemon.readLine().trimmed());
    QDBusConnection bus = QDBusConnection::connectToBus(address, "ending");
    QProcessEnvironment env = environment("en_US.UTF-8");
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    auto first = start(TESSALVPN, {}, QString(), &env);
    ASSERT_TRUE(tessal::test::waitUntilServing(bus, first->processId(), 8000));
    QDBusConnection::disconnectFromBus("ending");
    daemon.kill();
    daemon.waitForFinished(5000);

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
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.registerService(kService));
    SignalReceiver receiver;
    ASSERT_TRUE(bus.connect(QString(), QString(), "com.tessal.tessalvpn.interface", "CreateSession", &receiver,
                            SLOT(CreateSession(QString))));
    auto launcher = start(TESSALVPN, {"foo://older"});
    QElapsedTimer clock;
    clock.start();
    while (launcher->state() != QProcess::NotRunning && clock.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_EQ(launcher->state(), QProcess::NotRunning);
    EXPECT_EQ(launcher->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher->exitCode(), 0) << log().toStdString();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    EXPECT_EQ(receiver.urls, QStringList{"foo://older"});
    bus.unregisterService(kService);
}

// A session bus that takes connections and never answers, and an instance
// that has stopped: every launch ends within the bounds of the manual page,
// and none is run twice.
TEST_F(ShellProcess, NoBusOrInstanceThatNeverAnswersHoldsALaunch)
{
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
        const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.constData());
        ::unlink(socketPath.constData());
        ASSERT_EQ(::bind(silent, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(silent, 128), 0);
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
            ASSERT_EQ(::kill(static_cast<pid_t>(instance->processId()), SIGSTOP), 0);
        }
        // The bounds of a minute for an answer and two for the lock, divided
        // by 20; one launcher more keeps the real ones and still waits when
        // the others have given up.
        std::unique_ptr<QProcess> patient;
        if (row.stoppedInstance)
            patient = start(TESSALVPN, {QStringLiteral("foo://patient")}, QString(), &env);
        env.insert("TESSAL_TEST_BOUND_DIVISOR", "20");
        std::vector<std::unique_ptr<QProcess>> launchers;
        for (int i = 0; i < row.launches; ++i)
            launchers.push_back(start(TESSALVPN, {QString("foo://held/%1").arg(i)}, QString(), &env));
        // Six seconds for the lock, a little more for the start.
        QElapsedTimer clock;
        clock.start();
        int stillRunning = 0;
        for (auto& launcher : launchers) {
            const int code = finish(*launcher, static_cast<int>(std::max<qint64>(100, 15000 - clock.elapsed())));
            if (code == -1)
                ++stillRunning;
            EXPECT_TRUE(code == 0 || code == 1 || code == -1) << "exit " << code;
            if (row.stoppedInstance) {
                EXPECT_EQ(code, 1) << "the stopped instance took nothing";
            }
        }
        EXPECT_EQ(stillRunning, 0) << "launchers still waiting after " << clock.elapsed() << " ms";
        if (patient) {
            EXPECT_EQ(patient->state(), QProcess::Running) << "the real bound was not kept";
            patient->kill();
            patient->waitForFinished(5000);
        }
        for (auto& launcher : launchers)
            launcher->kill();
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
    QDBusMessage reply = callApplication("Open", {QStringList(), QVariantMap()});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    reply = callApplication("Open", {QStringList{"foo://one", "foo://two"}, QVariantMap{{"k", 1}}});
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    EXPECT_EQ(finish(*first), 0);
    const QString text = log();
    EXPECT_EQ(text.count("D-Bus Open() method called"), 2) << text.toStdString();
    EXPECT_TRUE(text.contains("No URIs provided"));
    EXPECT_TRUE(text.contains("Unsupported external protocol handler request foo://one"));
    EXPECT_FALSE(text.contains("foo://two"));
}

} // namespace

#include "shell_instance_test.moc"
