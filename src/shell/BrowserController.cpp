/*
 * Runs one session's window and the tunnels it opens. start stores the session's fields, takes a
 * window made ahead or builds one, puts the session cookies into both the web engine's store and
 * the network manager's jar, and loads the resource template page with a web channel script
 * injected at document creation. The first successful load of that page, once cookies are set,
 * marks the page ready and either downloads network access parameters (then attaches after a short
 * delay) or attaches the main resource at once. Tunnel signals from resourceManager update
 * pageTunnels and start or stop the status timer. Every close goes through closeAllAndExit; while
 * attachResource is running, openDepth and realClosePending hold back the real close.
 */
#include "shell/BrowserController.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QStatusBar>
#include <QUrlQuery>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "dialogs/MessageBox.h"
#include "dialogs/ServerUrls.h"
#include "foundation/BoundForTests.h"
#include "foundation/Helpers.h"
#include "foundation/IUErrorLog.h"
#include "foundation/LogSettings.h"
#include "foundation/UArgFormat.h"
#include "foundation/UClasses.h"
#include "foundation/UException.h"
#include "session/SessionExchange.h"
#include "session/TrustedSitePrompt.h"
#include "shell/BrowserControllerApps.h"
#include "shell/CookieOriginFilter.h"
#include "shell/MachineIdentity.h"
#include "shell/NAParamsXml.h"
#include "tessal_config.h"
#include "tunnel/ResourceErrors.h"
#include "tunnel/ResourceType.h"

// Kept at global scope because Qt's Q_INIT_RESOURCE cannot be used inside a namespace;
// installWebChannel calls it before it opens the listener's file.
static void registerPageScripts()
{
    Q_INIT_RESOURCE(page_scripts);
}

