// The session window with the real web engine against the access-server
// stand-in: the page's bridge, the cookies, the resource road with stand-in
// tunnel controllers, the origin guard, certificates, errors and closing.
// One test program; its cases are defined by feature in tst_browser_window.cpp
// and the files of tst_browser_window/.

#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

#include "AccessServer.h"
#include "RecordingLog.h"
#include "foundation/UClasses.h"
#include "session/HttpNetworkManager.h"
#include "shell/BrowserController.h"
#include "shell/ShellTestSeam.h"
#include "tunnel/TunnelInterface.h"
#include "tunnel/WebInterface.h"

using namespace tessal;
using tessal::qt::BrowserController;
using tessal::qt::ShellTestSeam;

namespace browser_window_test {

inline const QString kSid = QStringLiteral("0123456789abcdefABCDEF0123456789");

// A tunnel controller that answers at once and reports through the listener.
struct FakeTunnel : TunnelInterface {
    int openResult = 0;
    bool opened = false;
    std::string params;
    TunnelStats stats{1, 2, 3, 4};
    qt::WebInterface* listener = nullptr;
    QString id;

    int open(const std::string& p) override
    {
        params = p;
        opened = openResult == 0;
        return openResult;
    }
    int close() override
    {
        listener->onTunnelClosed(id, 0);
        return 0;
    }
    bool isOpened() override { return opened; }
    int checkStatus() override { return 0; }
    TunnelStats getTraffic() override { return stats; }
    UPropertyList getProperties() override { return UPropertyList(); }
    std::vector<TunnelEndpoint> getResourceDetails() override { return {}; }
    AppLaunchConfig getLaunchConfig() override { return {}; }
    void setLogLevel(int) override {}
};

struct Window {
    std::unique_ptr<BrowserController> controller = std::make_unique<BrowserController>();
    std::vector<std::shared_ptr<FakeTunnel>> tunnels;
    int openResult = 0;
    std::unique_ptr<QSignalSpy> realClose;
    // What the bridge sent the page; a page may connect only after the first events.
    std::unique_ptr<QSignalSpy> added, errors, gone;

    Window()
    {
        realClose = std::make_unique<QSignalSpy>(controller.get(), SIGNAL(realCloseMainWindow()));
        added =
            std::make_unique<QSignalSpy>(&ShellTestSeam::webBridge(*controller), SIGNAL(onTunnelAdd(QString, QString)));
        errors = std::make_unique<QSignalSpy>(&ShellTestSeam::webBridge(*controller),
                                              SIGNAL(onTunnelError(QString, QString)));
        gone =
            std::make_unique<QSignalSpy>(&ShellTestSeam::webBridge(*controller), SIGNAL(onTunnelDisconnected(QString)));
        ShellTestSeam::resourceManager(*controller)
            .setControllerFactory([this](const qt::ResourceManager::ControllerRequest& request) {
                auto t = std::make_shared<FakeTunnel>();
                t->listener = request.listener;
                t->id = request.id;
                t->openResult = openResult;
                tunnels.push_back(t);
                return std::static_pointer_cast<TunnelInterface>(t);
            });
    }
};

} // namespace browser_window_test

using namespace browser_window_test;

class BrowserWindowTest : public QObject
{
    Q_OBJECT

public slots:
    // The desktop's handler for the test's own scheme.
    void openExternally(const QUrl& url) { externallyOpened << url; }

private:
    test::AccessServer server;
    test::TestCertificates certs;
    test::RecordingLog log;
    QList<QUrl> externallyOpened;

