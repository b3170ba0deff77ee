// The session window's certificates: the page trusts what the HTTP client
// would trust.

#include <QScopeGuard>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include "BrowserWindowTest.h"
#include "ModalDialogAnswerer.h"

// HTTPS: the certificate the user accepted in the HTTP client's dialog is
// accepted by the page too, and only that one; the cookies are secure.
void BrowserWindowTest::acceptedCertificateOnly()
{
    {
        test::ModalDialogAnswerer answerer("accept");
        QVERIFY(fetch(server.url("/__page/x", "tls")));
        QCOMPARE(answerer.count(), 1);
    }
    Window w;
    w.controller->start(info(server.url("/", "tls")));
    QTRY_VERIFY_WITH_TIMEOUT(!w.tunnels.empty() && !requests("/__page/ready", "tls").isEmpty(), 20000);
    QVERIFY(requests("/vdesk/resource_template", "tls")[0]["headers"].toObject()["Cookie"].toString().contains(
        "MRHSession=" + kSid));

    Window other;
    other.controller->start(info(server.url("/", "tls2")));
    QTRY_VERIFY_WITH_TIMEOUT(ShellTestSeam::isErrorPageShown(*other.controller), 20000);
    QVERIFY(requests("/vdesk/resource_template", "tls2").isEmpty());
}

