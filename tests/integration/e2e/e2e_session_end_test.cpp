// How a session ends: a tunnel program that fails, an expired session, the
// quit question, the logout page, a termination signal, a killed client's
// daemon, a killed renderer; and the children the client leaves behind.

#include "EndToEnd.h"

namespace {

// A tunnel program that fails at once (svpn, or a tunnelserver that leaves
// right after its endpoint line), and a daemon that comes up only after the
// first poll: the page hears of the tunnel, then of its error, whether or not
// it listened yet, whether or not the engine ran the client's script in it,
// and no daemon outlives the client.
struct FailingTunnelRow {
    const char* name;
    const char* resource; // name and type
    const char* id;
    const char* type;
    const char* svpnScript;
    bool daemon; // whether a daemon came up, to be stopped
    bool scriptNotRun; // the engine runs the page script in no document
};
const FailingTunnelRow kFailingTunnelRows[] = {
    {"Svpn", "resourcename=e2e_na&resourcetype=network_access", "e2e_na", "VPN", "exit 3\n", false, false},
    {"SvpnListensLate", "resourcename=e2e_na&resourcetype=network_access", "e2e_na", "VPN", "listen-delay 3500\n", true,
     false},
    {"Tunnelserver", "resourcename=e2e_app&resourcetype=app_tunnel", "e2e_app", "URTUNNEL", "exit 3\n", false, false},
    {"SvpnScriptNotRun", "resourcename=e2e_na&resourcetype=network_access", "e2e_na", "VPN", "exit 3\n", false, true}};
class TunnelProgramThatFailsAtOnceGivesThePageATunnelError : public EndToEnd,
                                                             public ::testing::WithParamInterface<FailingTunnelRow>
{};

TEST_P(TunnelProgramThatFailsAtOnceGivesThePageATunnelError, Row)
{
    const QString tools = home.path() + "/tools";
    ASSERT_TRUE(QDir().mkpath(tools));
    std::ofstream((tools + "/tunnelserver.script").toStdString()) << "exit_after_endpoint\n";
    const FailingTunnelRow& row = GetParam();
    SvpnStandIn svpn(row.svpnScript);
    trustSite();
    serve({});
    QMap<QString, QString> env{{"TESSAL_TUNNELSERVER_SCRIPT", tools + "/tunnelserver.script"}};
    if (row.scriptNotRun)
        env.insert("TESSAL_TEST_PAGE_SCRIPT_NOT_RUN", "1");
    client = start(QString(launchUrl()).replace("resourcename=e2e_na&resourcetype=network_access", row.resource), "OK",
                   "client", env);
    ASSERT_TRUE(waitForSignal("onTunnelError")) << signalNames() << log().toStdString();
    const QString names = QString::fromStdString(signalNames());
    EXPECT_TRUE(names.startsWith("onTunnelAdd ") && names.endsWith(" onTunnelError")) << names.toStdString();
    EXPECT_EQ(pageSignals("onTunnelAdd").value(0).args, (QJsonArray{row.id, row.type}));
    const QList<PageSignal> errors = pageSignals("onTunnelError");
    EXPECT_EQ(errors[0].args.at(0).toString(), row.id);
    const QString reason = errors[0].args.at(1).toString();
    EXPECT_TRUE(QRegularExpression("^(Tunnel has been interrupted|Failed to [^:]+): \\S").match(reason).hasMatch())
        << reason.toStdString();
    EXPECT_EQ(pageSignals("onTunnelConnected").size(), 0);

    // Nothing is open any more: the window's close ends it without a question.
    command("close\n");
    EXPECT_EQ(finish(*client), 0) << log().toStdString();
    EXPECT_EQ(dialogs(), QString());
    EXPECT_TRUE(log().contains("No live sessions, quitting application...."));
    EXPECT_EQ(liveStandIns(), 0);
    EXPECT_EQ(svpn.lines("term").size(), row.daemon ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Programs, TunnelProgramThatFailsAtOnceGivesThePageATunnelError,
                         ::testing::ValuesIn(kFailingTunnelRows),
                         [](const ::testing::TestParamInfo<FailingTunnelRow>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(EndToEnd, ExpiredSessionClosesSilently)
{
    SvpnStandIn svpn(std::string(kConnectedScript) + "reply &settraffic,12,23,34,45\nreply &session_expired\n");
    trustSite();
    serve({});
    launch();
    EXPECT_EQ(finish(*client, 90000), 0) << log().toStdString();
    EXPECT_EQ(pageSignals("onTunnelConnected").size(), 1) << signalNames();
    EXPECT_EQ(pageSignals("onTunnelError").size(), 0);
    EXPECT_EQ(pageSignals("onTunnelDisconnected").size(), 0);
    EXPECT_EQ(dialogs(), QString());
    EXPECT_TRUE(log().contains("No live sessions, quitting application...."));
}

// With the web engine and a tunnel up (network access, or application
// tunnels), every child of the client (svpn, tunnelserver, the log viewer, a
// launched application) holds its standard descriptors and what it was
// handed only, and no process of the client outlives it, also while the log
// viewer it started stays open.
TEST_F(EndToEnd, ChildrenHoldOnlyWhatTheyAreHandedAndNothingOutlivesTheClient)
{
    trustSite();
    const QString tools = home.path() + "/tools";
    ASSERT_TRUE(QDir().mkpath(tools));
    const std::string folder = tools.toStdString();
    writeScript(tools + "/xdg-open", tessal::test::childStateCommand(folder + "/viewer.state") + "\necho $$ > '" +
                                         folder + "/viewer.pid'\nexec sleep 120");
    writeScript(tools + "/app", tessal::test::childStateCommand(folder + "/app.state"));
    const QByteArray config = QUrl::toPercentEncoding("show_warning=0&tunnel_count=1&remote_host0=srv&remote_port0=80"
                                                      "&app_path0=" +
                                                      QUrl::toPercentEncoding(tools + "/app") + "&app_param0=");
    std::ofstream((folder + "/tunnelserver.script"))
        << "reply open_all_tunnels result=0&result0=0&host0=srv&port0=80&local_host0=127.0.0.1&local_port0=3000\\n\n"
        << "reply get_resource_config result=0&configuration=" << config.toStdString() << "\\n\n";
    const QMap<QString, QString> env{{"PATH", tools + ":" + qEnvironmentVariable("PATH")},
                                     {"TESSAL_TUNNELSERVER_SCRIPT", tools + "/tunnelserver.script"},
                                     {"TESSAL_TUNNELSERVER_RECORD", tools + "/tunnelserver.record"}};
    struct Row {
        QString resource; // name and type
        QString child; // what the session starts besides its tunnel: the log viewer, or the application
    };
    const Row rows[] = {{"resourcename=e2e_na&resourcetype=network_access", "viewer"},
                        {"resourcename=e2e_app&resourcetype=app_tunnel", "app"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.resource.toStdString());
        SvpnStandIn svpn(kConnectedScript);
        serve(row.child == "viewer" ? QJsonArray{action("log", "onTunnelConnected", 1, "showLog")} : QJsonArray{});
        client = start(QString(launchUrl()).replace("resourcename=e2e_na&resourcetype=network_access", row.resource),
                       "OK", "client", env);
        const QString state = tools + "/" + row.child + ".state";
        ASSERT_TRUE(waitFor([&] { return QFile::exists(state); })) << log().toStdString();
        const std::set<int> ours = descendants(static_cast<int>(client->processId()));
        EXPECT_FALSE(ours.empty());

        command("close\n");
        EXPECT_EQ(finish(*client), 0) << log().toStdString();
        const tessal::test::ChildState tunnel = row.child == "app"
                                                  ? tessal::test::readChildState(folder + "/tunnelserver.record")
                                                  : tessal::test::parseChildState(svpn.lines("inherited "));
        EXPECT_TRUE(tunnel.clean()) << "the tunnel's program holds " << tunnel.fds;
        const tessal::test::ChildState child = tessal::test::readChildState(state.toStdString());
        EXPECT_TRUE(child.clean()) << row.child.toStdString() << " holds " << child.fds;
        std::string left;
        EXPECT_TRUE(waitFor(
            [&] {
                left.clear();
                for (int pid : ours)
                    if (running(pid))
                        left += std::to_string(pid) + " " + commandLine(pid) + "\n";
                return left.empty();
            },
            30000))
            << left;
    }
    if (const int viewer = text("tools/viewer.pid").trimmed().toInt(); viewer > 0)
        ::kill(viewer, SIGTERM);
}

TEST_F(EndToEnd, ClosingTheWindowWithATunnelAsksTheQuitQuestion)
{
    SvpnStandIn svpn(kConnectedScript);
    trustSite();
    serve({action("text", "onTunnelConnected", 1, "setQuitMessage", {"Tunnels are up. Close anyway?"})});
    launch("Cancel,OK");
    ASSERT_TRUE(waitForSignal("onTunnelData", 2)) << log().toStdString();

    command("close\n");
    ASSERT_TRUE(waitFor([&] { return dialogs().contains("pressed=[Cancel]"); })) << text("client.err").toStdString();
    EXPECT_EQ(dialogs(), "DIALOG title=[Tessal VPN] text=[Tunnels are up. Close anyway?] pressed=[Cancel]");
    const int before = pageSignals("onTunnelData").size();
    EXPECT_TRUE(waitForSignal("onTunnelData", before + 2)); // kept open

    command("close\n");
    EXPECT_EQ(finish(*client), 0) << log().toStdString();
    EXPECT_TRUE(dialogs().endsWith("text=[Tunnels are up. Close anyway?] pressed=[OK]")) << dialogs().toStdString();
    EXPECT_TRUE(log().contains("User confirmed window close"));
    EXPECT_FALSE(svpn.lines("term").empty());
}

// A navigation that never replaces the page (a 204) leaves the tunnel alone;
// the server's logout page without "errorcode" then ends it all silently.
TEST_F(EndToEnd, LogoutPageEndsTheSessionSilently)
{
    SvpnStandIn svpn(kConnectedScript);
    trustSite();
    serve({QJsonObject{{"once", "nothing"}, {"after", "onTunnelData"}, {"go", "/__page/nothing"}},
           QJsonObject{{"once", "logout"}, {"after", "onTunnelData"}, {"count", 4}, {"go", "/my.logout.php3"}}});
    launch();
    EXPECT_EQ(finish(*client, 90000), 0) << log().toStdString();
    EXPECT_EQ(requestsTo("/__page/nothing").size(), 1);
    EXPECT_EQ(requestsTo("/my.logout.php3").size(), 1);
    EXPECT_EQ(pageSignals("onTunnelError").size(), 0) << signalNames();
    EXPECT_EQ(dialogs(), QString());
    EXPECT_FALSE(svpn.lines("term").empty());
    EXPECT_TRUE(log().contains("No live sessions, quitting application...."));
}

// A logout or kill ends the client the way the user's confirmed close does:
// the svpn daemon is stopped, nothing of the tunnel outlives the client.
TEST_F(EndToEnd, TerminationSignalStopsTheTunnelBeforeTheClientEnds)
{
    SvpnStandIn svpn(kConnectedScript);
    trustSite();
    serve({});
    launch();
    ASSERT_TRUE(waitForSignal("onTunnelConnected")) << log().toStdString();
    const int daemon = svpn.daemonPid();
    ASSERT_GT(daemon, 0);

    ASSERT_EQ(::kill(static_cast<pid_t>(client->processId()), SIGTERM), 0);
    EXPECT_EQ(finish(*client, 60000), 0) << log().toStdString();
    EXPECT_FALSE(svpn.lines("term").empty());
    EXPECT_TRUE(waitFor([daemon] { return !running(daemon); }, 30000));
    const QString text = log();
    EXPECT_TRUE(text.contains("SIGTERM received, closing all resources before quitting")) << text.toStdString();
    EXPECT_TRUE(text.contains("No live sessions, quitting application...."));
    EXPECT_EQ(dialogs(), QString());
}

// A client killed outright at any moment of the svpn start leaves its daemon
// up, or to come: the next launch of the user stops that one and starts anew.
// A client of a session of its own (its own bus and runtime folder) cannot
// tie the live client's daemon to itself and is refused.
enum class Kill {
    Connected,
    Recorded, // as soon as the start has recorded itself: before its first process starts
    FirstProcessRuns, // it has read its input, the daemon has not named itself
    NotYetNamed, // the first process has left, the daemon has not named itself
    Naming, // as soon as the pid file names the daemon
    Lingering, // the daemon recorded, its first process lingering beside it
};
struct KilledRow {
    const char* name;
    const char* script;
    Kill when;
};
const KilledRow kKilledRows[] = {
    {"Plain_Connected", "", Kill::Connected},
    {"Plain_Recorded", "", Kill::Recorded},
    {"Plain_Naming", "", Kill::Naming},
    {"SlowNaming_FirstProcessRuns", "pidfile-delay 1500\n", Kill::FirstProcessRuns},
    {"LateNaming_Connected", "listen-delay 1700\n", Kill::Connected},
    {"LateNaming_NotYetNamed", "listen-delay 1700\n", Kill::NotYetNamed},
    {"LateNaming_Naming", "listen-delay 1700\n", Kill::Naming},
    {"Lingering", "linger 6000\n", Kill::Lingering},
};
class KilledClientsDaemonGivesWayToTheNextLaunchOnly : public EndToEnd, public ::testing::WithParamInterface<KilledRow>
{};

TEST_P(KilledClientsDaemonGivesWayToTheNextLaunchOnly, Relaunch)
{
    const KilledRow& row = GetParam();
    SvpnStandIn svpn(std::string(kConnectedScript) + row.script);
    trustSite();
    serve({});
    launch();
    // The moments that pass in a few milliseconds are waited for without a pause.
    const auto waitTightly = [](const std::function<bool()>& condition) {
        for (QDeadlineTimer deadline(60000); !condition(); usleep(500))
            if (deadline.hasExpired())
                return false;
        return true;
    };
    const QString record = "tessalvpn-svpn.client";
    const auto firstProcessRead = [&] { return !svpn.lines("stdin").empty(); };
    switch (row.when) {
    case Kill::Connected: ASSERT_TRUE(waitForSignal("onTunnelConnected")) << log().toStdString(); break;
    case Kill::Recorded: ASSERT_TRUE(waitTightly([&] { return QFile::exists(home.path() + "/" + record); })); break;
    case Kill::FirstProcessRuns:
        ASSERT_TRUE(waitFor(firstProcessRead));
        EXPECT_EQ(svpn.daemonPid(), 0);
        break;
    case Kill::NotYetNamed:
        ASSERT_TRUE(waitFor([&] { return firstProcessRead() && liveStandIns() == 1; }));
        EXPECT_EQ(svpn.daemonPid(), 0);
        break;
    case Kill::Naming: ASSERT_TRUE(waitTightly([&] { return svpn.daemonPid() > 0; })); break;
    case Kill::Lingering:
        ASSERT_TRUE(waitFor([&] { return !svpn.lines("linger").empty(); })) << log().toStdString();
        // Recorded while the first process still lingers beside the daemon.
        ASSERT_TRUE(waitFor(
            [&] { return svpn.daemonPid() > 0 && text(record).startsWith(QString::number(svpn.daemonPid()) + ' '); }));
        EXPECT_EQ(liveStandIns(), 2);
    }
    client->kill();
    ASSERT_NE(finish(*client), 0);
    const int daemon = svpn.daemonPid();
    launch();
    ASSERT_TRUE(waitForSignal("onTunnelConnected", row.when == Kill::Connected ? 2 : 1)) << log().toStdString();
    // The killed client's daemon, named before or after its kill, was stopped
    // (one not started at all in the Recorded row), and only one listened.
    EXPECT_EQ(svpn.lines("term").size(), row.when == Kill::Recorded ? svpn.lines("argv ").size() - 1 : 1u);
    EXPECT_TRUE(daemon == 0 || waitFor([daemon] { return !running(daemon); }, 5000));
    EXPECT_TRUE(svpn.lines("error").empty()) << testing::PrintToString(svpn.record());
    if (row.when == Kill::Connected && row.script[0] == '\0') {
        QTemporaryDir runtime;
        auto other =
            start(launchUrl(), "OK", "other",
                  {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent"}, {"XDG_RUNTIME_DIR", runtime.path()}});
        EXPECT_TRUE(waitFor([&] { return log().contains("TunnelServer already launched, pid"); }))
            << log().toStdString();
        EXPECT_EQ(svpn.lines("argv ").size(), 2u);
        EXPECT_TRUE(running(svpn.daemonPid()));
        other->kill();
        finish(*other);
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledClientsDaemonGivesWayToTheNextLaunchOnly, ::testing::ValuesIn(kKilledRows),
                         [](const ::testing::TestParamInfo<KilledRow>& info) { return std::string(info.param.name); });

// The page's renderer killed (the OOM killer, a crash) with the tunnel up:
// the page comes back and finds the bridge and the tunnel, told again; killed
// again within the minute, the window shows its error page, and the page
// comes back once the minute has passed. The tunnel stays up. The minute is
// the program's, divided by 10. The page's reports may reach the server out
// of order.
TEST_F(EndToEnd, KilledRendererBringsThePageBackOnceAMinute)
{
    SvpnStandIn svpn(kConnectedScript);
    trustSite();
    serve({});
    client = start(launchUrl(), "OK", "client", {{"TESSAL_TEST_BOUND_DIVISOR", "10"}});
    // Once seen refused at the first poll: what the daemon recorded says why.
    ASSERT_TRUE(waitForSignal("onTunnelData")) << log().toStdString() << testing::PrintToString(svpn.record());
    // Nor does any process the client started show the session id to others.
    for (int pid : descendants(static_cast<int>(client->processId())))
        EXPECT_EQ(commandLineToOthers(pid).find(kSid.toStdString()), std::string::npos) << commandLine(pid);
    const auto killRenderer = [&] {
        for (int pid : descendants(static_cast<int>(client->processId())))
            if (commandLine(pid).find("--type=renderer") != std::string::npos)
                return ::kill(pid, SIGKILL) == 0;
        return false;
    };
    QElapsedTimer sinceFirstKill;
    sinceFirstKill.start();
    ASSERT_TRUE(killRenderer());
    ASSERT_TRUE(waitFor([&] { return requestsTo("/__page/ready").size() == 2; })) << log().toStdString();
    const int before = pageSignals("onTunnelData").size();
    EXPECT_TRUE(waitForSignal("onTunnelData", before + 2));
    EXPECT_TRUE(waitForSignal("onTunnelConnected", 2)) << signalNames();
    EXPECT_TRUE(waitFor([&] { return pageSignals("onTunnelAdd").size() == 2; }, 10000)) << signalNames();
    EXPECT_TRUE(log().contains("Page renderer ended, status 3, exit code 9")) << log().toStdString();

    ASSERT_TRUE(killRenderer());
    ASSERT_TRUE(waitFor([&] { return log().count("Page renderer ended") == 2; })) << log().toStdString();
    // The client's minute starts no sooner than it heard of the first death.
    // On a starved machine the checks above can outlast the shortened minute:
    // then the page comes back at once and the hold is not seen in this run.
    const long long heardApart = msBetweenRendererEnds();
    const bool holdChecked = heardApart < 60000 / 10;
    if (holdChecked) {
        EXPECT_TRUE(waitFor([&] { return log().contains("Failure occurred:, The resource page stopped working"); }))
            << log().toStdString();
        EXPECT_EQ(requestsTo("/__page/ready").size(), 2);
    }
    EXPECT_TRUE(waitFor([&] { return requestsTo("/__page/ready").size() == 3; }, 90000)) << log().toStdString();
    // Not before the minute from the first restart, itself after the first kill.
    EXPECT_GE(sinceFirstKill.elapsed(), 60000 / 10);
    EXPECT_TRUE(waitForSignal("onTunnelConnected", 3)) << signalNames();
    EXPECT_TRUE(waitFor([&] { return pageSignals("onTunnelAdd").size() == 3; }, 10000)) << signalNames();
    EXPECT_TRUE(svpn.lines("term").empty());
    command("close\n");
    EXPECT_EQ(finish(*client), 0) << log().toStdString();
    EXPECT_FALSE(svpn.lines("term").empty());
    // Last, so that every other claim is still checked; a failure above
    // outranks it.
    if (!holdChecked)
        GTEST_SKIP() << "load: the second death was heard " << heardApart << " ms after the first, hold not checked";
}

} // namespace