namespace tessal {
namespace qt {

namespace {
constexpr const char* kLogFile = "BrowserController";
constexpr int kStatusIntervalMs = 500;
// Each try of the parameter download times out after this many milliseconds; kNAConfigTotalMs
// below bounds the whole download.
const int kNAConfigTimeoutMs = boundForTests(60000);
constexpr uint32_t kNAConfigTotalMs = 180000;
// Delay before the main resource is attached once its parameters have been parsed.
constexpr int kAttachDelayMs = 10;
// Far beyond any real parameter list; a larger reply would hold the window
// while it is read and built into the tunnel's texts.
constexpr size_t kMaxNAParamsBytes = 16 * 1024 * 1024;
// Delay between a page's window.close() and the start of closing.
constexpr int kJsCloseDelayMs = 100;
// Result codes that openMainResource returns or compares against, beside the resource manager's
// own codes.
constexpr int kAlreadyKnown = 103;
constexpr int kResourcePageNotReady = 113;
constexpr int kControllerClosing = 118;
// A tunnel closed with this error drops its row from the page without an error report.
constexpr int kSessionExpired = 27;
// Once this many clicks have been counted, every further "show log file" click asks first, until
// the user confirms.
constexpr int kLogClicksBeforeQuestion = 100;
// How long the status bar shows that a page question was refused.
constexpr int kRefusalNoticeMs = 15000;
// Accepted log levels, both ends included; onToggleLogSettings ignores any other value.
constexpr int kLowestLogLevel = 31;
constexpr int kHighestLogLevel = 127;
// Every error report is recorded under the public report's name.
constexpr const char* kReportFunction =
    "void tessal::qt::BrowserController::ReportErrorToUser(bool, const QString&, const QString&, const QString&)";

// Appended last in installWebChannel. When the transport is ready it puts the "external" object
// into the page's global "external" variable.
const char kChannelBootstrap[] =
    "\nvar external\nnew QWebChannel(qt.webChannelTransport, function(channel) {     external = "
    "channel.objects.external;});";
// Fixes the text's length, so any edit to the bootstrap must update the count here as well.
static_assert(sizeof(kChannelBootstrap) - 1 == 117, "web channel bootstrap");

// Runs between the channel's library and its bootstrap, before any script of
// the document. A document of another origin than the server's loses the
// transport (and the bootstrap does nothing), so that nothing it sends
// reaches the GUI thread; the server's own page cannot send a message longer
// than the cap, which the GUI thread would otherwise parse and convert.
// %1: the server's origin as a JavaScript string, %2: the cap in characters.
const char kChannelGuard[] = "\n;(function () {\n"
                             "    var transport = window.qt && window.qt.webChannelTransport;\n"
                             "    if (!transport)\n"
                             "        return;\n"
                             "    if (self.origin !== %1) {\n"
                             "        delete window.qt.webChannelTransport;\n"
                             "        QWebChannel = function () {};\n"
                             "        return;\n"
                             "    }\n"
                             "    var send = transport.send;\n"
                             "    transport.send = function (message) {\n"
                             "        if (typeof message === \"string\" && message.length <= %2)\n"
                             "            send.call(transport, message);\n"
                             "    };\n"
                             "})();\n";

// Runs after the guard, before the bootstrap: the page hears every tunnel's
// state in every document of it, whenever its own script starts listening.
const char kPageListenerFile[] = ":/shell/page_listener.js";
// Events kept for a page that has not connected to them yet.
constexpr int kMaxHeldPageEvents = 1000;

// The origin of a URL as a document's script reads it (self.origin).
QString scriptOrigin(const QUrl& url)
{
    QUrl origin;
    origin.setScheme(asciiLowered(url.scheme()));
    origin.setHost(asciiLowered(url.host(QUrl::FullyEncoded)));
    // QUrl::port() returns -1 when the URL names no port.
    const int port = url.port();
    const int defaultPort = origin.scheme() == QLatin1String("https") ? 443
                          : origin.scheme() == QLatin1String("http")  ? 80
                                                                      : -1;
    if (port != -1 && port != defaultPort)
        origin.setPort(port);
    return origin.toString(QUrl::FullyEncoded);
}

QString jsonEscaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x2028 || c.unicode() == 0x2029)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

QString fromNarrow(const std::string& text)
{
    // c_str() means the text stops at its first NUL byte.
    return QString::fromUtf8(text.c_str());
}

// Runs a slot's body inside the uniform handler; true when nothing was thrown.
template <typename Body>
bool guarded(const char* tag, const char* operation, Body&& body)
{
    // result only satisfies guardOperation's signature. done is set only when body reaches its
    // end, so a throw caught by the handler makes this return false.
    int result = 0;
    bool done = false;
    guardOperation(UCATCH_SITE(kLogFile, tag, operation), result, [&]() {
        body();
        done = true;
    });
    return done;
}
} // namespace

QString lastPathComponent(const QString& id)
{
    // "a/b/c" gives "c"; an id without a slash is returned whole, and one ending in a slash gives
    // an empty string.
    const int slash = id.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? id : id.mid(slash + 1);
}

// The timer is only set up here; onTunnelConnected starts it when the first tunnel comes up. Every
// 500 ms it refreshes the page's counters and has the resource manager check the server's status.
BrowserController::BrowserController()
{
    statusTimer = new QTimer(this);
    quitMessage = tr("You have one or more running Tunnels. Do you really want to close this window?");
    statusTimer->setInterval(kStatusIntervalMs);
    connect(statusTimer, SIGNAL(timeout()), this, SLOT(updatePageContent()));
    connect(statusTimer, SIGNAL(timeout()), this, SLOT(checkResourceStatus()));

    connect(&resourceManager, SIGNAL(tunnelConnected(QString, int)), this, SLOT(onTunnelConnected(QString, int)));
    connect(&resourceManager, SIGNAL(tunnelReconnecting(QString, int)), this, SLOT(onTunnelReconnecting(QString, int)));
    connect(&resourceManager, SIGNAL(tunnelConnecting(QString, int)), this, SLOT(onTunnelConnecting(QString, int)));
    connect(&resourceManager, SIGNAL(tunnelClosed(QString, int, int)), this, SLOT(onTunnelClosed(QString, int, int)));
    connect(&resourceManager, SIGNAL(tunnelError(QString, int, int)), this, SLOT(onTunnelError(QString, int, int)));

    Subscribe();

    // The web bridge's requests come through queued connections, so each handler runs later from
    // the event loop rather than inside the signal's emission.
    connect(&webBridge, SIGNAL(newSetQuitMessage(QString)), this, SLOT(onNewSetQuitMessage(QString)),
            Qt::QueuedConnection);
    connect(&webBridge, SIGNAL(disconnect(QString)), this, SLOT(disconnectReq(QString)), Qt::QueuedConnection);
    connect(&webBridge, SIGNAL(showLogRequest()), this, SLOT(showLogFileReq()), Qt::QueuedConnection);
    connect(&webBridge, SIGNAL(tunnelInfoRequest()), this, SLOT(tunnelInfoReq()), Qt::QueuedConnection);
    connect(&webBridge, SIGNAL(toggleLogSettings(int)), this, SLOT(onToggleLogSettings(int)), Qt::QueuedConnection);
    // Whatever pageTunnels is asked for is passed straight on to the page-script watch.
    connect(&pageTunnels, &PageTunnels::asked, &pageScript, &PageScriptWatch::heard);
}

BrowserController::~BrowserController() = default;

// ---------------------------------------------------------------- start

void BrowserController::start(const SessionInfo& info)
{
    // The addresses and the window come before the fields are stored. setNACookie needs serverUrl
    // and sessionId to be assigned, and the page is loaded only after the cookies are in place.
    assignVecToResource(info);
    createMainWindow();
    showMainWindow();
    started = true;
    serverUrl = info.url;
    sessionId = info.sessionId;
    resourceName = info.resourceName;
    resourceType = info.resourceType;
    token = info.token;
    appLaunch = info.appLaunch;
    ipv4Addresses = info.ipv4Addresses;
    ipv6Addresses = info.ipv6Addresses;
    resourceManager.setSession(serverUrl, sessionId);
    setNACookie();
    loadStartPage(makeResourceTemplateUrl(serverUrl), true);
}

// Only appends, so each call adds the session's addresses to whatever the resource manager already
// holds. Every entry is logged at verbose level.
void BrowserController::assignVecToResource(const SessionInfo& info)
{
    ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, "Inside BrowserController::assignVecToResource");
    for (const QString& address : info.ipv4Addresses)
        resourceManager.vecv4InResourceManager.push_back(toCStringUtf8(address));
    for (const CString& entry : resourceManager.vecv4InResourceManager)
        ULOG_VERBOSE(kLogFile,
                     "BrowserController::assignVecToResource The resourceManager.vecv4InResourceManager content is ",
                     makeArgFormat("%1, %2", "::", entry));
    for (const QString& address : info.ipv6Addresses)
        resourceManager.vecv6InResourceManager.push_back(toCStringUtf8(address));
    for (const CString& entry : resourceManager.vecv6InResourceManager)
        ULOG_VERBOSE(kLogFile,
                     "BrowserController::assignVecToResource The resourceManager.vecv6InResourceManager content is ",
                     makeArgFormat("%1, %2", "::", entry));
}

void BrowserController::createMainWindow()
{
    // Runs only once. After that, every call, including start's, keeps the existing window.
    if (mainWindow)
        return;
    // A window made ahead is used if there is one; resetting preparedWindow makes any later
    // prepareAhead return at once.
    mainWindow = preparedWindow ? preparedWindow : QSharedPointer<MainWindow>(new MainWindow());
    preparedWindow.reset();
    mainWindow->showTrayIcon();
    // The view may be null: no web engine is started for an inspection session, and each use below
    // checks for that.
    webView = mainWindow->webView();
    networkManager.SetParentWidget(mainWindow.data());
    if (webView)
        webView->setAuthenticationHandler(&networkManager);
    showMainWindow();
    if (webView) {
        // Queued, so onPageLoaded runs after the load signal has finished being delivered.
        connect(webView->page(), SIGNAL(loadFinished(bool)), this, SLOT(onPageLoaded(bool)), Qt::QueuedConnection);
        connect(webView->page(), SIGNAL(windowCloseRequested()), this, SLOT(onWindowCloseRequestedByJS()));
        // The view loads the page again once a minute at most; until then the
        // error page says why. It ends nothing: the page comes back.
        webView->setRendererLostHandler([this]() {
            guarded("Failed to report the page's end", "BrowserController::createMainWindow", [&]() {
                if (closing || !webView)
                    return;
                const QString message = tr("The resource page stopped working");
                const QString details = tr("Its renderer ended twice within a minute.");
                ULOG_ERROR(kLogFile, kReportFunction, makeArgFormat("Failure occurred:", message, details));
                webView->showErrorPage(message, details);
            });
        });
    }
    // These connections are made once, because this code runs only for the first window.
    connect(mainWindow.data(), SIGNAL(windowClosed()), this, SLOT(onTryCloseMainWindow()));
    connect(this, SIGNAL(realCloseMainWindow()), this, SLOT(onRealCloseMainWindow()));
    connect(&networkManager, SIGNAL(SslCertificateDenied(QNetworkReply*)), this,
            SLOT(onCertificateDenied(QNetworkReply*)));
    connect(&networkManager, SIGNAL(finished(QNetworkReply*)), this, SLOT(onRequestFinished(QNetworkReply*)));
}

