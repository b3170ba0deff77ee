// The termination signal at every stage of the road (one table).

#include "EndToEnd.h"

namespace {

// A termination signal (or the tray icon's "Quit") at every stage of the
// road, alone or with a second one: the client ends in order (tunnel closed
// first), grants nothing the user did not grant, starts nothing after it, and leaves nothing running.
// Only a close that does not finish within a few seconds, or a repeated
// SIGINT, ends it at once, and then by the signal, the daemon stopped first.

enum class Stage {
    TrustQuestion, // the trust question is open
    SlowStartReport, // "/my.report.na" does not answer
    OneTimeCode, // the one-time-code exchange does not answer
    ProfileTrickled, // the profile comes a byte a second, without end
    SvpnStart, // svpn's first process takes 3 s to leave
    SvpnStartStalled, // ... and does not leave within the close's bound
    TunnelUp,
    QuitQuestion, // the window's close asks, the tunnel is up
    Cleanup, // "--cleanup" asks to close a running browser
};

// In place of a signal: "Quit" chosen in the tray icon's menu.
constexpr int kTrayQuit = 0;

struct SignalRow {
    const char* name;
    Stage stage;
    std::vector<int> sent; // gapMs apart; "+" rows back to back
    bool backToBack;
    int exitCode; // below 0: ended by that signal (negated) itself
    bool startedMasked = false; // the starter blocks the signals, as some desktops do
    int gapMs = 200;
};

const SignalRow kSignalRows[] = {
    {"TrustQuestion_TERM", Stage::TrustQuestion, {SIGTERM}, false, 0},
    {"TrustQuestion_HUP", Stage::TrustQuestion, {SIGHUP}, false, 0},
    {"TrustQuestion_TERM_HUP", Stage::TrustQuestion, {SIGTERM, SIGHUP}, true, 0},
    {"SlowStartReport_TERM", Stage::SlowStartReport, {SIGTERM}, false, 0},
    {"SlowStartReport_INT", Stage::SlowStartReport, {SIGINT}, false, 0},
    {"OneTimeCode_TERM", Stage::OneTimeCode, {SIGTERM}, false, 0},
    {"OneTimeCode_TERM_HUP", Stage::OneTimeCode, {SIGTERM, SIGHUP}, true, 0},
    {"TrustQuestion_TrayQuit", Stage::TrustQuestion, {kTrayQuit}, false, 0},
    {"OneTimeCode_TrayQuit", Stage::OneTimeCode, {kTrayQuit}, false, 0},
    {"ProfileTrickled_TrayQuit", Stage::ProfileTrickled, {kTrayQuit}, false, 0},
    {"TunnelUp_TrayQuit", Stage::TunnelUp, {kTrayQuit}, false, 0},
    {"SvpnStart_TERM_HUP", Stage::SvpnStart, {SIGTERM, SIGHUP}, true, 0},
    {"SvpnStart_TERM_TERM", Stage::SvpnStart, {SIGTERM, SIGTERM}, false, 0},
    // A logout's SIGKILL a second after its SIGTERM: the daemon was told at once.
    {"SvpnStart_TERM_KILL", Stage::SvpnStart, {SIGTERM, SIGKILL}, false, -SIGKILL, false, 1000},
    {"SvpnStartStalled_TERM", Stage::SvpnStartStalled, {SIGTERM}, false, -SIGTERM},
    {"SvpnStartStalled_INT_INT", Stage::SvpnStartStalled, {SIGINT, SIGINT}, false, -SIGINT},
    {"TunnelUp_HUP", Stage::TunnelUp, {SIGHUP}, false, 0},
    {"TunnelUp_TERM_HUP", Stage::TunnelUp, {SIGTERM, SIGHUP}, true, 0},
    {"TunnelUp_TERM_TERM", Stage::TunnelUp, {SIGTERM, SIGTERM}, false, 0},
    {"TunnelUp_QUIT", Stage::TunnelUp, {SIGQUIT}, false, 0},
    {"TunnelUp_USR1", Stage::TunnelUp, {SIGUSR1}, false, 0},
    {"TunnelUp_TERM_StartedMasked", Stage::TunnelUp, {SIGTERM}, false, 0, true},
    {"QuitQuestion_TERM", Stage::QuitQuestion, {SIGTERM}, false, 0},
    {"QuitQuestion_TERM_HUP", Stage::QuitQuestion, {SIGTERM, SIGHUP}, true, 0},
    {"Cleanup_TERM", Stage::Cleanup, {SIGTERM}, false, 1},
    {"Cleanup_HUP", Stage::Cleanup, {SIGHUP}, false, 1},
    {"Cleanup_INT", Stage::Cleanup, {SIGINT}, false, 1},
};

void PrintTo(const SignalRow& row, std::ostream* out)
{
    *out << row.name;
}

class SignalEnd : public EndToEnd, public ::testing::WithParamInterface<SignalRow>
{
protected:
    void TearDown() override
    {
        EndToEnd::TearDown();
        if (browser) {
            browser->kill();
            browser->waitForFinished(5000);
        }
    }

