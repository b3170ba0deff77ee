// Certificates and trust, the proxy and plain HTTP: what a server sends
// before its certificate is judged, a portal behind a proxy, refused
// plain-HTTP launches, a certificate the system trusts.

#include "EndToEnd.h"

#include <QDirIterator>

namespace {

// Before the trust question is answered, the start report's server sends
// header lines without end: the client closes that connection at once.
TEST_F(EndToEnd, EndlessReportHeaderEndsItsConnectionBeforeTheTrustQuestion)
{
    serve({}, {QJsonObject{{"path", "/my.report.na"}, {"endless_header", "lines"}}});
    launch("leave");
    ASSERT_TRUE(waitFor([&] { return !requestsTo("/my.report.na").isEmpty(); }, 30000)) << log().toStdString();
    EXPECT_TRUE(waitFor([&] { return answered("/my.report.na"); }, 10000)) << log().toStdString();
    EXPECT_EQ(client->state(), QProcess::Running);
}

// A server whose certificate the handshake takes but the verifier refuses
// (named only by its CN) answers before it is asked: after the handshake, in
// its last flight, or without end while the question is open. Nothing of it
// is taken; after "No" the one-time code gives no session.
TEST_F(EndToEnd, UnaskedAnswerIsNotTakenBeforeTheCertificateIsJudged)
{
    tessal::test::TestCertificates certs;
    ASSERT_TRUE(certs.make()) << certs.error().toStdString();
    tessal::test::TestCertificates::Blueprint cnOnly;
    cnOnly.name = "cnonly";
    cnOnly.extensions = QStringList{"subjectAltName = DNS:elsewhere.test", "extendedKeyUsage = serverAuth"};
    cnOnly.issuedByCa = true;
    QString cert, key;
    ASSERT_TRUE(certs.makeCertificate(cnOnly, &cert, &key)) << certs.error().toStdString();
    for (const char* mode : {"after", "flight", "endless"}) {
        AccessServer::Listener listener("http", "https", cert, key);
        listener.options = QStringLiteral(",unasked=") + mode;
        server.stop();
        ASSERT_TRUE(server.start({listener})) << server.error().toStdString();
        serve({}, {QJsonObject{{"path", "/unasked"}, {"headers", QJsonObject{{"X-ACCESS-Session-ID", kSid}}}}});
        QFile::remove(home.path() + "/.TessalNetworks/vpn.log");
        client = start(QString(launchUrl()).replace("protocol=http&", "protocol=https&") + "&otc=E2E0TC0000000042",
                       "No", "client", {{"TESSAL_E2E_SYSTEM_CA", certs.caCert}, {"TESSAL_E2E_HOLD_DIALOGS", "1"}});
        // The question stays open a while, the endless answer flowing meanwhile.
        QThread::sleep(2);
        command("answer\n");
        EXPECT_TRUE(waitFor([&] { return log().contains("Failed to exchange one time code with session ID"); }))
            << mode << log().toStdString();
        EXPECT_TRUE(log().contains("Invalid cert denied")) << mode << log().toStdString();
        EXPECT_FALSE(log().contains("exchanged session id is")) << mode;
        ASSERT_TRUE(waitFor([&] { return answered("/unasked"); }, 10000)) << mode;
        for (const QJsonObject& r : server.answers())
            EXPECT_LT(r["sent"].toDouble(), 64 << 20) << mode;
        client->kill();
        client->waitForFinished(5000);
    }
}

// Behind a proxy that allows CONNECT to port 443 only, an http portal gets
// its report and its profile request as forwarded requests.
TEST_F(EndToEnd, HttpPortalBehindAProxyIsReached)
{
    server.stop();
    ASSERT_TRUE(server.start({{"http"}, {"proxy", "proxy"}})) << server.error().toStdString();
    const QString portal = QStringLiteral("http://portal.test:%1").arg(server.port());
    const QString proxy = QStringLiteral("http://127.0.0.1:%1").arg(server.port("proxy"));
    trustSite({portal});
    serve({}, {QJsonObject{{"path", "/pre/config.php"}, {"status", 500}}}, false);
    client = start(QString(launchUrl()).replace("server=127.0.0.1", "server=portal.test"), "OK", "client",
                   {{"http_proxy", proxy}, {"https_proxy", proxy}});
    EXPECT_EQ(finish(*client), 1) << log().toStdString();
    QStringList forwarded;
    for (const QJsonObject& r : server.requests())
        if (r["scheme"] == "proxy")
            forwarded << r["method"].toString() + ' ' + r["target"].toString().section('?', 0, 0);
    EXPECT_EQ(forwarded, QStringList({"GET " + portal + "/my.report.na", "GET " + portal + "/pre/config.php"}));
    EXPECT_TRUE(log().contains("Profile download failed, Wrong HTTP code 500")) << log().toStdString();
}

// Behind a proxy that asks for Basic credentials, held in the proxy setting
// as desktops write it: over http and https the client's exchanges and the
// window's page pass it, and the password is in no log, file or command line.
// Without credentials the refusal is logged and the launch fails. A CONNECT
// answer without end is closed at the head's bound, the client kept small.
TEST_F(EndToEnd, PortalBehindAProxyThatAsksForCredentialsIsReached)
{
    tessal::test::TestCertificates certs;
    tessal::test::TestCertificates::Blueprint named;
    named.name = "portal";
    named.subject = "/CN=portal.test";
    named.extensions = QStringList{"subjectAltName = DNS:portal.test", "extendedKeyUsage = serverAuth"};
    named.issuedByCa = true;
    QString cert, key;
    ASSERT_TRUE(certs.make() && certs.makeCertificate(named, &cert, &key)) << certs.error().toStdString();
    const QByteArray password = "pr0xy-s3cret";
    const struct {
        bool tls, credentials, endless;
    } rows[] = {
        {false, true, false}, {true, true, false}, {false, false, false}, {true, false, false}, {true, true, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.tls ? "https" : "http") + (row.credentials ? "" : ", none set") +
                     (row.endless ? ", endless" : ""));
        AccessServer::Listener proxy("proxy", "proxy");
        proxy.options = ",tunnel=tls,auth=user:" + password + (row.endless ? ",connect=endless" : "");
        server.stop();
        ASSERT_TRUE(server.start({{"http"}, {"tls", "https", cert, key}, proxy})) << server.error().toStdString();
        const QString setting = "http://" + (row.credentials ? "user:" + password + "@" : QString()) +
                                "127.0.0.1:" + QString::number(server.port("proxy")) + "/";
        SvpnStandIn svpn(kConnectedScript);
        serve({action("bye", "onTunnelData", 1, "disconnectResource", {kResource})});
        QFile::remove(home.path() + "/.TessalNetworks/vpn.log");
        QString url = QString(launchUrl()).replace("server=127.0.0.1", "server=portal.test");
        if (row.tls)
            url.replace("protocol=http&", "protocol=https&").replace(QString::number(server.port()), "443");
        // The endless row leaves the trust question open: the client lives on.
        client = start(url, row.endless ? "leave" : "btnAlwaysAllow,OK", "client",
                       {{"http_proxy", setting}, {"https_proxy", setting}, {"TESSAL_E2E_SYSTEM_CA", certs.caCert}});
        const QString where = QStringLiteral("Proxy 127.0.0.1:%1 asks for credentials (").arg(server.port("proxy"));
        if (row.endless) {
            ASSERT_TRUE(waitFor([&] { return answered("CONNECT portal.test:443"); }, 30000)) << log().toStdString();
            for (const QJsonObject& r : server.answers())
                EXPECT_LT(r["sent"].toDouble(), 64 << 20);
            EXPECT_TRUE(log().contains("Response header exceeds 65536 bytes, connection closed"));
            QFile status(QStringLiteral("/proc/%1/status").arg(client->processId()));
            ASSERT_TRUE(client->state() == QProcess::Running && status.open(QIODevice::ReadOnly));
            static const QRegularExpression peak("VmHWM:\\s+(\\d+) kB");
            const long long peakKiB = peak.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
            EXPECT_TRUE(peakKiB > 0 && peakKiB < 512 << 10) << peakKiB;
            continue;
        }
        if (!row.credentials) {
            EXPECT_EQ(finish(*client), 1) << log().toStdString();
            EXPECT_TRUE(log().contains(where + "Basic realm=\"stand-in proxy\"); none are set for it"));
            EXPECT_TRUE(log().contains("Profile download failed"));
            continue;
        }
        ASSERT_TRUE(waitForSignal("onTunnelConnected")) << log().toStdString();
        std::set<int> processes = descendants(static_cast<int>(client->processId()));
        processes.insert(static_cast<int>(client->processId()));
        for (const int pid : processes)
            EXPECT_EQ(commandLine(pid).find(password.toStdString()), std::string::npos) << pid;
        EXPECT_EQ(finish(*client, 90000), 0) << log().toStdString();
        // The client's exchanges and the engine's page, with the credentials.
        QStringList seen;
        for (const QJsonObject& r : server.requests())
            if (r["headers"].toObject().contains("Proxy-Authorization"))
                seen << r["method"].toString() + ' ' + r["target"].toString().section('/', 0, 2);
        const QString portal =
            row.tls ? "CONNECT portal.test:443" : "GET http://portal.test:" + QString::number(server.port());
        EXPECT_GE(seen.count(portal), 3) << seen.join('\n').toStdString();
        EXPECT_TRUE(log().contains(where + "realm \"stand-in proxy\"); answered with those set for it"));
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly) && !file.readAll().contains(password))
                << file.fileName().toStdString();
        }
    }
}