void BrowserController::showMainWindow()
{
    // A missing view or a minimized one leaves the window as it is.
    if (webView && mainWindow && !webView->isMinimized())
        mainWindow->show();
}

// Concatenates the machine identity and the short form of the session id, cuts the bytes at the
// first NUL, and returns the SHA-512 digest as 128 lowercase hex characters.
QString BrowserController::machineHash(const std::string& identity, const QString& id)
{
    // Both parts end at their first NUL byte.
    QByteArray input = QString::fromUtf8(identity.c_str()).toUtf8();
    input += shortSecret(id).toUtf8();
    // The identity has already stopped at its own NUL through c_str(), so this cut can only fall
    // inside the id's part.
    const int nul = input.indexOf('\0');
    if (nul >= 0)
        input.truncate(nul);
    return QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Sha512).toHex());
}

// Puts the cookies and the channel script on the window made ahead, before start. A second call, a
// call after start, or a call with no prepared view changes nothing.
void BrowserController::prepareAhead(const SessionInfo& info)
{
    // Only a window made ahead: an inspection session starts no web engine.
    if (started || !preparedWindow || preparedWindow->webView() == nullptr || !aheadUrl.isEmpty())
        return;
    aheadUrl = info.url;
    aheadSessionId = info.sessionId;
    putSessionCookies(aheadUrl, aheadSessionId);
    // A failure is recorded where it always was, when the page is loaded.
    QString failure;
    // bridgedAhead remembers the view, so webChannelInit skips its first install when the server
    // matches.
    if (installWebChannel(preparedWindow->webView(), aheadUrl, failure))
        bridgedAhead = preparedWindow->webView();
}

// When prepareAhead already put cookies for the same server and session id, they are not put
// again. cookiesSet lets onPageLoaded act on loads from here on.
void BrowserController::setNACookie()
{
    // Session ids reach the log only in short form.
    ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__,
                 makeArgFormat("Setting cookie %1=%2 for %3", "MRHSession", shortSecret(sessionId), serverUrl));
    if (aheadUrl != serverUrl || aheadSessionId != sessionId)
        putSessionCookies(serverUrl, sessionId);
    cookiesSet = true;
}

// Puts the cookies in both places the session's requests go through. MRHSession carries the id
// followed by "; MachineHash=<hash>", a separate MachineHash cookie carries the hash alone, and
// both are marked secure only for an https server.
void BrowserController::putSessionCookies(const QUrl& server, const QString& id)
{
    const std::string identity = readMachineIdentity();
    QWebEngineProfile* profile = QWebEngineProfile::defaultProfile();

    const QString hash = machineHash(identity, id);
    const QString value = id + QStringLiteral("; ") + QStringLiteral("MachineHash=") + hash;
    const bool secure = server.scheme() == QLatin1String("https");

    if (profile != nullptr && profile->cookieStore() != nullptr) {
        QNetworkCookie session(QByteArrayLiteral("MRHSession"), value.toUtf8());
        session.setSecure(secure);
        profile->cookieStore()->setCookie(session, server);
        QNetworkCookie machine(QByteArrayLiteral("MachineHash"), hash.toUtf8());
        machine.setSecure(secure);
        profile->cookieStore()->setCookie(machine, server);
        keepCookiesWithServerOrigin(profile->cookieStore(), server);
    }

    // The jar's present cookies for the server are read and set back together with the new session
    // cookie.
    if (QNetworkCookieJar* jar = networkManager.cookieJar()) {
        QList<QNetworkCookie> cookies = jar->cookiesForUrl(server);
        cookies.append(MakeSessionCookie(QStringLiteral("MRHSession"), value, secure));
        jar->setCookiesFromUrl(cookies, server);
    }
}

void BrowserController::webChannelInit()
{
    // With no view or no page there is nothing to put a channel on.
    if (!webView || webView->page() == nullptr)
        return;
    // The first one may have been put on the page ahead, for this server.
    if (bridgedAhead == webView && aheadUrl == serverUrl) {
        // Cleared, so only this first load skips the install; later loads install again.
        bridgedAhead.clear();
        return;
    }
    QString failure;
    if (!installWebChannel(webView, serverUrl, failure))
        ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Couldn't open qwebchannel.js file: %1", failure));
}

// Builds one script from qwebchannel.js, the origin guard, the listener wrapper and the bootstrap,
// in that order. The guard must follow the library so it can replace QWebChannel, and the
// bootstrap must come last. If either resource file cannot be opened, failure holds the reason and
// nothing is installed.
bool BrowserController::installWebChannel(WebView* view, const QUrl& server, QString& failure)
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        failure = file.errorString();
        return false;
    }
    QByteArray source = file.readAll();
    source += QString::fromLatin1(kChannelGuard)
                  .arg(QLatin1Char('"') + jsonEscaped(scriptOrigin(server)) + QLatin1Char('"'))
                  .arg(VpnWebBridge::kMaxMessageSize)
                  .toUtf8();
    registerPageScripts();
    QFile listener(QString::fromLatin1(kPageListenerFile));
    if (!listener.open(QIODevice::ReadOnly)) {
        failure = QString::fromLatin1(kPageListenerFile) + QStringLiteral(": ") + listener.errorString();
        return false;
    }
    // The listener's file holds one function; what it needs comes as its argument.
    const QJsonObject config{{QStringLiteral("stateObject"), QString::fromLatin1(PageTunnels::kChannelName)},
                             {QStringLiteral("maxHeldEvents"), kMaxHeldPageEvents}};
    // Wraps the file's single function in its own scope and calls it with the config as compact
    // JSON, for example {"maxHeldEvents":1000,"stateObject":...}.
    source += "\n;(function () {\n" + listener.readAll() + "\nlistenForThePage(" +
              QJsonDocument(config).toJson(QJsonDocument::Compact) + ");\n})();\n";
    source += kChannelBootstrap;

    WebPage* page = view->page();
    QWebEngineScript script;
    script.setName(QStringLiteral("qwebchannel.js"));
    script.setSourceCode(QString::fromUtf8(source));
    // Injected into the main frame only, in the main world, when each document is created, so it
    // runs before any of the document's own scripts.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(false);
    script.setWorldId(QWebEngineScript::MainWorld);
