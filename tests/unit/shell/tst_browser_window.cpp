// The session window's test program (BrowserWindowTest.h): the set-up, the
// bridge's names, the window and its page filter, and main().

#include <QApplication>
#include <QMetaMethod>
#include <QTemporaryDir>

#include "BrowserWindowTest.h"

void BrowserWindowTest::initTestCase()
{
    // The name the window title ends with, as windowClosesInTwoSteps checks.
    QCoreApplication::setApplicationName(QStringLiteral("Tessal VPN"));
    // Certificates are made once for the whole program. On failure the set-up stops with the
    // generator's message.
    QVERIFY2(certs.make(), qPrintable(certs.error()));
    // Four listeners: two given no certificate, and two serving HTTPS with different self-signed
    // certificates.
    QVERIFY2(server.start({test::AccessServer::Listener("http"), test::AccessServer::Listener("other"),
                           test::AccessServer::Listener("tls", "https", certs.selfCert, certs.selfKey),
                           test::AccessServer::Listener("tls2", "https", certs.otherSelfCert, certs.otherSelfKey)}),
             qPrintable(server.error()));
}

// Runs before each test: empties the server's request log and the captured log, sets the log level
// and installs routes. A failing setRoutes fails the test.
void BrowserWindowTest::init()
{
    server.clearLog();
    log.clear();
    log.setLogLevel(63);
    QVERIFY(setRoutes());
}

// The bridge's own methods, counted from its offset so QObject's are left out, must appear in
// exactly this order. The first 13 are signals and the rest invokable methods.
void BrowserWindowTest::bridgeNamesInOrder()
{
    const char* const names[] = {"onTunnelAdd",          "onTunnelConnecting",   "onTunnelConnected",
                                 "onTunnelReconnecting", "onTunnelDisconnected", "onTunnelError",
                                 "onTunnelData",         "onConnectionDetails",  "disconnect",
                                 "newSetQuitMessage",    "showLogRequest",       "tunnelInfoRequest",
                                 "toggleLogSettings",    "disconnectResource",   "setQuitMessage",
                                 "getRoutingTable",      "getIpTable",           "showLog",
                                 "setLogLevel",          "getLogLevel",          "requestTunnelInfo"};
    const QMetaObject& mo = qt::VpnWebBridge::staticMetaObject;
    QCOMPARE(mo.methodCount() - mo.methodOffset(), int(std::size(names)));
    for (int i = 0; i < int(std::size(names)); ++i) {
        const QMetaMethod m = mo.method(mo.methodOffset() + i);
        QCOMPARE(m.name(), QByteArray(names[i]));
        QCOMPARE(m.methodType(), i < 13 ? QMetaMethod::Signal : QMetaMethod::Method);
    }
    // For the controller only the count of 25 own methods and the first and last names are
    // checked.
    const QMetaObject& co = BrowserController::staticMetaObject;
    QCOMPARE(co.methodCount() - co.methodOffset(), 25);
    QCOMPARE(co.method(co.methodOffset()).name(), QByteArray("realCloseMainWindow"));
    QCOMPARE(co.method(co.methodOffset() + 24).name(), QByteArray("OnNotification"));
}

// Each close only emits windowClosed and keeps the window on screen. realCloseWindow hides it
// later, without another windowClosed.
void BrowserWindowTest::windowClosesInTwoSteps()
{
    qt::MainWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Tessal VPN"));
    // An empty URL leaves the title plain. With a URL, the title is "resource - URL - application
    // name".
    window.setTitle("res1", "");
    QCOMPARE(window.windowTitle(), QStringLiteral("Tessal VPN"));
    window.setTitle("res1", "http://h");
    QCOMPARE(window.windowTitle(), QStringLiteral("res1 - http://h - Tessal VPN"));
    QCOMPARE(window.size(), QSize(640, 480));
    QCOMPARE(window.minimumSize(), QSize(640, 480));
    QCOMPARE(window.maximumSize(), QSize(1280, 960));
    window.show();
    QSignalSpy closed(&window, SIGNAL(windowClosed()));
    window.close();
    window.close();
    QCOMPARE(closed.count(), 2);
    QVERIFY(window.isVisible());
    window.realCloseWindow();
    QVERIFY(window.isVisible());
    // Hiding happens after the call returns, so the check waits up to two seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 2000);
    QCOMPARE(closed.count(), 2);
}

void BrowserWindowTest::pageFiltersNavigationAndDeniesFeatures()
{
    // Exposes the protected navigation check so the test can call it directly.
    struct Page : qt::WebPage {
        using qt::WebPage::acceptNavigationRequest;
    };
    // The URL given to setLoadParams is always accepted, and another URL only when the first
    // argument is true. Each accepted request emits loadingUrl, so the count is two or one.
    for (const bool allowed : {false, true}) {
        Page page;
        page.setLoadParams(allowed, QUrl("http://a/"));
        QSignalSpy loading(&page, SIGNAL(loadingUrl(QUrl)));
        QVERIFY(page.acceptNavigationRequest(QUrl("http://a/"), QWebEnginePage::NavigationTypeTyped, true));
        QCOMPARE(page.acceptNavigationRequest(QUrl("http://b/"), QWebEnginePage::NavigationTypeLinkClicked, false),
                 allowed);
        QCOMPARE(loading.count(), allowed ? 2 : 1);
        QCOMPARE(loading.first().first().toUrl(), QUrl("http://a/"));
    }
    // The view passes the page's loadingUrl on as urlChanged. A feature request is denied with a
    // log line naming the URL and the feature's number.
    qt::WebView view;
    QSignalSpy urls(&view, SIGNAL(urlChanged(QUrl)));
    emit view.page()->loadingUrl(QUrl("http://c/"));
    QCOMPARE(urls.count(), 1);
    view.onFeaturePermissionRequested(QUrl("http://c/"), QWebEnginePage::MediaVideoCapture);
    QCOMPARE(log.withMessage(QStringLiteral("Not supported, url http://c/, feature %1, denied")
                                 .arg(int(QWebEnginePage::MediaVideoCapture)))
                 .size(),
             1);
}

int main(int argc, char** argv)
{
    // Offscreen by default so the tests run without a display, while an explicit platform choice
    // is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // The look-alike server names of the name test.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") +
                                              " --host-resolver-rules=\"MAP vpn.xn--80ak6aa92e.com 127.0.0.1, "
                                              "MAP vpn.xn--exmple-4nf.com ~NOTFOUND\"");
    // The page's showLog opens the log with xdg-open: never the desktop's
    // own viewer, a hundred times over, from a test.
    QTemporaryDir opener;
    // A script that exits at once, placed first in PATH so it is found before the real xdg-open.
    // If it cannot be created, the program exits with 2.
    QFile fake(opener.filePath(QStringLiteral("xdg-open")));
    if (!fake.open(QIODevice::WriteOnly) || fake.write("#!/bin/sh\nexit 0\n") < 0 ||
        !fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner))
        return 2;
    fake.close();
    qputenv("PATH", opener.path().toUtf8() + ':' + qgetenv("PATH"));
    // Qt WebEngine needs shared OpenGL contexts to be set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    BrowserWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "moc_BrowserWindowTest.cpp"
