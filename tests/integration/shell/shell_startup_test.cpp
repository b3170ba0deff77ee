// Start-up and its ends: the command line, the toolkit gate, the display,
// termination signals.

#include "ShellProcess.h"

namespace {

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
    EXPECT_FALSE(err.contains("invalid nullptr parameter")) << err.toStdString();
}

// The libraries' initialisers already find the launch URL's query gone.
TEST_F(ShellProcess, LaunchSecretsLeaveArgvBeforeTheLibrariesStart)
{
    QProcessEnvironment env = environment(QStringLiteral("en_US.UTF-8"));
    env.insert("LD_PRELOAD", ARGV_PROBE);
    auto process = start(TESSALVPN, {"tessal-vpn://launch?sid=s3cr3t&token=t0k3n"}, QString(), &env);
    EXPECT_EQ(finish(*process), 0);
    const QByteArray shown = process->readAllStandardOutput();
    EXPECT_TRUE(shown.startsWith(QByteArray(TESSALVPN) + '\0' + "tessal-vpn://launch" + '\0')) << shown.toStdString();
    EXPECT_FALSE(shown.contains("s3cr3t") || shown.contains("t0k3n")) << shown.toStdString();
}

// A logout, kill or a closed terminal ends the process the way a quit does;
// so does a second signal that comes before the first could be handled.
TEST_F(ShellProcess, TerminationSignalsQuitTheUsualWayAlsoWhenTwoComeAtOnce)
{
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
    for (int signal : {SIGSTOP, SIGTERM, SIGHUP, SIGCONT})
        ASSERT_EQ(::kill(pid, signal), 0);
    EXPECT_EQ(finish(*process, 20000), 0);
    EXPECT_TRUE(log().contains("No live sessions, quitting application....")) << log().toStdString();

    // One pending from the first instant, before the brief hold of the bus
    // name and before the application exists.
    QFile::remove(home.path() + "/.TessalNetworks/vpn.log");
    QProcess early;
    early.setProcessEnvironment(environment(QStringLiteral("en_US.UTF-8")));
    early.setChildProcessModifier([] {
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::sigprocmask(SIG_BLOCK, &term, nullptr);
        ::raise(SIGTERM);
    });
    early.start(TESSALVPN, {});
    EXPECT_EQ(finish(early), 0);
    EXPECT_TRUE(log().contains("SIGTERM received, closing all resources before quitting")) << log().toStdString();
}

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

// No display to open (a Wayland socket nobody serves, no X server): the
// program ends with 1, one clear line on standard error and a record,
// instead of the toolkit's abort. The user's own choice of platform holds.
TEST_F(ShellProcess, NoDisplayEndsWithOneALineAndARecord)
{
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
    EXPECT_FALSE(log().contains("-platform"));
    server.terminate();
    server.waitForFinished(5000);
}

// A command line refused at once says why on standard error as well, in the
// user's language.
TEST_F(ShellProcess, RefusedCommandLineSaysWhyOnStandardError)
{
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
        PRIVATE_PIDS(refused, TESSALVPN, row.args);
        auto process = start(refused.first(), refused.mid(1), row.locale);
        EXPECT_EQ(finish(*process), 1) << row.args.join(' ').toStdString();
        const QString err = QString::fromUtf8(process->readAllStandardError());
        EXPECT_TRUE(err.endsWith(QString::fromUtf8(row.line))) << err.toStdString();
    }
    // A refused link is not an option: the log says why, as before.
    auto link = start(TESSALVPN, {"foo://bar"});
    EXPECT_EQ(finish(*link), 1);
    EXPECT_FALSE(QString::fromUtf8(link->readAllStandardError()).contains("option"));
}

} // namespace