#if TESSAL_BUILD_TESTS
    // Tests play an engine that runs the script in none of the page's documents.
    if (qEnvironmentVariableIsEmpty("TESSAL_TEST_PAGE_SCRIPT_NOT_RUN"))
#endif
        page->scripts().insert(script);
    // The watch is given the exact source that was inserted.
    pageScript.watch(page, server, script.sourceCode());

    // The channel is parented to the page. The view and the page both get it, and it publishes the
    // bridge as "external" and pageTunnels under the name the listener's config carries.
    auto* channel = new QWebChannel(page);
    view->setWebChannel(channel);
    page->setWebChannel(channel, QWebEngineScript::MainWorld);
    webBridge.bind(page, server);
    page->setServerUrl(server);
    page->setQuestionRow(pageQuestions);
    channel->registerObject(QStringLiteral("external"), &webBridge);
    channel->registerObject(QString::fromLatin1(PageTunnels::kChannelName), &pageTunnels);
    return true;
}

void BrowserController::loadStartPage(const QUrl& url, bool navigationAllowed)
{
    // firstUrl is fixed by the first call; onRequestFinished and onCertificateDenied compare
    // against it.
    if (firstUrl.isEmpty())
        firstUrl = url;
    // Asking again for the page already loaded neither reinstalls the channel nor reloads.
    if (url == currentUrl)
        return;
    webChannelInit();
    currentUrl = url;
    if (webView)
        webView->load(url, navigationAllowed);
}

// ---------------------------------------------------------------- main resource

void BrowserController::firstLoadFollowUp()
{
    // Network access resources need their parameters downloaded first; any other type is attached
    // at once with empty parameters and a generic title.
    const ResourceType::Enum type = resourceTypeFromString(resourceType);
    const QString root = displayedUrl(makeServerRootUrl(serverUrl));
    if (type == ResourceType::network_access) {
        if (mainWindow)
            mainWindow->setTitle(resourceName, root);
        downloadNAConfig();
    } else {
        if (mainWindow)
            mainWindow->setTitle(tr("Application tunnels"), root);
        attachMainResource(QString());
    }
}

void BrowserController::downloadNAConfig()
{
    // The byte cap and the total time bound are set before the request; the last field of the
    // bounds is 0.
    const QUrl url = makeNAConfigUrl(serverUrl, resourceName);
    ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Downloading NA config: %1", url.toString()));
    networkManager.setBounds({static_cast<qint64>(kMaxNAParamsBytes), kNAConfigTotalMs, 0});
    networkManager.HttpGet(url, kNAConfigTimeoutMs);
    // UniqueConnection keeps a repeated download from connecting the slot twice, so each finished
    // request is handled once.
    connect(&networkManager, SIGNAL(RequestFinished(Err::HttpNetworkManager, QString)), this,
            SLOT(onNAParamsRequestFinished(Err::HttpNetworkManager, QString)), Qt::UniqueConnection);
}

void BrowserController::onNAParamsRequestFinished(Err::HttpNetworkManager err, QString status)
{
    // A reply cut at the byte bound is handled here even when err reports a failure, so that it is
    // refused as too large and not as a download failure.
    guarded("Failed to retrieve Network access parameters", __PRETTY_FUNCTION__, [&]() {
        // A reply past the bound was cut off as it arrived; it is refused as too large.
        const bool tooLarge = networkManager.bodyBoundReached();
        if (err != Err::Success && !tooLarge) {
            ReportErrorToUser(resourceName, tr("Failed to retrieve Network access parameters"), status);
            return;
        }
        QString naParams;
        try {
            const std::vector<char>& body = networkManager.body();
            if (tooLarge) {
                ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                           makeArgFormat("Network access parameters reply too large, limit %1",
                                         static_cast<long>(kMaxNAParamsBytes)));
                // Thrown into the catch just below, so a reply that is too large is reported the
                // same way as one that cannot be parsed.
                throw std::length_error(tr("The reply is larger than %1 bytes").arg(kMaxNAParamsBytes).toStdString());
            }
            // The cast to int fits: the bound was not reached, so the body is smaller than
            // kMaxNAParamsBytes (16 MiB).
            naParams = naParamsFromXml(QByteArray(body.data(), static_cast<int>(body.size())));
        } catch (const std::exception& e) {
            ReportErrorToUser(resourceName, tr("Failed to parse Network access parameters"),
                              QString::fromUtf8(e.what()));
            return;
        }
        // The QPointer skips the delayed attach if the controller has been destroyed in the
        // meantime.
        QPointer<BrowserController> self(this);
        QTimer::singleShot(kAttachDelayMs, Qt::PreciseTimer, this, [self, naParams]() {
            if (self)
                self->attachMainResource(naParams);
        });
    });
}

void BrowserController::attachMainResource(QString naParams)
{
    // The result code of openMainResource is dropped here; failures have already been reported
    // inside it.
    guarded("Failed to attach main resource", __PRETTY_FUNCTION__,
            [&]() { openMainResource(resourceName, resourceType, naParams); });
}

