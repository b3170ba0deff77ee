// Launch and hand-over: the road from a launch URL to the tunnel and back,
// the records it leaves, a failed profile, a second launch of the session
// and two at once, and the page's own calls while the tunnel is up.

#include "EndToEnd.h"

namespace {

TEST_F(EndToEnd, LaunchUrlToTunnelToDisconnectAndExit)
{
    SvpnStandIn svpn(kConnectedScript);
    serve({action("bye", "onTunnelData", 3, "disconnectResource", {kResource})});
    launch("btnAlwaysAllow,OK"); // the trust question, then the disconnect question
    // The page's script run again in the page, as the window does when a page
    // is slow to answer: the page keeps its one channel and hears on.
    ASSERT_TRUE(waitForSignal("onTunnelData")) << log().toStdString();
    command("rerun-script\n");
    EXPECT_EQ(finish(*client, 90000), 0) << log().toStdString();

    // The access session: start report, profile, then the page and the parameters.
    EXPECT_EQ(roadPaths().join(' ').toStdString(),
              "/my.report.na /pre/config.php /vdesk/resource_template /vdesk/vpn/connect.php3");
    const QList<QJsonObject> connect = requestsTo("/vdesk/vpn/connect.php3");
    ASSERT_EQ(connect.size(), 1);
    EXPECT_EQ(connect[0]["query"].toString(), "resourcename=e2e_na&outform=xml&client_version=1.1");
    const QString cookie = connect[0]["headers"].toObject()["Cookie"].toString();
    EXPECT_TRUE(cookie.contains("MRHSession=" + kSid)) << cookie.toStdString();
    EXPECT_TRUE(cookie.contains("MachineHash=" + machineHash(kSid))) << cookie.toStdString();
    const QString pageCookie =
        requestsTo("/vdesk/resource_template").value(0)["headers"].toObject()["Cookie"].toString();
    EXPECT_TRUE(pageCookie.contains("MRHSession=" + kSid)) << pageCookie.toStdString();

    // The page: added, connecting, connected, traffic; the last tunnel's
    // normal close ends the window without a disconnected event.
    // The bridge's own "disconnect" echoes the page's request (its report may
    // or may not leave before the page goes); it is not a tunnel event.
    EXPECT_EQ(QString::fromStdString(signalNames()).remove(QStringLiteral(" disconnect")).toStdString(),
              "onTunnelAdd onTunnelConnecting onTunnelConnected onTunnelData");
    EXPECT_EQ(pageSignals("onTunnelAdd").value(0).args, (QJsonArray{kResource, "VPN"}));
    EXPECT_EQ(pageSignals("onTunnelConnected").value(0).args, (QJsonArray{kResource, ""}));
    // The page disconnects after its third update, whose report may still be
    // on its way when the window closes.
    const QList<PageSignal> data = pageSignals("onTunnelData");
    ASSERT_GE(data.size(), 2);
    EXPECT_EQ(data.back().args, (QJsonArray{kResource, 33, 44, 11, 22}));

    // The daemon got the parameters and was stopped.
    const std::vector<std::string> input = svpn.lines("stdin ");
    ASSERT_EQ(input.size(), 1u);
    EXPECT_NE(input[0].find("=" + QByteArray("SESSION_ID=" + kSid.toUtf8()).toHex().toUpper().toStdString() + "&"),
              std::string::npos)
        << input[0];
    EXPECT_FALSE(svpn.lines("term").empty());

    EXPECT_TRUE(dialogs().startsWith("DIALOG title=[Tessal VPN - Security Warning] text=[The site " + site() +
                                     " is attempting to start a Virtual Private Network (VPN) connection"))
        << dialogs().toStdString();
    EXPECT_TRUE(dialogs().contains("text=[Do you really want to close tunnel e2e_na? This is the last resource. "
                                   "Application will be closed] pressed=[OK]"))
        << dialogs().toStdString();
    EXPECT_TRUE(log().contains("No live sessions, quitting application...."));
}

// Under tr_TR.UTF-8 (tolower leaves "I" as it is) the session id shows only in
// short form; a profile VERSION, an NA value and a page's resource id holding a
// line feed or a Unicode line break and a record of their own stay inside their record.
TEST_F(EndToEnd, ServerTextsCannotForgeRecordsOrShowTheSessionIdInAnyLocale)
{
    const QMap<QString, QString> turkish{{"LC_ALL", "tr_TR.UTF-8"}, {"LOCPATH", home.path()}};
    const bool made = QProcess::execute("localedef", {"-i", "tr_TR", "-f", "UTF-8", home.path() + "/tr_TR.UTF-8"}) == 0;
    const QString forged =
        QStringLiteral("\n2026-12-10,12:00:00:000, 4242,4242,, 1, /Session, 1, forged(), \u2028\u2029\u0085, ");
    const QJsonObject xml{{"Content-Type", "text/xml"}};
    SvpnStandIn svpn(kConnectedScript);
    serve({action("forge", "onTunnelData", 1, "disconnectResource", {"gone" + forged + "id"}),
           action("bye", "onTunnelData", 3, "disconnectResource", {kResource})},
          {QJsonObject{{"path", "/pre/config.php"},
                       {"headers", xml},
                       {"body", "<PROFILE><AUTOUPDATE_LINUX><PACKAGE><ITEM><ID>NetworkAccessAppX64.deb</ID><VERSION>"
                                "7270.0.0.1" +
                                    forged + "version</VERSION></ITEM></PACKAGE></AUTOUPDATE_LINUX></PROFILE>"}},
           QJsonObject{{"path", "/vdesk/vpn/connect.php3"},
                       {"headers", xml},
                       {"body", "<favorite><object><SESSION_ID>" + kSid + "</SESSION_ID><note>v" + forged +
                                    "value</note></object></favorite>"}}});
    client = start(launchUrl(), "btnAlwaysAllow,OK,OK", "client", made ? turkish : QMap<QString, QString>());
    EXPECT_EQ(finish(*client, 90000), 0) << log().toStdString();

    const QString text = log(), escaped = QString(forged)
                                              .replace("\n", "\\n")
                                              .replace(QChar(0x2028), "\\xe2\\x80\\xa8")
                                              .replace(QChar(0x2029), "\\xe2\\x80\\xa9")
                                              .replace(QChar(0x85), "\\xc2\\x85");
    EXPECT_FALSE(text.contains("\n2026-12-10,12:00:00:000, 4242") || text.contains(kSid)) << text.toStdString();
    for (const QString& record : {"Failed to parse server version '7270.0.0.1" + escaped + "version'",
                                  "note=v" + escaped + "value", "User pressed disconnect 'gone" + escaped + "id'"})
        EXPECT_TRUE(text.contains(record)) << record.toStdString();
    if (!made)
        GTEST_SKIP() << "localedef could not make tr_TR.UTF-8 (package locales): ran in the default locale";
}

// A profile that cannot be had ends the launch, of either kind, with its error
// shown, non-zero.
TEST_F(EndToEnd, FailedProfileIsShownAndEndsNonZero)
{
    const QList<QPair<QJsonObject, QString>> rows{
        {{{"status", 500}}, "Wrong HTTP code 500"},
        {{{"body_size", 100000}, {"cut_after", 5000}}, "Network error"},
        {{{"redirect", "/pre/config.php?version=2.0"}}, "Max HTTP redirection (10) reached"},
        {{{"endless_header", "line"}}, "Network error"}};
    const QString advice[] = {"Error occurred. Please relaunch network access resource from browser.",
                              "Endpoint inspection could not be run. Please start it again from the browser."};
    tessal::test::TestCertificates certs;
    server.stop();
    ASSERT_TRUE(certs.make() && server.start({{"http"}, {"tls", "https", certs.serverCert, certs.serverKey}}));
    const int tls = server.port("tls");
    const QString epi =
        QStringLiteral("tessal-epi://x?server=127.0.0.1&port=%1&protocol=https&sid=E%2").arg(tls).arg(QString(31, '0'));
    trustSite({site(), QStringLiteral("https://127.0.0.1:%1").arg(tls)});
    for (qsizetype i = 0; i < 2 * rows.size(); ++i) {
        auto [profile, reason] = rows[i % rows.size()];
        const bool inspection = i >= rows.size();
        profile["path"] = "/pre/config.php";
        serve({}, {profile}, false);
        server.clearLog();
        QFile::remove(home.path() + "/.TessalNetworks/vpn.log");
        client = start(inspection ? epi : launchUrl(), "OK", "client", {{"TESSAL_E2E_SYSTEM_CA", certs.caCert}});
        // Each answer ends, the endless header's too: the client closed it.
        EXPECT_TRUE(waitFor([&] { return answered("/pre/config.php"); }, 10000)) << reason.toStdString();
        EXPECT_EQ(finish(*client), 1) << reason.toStdString();
        EXPECT_EQ(dialogs(),
                  "DIALOG title=[Tessal VPN] text=[" + advice[inspection] + "<br>" + reason + "] pressed=[OK]");
        EXPECT_TRUE(log().contains("Profile download failed, " + reason)) << reason.toStdString();
    }
}

TEST_F(EndToEnd, SecondLaunchOfTheSameSessionAttachesToTheRunningWindow)
{
    SvpnStandIn svpn(kConnectedScript);
    trustSite();
    serve({});
    launch();
    ASSERT_TRUE(waitForSignal("onTunnelConnected")) << log().toStdString();

    // Other users read no secret off the process table: neither the
    // session's nor that of a launch waiting to hand its URL over.
    const std::string shown = std::string(TESSALVPN_E2E) + " tessal-vpn://launch";
    EXPECT_EQ(commandLineToOthers(client->processId()), shown);
    ASSERT_EQ(::kill(static_cast<pid_t>(client->processId()), SIGSTOP), 0);
    // Session ids compare without letter case.
    auto second = start(launchUrl(kSid.toUpper()), "OK", "second");
    EXPECT_TRUE(waitFor([&] { return log().contains("dispatching message to running instance"); }));
    EXPECT_EQ(commandLineToOthers(second->processId()), shown);
    ASSERT_EQ(::kill(static_cast<pid_t>(client->processId()), SIGCONT), 0);
    EXPECT_EQ(finish(*second), 0);
    EXPECT_TRUE(waitFor([&] { return log().contains("Failed to attach resource: Resource already running"); }))
        << log().toStdString();
    EXPECT_TRUE(text("second.err").isEmpty() || !text("second.err").contains("DIALOG"));
    EXPECT_TRUE(log().contains("dispatching message to running instance"));
    EXPECT_TRUE(
        log().contains("VPN session already exists: c6d7e8f9, Trying to attach resource e2e_na (network_access)..."))
        << log().toStdString();
    EXPECT_EQ(requestsTo("/my.report.na").size(), 2);
    EXPECT_EQ(pageSignals("onTunnelAdd").size(), 1);

    // The running tunnel carries on, and the page's own close ends it all.
    const int before = pageSignals("onTunnelData").size();
    EXPECT_TRUE(waitForSignal("onTunnelData", before + 2));
    serve({action("end", "onTunnelData", 1, "close")});
    EXPECT_EQ(finish(*client, 60000), 0) << log().toStdString();
    EXPECT_FALSE(svpn.lines("term").empty());
    EXPECT_EQ(dialogs(), QString());
}

// Two launches at once (a double click), with and without a session bus: one
// process serves both, one svpn daemon is started, none is left at the end.
TEST_F(EndToEnd, TwoLaunchesAtOnceShareOneInstanceAndOneSvpn)
{
    QTemporaryDir runtime;
    for (const bool bus : {true, false}) {
        SvpnStandIn svpn(kConnectedScript);
        trustSite();
        serve({action("bye", "onTunnelData", 3, "disconnectResource", {kResource})});
        QFile::remove(home.path() + "/.TessalNetworks/vpn.log");
        QMap<QString, QString> env{{"XDG_RUNTIME_DIR", runtime.path()}};
        if (!bus)
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + home.path() + "/no-such-bus";
        client = start(launchUrl(), "OK", "client", env);
        auto second = start(launchUrl(), "OK", "second", env);
        EXPECT_EQ(finish(*second, 90000), 0) << bus;
        EXPECT_EQ(finish(*client, 90000), 0) << bus << log().toStdString();
        EXPECT_EQ(log().count("----Session c6d7e8f9 starts----"), 1) << bus;
        EXPECT_EQ(svpn.lines("argv ").size(), 1u) << bus;
        EXPECT_TRUE(waitFor([] { return liveStandIns() == 0; }, 30000)) << bus;
    }
}

// The page's own calls while the tunnel is up: both diagnostics tables, the
// log level before and after switching it to basic, the connection details.
TEST_F(EndToEnd, PageAsksForDiagnosticsLogLevelAndDetails)
{
    SvpnStandIn svpn(kConnectedScript);
    trustSite();
    serve({action("routes", "onTunnelConnected", 1, "getRoutingTable"),
           action("addresses", "onTunnelConnected", 1, "getIpTable"),
           action("level", "onTunnelConnected", 1, "getLogLevel"),
           action("basic", "onTunnelConnected", 1, "setLogLevel", {false}),
           action("details", "onTunnelConnected", 1, "requestTunnelInfo"),
           action("level2", "onConnectionDetails", 1, "getLogLevel"),
           action("bye", "onTunnelData", 6, "close")}); // well after every answer has left
    launch();
    EXPECT_EQ(finish(*client, 90000), 0) << log().toStdString();

    QList<QPair<QString, QJsonValue>> results;
    for (const QJsonObject& r : server.requests()) {
        if (r["path"].toString() != QLatin1String("/__page/result"))
            continue;
        const QUrlQuery query(r["query"].toString());
        const QByteArray value = query.queryItemValue("value", QUrl::FullyDecoded).toUtf8();
        results << qMakePair(query.queryItemValue("method", QUrl::FullyDecoded),
                             QJsonDocument::fromJson("[" + value + "]").array().at(0));
    }
    QStringList tables;
    QList<QJsonValue> levels;
    for (const auto& [method, value] : results) {
        if (method == QLatin1String("getLogLevel"))
            levels << value;
        else if (method.endsWith(QLatin1String("Table")))
            tables << QString::fromUtf8(QByteArray::fromBase64(value.toString().toLatin1()));
    }
    ASSERT_EQ(tables.size(), 2) << log().toStdString();
    for (const QString& html : tables)
        EXPECT_TRUE(html.contains("<tr")) << html.toStdString();
    EXPECT_EQ(levels, (QList<QJsonValue>{true, false}));
    EXPECT_EQ(pageSignals("onConnectionDetails").size(), 1);
}

} // namespace
