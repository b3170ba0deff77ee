// The session window's page texts, links, the logout rule, the origin guard,
// the error page and closing.

#include <QDesktopServices>
#include <QTcpServer>
#include <QTemporaryFile>

#include "BrowserWindowTest.h"
#include "ModalDialogAnswerer.h"

// The page's texts reach the question box as text; the program's own markup
// in a report stays markup while the values in it are escaped.
void BrowserWindowTest::pageTextsStayText()
{
    {
        Window w;
        QVERIFY(setRoutes(
            {QJsonObject{{"call", "setQuitMessage"},
                         {"args", QJsonArray{"<img src='file:///nonexistent'> <a href=\"http://x/\">go</a>\nnext"}}}}));
        startOpened(w);
        QTRY_VERIFY_WITH_TIMEOUT(ShellTestSeam::quitMessage(*w.controller).contains("go"), 20000);
        test::ModalDialogAnswerer answerer("Cancel");
        ShellTestSeam::mainWindow(*w.controller)->close();
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().text, QStringLiteral("&lt;img src='file:///nonexistent'&gt; &lt;a "
                                                      "href=&quot;http://x/&quot;&gt;go&lt;/a&gt;<br>next"));
        // Closing already: a second close request asks nothing.
        w.controller->closeAllAndExit();
        ShellTestSeam::mainWindow(*w.controller)->close();
        QCOMPARE(answerer.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(w.realClose->count(), 1, 20000);
    }
    QJsonArray routes{QJsonObject{{"path", "/broken"},
                                  {"status", 500},
                                  {"reason", "Bad <i>gateway</i>"},
                                  {"headers", QJsonObject{{"Content-Type", "text/html"}}},
                                  {"body", "broken"}}};
    QVERIFY(server.setRoutes(routes));
    Window w;
    w.controller->createMainWindow();
    w.controller->loadStartPage(server.url("/broken"), true);
    ShellTestSeam::networkManager(*w.controller).HttpGet(server.url("/broken"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(ShellTestSeam::isErrorPageShown(*w.controller), 20000);
    qt::WebView* view = ShellTestSeam::webView(*w.controller);
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(view, "document.querySelector('.textDiv') ? 'y' : ''") == "y", 20000);
    QCOMPARE(evaluate(view, "document.querySelector('.textDiv b').textContent"), server.url("").toString());
    QVERIFY(evaluate(view, "document.querySelector('.textDiv').textContent").contains("Bad <i>gateway</i>"));
}

// An external scheme opens nothing and fails nothing, a refused permission
// reaches the page, the logout rule holds only on the server's origin.
void BrowserWindowTest::linksAndLogout()
{
    QVERIFY(setRoutes({}, "http",
                      {QJsonObject{{"path", "/links"},
                                   {"headers", QJsonObject{{"Content-Type", "text/html"}}},
                                   {"body", "<a href='tessal-test-ext:open' style='display:block;width:600px;"
                                            "height:400px'>open</a>"}}}));
    QDesktopServices::setUrlHandler("tessal-test-ext", this, "openExternally");
    externallyOpened.clear();
    Window w;
    startOpened(w);
    qt::WebView* view = ShellTestSeam::webView(*w.controller);
    const QString page = server.url("/links").toString();
    view->load(server.url("/links"), true);
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, "document.elementFromPoint(100, 100).tagName"), QStringLiteral("A"),
                              20000);
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(100, 100));
    QTRY_COMPARE_WITH_TIMEOUT(log.withMessage("Failed to load page " + page).size(), 1, 20000);
    QVERIFY(externallyOpened.isEmpty());
    QCOMPARE(w.errors->count(), 0);

    // A denied feature is what the page sees.
    evaluate(view, "Notification.requestPermission().then(function (p) { document.title = 'permission ' + p; })");
    QTRY_COMPARE_WITH_TIMEOUT(view->title(), QStringLiteral("permission denied"), 20000);
    QCOMPARE(log.withMessage(QStringLiteral("Not supported, url %1, feature %2, denied")
                                 .arg(server.url("/").toString())
                                 .arg(int(QWebEnginePage::Notifications)))
                 .size(),
             1);

    // A resource still running is asked about, even when reported as failed.
    w.controller->ReportErrorToUser(true, "res1", "Failed", "x");
    test::ModalDialogAnswerer answerer("Cancel");
    ShellTestSeam::webBridge(*w.controller).disconnectResource("res1");
    QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), 1, 20000);
    QCOMPARE(w.gone->count(), 0);

    // Another origin's logout page ends nothing; the server's own, without
    // "errorcode", closes every resource without a report.
    const QUrl foreign = server.url("/my.logout.php3", "other");
    view->load(foreign, true);
    QTRY_COMPARE_WITH_TIMEOUT(log.withMessage("Successfilly loaded page " + foreign.toString()).size(), 1, 20000);
    QVERIFY(log.withMessage("Closing resource res1...").isEmpty());
    view->load(server.url("/my.logout.php3"), true);
    QTRY_COMPARE_WITH_TIMEOUT(w.realClose->count(), 1, 20000);
    QCOMPARE(w.errors->count(), 1);
    QVERIFY(!ShellTestSeam::isErrorPageShown(*w.controller));
    QCOMPARE(answerer.count(), 1);
}