// Returns 0 on success, kControllerClosing while closing, kResourcePageNotReady before the page's
// first load, kAlreadyKnown for a resource the manager already holds, a refusal code for a refused
// relaunch of a failed resource, or else the manager's error code. An app tunnel that is already
// open has its applications offered again and returns 0.
int BrowserController::openMainResource(const QString& id, const QString& typeText, const QString& naParams)
{
    if (closing)
        return kControllerClosing;
    if (!resourcePageReady)
        return kResourcePageNotReady;
    const ResourceType::Enum type = resourceTypeFromString(typeText);
    if (resourceManager.isOpened(id)) {
        if (type == ResourceType::app_tunnel) {
            launchApplicationsMayBeAsk(id, true);
            return 0;
        }
        return kAlreadyKnown;
    }
    if (resourceManager.isNotOpened(id))
        return kAlreadyKnown;
    // A refused relaunch of a failed tunnel leaves its row alone: the error
    // and its Disconnect stay until the user dismisses them.
    if (std::find(failedResources.begin(), failedResources.end(), id) != failedResources.end())
        if (const int refused = resourceManager.refusalOf(id, type))
            return refused;

    // The page row is created before attaching, so the tunnel events raised during the attach have
    // a row to update.
    pageTunnels.add(id, type == ResourceType::network_access ? QStringLiteral("VPN") : QStringLiteral("URTUNNEL"));
    int r = 0;
    {
        // A close asked for while the open waits in a nested loop is held
        // back until the open has returned: the session must not end under it.
        ++openDepth;
        // The destructor also runs when attachResource throws, so openDepth always comes back
        // down. When the outermost open ends with a close pending, the close is queued.
        struct Leave {
            BrowserController* c;
            ~Leave()
            {
                if (--c->openDepth == 0 && c->realClosePending)
                    QMetaObject::invokeMethod(c, "realCloseMainWindow", Qt::QueuedConnection);
            }
        } leave{this};
        r = resourceManager.attachResource(id, type, naParams);
    }
    // After success, or when closing began during the attach, the window closes if the manager
    // holds no tunnel.
    if (r == 0 || r == kControllerClosing) {
        exitIfNoTunnels();
        return r;
    }
    // A refusal only marks the row as disconnected; no error is reported.
    if (isResourceRequestRefusal(r)) {
        pageTunnels.disconnected(id);
        return r;
    }
    // Any other code becomes an error. Once the page is ready this adds the id to failedResources
    // and shows the error in its row.
    ReportErrorToUser(id, tr("Failed to open tunnel %1").arg(id), resourceErrorText(r));
    return r;
}

// ---------------------------------------------------------------- tunnel events

QString BrowserController::portMappingJson(const std::vector<tessal::TunnelEndpoint>& entries)
{
    QString array = QStringLiteral("[");
    QString warning;
    for (const tessal::TunnelEndpoint& e : entries) {
        if (e.state == 2) {
            // One arg call: a "%1" in the host (an IPv6 zone) must not take the port.
            warning += QStringLiteral(" Failed to establish tunnel to %1:%2;")
                           .arg(jsonEscaped(fromNarrow(e.remote_host)), QString::number(e.remote_port));
            continue;
        }
        array += QStringLiteral("{\"is_changed\":%1,\"local_host\":\"%2\",\"remote_host\":\"%3\",\"local_port\":\"%4\","
                                "\"remote_port\":\"%5\",\"desired_local_host\":\"%6\",\"desired_local_port\":\"%7\"} ")
                     .arg(e.state == 1 ? QStringLiteral("true") : QStringLiteral("false"),
                          jsonEscaped(fromNarrow(e.local_host)), jsonEscaped(fromNarrow(e.remote_host)),
                          QString::number(e.local_port), QString::number(e.remote_port),
                          jsonEscaped(fromNarrow(e.desired_local_host)), QString::number(e.desired_local_port));
        array += QLatin1Char(',');
    }
    array += QStringLiteral("{}]");
    if (entries.empty())
        warning = jsonEscaped(tr("The resource doesn't contain any tunnels associated with current platform"));
    // Both values go into a single arg call, so a "%2" inside the mappings is not replaced.
    return QStringLiteral("{\"mappings\":%1, \"warningMessage\": \"%2\"}").arg(array, warning);
}

void BrowserController::onTunnelConnecting(QString id, int resType)
{
    // The function name is kept in a pointer so the lambdas below can log under it.
    const char* const fn = __PRETTY_FUNCTION__;
    guarded("Failed to handle tunnel event", fn, [&]() {
        ULOG_VERBOSE(kLogFile, fn, makeArgFormat("Tunnel %1 (%2) connecting...", id, resType));
        pageTunnels.connecting(id);
    });
}

void BrowserController::onTunnelConnected(QString id, int resType)
{
    const char* const fn = __PRETTY_FUNCTION__;
    guarded("Failed to handle tunnel event", fn, [&]() {
        ULOG_VERBOSE(kLogFile, fn, makeArgFormat("Tunnel %1 (%2) connected", id, resType));
        QString conflicts;
        // Only app tunnels carry port mappings. Their details are fetched in a guard of their own,
        // so a failure still sends the page a mapping JSON, with the no-tunnels warning.
        if (resType == ResourceType::app_tunnel) {
            std::vector<tessal::TunnelEndpoint> entries;
            const std::string tag =
                "Failed to retrieve applications to launch for resource " + std::string(id.toUtf8().constData());
            guarded(tag.c_str(), fn, [&]() { entries = resourceManager.getResourceDetails(id); });
            conflicts = portMappingJson(entries);
        }
        pageTunnels.connected(id, conflicts);
        // The first tunnel to connect starts the status polling.
        if (statusTimer && !statusTimer->isActive())
            statusTimer->start();
        // Applications are offered as a first launch, not a relaunch.
        launchApplicationsMayBeAsk(id, false);
    });
}

void BrowserController::onTunnelReconnecting(QString id, int resType)
{
    const char* const fn = __PRETTY_FUNCTION__;
    guarded("Failed to handle tunnel event", fn, [&]() {
        ULOG_VERBOSE(kLogFile, fn, makeArgFormat("Tunnel %1 (%2) reconnecting...", id, resType));
        // The polling stops only when the manager holds no resource at all.
        if (statusTimer && statusTimer->isActive() && resourceManager.isEmpty())
            statusTimer->stop();
        pageTunnels.reconnecting(id);
    });
}

