// The session window's resource road with stand-in tunnel controllers.

#include <QStatusBar>
#include <QWebEngineScriptCollection>

#include <csignal>
#include <functional>

#include "BrowserWindowTest.h"
#include "ModalDialogAnswerer.h"
#include "dialogs/ServerUrls.h"
#include "shell/MachineIdentity.h"

// The whole road of one resource: cookies, the bridge, the parameters,
// the tunnel events, the page's calls and the disconnection.
void BrowserWindowTest::resourceRoad()
{
    Window w;
    QVERIFY(setRoutes({QJsonObject{{"call", "setLogLevel"}, {"args", QJsonArray{true}}},
                       QJsonObject{{"call", "getLogLevel"}}, QJsonObject{{"call", "getRoutingTable"}},
                       QJsonObject{{"call", "getIpTable"}},
                       QJsonObject{{"call", "setQuitMessage"}, {"args", QJsonArray{"Leave?"}}},
                       QJsonObject{{"call", "showLog"}}, QJsonObject{{"call", "requestTunnelInfo"}}},
                      "http",
                      {QJsonObject{{"path", "/elsewhere"},
                                   {"headers", QJsonObject{{"Content-Type", "text/html"}}},
                                   {"body", "<p>elsewhere</p>"}}}));
    startOpened(w);

    const QString hash = BrowserController::machineHash(qt::readMachineIdentity(), kSid);
    const QString cookie = requests("/vdesk/resource_template")[0]["headers"].toObject()["Cookie"].toString();
    QVERIFY2(cookie.contains("MRHSession=" + kSid) && cookie.contains("MachineHash=" + hash), qPrintable(cookie));
    const auto na = requests("/vdesk/vpn/connect.php3");
    QCOMPARE(na.size(), 1);
    QCOMPARE(na[0]["query"].toString(), QStringLiteral("resourcename=res1&outform=xml&client_version=1.1"));
    QVERIFY(na[0]["headers"].toObject()["Cookie"].toString().contains("MRHSession=" + kSid + "; MachineHash=" + hash));
    QVERIFY(QString::fromStdString(w.tunnels[0]->params).startsWith("a=1&b=x=y"));
    QCOMPARE(ShellTestSeam::mainWindow(*w.controller)->windowTitle(),
             QStringLiteral("res1 - %1 - Tessal VPN").arg(server.url("").toString()));
    QCOMPARE(w.added->count(), 1);
    QCOMPARE(w.added->at(0), (QVariantList{"res1", "VPN"}));

    // The page's calls: every name is there; tables come Base64-encoded.
    QTRY_VERIFY_WITH_TIMEOUT(!pageResult("requestTunnelInfo").isEmpty(), 20000);
    QCOMPARE(pageResult("getLogLevel"), QStringLiteral("true"));
    const QByteArray routes = QByteArray::fromBase64(
        QJsonDocument::fromJson("[" + pageResult("getRoutingTable").toUtf8() + "]")[0].toString().toLatin1());
    QVERIFY2(routes.startsWith("<html><body><table"), routes.constData());
    QVERIFY(pageResult("getIpTable").size() > 2);
    QTRY_COMPARE_WITH_TIMEOUT(ShellTestSeam::quitMessage(*w.controller), QStringLiteral("Leave?"), 2000);

    // A second load of the same URL adds no script and loads nothing.
    const int scripts = ShellTestSeam::webView(*w.controller)->page()->scripts().count();
    w.controller->loadStartPage(ShellTestSeam::currentUrl(*w.controller), true);
    QCOMPARE(ShellTestSeam::webView(*w.controller)->page()->scripts().count(), scripts);
    QTest::qWait(200);
    QCOMPARE(requests("/vdesk/resource_template").size(), 1);

    // Connected: the page gets the event and, every 500 ms, the counters
    // in the order 2nd, 1st, 4th, 3rd.
    w.tunnels[0]->listener->onTunnelConnected("res1");
    QTRY_COMPARE_WITH_TIMEOUT(pageSignals("onTunnelConnected"), QStringList{"[\"res1\",\"\"]"}, 20000);
    QVERIFY(ShellTestSeam::isStatusTimerActive(*w.controller));
    QTRY_VERIFY_WITH_TIMEOUT(pageSignals("onTunnelData").size() >= 2, 20000);
    QCOMPARE(pageSignals("onTunnelData")[0], QStringLiteral("[\"res1\",2,1,4,3]"));

    // Each new document of the page (its renderer killed, the user's
    // reload, a way back from another page) hears the tunnel once, as
    // the first one did: its row is there, connected.
    qt::WebView* view = ShellTestSeam::webView(*w.controller);
    const std::function<void()> newDocuments[] = {
        [&] { QCOMPARE(::kill(view->page()->renderProcessPid(), SIGKILL), 0); },
        [&] { view->reload(); },
        [&] {
            view->load(server.url("/elsewhere"), true);
            QTRY_COMPARE_WITH_TIMEOUT(view->url(), server.url("/elsewhere"), 20000);
            view->load(qt::makeResourceTemplateUrl(server.url("/")), true);
        },
    };
    for (const auto& newDocument : newDocuments) {
        const int ready = requests("/__page/ready").size();
        newDocument();
        QTRY_COMPARE_WITH_TIMEOUT(requests("/__page/ready").size(), ready + 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(heardTunnels(view),
                                  QStringLiteral("signal onTunnelAdd [\"res1\",\"VPN\"]|signal "
                                                 "onTunnelConnected [\"res1\",\"\"]"),
                                  20000);
        QCOMPARE(evaluate(view, "document.querySelector('#resources tbody tr').className"),
                 QStringLiteral("connected"));
    }

    // The page disconnects the last resource: asked, closed, window ends once.
    test::ModalDialogAnswerer answerer("OK");
    QVERIFY(setRoutes({QJsonObject{{"call", "disconnectResource"}, {"args", QJsonArray{"/Common/res1"}}},
                       QJsonObject{{"call", "disconnectResource"}, {"args", QJsonArray{"res1"}}}}));
    QTRY_COMPARE_WITH_TIMEOUT(w.realClose->count(), 1, 10000);
    QCOMPARE(answerer.count(), 2);
    for (const test::AnsweredDialog& d : answerer.dialogs())
        QVERIFY2(d.text.startsWith("Do you really want to close tunnel res1? This is the last resource."),
                 qPrintable(d.text));
    QVERIFY(!ShellTestSeam::isStatusTimerActive(*w.controller));
    QTRY_VERIFY_WITH_TIMEOUT(!ShellTestSeam::mainWindow(*w.controller)->isVisible(), 2000);
    QTest::qWait(100);
    QCOMPARE(w.realClose->count(), 1);
}

// How each tunnel outcome reaches the page and ends the window.
void BrowserWindowTest::tunnelOutcomes()
{
    struct Row {
        int error;
        bool windowEnds;
        QString pageError; // onTunnelError arguments, empty when none
    } rows[] = {
        {0, true, {}},
        {27, true, {}},
        {28, false, "[\"res1\",\"Tunnel has been interrupted: "},
    };
    for (const Row& row : rows) {
        server.clearLog();
        Window w;
        startOpened(w);
        w.tunnels[0]->listener->onTunnelClosed("res1", row.error);
        // The window ends, or the page hears of the error and the window stays.
        if (row.windowEnds)
            QTRY_COMPARE_WITH_TIMEOUT(w.realClose->count(), 1, 20000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(pageSignals("onTunnelError").size(), 1, 20000);
        QCOMPARE(w.realClose->count(), row.windowEnds ? 1 : 0);
        QCOMPARE(w.gone->count(), 0);
        if (row.pageError.isEmpty()) {
            QCOMPARE(w.errors->count(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(pageSignals("onTunnelError").size(), 1, 20000);
            QVERIFY2(pageSignals("onTunnelError")[0].startsWith(row.pageError),
                     qPrintable(pageSignals("onTunnelError")[0]));
            QCOMPARE(ShellTestSeam::failedResources(*w.controller), std::vector<QString>{"res1"});
            // A refused relaunch leaves the failed tunnel's row as it is.
            QCOMPARE(w.controller->openMainResource("res1", "network_access", ""), 101);
            QCOMPARE(w.added->count(), 1);
            QCOMPARE(w.gone->count(), 0);
        }
    }
}

// The open decisions once the page is up, and a failed open dismissed by the page.
void BrowserWindowTest::openDecisions()
{
    {
        BrowserController idle;
        QCOMPARE(idle.openMainResource("res1", "network_access", ""), 113);
    }
    {
        // Ended before the next window: its page polls the same action route.
        Window w;
        startOpened(w);
        QCOMPARE(w.controller->openMainResource("res1", "network_access", ""), 103);
        QCOMPARE(w.controller->openMainResource("res2", "network_access", ""), 101);
        QCOMPARE(w.controller->openMainResource("res3", "app_tunnel", ""), 102);
        QCOMPARE(w.gone->count(), 2);
        QCOMPARE(w.gone->at(1)[0].toString(), QStringLiteral("res3"));
        QCOMPARE(w.errors->count(), 0);
        w.controller->closeAllAndExit();
        QCOMPARE(w.controller->openMainResource("res4", "network_access", ""), 118);
    }

    // The open fails at once, long before the page connects to the
    // bridge: the page still hears of the tunnel and of its failure.
    server.clearLog();
    QFile page(pageFile());
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString late =
        QString::fromUtf8(page.readAll()).replace("var attachDelayMs = 0;", "var attachDelayMs = 1500;");
    QVERIFY(late.contains("attachDelayMs = 1500"));
    QVERIFY(setRoutes({}, "http",
                      {QJsonObject{{"path", "/vdesk/resource_template"},
                                   {"headers", QJsonObject{{"Content-Type", "text/html; charset=utf-8"}}},
                                   {"body", late}}}));
    Window failing;
    failing.openResult = 105;
    failing.controller->start(info(server.url("/")));
    QTRY_COMPARE_WITH_TIMEOUT(failing.errors->count(), 1, 20000);
    QCOMPARE(failing.errors->at(0)[0].toString(), QStringLiteral("res1"));
    QVERIFY(failing.errors->at(0)[1].toString().startsWith("Failed to open tunnel res1: "));
    QCOMPARE(ShellTestSeam::failedResources(*failing.controller), std::vector<QString>{"res1"});
    QTRY_VERIFY_WITH_TIMEOUT(!requests("/__page/ready").isEmpty(), 20000);
    // What this window's page heard, in order.
    qt::WebView* view = ShellTestSeam::webView(*failing.controller);
    QTRY_VERIFY_WITH_TIMEOUT(heardTunnels(view).startsWith("signal onTunnelAdd [\"res1\",\"VPN\"]|signal "
                                                           "onTunnelError [\"res1\",\"Failed to open tunnel res1: "),
                             20000);
    QCOMPARE(heardTunnels(view).count('|'), 1);
    QCOMPARE(evaluate(view, "document.querySelector('#resources tbody tr').className"), QStringLiteral("error"));
    QCOMPARE(failing.realClose->count(), 0);
    QVERIFY(setRoutes({QJsonObject{{"call", "disconnectResource"}, {"args", QJsonArray{"res1"}}}}));
    QTRY_COMPARE_WITH_TIMEOUT(failing.realClose->count(), 1, 20000);
    QVERIFY(ShellTestSeam::failedResources(*failing.controller).empty());
    QCOMPARE(failing.gone->count(), 1);
    QCOMPARE(log.withMessage("User pressed disconnect 'res1' tunnel").size(), 1);
}

// With two application tunnels the page keeps its bridge when the first closes.
void BrowserWindowTest::bridgeOutlivesTheFirstOfTwoTunnels()
{
    Window w;
    startOpened(w, "app_tunnel");
    std::signal(SIGCHLD, SIG_DFL); // the window ignores it for application tunnels
    QCOMPARE(w.controller->openMainResource("app2", "app_tunnel", ""), 0);
    w.tunnels[0]->listener->onTunnelClosed("app1", 0);
    // A late report of an earlier window's page may share the server's log.
    QTRY_VERIFY_WITH_TIMEOUT(pageSignals("onTunnelDisconnected").contains("[\"app1\"]"), 20000);
    QVERIFY(ShellTestSeam::webView(*w.controller)->webChannel() != nullptr);
    // A page loaded again hears only of the tunnel still there.
    const int ready = requests("/__page/ready").size();
    ShellTestSeam::webView(*w.controller)->reload();
    QTRY_COMPARE_WITH_TIMEOUT(requests("/__page/ready").size(), ready + 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(heardTunnels(ShellTestSeam::webView(*w.controller)),
                              QStringLiteral("signal onTunnelAdd [\"app2\",\"URTUNNEL\"]"), 20000);
    QCOMPARE(w.realClose->count(), 0);
    w.tunnels[1]->listener->onTunnelClosed("app2", 0);
    QTRY_COMPARE_WITH_TIMEOUT(w.realClose->count(), 1, 20000);
}

// Tunnels closed one by one at a person's pace each get their question and
// their close; after three Cancels the next Disconnect is refused and told.
void BrowserWindowTest::everyGrantedDisconnectCloses()
{
    Window w;
    startOpened(w, "app_tunnel");
    std::signal(SIGCHLD, SIG_DFL);
    for (const char* id : {"app2", "app3", "app4", "app5"})
        QCOMPARE(w.controller->openMainResource(id, "app_tunnel", ""), 0);
    qint64 now = 0;
    ShellTestSeam::setQuestionClock(*w.controller, [&] { return now; });
    test::ModalDialogAnswerer answerer(QStringList{"OK", "OK", "OK", "OK", "Cancel"});
    for (int i = 1; i <= 8; ++i) {
        now += 1500; // a person's pace, beyond a row of questions
        ShellTestSeam::webBridge(*w.controller).disconnectResource(QStringLiteral("app%1").arg(std::min(i, 5)));
        QTRY_COMPARE_WITH_TIMEOUT(answerer.count(), std::min(i, 7), 20000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        ShellTestSeam::mainWindow(*w.controller)->statusBar()->currentMessage().startsWith("Tunnel app5 was not"),
        20000);
    QCOMPARE(w.gone->count(), 4);
    QCOMPARE(log.withMessage("Page request disconnect refused: too many questions in a row").size(), 1);
}