    QString pageFile() const
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/access_server_pages/resource_template.html");
    }

    // The routes given, the resource page on every listener, the NA
    // parameters, and the page's actions (run once) for the listener named.
    bool setRoutes(const QJsonArray& actions = {}, const QString& actionsListener = "http", QJsonArray routes = {})
    {
        if (!actions.isEmpty())
            routes.append(
                QJsonObject{{"listener", actionsListener},
                            {"path", "/__page/actions"},
                            {"times", 1},
                            {"headers", QJsonObject{{"Content-Type", "application/json"}}},
                            {"body", QString::fromUtf8(QJsonDocument(actions).toJson(QJsonDocument::Compact))}});
        routes.append(QJsonObject{{"path_regex", "/vdesk/resource_template|/my\\.logout\\.php3"},
                                  {"headers", QJsonObject{{"Content-Type", "text/html; charset=utf-8"}}},
                                  {"body_file", pageFile()}});
        routes.append(QJsonObject{{"path", "/vdesk/vpn/connect.php3"},
                                  {"headers", QJsonObject{{"Content-Type", "text/xml"}}},
                                  {"body", "<favorite><object><a>1</a><b>x=y</b></object></favorite>"}});
        routes.append(QJsonObject{{"path_prefix", "/__page/"}, {"status", 204}});
        return server.setRoutes(routes);
    }

    QList<QJsonObject> requests(const QString& path, const QString& listener = "http") const
    {
        QList<QJsonObject> out;
        for (const QJsonObject& r : server.requests())
            if (r["path"].toString() == path && r["listener"].toString() == listener)
                out << r;
        return out;
    }

    // Arguments of each page report of signal name, as JSON texts.
    QStringList pageSignals(const QString& name, const QString& listener = "http") const
    {
        QStringList out;
        for (const QJsonObject& r : requests(QStringLiteral("/__page/signal"), listener)) {
            const QUrlQuery q(r["query"].toString());
            if (q.queryItemValue("name", QUrl::FullyDecoded) == name)
                out << q.queryItemValue("args", QUrl::FullyDecoded);
        }
        return out;
    }

    QString pageResult(const QString& method, const QString& listener = "http") const
    {
        for (const QJsonObject& r : requests(QStringLiteral("/__page/result"), listener)) {
            const QUrlQuery q(r["query"].toString());
            if (q.queryItemValue("method", QUrl::FullyDecoded) == method)
                return q.hasQueryItem("error") ? QStringLiteral("error")
                                               : q.queryItemValue("value", QUrl::FullyDecoded);
        }
        return QString();
    }

    // A script's result in the window's page ("" until the page answers).
    static QString evaluate(qt::WebView* view, const QString& script)
    {
        QString result;
        bool done = false;
        view->page()->runJavaScript(script, [&](const QVariant& v) {
            result = v.toString();
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 20000))
            return QString();
        return result;
    }

    // The tunnel signals the window's page heard, in order, joined by "|".
    static QString heardTunnels(qt::WebView* view)
    {
        return evaluate(view, "document.getElementById('events').textContent.split('\\n').filter(function (l) "
                              "{ return /^signal onTunnel(?!Data)/.test(l); }).join('|')");
    }

    // A request of the HTTP client of its own; true once it has finished.
    static bool fetch(const QUrl& url)
    {
        qt::HttpNetworkManager client;
        QSignalSpy done(&client, SIGNAL(RequestFinished(Err::HttpNetworkManager, QString)));
        client.HttpGet(url, 10000);
        return done.wait(20000);
    }

    static qt::SessionInfo info(const QUrl& url, const QString& type = "network_access")
    {
        qt::SessionInfo i;
        i.url = url;
        i.sessionId = kSid;
        i.resourceName = type == QLatin1String("network_access") ? QStringLiteral("res1") : QStringLiteral("app1");
        i.resourceType = type;
        return i;
    }

    // Starts the window and waits until its main resource has been opened.
    void startOpened(Window& w, const QString& type = "network_access")
    {
        w.controller->start(info(server.url("/"), type));
        QVERIFY(QTest::qWaitFor([&] { return !w.tunnels.empty() && !requests("/__page/ready").isEmpty(); }, 20000));
    }

    // Each run by two cases of tst_browser_window/page_cannot_hold_the_window.cpp.
    void endWhatThePageHoldsOpen(bool quit);
    void longPageTexts(bool overTheCap);

    // Qt Test runs the cases in this order; each group is defined in the file
    // named above it.
private slots:
    // tst_browser_window.cpp: the set-up, the bridge's names, the window, the page.
    void initTestCase();
    void init();
    void bridgeNamesInOrder();
    void windowClosesInTwoSteps();
    void pageFiltersNavigationAndDeniesFeatures();

    // tst_browser_window/resource_road.cpp: the road with stand-in tunnels.
    void resourceRoad();
    void tunnelOutcomes();
    void openDecisions();
    void bridgeOutlivesTheFirstOfTwoTunnels();
    void everyGrantedDisconnectCloses();

    // tst_browser_window/page_texts_and_closing.cpp: texts, links, the logout
    // rule, the origin guard, the error page and closing.
    void pageTextsStayText();
    void linksAndLogout();
    void foreignDocumentGetsNothing();
    void cookiesStayWithTheServerOrigin();
    void lookAlikeServerNamesInAsciiForm();
    void errorsAndClosing();

    // tst_browser_window/page_cannot_hold_the_window.cpp: what the page opens
    // or asks for.
    void pageDialogsCannotHoldTheWindow();
    void sessionEndEndsWhatThePageHoldsOpen();
    void quitEndsWhatThePageHoldsOpen();
    void foreignDocumentCannotEndTheSession();
    void longPageTextsAreCut();
    void pageMessagesOverTheCapAreRefused();

    // tst_browser_window/certificates.cpp: the page trusts what the HTTP
    // client would trust.
    void acceptedCertificateOnly();
    void certificateTrustFollowsTheHttpClient();
};