void BrowserController::onTunnelClosed(QString id, int resType, int error)
{
    const char* const fn = __PRETTY_FUNCTION__;
    guarded("Failed to handle tunnel event", fn, [&]() {
        if (error == 0)
            ULOG_VERBOSE(kLogFile, fn, makeArgFormat("Tunnel %1 (%2) has been closed", id, resType));
        else
            ULOG_ERROR(kLogFile, fn,
                       makeArgFormat("Tunnel %1 (%2) has been interrupted: %3, %4", id, resType,
                                     resourceErrorText(error), error));
        if (statusTimer && statusTimer->isActive() && resourceManager.isEmpty())
            statusTimer->stop();

        // A clean close forgets the row if that was the last tunnel (the window is closing), and
        // otherwise leaves it as disconnected. A session-expired close forgets the row and may
        // close the window. Any other error is reported, and it closes the window only once
        // closing has begun.
        if (error == 0) {
            if (exitIfNoTunnels())
                pageTunnels.forget(id);
            else
                pageTunnels.disconnected(id);
        } else if (error == kSessionExpired) {
            pageTunnels.forget(id);
            exitIfNoTunnels();
        } else {
            ReportErrorToUser(id, tr("Tunnel has been interrupted"), resourceErrorText(error));
            if (closing)
                exitIfNoTunnels();
        }

        // The page keeps its bridge while any resource remains, a failed one
        // included: the page dismisses that through the bridge.
        if (resourceManager.isEmpty() && failedResources.empty() && webView && webView->webChannel() != nullptr) {
            QWebChannel* channel = webView->webChannel();
            if (webView->page() != nullptr)
                webView->page()->setWebChannel(nullptr);
            webView->setWebChannel(nullptr);
            channel->deleteLater();
        }
    });
}

// Reports the failure; if no tunnel remains, the window closes.
void BrowserController::onTunnelError(QString id, int, int error)
{
    guarded("Failed to handle tunnel event", __PRETTY_FUNCTION__, [&]() {
        ReportErrorToUser(id, tr("Failed to establish tunnel %1").arg(id), resourceErrorText(error));
        exitIfNoTunnels();
    });
}

// Returns true whenever the manager is empty, whether the close is signalled now or held until the
// outermost openMainResource returns.
bool BrowserController::exitIfNoTunnels()
{
    if (!resourceManager.isEmpty())
        return false;
    ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, "All tunnels are down. closing window...");
    if (openDepth > 0)
        realClosePending = true;
    else
        emit realCloseMainWindow();
    return true;
}

void BrowserController::updatePageContent()
{
    guarded("Failed to retrieve all resources stats", __PRETTY_FUNCTION__, [&]() {
        // Sends four counters per resource to the page: sent and received on the server side and
        // on the client side.
        for (const ResourceStats& entry : resourceManager.getStatistics())
            pageTunnels.data(entry.id, entry.stats.send_server, entry.stats.recv_server, entry.stats.send_client,
                             entry.stats.recv_client);
    });
}

void BrowserController::checkResourceStatus()
{
    guarded("Failed to check resource server status", __PRETTY_FUNCTION__, [&]() { resourceManager.checkStatus(); });
}

// ---------------------------------------------------------------- errors and closing

QString BrowserController::sessionReferenceText(const QString& error) const
{
    // Only the short form of the session id is shown.
    return tr("The session reference number: %1\n Error: %2.\n").arg(shortSecret(sessionId), error);
}

void BrowserController::ReportErrorToUser(bool pageReady, const QString& title, const QString& message,
                                          const QString& details)
{
    // The details are shown as plain text, so server text in them cannot form markup.
    reportError(pageReady, title, message, details, Qt::PlainText);
}

void BrowserController::reportError(bool pageReady, const QString& title, const QString& message,
                                    const QString& details, Qt::TextFormat detailsFormat)
{
    // Line breaks are removed from the details before they are logged and shown.
    QString d = details;
    d.remove(QLatin1Char('\n'));
    ULOG_ERROR(kLogFile, kReportFunction, makeArgFormat("Failure occurred:", message, d));
    // Before the page is ready, the error page replaces it. started is set as well, so the error
    // page's window.close() is honoured.
    if (!pageReady) {
        errorPageShown = true;
        started = true;
        if (webView)
            webView->showErrorPage(message, d, detailsFormat);
        return;
    }
    // Each report adds the title again, so one title can appear several times. disconnectReq
    // removes one entry per dismissal.
    failedResources.push_back(title);
    pageTunnels.error(title, message + QStringLiteral(": ") + d);
}

void BrowserController::ReportErrorToUser(const QString& title, const QString& message, const QString& details)
{
    // The page's readiness decides whether this goes to the error page or to a row.
    ReportErrorToUser(resourcePageReady, title, message, details);
}

void BrowserController::onPageLoaded(bool ok)
{
    const char* const fn = __PRETTY_FUNCTION__;
    guarded("Failed to handle page load", fn, [&]() {
        // Without a view, the last URL asked for is logged instead.
        const QUrl url = webView ? webView->currentUrl() : currentUrl;
        ULOG_VERBOSE(kLogFile, fn,
                     makeArgFormat("%1 page %2", ok ? "Successfilly loaded" : "Failed to load", url.toString()));
        // The program's own error page, or one on show until the page comes back.
        if (errorPageShown || closing || (webView && webView->showsErrorPage()))
            return;
        const QUrl root = makeServerRootUrl(url);
        if (!ok) {
            // A navigation that left the resource page as it was fails nothing.
            if (resourcePageReady && webView && webView->lastLoadKeptPage())
                return;
            // The message names a refused certificate when the page recorded one for this server
            // root, and an interrupted connection otherwise.
            const bool refused = webView && webView->page() && webView->page()->certificateRefused(root);
            ReportErrorToUser(
                resourceName, tr("Failed to download resource page"),
                (refused ? tr("The certificate of the server %1 was refused") : tr("Connection to %1 was interrupted"))
                    .arg(displayedUrl(root)));
            return;
        }
        // Loads that finish before start has set the cookies are ignored.
        if (!cookiesSet)
            return;
        // Only the access server's own logout page ends the session.
        if (VpnWebBridge::sameOrigin(url, serverUrl) &&
            url.path(QUrl::FullyDecoded).contains(QLatin1String("/my.logout.php3"))) {
            // The errorcode query item, if present, is shown with the session reference; every
            // resource is closed either way.
            const QString code = QUrlQuery(url).queryItemValue(QStringLiteral("errorcode"), QUrl::FullyDecoded);
            if (!code.isEmpty())
                ReportErrorToUser(resourceName, tr("Your session could not be established"),
                                  sessionReferenceText(code));
            closeAllResources();
            return;
        }
        if (resourcePageReady)
            return;
        // Set before the follow-up runs, so later loads skip it, even when the follow-up throws.
        resourcePageReady = true;
        try {
            firstLoadFollowUp();
        } catch (const UException& e) {
            ULOG_ERROR(kLogFile, fn, makeArgFormat("EXCEPTION caught: %1", "Failed to attach main resource"));
            // A failed follow-up shows the error page (pageReady false) instead of a row.
            ReportErrorToUser(false, resourceName, tr("Your resource could not be connected"),
                              sessionReferenceText(QString::fromUtf8(e.what())));
        } catch (const std::exception& e) {
            ULOG_ERROR(kLogFile, fn, makeArgFormat("%1, %2", "Failed to attach main resource", e.what()));
            ReportErrorToUser(false, resourceName, tr("Your resource could not be connected"),
                              sessionReferenceText(QString::fromUtf8(e.what())));
        }
    });
}