// A page that launches plain-HTTP inspection sessions in a burst while the
// box refusing such a launch is open: one box at most, and while it is open
// it holds a place among the 20 inspection sessions.
TEST_F(EndToEnd, HttpRefusalsInABurstShowOneBoxThatCountsAgainstTheLimit)
{
    constexpr int kBurst = 30;
    tessal::test::TestCertificates certs;
    ASSERT_TRUE(certs.make()) << certs.error().toStdString();
    QList<AccessServer::Listener> listeners;
    for (int i = 0; i < 21; ++i)
        listeners << AccessServer::Listener(QStringLiteral("l%1").arg(i), "https", certs.serverCert, certs.serverKey);
    server.stop();
    ASSERT_TRUE(server.start(listeners)) << server.error().toStdString();
    // Sessions wait for their profile for good.
    ASSERT_TRUE(server.setRoutes(QJsonArray{QJsonObject{{"path", "/pre/config.php"}, {"silence", true}}}));
    QStringList sites;
    for (int i = 0; i < 21; ++i)
        sites << QStringLiteral("https://127.0.0.1:%1").arg(server.port(QStringLiteral("l%1").arg(i)));
    trustSite(sites);

    auto epi = [&](int listener, const QString& protocol) {
        return QStringLiteral("tessal-epi://x?server=127.0.0.1&port=%1&protocol=%2&sid=E%3")
            .arg(server.port(QStringLiteral("l%1").arg(listener)))
            .arg(protocol)
            .arg(listener, 31, 10, QLatin1Char('0'));
    };
    auto launchOverBus = [](const QString& url) {
        QDBusMessage signal = QDBusMessage::createSignal("/", "com.tessal.tessalvpn.interface", "CreateSession");
        signal << url;
        return QDBusConnection::sessionBus().send(signal);
    };
    const QString shown = "Communication over HTTP is not allowed; launch refused, its message is already shown";
    const QString limit = "Max session limit reached; not creating new sessions. Max:, 20";
    const QRegularExpression starts("----Session \\S+ starts----");
    const struct {
        int held;
        int refusedAsShown;
        int refusedByLimit;
        int sessionsWhileOpen;
    } rows[] = {{0, kBurst - 1, 0, 1}, {19, 0, kBurst, 19}};
    for (const auto& row : rows) {
        QFile::remove(home.path() + "/.TessalNetworks/vpn.log");
        client = start(QString(), "OK", "client",
                       {{"TESSAL_E2E_HOLD_DIALOGS", "1"}, {"TESSAL_E2E_SYSTEM_CA", certs.caCert}});
        ASSERT_TRUE(tessal::test::waitUntilServing(QDBusConnection::sessionBus(), client->processId(), 30000));
        for (int i = 0; i < row.held; ++i)
            ASSERT_TRUE(launchOverBus(epi(i, "https")));
        ASSERT_TRUE(waitFor([&] { return log().count(starts) == row.held; }, 30000)) << log().toStdString();

        // The burst, then a launch over HTTPS while the box is still open.
        for (int i = 0; i < kBurst; ++i)
            ASSERT_TRUE(launchOverBus(epi(20, "http")));
        ASSERT_TRUE(launchOverBus(epi(row.held, "https")));
        EXPECT_TRUE(waitFor(
            [&] {
                return log().count(shown) == row.refusedAsShown && log().count(limit) == row.refusedByLimit &&
                       log().count(starts) == row.sessionsWhileOpen;
            },
            30000))
            << row.held << ": " << log().count(shown) << " " << log().count(limit) << " " << log().count(starts);

        // Once the box is answered, the place it held is free again.
        command("answer\n");
        ASSERT_TRUE(waitFor([&] { return !dialogs().isEmpty(); }, 30000)) << row.held;
        ASSERT_TRUE(launchOverBus(epi(row.held + 1, "https")));
        EXPECT_TRUE(waitFor([&] { return log().count(starts) == row.sessionsWhileOpen + 1; }, 30000)) << row.held;
        EXPECT_EQ(
            dialogs().toStdString(),
            "DIALOG title=[Tessal VPN] text=[Communication over HTTP is not allowed, please use HTTPS] pressed=[OK]")
            << row.held;
        client->kill();
        client->waitForFinished(10000);
    }
}