// A document of another origin (another port) gets no transport of the
// web channel: nothing it sends reaches the GUI thread, and nothing of
// the bridge reaches it.
void BrowserWindowTest::foreignDocumentGetsNothing()
{
    Window w;
    startOpened(w);
    qt::WebView* view = ShellTestSeam::webView(*w.controller);
    const QString probe = "document.readyState + ' ' + (window.qt && qt.webChannelTransport ? 'transport' : "
                          "'none') + ' ' + (external && external.onTunnelAdd ? 'bridge' : 'none')";
    QCOMPARE(evaluate(view, probe), QStringLiteral("complete transport bridge"));
    const QUrl foreign = server.url("/vdesk/resource_template", "other");
    view->load(foreign, true);
    QTRY_COMPARE_WITH_TIMEOUT(view->url(), foreign, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, probe), QStringLiteral("complete none none"), 20000);
    // It may make a transport of its own: the bridge says nothing to it.
    QCOMPARE(evaluate(view, "var heard = 0; window.qt = {webChannelTransport: {send: function () {}, "
                            "onmessage: function () { ++heard; }}}; 'made'"),
             QStringLiteral("made"));
    QSignalSpy data(&ShellTestSeam::webBridge(*w.controller),
                    SIGNAL(onTunnelData(QString, qlonglong, qlonglong, qlonglong, qlonglong)));
    emit ShellTestSeam::webBridge(*w.controller).onTunnelData("res1", 1, 2, 3, 4);
    QCOMPARE(data.count(), 0);
    QTest::qWait(300);
    QCOMPARE(evaluate(view, "String(heard)"), QStringLiteral("0"));
    QVERIFY(requests("/__page/ready", "other").isEmpty());
    QVERIFY(log.withMessage("User pressed disconnect 'res1' tunnel").isEmpty());
}

// The session's cookies reach only the server's own origin, also when the
// page goes, or is sent, to another port of the same host.
void BrowserWindowTest::cookiesStayWithTheServerOrigin()
{
    Window w;
    QVERIFY(
        setRoutes({}, "http", {QJsonObject{{"path", "/hop"}, {"redirect", "http://127.0.0.1:{port:other}/landed"}}}));
    startOpened(w);
    const struct {
        QUrl load;
        const char* arrives; // path of the request on the other port
    } rows[] = {{server.url("/hop"), "/landed"}, {server.url("/direct", "other"), "/direct"}};
    for (const auto& row : rows) {
        ShellTestSeam::webView(*w.controller)->load(row.load, true);
        QTRY_VERIFY2_WITH_TIMEOUT(!requests(row.arrives, "other").isEmpty(), row.arrives, 20000);
        const QString cookie = requests(row.arrives, "other")[0]["headers"].toObject()["Cookie"].toString();
        QVERIFY2(!cookie.contains("MRHSession") && !cookie.contains("MachineHash"), qPrintable(cookie));
    }
    QVERIFY(requests("/hop")[0]["headers"].toObject()["Cookie"].toString().contains("MRHSession=" + kSid));
}