void BrowserController::onRequestFinished(QNetworkReply* reply)
{
    const char* const fn = __PRETTY_FUNCTION__;
    if (reply == nullptr)
        return;
    guarded("Failed to handle request result", fn, [&]() {
        // A reply without an HTTP status reads as 0, so only a network error, or a status of 400
        // or more, goes further.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const int err = static_cast<int>(reply->error());
        if (status < 400 && err == 0)
            return;
        ULOG_WARNING(kLogFile, fn,
                     makeArgFormat("HTTP code: %1, error %2, url: %3", status, err, reply->url().toString()));
        // The program's markup stays; the server's texts inside it are escaped.
        if (reply->url() == firstUrl)
            reportError(resourcePageReady, resourceName, tr("Failed to download resource page"),
                        QStringLiteral("<b>%1</b>: %2")
                            .arg(displayedUrl(makeServerRootUrl(reply->url())).toHtmlEscaped(),
                                 reply->errorString().toHtmlEscaped()),
                        Qt::RichText);
    });
}

void BrowserController::onCertificateDenied(QNetworkReply* r)
{
    if (r == nullptr)
        return;
    // Only a refused certificate for the first page's server ends the session.
    if (makeServerRootUrl(r->url()) != makeServerRootUrl(firstUrl))
        return;
    guarded("Failed to close resources", __PRETTY_FUNCTION__, [&]() { closeAllAndExit(); });
}

void BrowserController::endPageDialogs()
{
    // The page's dialogs and the window's own questions end with the window.
    if (mainWindow)
        endOpenQuestions(mainWindow.data());
}

// The lambda passed in logs the refusal. When the question is refused and a window exists, the
// status bar says so for kRefusalNoticeMs.
bool BrowserController::admitPageQuestion(const char* request, const QString& notice)
{
    const bool admitted = pageQuestions->admit([&]() {
        ULOG_WARNING(kLogFile, __PRETTY_FUNCTION__,
                     makeArgFormat("Page request %1 refused: too many questions in a row", request));
    });
    // The user may have asked for it: nothing happening must not go unexplained.
    if (!admitted && mainWindow)
        mainWindow->statusBar()->showMessage(notice, kRefusalNoticeMs);
    return admitted;
}

bool BrowserController::closeAllResources()
{
    // The manager's result decides whether closeAllAndExit closes the window straight away.
    return resourceManager.closeAll();
}

void BrowserController::closeAllAndExit()
{
    // Runs once; later calls return here.
    if (closing)
        return;
    closing = true;
    // The page script watch and every open dialog end before the resources close.
    pageScript.stop();
    endPageDialogs();
    // When closeAll returns false, the window is not closed here; the tunnel close events call
    // exitIfNoTunnels, which closes it once the manager is empty.
    if (closeAllResources()) {
        if (openDepth > 0)
            realClosePending = true;
        else
            emit realCloseMainWindow();
    }
}

void BrowserController::onTryCloseMainWindow()
{
    const char* const fn = __PRETTY_FUNCTION__;
    guarded("Failed to close window", fn, [&]() {
        // Everything is being closed already: no second question.
        if (closing)
            return;
        // With no tunnel running, the window closes without a question.
        if (resourceManager.isEmpty()) {
            closeAllAndExit();
            return;
        }
        if (ShowQuestionBox(quitMessage) == QMessageBox::Ok) {
            ULOG_VERBOSE(kLogFile, fn, "User confirmed window close");
            closeAllAndExit();
        }
    });
}

void BrowserController::onWindowCloseRequestedByJS()
{
    // Ignored until start, or an error report, has set started.
    if (!started)
        return;
    // As with the logout page and the bridge: only the server's own page, or
    // the program's error page, may end the session.
    const QUrl document = webView && webView->page() ? webView->page()->url() : QUrl();
    // The program's error page is recognised by its error state together with the about:blank
    // document.
    const bool ownErrorPage =
        (errorPageShown || (webView && webView->showsErrorPage())) && document == QUrl(QStringLiteral("about:blank"));
    if (!ownErrorPage && !VpnWebBridge::sameOrigin(document, serverUrl)) {
        ULOG_WARNING(kLogFile, __PRETTY_FUNCTION__,
                     makeArgFormat("close window requested by JS of %1 ignored: not the server's page",
                                   makeServerRootUrl(document).toString()));
        return;
    }
    ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, "close window requested by JS");
    // Closing is delayed and guarded. The context object drops the timer if the controller is
    // destroyed first.
    QTimer::singleShot(kJsCloseDelayMs, Qt::PreciseTimer, this, [this]() {
        guarded("Failed to close window", "BrowserController::onWindowCloseRequestedByJS",
                [&]() { closeAllAndExit(); });
    });
}

// Polling stops and dialogs end before the window really closes.
void BrowserController::onRealCloseMainWindow()
{
    if (statusTimer && statusTimer->isActive())
        statusTimer->stop();
    endPageDialogs();
    if (mainWindow)
        mainWindow->realCloseWindow();
}