// A chain the HTTP client would verify (its CA here plays one of the
// system's store, which the engine does not know) is accepted for the
// name asked for, on any node, port or renewal; a certificate the user
// accepted by hand only on its own port; anything else is refused and
// said so. The server's certificate refused in the controller's own
// client ends the window.
void BrowserWindowTest::certificateTrustFollowsTheHttpClient()
{
    // The "ca" port serves copies, so that it can be made to present another certificate.
    QTemporaryDir dir;
    const QString servedCert = dir.filePath("served.pem"), servedKey = dir.filePath("served.key");
    auto serve = [&](const QString& cert, const QString& key) {
        QFile c(cert), k(key), sc(servedCert), sk(servedKey);
        return c.open(QIODevice::ReadOnly) && k.open(QIODevice::ReadOnly) && sc.open(QIODevice::WriteOnly) &&
               sk.open(QIODevice::WriteOnly) && sc.write(c.readAll()) > 0 && sk.write(k.readAll()) > 0;
    };
    // Two more leaves of the CA: another node behind the name, and a renewal.
    QString secondCert, secondKey, renewedCert, renewedKey;
    QVERIFY2(certs.makeServerCertificate("second", &secondCert, &secondKey) &&
                 certs.makeServerCertificate("renewed", &renewedCert, &renewedKey),
             qPrintable(certs.error()));
    // Chains through an intermediate of the CA, served as one file: one
    // good, one whose intermediate serves clients only, and one whose
    // leaf names the IP host only in its CN.
    auto chainOf = [&](const QString& name, const QString& caUsage, const QString& leafNames, const QString& leafName,
                       QString* chain, QString* chainKey) {
        test::TestCertificates::Blueprint inter;
        inter.name = name + "_ca";
        inter.subject = "/CN=" + name + " CA";
        inter.extensions = {"basicConstraints = critical, CA:TRUE", "keyUsage = critical, keyCertSign, cRLSign"};
        if (!caUsage.isEmpty())
            inter.extensions << "extendedKeyUsage = " + caUsage;
        inter.issuedByCa = true;
        test::TestCertificates::Blueprint leaf;
        leaf.name = name;
        leaf.subject = "/CN=" + leafName;
        leaf.extensions = {"subjectAltName = " + leafNames, "extendedKeyUsage = serverAuth"};
        QString interCert, interKey, leafCert;
        if (!certs.makeCertificate(inter, &interCert, &interKey))
            return false;
        leaf.issuerCert = interCert;
        leaf.issuerKey = interKey;
        if (!certs.makeCertificate(leaf, &leafCert, chainKey))
            return false;
        QFile l(leafCert), i(interCert), out(dir.filePath(name + ".chain.pem"));
        *chain = out.fileName();
        return l.open(QIODevice::ReadOnly) && i.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly) &&
               out.write(l.readAll() + i.readAll()) > 0;
    };
    QString viaCert, viaKey, clientCert, clientKey, cnCert, cnKey;
    QVERIFY2(chainOf("via", {}, "IP:127.0.0.1", "127.0.0.1", &viaCert, &viaKey) &&
                 chainOf("clients", "clientAuth", "IP:127.0.0.1", "127.0.0.1", &clientCert, &clientKey) &&
                 chainOf("cn", {}, "DNS:vpn.example", "127.0.0.1", &cnCert, &cnKey),
             qPrintable(certs.error()));
    QVERIFY(serve(certs.serverCert, certs.serverKey));
    test::AccessServer ca;
    QVERIFY2(ca.start({test::AccessServer::Listener("ca", "https", servedCert, servedKey),
                       test::AccessServer::Listener("hand", "https", certs.selfCert, certs.selfKey),
                       test::AccessServer::Listener("hand2", "https", certs.selfCert, certs.selfKey)}),
             qPrintable(ca.error()));
    QVERIFY(ca.setRoutes(
        {QJsonObject{{"path", "/vdesk/resource_template"},
                     {"body_file", pageFile()},
                     {"headers", QJsonObject{{"Content-Type", "text/html"}}}},
         QJsonObject{{"path", "/vdesk/vpn/connect.php3"}, {"body", "<favorite><object><a>1</a></object></favorite>"}},
         QJsonObject{{"path_prefix", "/__page/"}, {"status", 204}}}));
    auto served = [&](const QString& path, const QString& listener) {
        int n = 0;
        for (const QJsonObject& r : ca.requests())
            n += r["path"].toString() == path && r["listener"].toString() == listener;
        return n;
    };
    {
        test::ModalDialogAnswerer byHand("accept");
        QVERIFY(fetch(ca.url("/__page/x", "hand")));
        QCOMPARE(byHand.count(), 1);
    }

    test::ModalDialogAnswerer answerer("reject");
    Window refusing; // its client was made before the CA came
    const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
    auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(saved); });
    QSslConfiguration withCa = saved;
    withCa.addCaCertificates(certs.caCert);
    QSslConfiguration::setDefaultConfiguration(withCa);
    QVERIFY(fetch(ca.url("/__page/x", "ca")));
    QCOMPARE(answerer.count(), 0);

    struct Row {
        const char* what;
        QString listener, host, cert, key; // host and files empty: 127.0.0.1 and as served
        bool reaches;
        QString logged; // beginning of the record of the refusal
    } rows[] = {
        {"the verified certificate", "ca", {}, certs.serverCert, certs.serverKey, true, {}},
        {"another node's certificate from the same CA", "ca", {}, secondCert, secondKey, true, {}},
        {"another name of the server in its certificate", "ca", "localhost", {}, {}, true, {}},
        {"a certificate the HTTP client would not accept",
         "ca",
         {},
         certs.otherSelfCert,
         certs.otherSelfKey,
         false,
         "Certificate refused, url " + ca.url("/vdesk/resource_template", "ca").toString() + ", error "},
        {"a chain through an intermediate", "ca", {}, viaCert, viaKey, true, {}},
        {"a chain through an intermediate for clients only",
         "ca",
         {},
         clientCert,
         clientKey,
         false,
         "Certificate refused, url " + ca.url("/vdesk/resource_template", "ca").toString() + ", error "},
        {"an IP host named only by the CN of a certificate with names",
         "ca",
         {},
         cnCert,
         cnKey,
         false,
         "Certificate refused, url " + ca.url("/vdesk/resource_template", "ca").toString() + ", error "},
        {"the certificate the user accepted, on its port", "hand", {}, {}, {}, true, {}},
        {"the certificate the user accepted, on another port",
         "hand2",
         {},
         {},
         {},
         false,
         "Request to " + ca.url("/vdesk/resource_template", "hand2").toString() + " blocked"},
    };
    for (const Row& row : rows) {
        if (!row.cert.isEmpty())
            QVERIFY(serve(row.cert, row.key));
        log.clear();
        ca.clearLog();
        QUrl url = ca.url("/", row.listener);
        if (!row.host.isEmpty())
            url.setHost(row.host);
        Window w;
        w.controller->start(info(url));
        if (row.reaches) {
            QTRY_VERIFY2_WITH_TIMEOUT(!w.tunnels.empty() && served("/__page/ready", row.listener) > 0, row.what, 20000);
            QVERIFY2(!ShellTestSeam::isErrorPageShown(*w.controller), row.what);
            continue;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(ShellTestSeam::isErrorPageShown(*w.controller), row.what, 20000);
        QCOMPARE(served("/vdesk/resource_template", row.listener), 0);
        QVERIFY2(log.contains(", " + row.logged.toStdString()), row.what);
        QVERIFY2(log.withMessage("Failure occurred:, Failed to download resource page, The certificate of the "
                                 "server " +
                                 ca.url("", row.listener).toString() + " was refused")
                         .size() == 1,
                 row.what);
    }
    QCOMPARE(answerer.count(), 0);

    // Renewed during the session: the page's next requests meet the new
    // certificate and reach the server, a reload too; the tunnel goes on.
    {
        QVERIFY(serve(certs.serverCert, certs.serverKey));
        Window w;
        w.controller->start(info(ca.url("/", "ca")));
        QTRY_VERIFY_WITH_TIMEOUT(!w.tunnels.empty() && served("/__page/ready", "ca") > 0, 20000);
        log.clear();
        QVERIFY(serve(renewedCert, renewedKey));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(", Certificate verified by the system accepted, url " +
                                              ca.url("/__page/", "ca").toString().toStdString()),
                                 20000);
        const int polls = served("/__page/actions", "ca");
        QTRY_VERIFY_WITH_TIMEOUT(served("/__page/actions", "ca") > polls + 2, 20000);
        ShellTestSeam::webView(*w.controller)->reload();
        QTRY_COMPARE_WITH_TIMEOUT(served("/vdesk/resource_template", "ca"), 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(served("/__page/ready", "ca") > 1, 20000);
        QCOMPARE(w.errors->count(), 0);
        QCOMPARE(w.realClose->count(), 0);
        QVERIFY(w.tunnels[0]->opened);
        QVERIFY(!ShellTestSeam::isErrorPageShown(*w.controller));
    }

    refusing.controller->start(info(ca.url("/", "ca")));
    QTRY_COMPARE_WITH_TIMEOUT(refusing.realClose->count(), 1, 20000);
    QCOMPARE(answerer.count(), 1);
    QVERIFY(refusing.tunnels.empty());
}