    // Processes started with this test's HOME: the client's children and
    // whatever they started (svpn's daemon, tunnelserver, the web engine's).
    QStringList leftOver() const
    {
        const QByteArray mark = "HOME=" + home.path().toUtf8();
        QStringList found;
        for (int pid : pids()) {
            QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
            if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(mark))
                found << QString::number(pid) + " " + QString::fromStdString(commandLine(pid));
        }
        return found;
    }

    // Reaches the row's stage; false when it was not reached.
    bool reach(Stage stage, SvpnStandIn* svpn)
    {
        switch (stage) {
        case Stage::TrustQuestion:
            launch("leave");
            return waitFor([&] { return dialogs().contains("title=[Tessal VPN - Security Warning]"); });
        case Stage::SlowStartReport: launch(); return waitFor([&] { return !requestsTo("/my.report.na").isEmpty(); });
        case Stage::OneTimeCode:
            client = start(launchUrl() + "&otc=E2E0TC0000000042", "OK", "client");
            return waitFor([&] { return !requestsTo("/vdesk/get_sessid_for_token.php3").isEmpty(); });
        case Stage::ProfileTrickled: launch(); return waitFor([&] { return !requestsTo("/pre/config.php").isEmpty(); });
        case Stage::SvpnStart:
        case Stage::SvpnStartStalled: launch(); return waitFor([&] { return !svpn->lines("linger").empty(); });
        case Stage::TunnelUp: launch(); return waitForSignal("onTunnelConnected");
        case Stage::QuitQuestion:
            launch("leave");
            if (!waitForSignal("onTunnelData", 2))
                return false;
            command("close\n");
            return waitFor([&] { return dialogs().contains("text=[Tunnels are up. Close anyway?]"); });
        case Stage::Cleanup: {
            // A browser as the cleanup sees one: a process whose first
            // argument's file name is "chrome".
            const QString chrome = home.path() + "/bin/chrome";
            QDir().mkpath(home.path() + "/bin");
            if (!QFile::link("/bin/sleep", chrome))
                return false;
            browser = std::make_unique<QProcess>();
            browser->start(chrome, {"600"});
            if (!browser->waitForStarted(5000))
                return false;
            client = start("--cleanup", "leave", "client");
            return waitFor([&] { return dialogs().contains("Please close all running instances"); });
        }
        }
        return false;
    }

    std::unique_ptr<QProcess> browser;
};