void BrowserController::onNewSetQuitMessage(QString newMsg)
{
    // The question box shows rich text; the page's text is shown as text.
    if (!newMsg.isEmpty())
        quitMessage = newMsg.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

void BrowserController::disconnectReq(QString id)
{
    const char* const fn = __PRETTY_FUNCTION__;
    guarded("Failed to disconnect resource", fn, [&]() {
        ULOG_VERBOSE(kLogFile, fn, makeArgFormat("User pressed disconnect '%1' tunnel", id));
        // A resource still in the table is running, whatever was reported about it.
        const bool held = resourceManager.isOpened(id) || resourceManager.isNotOpened(id);
        const auto failed = std::find(failedResources.begin(), failedResources.end(), id);
        if (!held && failed != failedResources.end()) {
            failedResources.erase(failed);
            pageTunnels.disconnected(id);
            if (failedResources.empty())
                exitIfNoTunnels();
            return;
        }
        // The box shows rich text: the id is the page's, not markup.
        const QString name = VpnWebBridge::pageText(lastPathComponent(id));
        // A page that asks again at once, over and over, is not let to hold
        // the user in questions.
        if (!admitPageQuestion("disconnect", tr("Tunnel %1 was not closed: the page asked too many questions in a "
                                                "short time. Please try again in a minute.")
                                                 .arg(name)))
            return;
        QString question = tr("Do you really want to close tunnel %1?").arg(name.toHtmlEscaped());
        // A note is added when this is the only resource the manager holds.
        if (resourceManager.resourceCount() == 1)
            question += tr(" This is the last resource. Application will be closed");
        const int answer = ShowQuestionBox(question);
        pageQuestions->answered(answer == QMessageBox::Ok);
        if (answer != QMessageBox::Ok)
            return;
        const std::string tag = "Failed to close resource " + std::string(id.toUtf8().constData());
        int result = 0;
        // The close runs in a guard of its own, so a throw is logged under this resource's tag and
        // result stays 0.
        guardOperation(UCATCH_SITE(kLogFile, tag.c_str(), fn), result,
                       [&]() { result = resourceManager.close(id, 0); });
        if (result != 0)
            ULOG_ERROR(kLogFile, fn, makeArgFormat("Failed to close resource %1", id));
    });
}

bool BrowserController::appExistsInPath(const tessal::AppLaunchRequest& app)
{
    // Looks up the request's app_path with programInPath.
    return programInPath(app.app_path);
}

// A relaunch names the resource; otherwise the site is named, and the text depends on whether it
// is on the trusted sites list.
QString BrowserController::launchQuestionText(QString site, QString resourceShortName, bool relaunch, bool trusted)
{
    // Both come from the server.
    if (relaunch)
        return tr("Resource '%1' is already running, do you want to relaunch associated local application(s):")
            .arg(visibleText(resourceShortName));
    if (trusted)
        return tr("Website '%1' is attempting to run a local application(s):").arg(visibleText(displayedSite(site)));
    return tr("Website '%1' which is not in your Trusted Sites List is attempting to run a local application(s):")
        .arg(visibleText(displayedSite(site)));
}

void BrowserController::launchApplicationsMayBeAsk(QString id, bool relaunch)
{
    tessal::AppLaunchConfig config;
    const CString failure = makeArgFormat("Failed to retrieve applications to launch for the resource %1", id).str();
    bool read = false;
    int result = 0;
    guardOperation(UCATCH_SITE(kLogFile, failure, __PRETTY_FUNCTION__), result, [&]() {
        config = resourceManager.getLaunchConfig(id);
        read = true;
    });
    // Nothing is launched or asked when the config could not be read or lists no request.
    if (!read || config.requests.empty())
        return;
    const QString site = serverUrl.toString();
    const bool trusted = IsSitePermanentlyTrusted(site);
    // The question text, and the trust passed to launchWithConsent, come from the server URL as a
    // whole.
    launchWithConsent(config, trusted, launchQuestionText(site, lastPathComponent(id), relaunch, trusted));
}

void BrowserController::showLogFileReq()
{
    // Clicks 1 to 99 open the log directly. From the 100th on, every click asks first, and an
    // answer of Ok resets the count to zero.
    ++logClicks;
    if (logClicks >= kLogClicksBeforeQuestion) {
        ULOG_WARNING(kLogFile, __PRETTY_FUNCTION__,
                     makeArgFormat("User clicked \"show log file\" more than %1 time(s)", kLogClicksBeforeQuestion));
        if (!admitPageQuestion("showLog", tr("The log file was not opened: the page asked too many questions in a "
                                             "short time. Please try again in a minute.")))
            return;
        QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                        tr("\"Show log file\" link was clicked too many times. Do you want to continue?"),
                        QMessageBox::Ok | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Cancel);
        const int answer = execQuestion(box, QMessageBox::Cancel);
        pageQuestions->answered(answer == QMessageBox::Ok);
        if (answer != QMessageBox::Ok)
            return;
        logClicks = 0;
    }
    // The log file is opened at a fixed path under the user's home folder.
    openOwnLogFile(QString::fromLocal8Bit(static_cast<const char*>(getHomeFolder())) +
                   QStringLiteral("/.TessalNetworks/vpn.log"));
}

void BrowserController::tunnelInfoReq()
{
    // The type parser's exact text; any other text, or none, is not network access.
    if (resourceType != QLatin1String("network_access"))
        return;
    // When the properties cannot be read, an empty list is passed to connectionDetails.
    UPropertyList properties;
    const CString failure = makeArgFormat("Failed to retrieve tunnel info, resource %1", resourceName).str();
    int result = 0;
    guardOperation(UCATCH_SITE(kLogFile, failure, __PRETTY_FUNCTION__), result,
                   [&]() { properties = resourceManager.getTunnelProperties(resourceName); });
    const QStringList v = connectionDetails(properties);
    // Reads nine entries, so connectionDetails must return at least nine, even for an empty
    // property list.
    emit webBridge.onConnectionDetails(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
}

void BrowserController::onToggleLogSettings(int newLevel)
{
    if (newLevel < kLowestLogLevel || newLevel > kHighestLogLevel) {
        ULOG_WARNING(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Wrong log level suggested (%1)", newLevel));
        return;
    }
    int result = 0;
    guardOperation(UCATCH_SITE(kLogFile, "Failed to set log level", __PRETTY_FUNCTION__), result, [&]() {
        // The global error log may be null; the resource manager's level is set either way.
        if (IUErrorLog* log = g_pErrorLog.load())
            log->setLogLevel(newLevel);
        resourceManager.setLogLevel(newLevel);
    });
}

void BrowserController::OnNotification(tessal::PowerManagment::Enum note)
{
    // Before sleep, the notice is acknowledged first and then everything is closed.
    if (note == tessal::PowerManagment::SystemGoesToSleep) {
        ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, "System goes to sleep, tearing down...");
        Acknowledge();
        closeAllAndExit();
        return;
    }
    // Any note other than SystemAwake is logged as "Unknown".
    ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__,
                 makeArgFormat("Power notifiication, system goes to state '%1'",
                               note == tessal::PowerManagment::SystemAwake ? "Awake" : "Unknown"));
}

} // namespace qt
} // namespace tessal