// An access server on a certificate of a CA in the system's store, which the
// HTTP client reads and the web engine does not:
// the window trusts what the client verified and reaches the resource page.
TEST_F(EndToEnd, HttpsServerOnACertificateTheSystemTrustsReachesThePage)
{
    tessal::test::TestCertificates certs;
    ASSERT_TRUE(certs.make()) << certs.error().toStdString();
    // The server's own copies: its certificate is renewed while the session runs.
    const QString cert = home.path() + "/server.pem", key = home.path() + "/server.key";
    ASSERT_TRUE(QFile::copy(certs.serverCert, cert) && QFile::copy(certs.serverKey, key));
    server.stop();
    ASSERT_TRUE(server.start({AccessServer::Listener("http", "https", cert, key)})) << server.error().toStdString();
    SvpnStandIn svpn(kConnectedScript);
    serve({});
    qputenv("TESSAL_E2E_SYSTEM_CA", certs.caCert.toLocal8Bit());
    client = start(QString(launchUrl()).replace("protocol=http&", "protocol=https&"), "btnAlwaysAllow,OK", "client");
    qunsetenv("TESSAL_E2E_SYSTEM_CA");
    ASSERT_TRUE(waitForSignal("onTunnelConnected")) << log().toStdString();

    const QString accepted =
        "Certificate verified by the system accepted, url https://127.0.0.1:" + QString::number(server.port()) + "/";
    EXPECT_TRUE(log().contains(accepted + "vdesk/resource_template")) << log().toStdString();
    const int before = log().count(accepted);
    QString renewedCert, renewedKey;
    ASSERT_TRUE(certs.makeServerCertificate("renewed", &renewedCert, &renewedKey)) << certs.error().toStdString();
    ASSERT_EQ(::rename(QFile::encodeName(renewedKey).constData(), QFile::encodeName(key).constData()), 0);
    ASSERT_EQ(::rename(QFile::encodeName(renewedCert).constData(), QFile::encodeName(cert).constData()), 0);
    // The page's next requests meet the renewed certificate, and the page goes on to the end.
    EXPECT_TRUE(waitFor([&] { return log().count(accepted) > before; })) << log().toStdString();
    serve({action("bye", "onTunnelData", 1, "disconnectResource", {kResource})});
    EXPECT_EQ(finish(*client, 90000), 0) << log().toStdString();

    EXPECT_EQ(pageSignals("onTunnelConnected").size(), 1) << signalNames() << log().toStdString();
    EXPECT_TRUE(pageSignals("onTunnelError").isEmpty()) << signalNames();
    EXPECT_FALSE(dialogs().contains("Certificate Warning")) << dialogs().toStdString();
    EXPECT_FALSE(log().contains("Certificate refused")) << log().toStdString();
}

} // namespace