// A server known by a look-alike name: the title and the error texts show
// it in ASCII form. main() sends the first name to the stand-in and makes
// the second one unresolvable.
void BrowserWindowTest::lookAlikeServerNamesInAsciiForm()
{
    const QString port = QString::number(server.port());
    const struct {
        const char* ace;
        bool reaches;
    } rows[] = {{"vpn.xn--80ak6aa92e.com", true}, {"vpn.xn--exmple-4nf.com", false}};
    for (const auto& row : rows) {
        QUrl url(QStringLiteral("http://127.0.0.1:") + port + "/");
        url.setHost(QUrl::fromAce(row.ace, QUrl::IgnoreIDNWhitelist));
        QVERIFY(url.toString().contains(QChar(0x0430)));
        const QString shown = QStringLiteral("http://") + row.ace + ":" + port;
        Window w;
        w.controller->start(info(url));
        if (row.reaches) {
            QTRY_COMPARE_WITH_TIMEOUT(ShellTestSeam::mainWindow(*w.controller)->windowTitle(),
                                      "res1 - " + shown + " - Tessal VPN", 20000);
            continue;
        }
        QTRY_VERIFY_WITH_TIMEOUT(ShellTestSeam::isErrorPageShown(*w.controller), 20000);
        QCOMPARE(log.withMessage("Failure occurred:, Failed to download resource page, Connection to " + shown +
                                 " was interrupted")
                     .size(),
                 1);
    }
}

// Load failures, the logout page and the page's own close request.
void BrowserWindowTest::errorsAndClosing()
{
    QTcpServer closedPort;
    QVERIFY(closedPort.listen(QHostAddress::LocalHost));
    const quint16 port = closedPort.serverPort();
    closedPort.close();
    {
        Window w;
        w.controller->start(info(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
        QTRY_VERIFY_WITH_TIMEOUT(ShellTestSeam::isErrorPageShown(*w.controller), 20000);
        QCOMPARE(log.withMessage(QStringLiteral("Failure occurred:, Failed to download resource page, Connection to "
                                                "http://127.0.0.1:%1 was interrupted")
                                     .arg(port))
                     .size(),
                 1);
        // The error page's Close link ends the window.
        QTRY_VERIFY_WITH_TIMEOUT(!log.withMessage("Successfilly loaded page about:blank").isEmpty(), 20000);
        evaluate(ShellTestSeam::webView(*w.controller), "document.querySelector('a.close').click()");
        QTRY_COMPARE_WITH_TIMEOUT(w.realClose->count(), 1, 20000);
    }
    {
        // Before start the page's close request is ignored; after it, it ends the window once.
        Window w;
        w.controller->onWindowCloseRequestedByJS();
        QTest::qWait(200);
        QCOMPARE(w.realClose->count(), 0);
        startOpened(w);
        QVERIFY(setRoutes({QJsonObject{{"close", true}}, QJsonObject{{"close", true}}}));
        QTRY_COMPARE_WITH_TIMEOUT(w.realClose->count(), 1, 10000);
        QTest::qWait(300);
        QCOMPARE(w.realClose->count(), 1);
    }
    {
        Window w;
        startOpened(w);
        ShellTestSeam::webView(*w.controller)->load(server.url("/my.logout.php3?errorcode=%3Cb%3E7"), true);
        QTRY_COMPARE_WITH_TIMEOUT(w.realClose->count(), 1, 20000);
        QCOMPARE(log.withMessage("Failure occurred:, Your session could not be established, The session reference "
                                 "number: 23456789 Error: <b>7.")
                     .size(),
                 1);
    }
    // A parameter reply past 16 MiB, or one whose depth only its reader
    // sees, is refused before it is parsed.
    QTemporaryFile big;
    QVERIFY(big.open() && big.resize(16 * 1024 * 1024 + 1));
    QString hidden = "<favorite><object>";
    for (int i = 0; i < 100000; ++i)
        hidden += "<a><!</>";
    const struct {
        QJsonObject route;
        const char* failure;
    } rows[] = {{{{"body_file", big.fileName()}}, "The reply is larger than 16777216 bytes"},
                {{{"body", hidden}}, "The reply is nested deeper than 64 levels"}};
    for (const auto& row : rows) {
        QJsonObject route = row.route;
        route.insert("path", "/vdesk/vpn/connect.php3");
        QVERIFY(setRoutes({}, "http", {route}));
        Window w;
        w.controller->start(info(server.url("/")));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(std::string("Failed to parse Network access parameters, ") + row.failure),
                                 20000);
        QVERIFY(w.tunnels.empty());
    }
    QVERIFY(log.contains("Network access parameters reply too large, limit 16777216"));
}