TEST_P(SignalEnd, EndsInOrder)
{
    const SignalRow& row = GetParam();
    const bool tunnel = row.stage >= Stage::SvpnStart && row.stage <= Stage::QuitQuestion;
    std::optional<SvpnStandIn> svpn;
    if (tunnel)
        svpn.emplace(std::string(kConnectedScript) + (row.stage == Stage::SvpnStart          ? "linger 3000\n"
                                                      : row.stage == Stage::SvpnStartStalled ? "linger 20000\n"
                                                                                             : ""));
    if (row.stage != Stage::TrustQuestion)
        trustSite();
    const QString trustedBefore = text(".TessalNetworks/trusted_sites.xml");
    QJsonArray first;
    if (row.stage == Stage::SlowStartReport)
        first.append(QJsonObject{{"path", "/my.report.na"}, {"silence", true}});
    if (row.stage == Stage::OneTimeCode)
        first.append(QJsonObject{{"path", "/vdesk/get_sessid_for_token.php3"}, {"silence", true}});
    if (row.stage == Stage::ProfileTrickled)
        first.append(
            QJsonObject{{"path", "/pre/config.php"}, {"trickle", QJsonObject{{"bytes", 1}}}, {"body_size", 1 << 20}});
    const QJsonArray actions{
        action("text", "onTunnelConnected", 1, "setQuitMessage", {"Tunnels are up. Close anyway?"})};
    // Before the window, a launch that went on would stop at the profile.
    serve(actions, first, tunnel);

    sigset_t masked, unmasked;
    sigemptyset(&masked);
    for (int signal : row.sent)
        sigaddset(&masked, signal);
    if (row.startedMasked)
        ::pthread_sigmask(SIG_BLOCK, &masked, &unmasked);
    const bool reached = reach(row.stage, svpn ? &*svpn : nullptr);
    if (row.startedMasked)
        ::pthread_sigmask(SIG_SETMASK, &unmasked, nullptr);
    ASSERT_TRUE(reached) << text("client.err").toStdString() << log().toStdString();
    const pid_t pid = static_cast<pid_t>(client->processId());
    const auto requestsBefore = server.requests().size();
    QElapsedTimer clock;
    clock.start();
    for (size_t i = 0; i < row.sent.size(); ++i) {
        if (i > 0 && !row.backToBack)
            QThread::msleep(static_cast<unsigned long>(row.gapMs));
        // A later signal may find the client already gone.
        if (row.sent[i] == kTrayQuit)
            command("tray-quit\n");
        else
            ASSERT_TRUE(::kill(pid, row.sent[i]) == 0 || (i > 0 && errno == ESRCH)) << std::strerror(errno);
    }

    // Generous: only a hang fails here; the time is in the test's record.
    const bool ended = client->waitForFinished(30000);
    RecordProperty("exit_ms", static_cast<int>(clock.elapsed()));
    std::printf("%s: ended after %lld ms\n", row.name, static_cast<long long>(clock.elapsed()));
    ASSERT_TRUE(ended) << log().toStdString();
    if (row.exitCode >= 0) {
        EXPECT_EQ(client->exitStatus(), QProcess::NormalExit) << log().toStdString();
        EXPECT_EQ(client->exitCode(), row.exitCode) << log().toStdString();
    } else {
        EXPECT_EQ(client->exitStatus(), QProcess::CrashExit) << log().toStdString();
        EXPECT_EQ(client->exitCode(), -row.exitCode) << log().toStdString();
    }

    EXPECT_EQ(text(".TessalNetworks/trusted_sites.xml").toStdString(), trustedBefore.toStdString());
    EXPECT_TRUE(waitFor([&] { return leftOver().isEmpty(); }, 15000)) << leftOver().join(", ").toStdString();
    if (tunnel && (row.exitCode >= 0 || row.exitCode == -SIGKILL)) {
        // Signals sent back to back may be taken in either order.
        bool recorded = false;
        for (int signal : row.sent)
            recorded =
                recorded ||
                log().contains((signal == kTrayQuit ? QStringLiteral("Quit requested")
                                                    : "SIG" + QString::fromLatin1(sigabbrev_np(signal)) + " received") +
                               ", closing all resources before quitting");
        EXPECT_TRUE(recorded) << log().toStdString();
    }
    if (svpn && !svpn->lines("linger").empty()) {
        EXPECT_FALSE(svpn->lines("term").empty());
    }
    // Nothing new started after the signal: no further step of the road.
    EXPECT_EQ(roadPaths(requestsBefore).join(' ').toStdString(), "");
    EXPECT_FALSE(log().contains("Failed to exchange one time code")) << log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Stages, SignalEnd, ::testing::ValuesIn(kSignalRows),
                         [](const ::testing::TestParamInfo<SignalRow>& info) { return std::string(info.param.name); });

} // namespace
