/*
 * Runs one HTTP or HTTPS exchange for a QNetworkReply over a socket of its own. The constructor
 * calls start, which picks a proxy and then either adopts an idle pooled connection or opens a new
 * one. A connection leads to sendRequest, either directly, after the TLS handshake, or after
 * sendProxyConnect and readProxyAnswer have opened a tunnel. Socket signals drive readSocket,
 * which feeds a HttpResponseReader through a pull callback; headerDone, readyRead and
 * downloadProgress follow, and the exchange ends in finishReply or fail. m_done guards every entry
 * point once either has run, and every emit is followed by a QPointer check because a slot may
 * delete the reply. A cleanly ended direct connection goes back to IdleConnections for the next
 * reply to the same scheme, host and port.
 */
#include "session/HttpSocketReply.h"

#include "session/HttpRequestText.h"

#include "foundation/IUErrorLog.h"
#include "foundation/UArgFormat.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QVariant>

#include <boost/beast/http/error.hpp>

#include <cstring>

namespace tessal {
namespace qt {

namespace http = boost::beast::http;
using boost::beast::error_code;

namespace {

constexpr const char* kLogFile = "/HttpNetworkManager";

// The error the toolkit gives a reply of an HTTP error status.
QNetworkReply::NetworkError statusError(int status)
{
    // Used only from finishReply, for statuses of 400 and up; 418 is treated like 400. Unlisted
    // codes split at 500: 502 becomes UnknownServerError, while 429 becomes UnknownContentError.
    switch (status) {
    case 400: return QNetworkReply::ProtocolInvalidOperationError;
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 407: return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 418: return QNetworkReply::ProtocolInvalidOperationError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default: return status > 500 ? QNetworkReply::UnknownServerError : QNetworkReply::UnknownContentError;
    }
}

// Any code not listed becomes UnknownNetworkError. That includes the ProxyNotFoundError and
// SocketAccessError that the proxy helpers below can produce.
QNetworkReply::NetworkError socketError(QAbstractSocket::SocketError e)
{
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError: return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError: return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError: return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError: return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError: return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError: return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError: return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyConnectionTimeoutError: return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyAuthenticationRequiredError: return QNetworkReply::ProxyAuthenticationRequiredError;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

// Connections that an exchange ended cleanly on, kept a while for the next
// exchange to the same scheme, host and port. A byte or a close from the
// server ends one at once.
class IdleConnections final : public QObject
{
public:
    // How long a kept connection waits unused before its timer drops it.
    static constexpr int kIdleMs = 5000;

    static IdleConnections& instance()
    {
        // A QPointer rather than a plain static, so that once the application has deleted the
        // pool, the next call builds a new one instead of touching a dead object.
        static QPointer<IdleConnections> pool;
        if (pool.isNull())
            pool = new IdleConnections(QCoreApplication::instance());
        return *pool;
    }

    void put(const QString& key, const QSslConfiguration& configuration, QTcpSocket* socket)
    {
        // The pool now owns the socket, and its timer, through QObject parenting.
        socket->setParent(this);
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        m_idle.append({key, configuration, socket, timer});
        connect(timer, &QTimer::timeout, this, [this, socket]() { drop(socket); });
        // Any byte or close from an idle server means the connection cannot carry a clean next
        // exchange, so it is dropped.
        connect(socket, &QIODevice::readyRead, this, [this, socket]() { drop(socket); });
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket]() { drop(socket); });
        connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket]() { drop(socket); });
        timer->start(kIdleMs);
    }

    // A connection for key made with configuration, or none.
    QTcpSocket* take(const QString& key, const QSslConfiguration& configuration)
    {
        // Only the first entry with a matching key and configuration is tried. If it has gone
        // stale it is discarded and nullptr is returned, without looking further for another
        // match.
        for (qsizetype i = 0; i < m_idle.size(); ++i) {
            const Entry entry = m_idle.at(i);
            if (entry.key != key || !(entry.configuration == configuration))
                continue;
            m_idle.removeAt(i);
            // Deleted outright, because this runs outside the timer's own signal.
            delete entry.timer;
            // Cuts the pool's drop lambdas so that the new owner's traffic does not evict the
            // socket.
            entry.socket->disconnect(this);
            // A socket that is still connected and has no unread bytes is handed over as is.
            if (entry.socket->state() == QAbstractSocket::ConnectedState && entry.socket->bytesAvailable() == 0)
                return entry.socket;
            entry.socket->abort();
            entry.socket->deleteLater();
            return nullptr;
        }
        return nullptr;
    }

private:
    using QObject::QObject;

    // Each entry keeps the configuration the first request asked for, so a request with different
    // TLS settings never receives this connection.
    struct Entry {
        QString key;
        QSslConfiguration configuration;
        QTcpSocket* socket;
        QTimer* timer;
    };

    // Called from the socket's or timer's own signal, so both go through deleteLater. Nothing
    // happens if take already removed the socket.
    void drop(QTcpSocket* socket)
    {
        for (qsizetype i = 0; i < m_idle.size(); ++i) {
            if (m_idle.at(i).socket != socket)
                continue;
            const Entry entry = m_idle.takeAt(i);
            entry.timer->deleteLater();
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            return;
        }
    }

    QList<Entry> m_idle;
};

// What the toolkit's proxy socket made of a failure while the tunnel was
// being asked for.
QAbstractSocket::SocketError proxySocketError(QAbstractSocket::SocketError e, QString& text)
{
    // Four errors are rewritten into their proxy forms, with the toolkit's texts. Any other error
    // is returned unchanged and text keeps whatever the caller put there.
    const char* const context = "QHttpSocketEngine";
    switch (e) {
    case QAbstractSocket::HostNotFoundError:
        text = QCoreApplication::translate(context, "Proxy server not found");
        return QAbstractSocket::ProxyNotFoundError;
    case QAbstractSocket::ConnectionRefusedError:
        text = QCoreApplication::translate(context, "Proxy connection refused");
        return QAbstractSocket::ProxyConnectionRefusedError;
    case QAbstractSocket::SocketTimeoutError:
        text = QCoreApplication::translate(context, "Proxy server connection timed out");
        return QAbstractSocket::ProxyConnectionTimeoutError;
    case QAbstractSocket::RemoteHostClosedError:
        text = QCoreApplication::translate(context, "Proxy connection closed prematurely");
        return QAbstractSocket::ProxyConnectionClosedError;
    default: return e;
    }
}

// The proxy's refusal of a tunnel, as the toolkit's proxy socket read it.
QAbstractSocket::SocketError proxyStatusError(int status, const QUrl& target, QString& text)
{
    // Called only for non-2xx answers to CONNECT. For example, a 502 falls to the default and
    // gives ProxyProtocolError with the generic text.
    switch (status) {
    case 403:
    case 405:
        text = QCoreApplication::translate("QHttpSocketEngine", "Proxy denied connection");
        return QAbstractSocket::SocketAccessError;
    case 404:
        text = QCoreApplication::translate("QHttp", "Host %1 not found").arg(target.host());
        return QAbstractSocket::HostNotFoundError;
    case 407:
        text = QCoreApplication::translate("QHttp", "Proxy requires authentication");
        return QAbstractSocket::ProxyAuthenticationRequiredError;
    case 503:
        text = QCoreApplication::translate("QHttp", "Connection refused");
        return QAbstractSocket::ConnectionRefusedError;
    default:
        text = QCoreApplication::translate("QHttpSocketEngine", "Error communicating with HTTP proxy");
        return QAbstractSocket::ProxyProtocolError;
    }
}

// Whether a challenge names the one scheme answered here.
bool isBasicChallenge(const QByteArray& value)
{
    // "basic realm=x" and a bare "Basic" match; "Basically" does not, because its sixth character
    // is neither a space nor a tab.
    const QByteArray text = value.trimmed();
    return text.size() >= 5 && text.left(5).compare("Basic", Qt::CaseInsensitive) == 0 &&
           (text.size() == 5 || text.at(5) == ' ' || text.at(5) == '\t');
}

bool isRedirectionStatus(int status)
{
    // 300 and 304 are left out, so they never set a redirection target.
    return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308;
}

} // namespace

HttpSocketReply::HttpSocketReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request,
                                 const QByteArray& body, QNetworkCookieJar* jar, QObject* parent)
    : QNetworkReply(parent),
      m_body(body),
      m_jar(jar),
      m_reader(std::make_unique<HttpResponseReader>(operation == QNetworkAccessManager::HeadOperation))
{
    QNetworkRequest sent(request);
    // As the toolkit does: the jar's cookies for the URL, when it has any,
    // stand for the request's own.
    if (m_jar != nullptr &&
        sent.attribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Automatic).toInt() ==
            QNetworkRequest::Automatic) {
        const QList<QNetworkCookie> cookies = m_jar->cookiesForUrl(sent.url());
        if (!cookies.isEmpty())
            sent.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(cookies));
    }
    setRequest(sent);
    setUrl(sent.url());
    setOperation(operation);
    m_sslConfiguration = sent.sslConfiguration();
    m_requestedConfiguration = m_sslConfiguration;
    // Unbuffered: readData serves body bytes straight from the reader's held buffer, and
    // bytesAvailable adds that buffer's size to the base class's count.
    QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // The connection is opened at once, so it is on its way while the
    // caller goes on; whatever it reports comes from the event loop.
    m_starting = true;
    // While m_starting is set, fail queues its report. For example, an ftp URL fails inside start,
    // but errorOccurred and finished arrive only after the constructor returns.
    start();
    m_starting = false;
}

HttpSocketReply::~HttpSocketReply()
{
    closeSocket();
}

void HttpSocketReply::start()
{
    // start runs again after a retry or a proxy challenge; once the reply has ended it does
    // nothing.
    if (m_done)
        return;
    const QUrl target = url();
    const QString scheme = target.scheme();
    const QString host = target.host(QUrl::FullyEncoded);
    if (host.isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        fail(ProtocolUnknownError,
             QCoreApplication::translate("QNetworkReply", "Protocol \"%1\" is unknown").arg(scheme));
        return;
    }
    const bool tls = scheme == QLatin1String("https");
    // An explicit port in the URL wins over 443 or 80.
    const quint16 port = static_cast<quint16>(target.port(tls ? 443 : 80));
    // The proxy the toolkit would take: plain http forwarded through an HTTP
    // proxy (one that allows CONNECT to 443 only still serves it), anything
    // else through a tunnel.
    QNetworkProxy tunnel;
    // The list is walked in order and the first proxy that fits wins. Plain http may be forwarded
    // through a caching HTTP proxy; otherwise a proxy counts only if QNetworkProxy reports it as
    // transparent, which a NoProxy entry is by default.
    bool found = false;
    for (const QNetworkProxy& p : proxiesFor(qobject_cast<const QNetworkAccessManager*>(parent()), target)) {
        if (!tls && (p.capabilities() & QNetworkProxy::CachingCapability) &&
            (p.type() == QNetworkProxy::HttpProxy || p.type() == QNetworkProxy::HttpCachingProxy)) {
            m_forwardProxy = p;
            found = true;
            break;
        }
        if (p.isTransparentProxy()) {
            tunnel = p;
            found = true;
            break;
        }
    }
    if (!found) {
        fail(ProxyNotFoundError, QCoreApplication::translate("QNetworkAccessManager", "No suitable proxy found"));
        return;
    }
    // Only a direct connection (a NoProxy entry) gets a pool key. A forwarded exchange leaves
    // tunnel default-constructed, so it never pools.
    if (tunnel.type() == QNetworkProxy::NoProxy) {
        m_poolKey = scheme + QStringLiteral("://") + host + ':' + QString::number(port);
        // m_freshConnection is set by retryOnFreshConnection, so a retried request always opens a
        // new socket instead of taking another pooled one.
        if (!m_freshConnection && adopt(IdleConnections::instance().take(m_poolKey, m_requestedConfiguration)))
            return;
    }
    // An HTTP proxy's tunnel is asked for here, so that its answer is read
    // within this reply's bounds; another kind stays the socket's.
    m_tunnelProxy = tunnel.type() == QNetworkProxy::HttpProxy ? tunnel : QNetworkProxy();
    // Only this case speaks CONNECT itself; a SOCKS5 or other tunnel proxy is handed to the socket
    // through setProxy below.
    const bool ownTunnel = m_tunnelProxy.type() == QNetworkProxy::HttpProxy;
    if (tls) {
        m_tls = new QSslSocket(this);
        m_socket = m_tls;
        m_tls->setSslConfiguration(m_sslConfiguration);
        // The user is asked between the handshake's verdict and its end.
        m_tls->setPauseMode(QAbstractSocket::PauseOnSslErrors);
        // Flags set earlier through ignoreSslErrors apply before the handshake begins.
        if (m_ignoreAllErrors)
            m_tls->ignoreSslErrors();
        connect(m_tls, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
            // Kept so that sslConfiguration reports the peer's certificate chain while slots are
            // deciding.
            m_sslConfiguration = m_tls->sslConfiguration();
            // Asked from the event loop: a question's nested loop must not
            // run inside the socket's own handshake step.
            QMetaObject::invokeMethod(
                this, [this, errors]() { askAboutSslErrors(errors); }, Qt::QueuedConnection);
        });
        connect(m_tls, &QSslSocket::encrypted, this, [this]() {
            m_sslConfiguration = m_tls->sslConfiguration();
            setAttribute(QNetworkRequest::ConnectionEncryptedAttribute, true);
            QMetaObject::invokeMethod(
                this,
                [this]() {
                    // The reply may have ended between the encrypted signal and this queued call.
                    if (m_done)
                        return;
                    QPointer<HttpSocketReply> self(this);
                    emit encrypted();
                    if (self && !m_done)
                        sendRequest();
                },
                Qt::QueuedConnection);
        });
    } else {
        m_socket = new QTcpSocket(this);
    }
    // The request waits for the right moment: after the CONNECT for an own tunnel, at connect for
    // plain http, and at the encrypted handler for TLS. In the own-tunnel TLS case,
    // readProxyAnswer starts encryption once the tunnel is open.
    if (ownTunnel)
        connect(m_socket, &QAbstractSocket::connected, this, &HttpSocketReply::sendProxyConnect);
    else if (!tls)
        connect(m_socket, &QAbstractSocket::connected, this, &HttpSocketReply::sendRequest);
    // With a forwarding proxy or an own tunnel, the socket must reach that proxy directly; passing
    // a default proxy here would let the socket apply the application's proxy a second time.
    m_socket->setProxy(tunnel.type() == QNetworkProxy::DefaultProxy || ownTunnel ? QNetworkProxy(QNetworkProxy::NoProxy)
                                                                                 : tunnel);
    // Bounds what the socket buffers ahead of the reader to one piece, so the reader's
    // readBufferSize limit also holds back the network.
    m_socket->setReadBufferSize(HttpResponseReader::kPiece);
    watchSocket();
    // Chooses the address to dial: the tunnel proxy, the target over TLS, the forwarding proxy, or
    // the target directly.
    if (ownTunnel)
        m_socket->connectToHost(m_tunnelProxy.hostName(), m_tunnelProxy.port());
    else if (tls)
        m_tls->connectToHostEncrypted(host, port);
    else if (m_forwardProxy.type() != QNetworkProxy::DefaultProxy)
        m_socket->connectToHost(m_forwardProxy.hostName(), m_forwardProxy.port());
    else
        m_socket->connectToHost(host, port);
}

void HttpSocketReply::watchSocket()
{
    connect(m_socket, &QIODevice::readyRead, this, &HttpSocketReply::readSocket);
    // A close is handled as end of input, so bytes that arrived just before it are still parsed
    // and endOfInput can decide the outcome.
    connect(m_socket, &QAbstractSocket::disconnected, this, [this]() {
        m_eof = true;
        readSocket();
    });
    connect(m_socket, &QAbstractSocket::errorOccurred, this, &HttpSocketReply::socketFailed);
}

bool HttpSocketReply::adopt(QTcpSocket* socket)
{
    // Returning false lets start fall through to opening a new socket.
    if (socket == nullptr)
        return false;
    socket->setParent(this);
    m_socket = socket;
    m_tls = qobject_cast<QSslSocket*>(socket);
    // Marks the connection as reused, so a close before any answer leads to a retry instead of an
    // error.
    m_reused = true;
    if (m_tls != nullptr) {
        // Judged on the exchange that made the connection.
        m_sslConfiguration = m_tls->sslConfiguration();
        setAttribute(QNetworkRequest::ConnectionEncryptedAttribute, true);
    }
    watchSocket();
    // Queued so that the constructor returns and the caller can connect before anything is
    // written.
    QMetaObject::invokeMethod(this, &HttpSocketReply::sendRequest, Qt::QueuedConnection);
    return true;
}

bool HttpSocketReply::retryOnFreshConnection()
{
    // A kept connection the server closed before it answered: the request
    // goes again, once, on a new one, as the toolkit's replies did.
    if (!m_reused || m_reader->headerSeen() || m_reader->pending() > 0)
        return false;
    // The old socket goes first, so that its late signals cannot reach this reply.
    closeSocket();
    m_reused = false;
    m_freshConnection = true;
    // Cleared so that readSocket ignores input until the new request has been written.
    m_requestSent = false;
    m_eof = false;
    start();
    return true;
}

QList<QNetworkProxy> HttpSocketReply::proxiesFor(const QNetworkAccessManager* manager, const QUrl& target)
{
    // Sources in order: the manager's factory, then a proxy set explicitly on the manager, then
    // the application-wide query.
    const QNetworkProxyQuery query(target);
    if (manager != nullptr && manager->proxyFactory() != nullptr)
        return manager->proxyFactory()->queryProxy(query);
    if (manager != nullptr && manager->proxy().type() != QNetworkProxy::DefaultProxy)
        return {manager->proxy()};
    return QNetworkProxyFactory::proxyForQuery(query);
}

void HttpSocketReply::sendRequest()
{
    // A reused socket may already have been closed by the time this queued call runs, in which
    // case the request is retried once on a new connection.
    if (m_done || m_socket == nullptr || (m_eof && retryOnFreshConnection()))
        return;
    // A forwarding proxy takes the whole URL; only a direct connection is
    // kept for a later exchange.
    const bool forwarded = m_forwardProxy.type() != QNetworkProxy::DefaultProxy;
    QNetworkRequest sent = request();
    if (forwarded && !m_proxyAuthorization.isEmpty())
        sent.setRawHeader("Proxy-Authorization", m_proxyAuthorization);
    const QByteArray out = httpRequestText(operation(), sent, url(), m_body, forwarded, !m_poolKey.isEmpty());
    // An empty text means the request could not be written out, so the reply fails instead of
    // sending nothing.
    if (out.isEmpty()) {
        fail(ProtocolInvalidOperationError, QCoreApplication::translate("QIODevice", "Unknown error"));
        return;
    }
    // An answer that came before the question is no answer to it.
    if (m_socket->bytesAvailable() > 0) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Response before the request, connection closed"));
        fail(ProtocolFailure, QCoreApplication::translate("QHttp", "Data corrupted"));
        return;
    }
    m_requestSent = true;
    m_socket->write(out);
    // A close seen before the write still has to be handled, or the reply would wait forever.
    if (m_eof)
        readSocket();
}

void HttpSocketReply::sendProxyConnect()
{
    if (m_done || m_socket == nullptr)
        return;
    // Treated as an answer to HEAD, so that the reader stops at the answer's head. While
    // m_proxyAnswer exists, readSocket routes every read here.
    m_proxyAnswer = std::make_unique<HttpResponseReader>(true);
    m_socket->write(proxyConnectText(url(), request(), m_proxyAuthorization));
}

void HttpSocketReply::readProxyAnswer()
{
    // The answer's head only: a tunnel carries nothing before this end speaks.
    const HttpResponseReader::Outcome got = m_proxyAnswer->read(
        [this](qint64 max) {
            const qint64 available = m_socket->bytesAvailable();
            return available > 0 ? m_socket->read(qMin(available, max)) : QByteArray();
        },
        0);
    if (readFailed(got.error))
        return;
    QString text;
    if (!m_proxyAnswer->headerSeen()) {
        // The proxy closed before finishing its head, which is reported as
        // ProxyConnectionClosedError with the toolkit's text.
        if (m_eof && m_socket->bytesAvailable() == 0)
            fail(socketError(proxySocketError(QAbstractSocket::RemoteHostClosedError, text)), text);
        return;
    }
    const int status = m_proxyAnswer->status();
    // A 407 is answered at most once with the proxy's user and password; if that is not possible,
    // it is reported like any other refusal.
    if (status == 407 && answerProxyChallenge(m_tunnelProxy, m_proxyAnswer->fields()))
        return;
    if (status < 200 || status > 299) {
        const QAbstractSocket::SocketError e = proxyStatusError(status, url(), text);
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                   makeArgFormat("Proxy %1:%2 refused the tunnel to %3, status %4", m_tunnelProxy.hostName(),
                                 m_tunnelProxy.port(), url().authority(), status));
        fail(socketError(e), text);
        return;
    }
    // Any byte after the head, whether still waiting in the reader or on the socket, means the
    // tunnel's stream is not clean.
    if (m_proxyAnswer->pending() > 0 || m_socket->bytesAvailable() > 0) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Response before the request, connection closed"));
        fail(ProtocolFailure, QCoreApplication::translate("QHttp", "Data corrupted"));
        return;
    }
    // Dropping the answer reader returns readSocket to the response reader.
    m_proxyAnswer.reset();
    m_tunnelOpen = true;
    if (m_tls == nullptr) {
        sendRequest();
        return;
    }
    // The server is verified by its own name, not the proxy's.
    m_tls->setPeerVerifyName(url().host(QUrl::FullyEncoded));
    m_tls->startClientEncryption();
}

// Returns true only when a new attempt has started. It returns false when no user is set for the
// proxy, when no Basic challenge was offered, or when credentials were already sent, so a second
// 407 ends the reply.
bool HttpSocketReply::answerProxyChallenge(const QNetworkProxy& proxy,
                                           const QList<QPair<QByteArray, QByteArray>>& fields)
{
    QByteArrayList asked;
    bool basic = false;
    // Every challenge is logged. For example, "Negotiate" and "Basic realm=x" give basic true,
    // with both named in the log.
    for (const auto& field : fields) {
        if (field.first.compare("Proxy-Authenticate", Qt::CaseInsensitive) != 0)
            continue;
        asked << field.second;
        basic = basic || isBasicChallenge(field.second);
    }
    const QString where = proxy.hostName() + ':' + QString::number(proxy.port());
    const QString what = QString::fromLatin1(asked.join(", "));
    // Never the password: only the proxy, and what it asked for.
    if (proxy.user().isEmpty()) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                   makeArgFormat("Proxy %1 asks for credentials (%2); none are set for it", where, what));
        return false;
    }
    if (!basic) {
        ULOG_ERROR(
            kLogFile, __PRETTY_FUNCTION__,
            makeArgFormat("Proxy %1 asks for credentials (%2) in a scheme not answered (only Basic is)", where, what));
        return false;
    }
    if (!m_proxyAuthorization.isEmpty()) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                   makeArgFormat("Proxy %1 refused the credentials set for it (%2)", where, what));
        return false;
    }
    ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__,
                 makeArgFormat("Proxy %1 asks for credentials (%2); answered with those set for it", where, what));
    m_proxyAuthorization = basicProxyAuthorization(proxy.user(), proxy.password());
    // Asked again on a new connection, with the credentials.
    closeSocket();
    m_proxyAnswer.reset();
    m_tunnelOpen = false;
    // A fresh reader, because the old one has already consumed the 407 head.
    m_reader = std::make_unique<HttpResponseReader>(operation() == QNetworkAccessManager::HeadOperation);
    m_requestSent = false;
    m_eof = false;
    start();
    return true;
}

bool HttpSocketReply::readFailed(const error_code& ec)
{
    // Returns true after failing the reply, so callers stop at once.
    if (!ec)
        return false;
    // header_limit is logged with the bound; any other reader error is logged as malformed. Both
    // fail the reply as Data corrupted.
    if (ec == http::error::header_limit)
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                   makeArgFormat("Response header exceeds %1 bytes, connection closed", kHeaderLimit));
    else
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Malformed response", ec.message()));
    fail(ProtocolFailure, QCoreApplication::translate("QHttp", "Data corrupted"));
    return true;
}

void HttpSocketReply::readSocket()
{
    if (m_done || m_socket == nullptr)
        return;
    if (m_proxyAnswer) {
        readProxyAnswer();
        return;
    }
    // Nothing is taken before the certificate is judged and the request is out.
    if (!m_requestSent)
        return;
    QPointer<HttpSocketReply> self(this);
    // Snapshots taken so that this call emits only what it itself added: a head just completed and
    // new body bytes.
    const qint64 receivedBefore = m_reader->bodyReceived();
    const bool headerBefore = m_reader->headerSeen();
    const HttpResponseReader::Outcome got = m_reader->read(
        [this](qint64 max) {
            // Hands over at most max of the bytes the socket holds, and an empty array once it
            // holds none, which tells the reader to stop.
            const qint64 available = m_socket->bytesAvailable();
            return available > 0 ? m_socket->read(qMin(available, max)) : QByteArray();
        },
        m_readBufferSize);
    if (readFailed(got.error))
        return;
    // Handled once, on the read that completes the head. A 407 from a forwarding proxy may restart
    // the exchange with credentials instead of reaching the caller.
    if (!headerBefore && m_reader->headerSeen()) {
        if (m_reader->status() == 407 && m_forwardProxy.type() != QNetworkProxy::DefaultProxy &&
            answerProxyChallenge(m_forwardProxy, m_reader->fields()))
            return;
        headerDone(m_reader->status(), m_reader->reason(), m_reader->fields());
        // A slot connected to metaDataChanged may have deleted or aborted the reply.
        if (!self || m_done)
            return;
    }
    if (m_reader->bodyReceived() > receivedBefore) {
        emit readyRead();
        if (!self || m_done)
            return;
        // contentLength is -1 when no length was announced, which matches the toolkit's unknown
        // total.
        emit downloadProgress(m_reader->bodyReceived(), m_reader->contentLength());
        if (!self || m_done)
            return;
    }
    if (m_reader->isDone()) {
        finishReply();
        return;
    }
    // A full buffer leaves input on the socket until readData drains it, so end of input is judged
    // only when nothing is held back. It then becomes a retry, a body that runs to the close, or a
    // cut-short reply.
    if (m_eof && !got.full && m_socket->bytesAvailable() == 0) {
        if (retryOnFreshConnection())
            return;
        if (m_reader->endOfInput()) {
            finishReply();
            return;
        }
        fail(RemoteHostClosedError, QCoreApplication::translate("QHttp", "Connection closed"));
    }
}

void HttpSocketReply::socketFailed()
{
    if (m_done || m_socket == nullptr)
        return;
    // A plain remote close is handled as end of input, not as a failure.
    const QAbstractSocket::SocketError e = m_socket->error();
    if (e == QAbstractSocket::RemoteHostClosedError) {
        m_eof = true;
        readSocket();
        return;
    }
    // Errors after the request on a reused socket with no answer yet also take the single retry.
    if (m_requestSent && retryOnFreshConnection())
        return;
    QString text = m_socket->errorString();
    // The proxy itself cannot be reached: the toolkit's texts, and no code
    // of its own.
    if (m_tunnelProxy.type() == QNetworkProxy::HttpProxy && !m_tunnelOpen) {
        proxySocketError(e, text);
        fail(UnknownNetworkError, text);
        return;
    }
    // The texts the toolkit's HTTP client gives these.
    if (e == QAbstractSocket::ConnectionRefusedError)
        text = QCoreApplication::translate("QHttp", "Connection refused");
    else if (e == QAbstractSocket::HostNotFoundError)
        text = QCoreApplication::translate("QHttp", "Host %1 not found").arg(url().host());
    else if (e == QAbstractSocket::SslHandshakeFailedError)
        text = QCoreApplication::translate("QHttp", "SSL handshake failed") + QStringLiteral(": ") + text;
    fail(socketError(e), text);
}

void HttpSocketReply::askAboutSslErrors(const QList<QSslError>& errors)
{
    if (m_done || m_tls == nullptr)
        return;
    QPointer<HttpSocketReply> self(this);
    // Slots may call ignoreSslErrors, with or without a list, before the verdict below is taken.
    emit sslErrors(errors);
    if (!self || m_done || m_tls == nullptr)
        return;
    // Without the ignore-all flag, every reported error must be in the ignored list. For example,
    // with two errors and one listed, the handshake fails with the first error's text. An empty
    // errors list counts as ignored.
    bool ignored = m_ignoreAllErrors;
    if (!ignored) {
        ignored = true;
        for (const QSslError& e : errors)
            ignored = ignored && m_ignoredErrors.contains(e);
    }
    if (!ignored) {
        fail(SslHandshakeFailedError, QCoreApplication::translate("QHttp", "SSL handshake failed") +
                                          QStringLiteral(": ") +
                                          (errors.isEmpty() ? QString() : errors.first().errorString()));
        return;
    }
    m_tls->ignoreSslErrors(errors);
    // The socket was paused by PauseOnSslErrors, so it must be resumed for the handshake to go on.
    m_tls->resume();
}

void HttpSocketReply::headerDone(int status, const QByteArray& reason,
                                 const QList<QPair<QByteArray, QByteArray>>& fields)
{
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, reason);
    // Repeated fields join as the toolkit joins them.
    QList<QPair<QByteArray, QByteArray>> joined;
    // Maps a lower-cased name to its index in joined, so repeats merge into the first occurrence,
    // which keeps that occurrence's spelling of the name.
    QHash<QByteArray, qsizetype> at;
    for (const auto& field : fields) {
        const QByteArray key = field.first.toLower();
        const auto known = at.constFind(key);
        if (known == at.constEnd()) {
            at.insert(key, joined.size());
            joined.append(field);
            continue;
        }
        // For example, two Set-Cookie fields a and b give "a\nb", two Vary fields X and Y give "X,
        // Y", and two Location fields keep only the second.
        QByteArray& value = joined[known.value()].second;
        // Of two targets the toolkit took the last.
        if (key == "location")
            value.clear();
        else
            value += key == "set-cookie" ? "\n" : ", ";
        value += field.second;
    }
    for (const auto& field : joined)
        setRawHeader(field.first, field.second);
    if (isRedirectionStatus(status) && hasRawHeader("Location"))
        setAttribute(QNetworkRequest::RedirectionTargetAttribute, QUrl::fromEncoded(rawHeader("Location")));
    // Set-Cookie is parsed through the reply's header() from the joined raw value and stored
    // against the request URL, unless the request turned automatic saving off.
    if (m_jar && request().attribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Automatic).toInt() ==
                     QNetworkRequest::Automatic) {
        const QList<QNetworkCookie> cookies = header(QNetworkRequest::SetCookieHeader).value<QList<QNetworkCookie>>();
        if (!cookies.isEmpty())
            m_jar->setCookiesFromUrl(cookies, url());
    }
    emit metaDataChanged();
}

void HttpSocketReply::fail(NetworkError code, const QString& text)
{
    // Only the first end counts; later failures and aborts do nothing.
    if (m_done)
        return;
    if (m_starting) {
        // Told once the caller has had its turn to connect.
        QMetaObject::invokeMethod(
            this, [this, code, text]() { fail(code, text); }, Qt::QueuedConnection);
        return;
    }
    m_done = true;
    // The socket is closed before any signal, so slots see no further traffic.
    closeSocket();
    setError(code, text);
    setFinished(true);
    QPointer<HttpSocketReply> self(this);
    // A slot may delete the reply, so finished follows only if it survives.
    emit errorOccurred(code);
    if (self)
        emit finished();
}

void HttpSocketReply::finishReply()
{
    if (m_done)
        return;
    m_done = true;
    // Decides the socket's fate before the signals, which may delete the reply.
    keepOrCloseSocket();
    QPointer<HttpSocketReply> self(this);
    const int status = attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An HTTP error status still delivers its body and ends with finished; only the error code and
    // text are added first.
    if (status >= 400) {
        const NetworkError code = statusError(status);
        // The toolkit's own text, which it leaves untranslated; its own for a
        // proxy's refusal.
        const QString reason = QString::fromLatin1(attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
        setError(code,
                 status == 407 && m_forwardProxy.type() != QNetworkProxy::DefaultProxy
                     ? QCoreApplication::translate("QHttp", "Proxy requires authentication")
                     : QStringLiteral("Error transferring %1 - server replied: %2").arg(url().toString(), reason));
        emit errorOccurred(code);
        if (!self)
            return;
    }
    setFinished(true);
    emit readChannelFinished();
    if (self)
        emit finished();
}

void HttpSocketReply::keepOrCloseSocket()
{
    // Kept only after a response that ended by its own length on a
    // connection whose certificate was judged without a question.
    const int status = attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Every condition must hold. These include a direct connection, no close seen, framing the
    // reader calls reusable, nothing unread anywhere, a status from 200 to 399, and no close asked
    // in Connection.
    const bool keep = m_socket != nullptr && !m_poolKey.isEmpty() && !m_eof && m_reader->connectionReusable() &&
                      m_reader->pending() == 0 && m_socket->bytesAvailable() == 0 &&
                      m_socket->state() == QAbstractSocket::ConnectedState && status >= 200 && status < 400 &&
                      !rawHeader("Connection").toLower().contains("close") && !property(kQuestionedProperty).toBool();
    if (!keep) {
        closeSocket();
        return;
    }
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    m_tls = nullptr;
    // The reply's slots are cut before handing over, so the pooled socket no longer reaches this
    // reply.
    socket->disconnect(this);
    IdleConnections::instance().put(m_poolKey, m_requestedConfiguration, socket);
}

void HttpSocketReply::closeSocket()
{
    if (m_socket == nullptr)
        return;
    // m_socket is cleared first, so that any call made during teardown sees no socket.
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    m_tls = nullptr;
    // Disconnected before abort so that abort's own disconnected and error signals do not re-enter
    // readSocket or socketFailed.
    socket->disconnect(this);
    // The descriptor closes here; the object goes once its signal is over.
    socket->abort();
    socket->deleteLater();
}

void HttpSocketReply::abort()
{
    // Goes through fail, so aborting an already ended reply does nothing.
    fail(OperationCanceledError, QCoreApplication::translate("QNetworkReplyHttpImpl", "Operation canceled"));
}

void HttpSocketReply::close()
{
    abort();
    QNetworkReply::close();
}

qint64 HttpSocketReply::bytesAvailable() const
{
    // The reader's held body bytes plus whatever the base QIODevice still counts.
    return m_reader->held().size() + QNetworkReply::bytesAvailable();
}

void HttpSocketReply::setReadBufferSize(qint64 size)
{
    QNetworkReply::setReadBufferSize(size);
    // 0 means no bound; the next read passes this to the reader.
    m_readBufferSize = size;
}

qint64 HttpSocketReply::readData(char* data, qint64 maxSize)
{
    QByteArray& held = m_reader->held();
    // Returns -1 only once the reply has ended and nothing is held; otherwise 0 means more may
    // come.
    if (held.isEmpty())
        return m_done ? -1 : 0;
    const qint64 n = qMin<qint64>(maxSize, held.size());
    std::memcpy(data, held.constData(), static_cast<size_t>(n));
    // If held had reached the bound, the reader stopped with full set, so a queued readSocket
    // resumes pulling. For example, with a bound of 1000, held at 1000 and 400 read, 600 remain
    // and reading restarts.
    const bool wasFull = m_readBufferSize > 0 && held.size() >= m_readBufferSize;
    held.remove(0, static_cast<qsizetype>(n));
    if (wasFull && !m_done)
        QMetaObject::invokeMethod(this, &HttpSocketReply::readSocket, Qt::QueuedConnection);
    return n;
}

void HttpSocketReply::ignoreSslErrors()
{
    // Only sets the flag; start applies it to a new socket and askAboutSslErrors consults it.
    m_ignoreAllErrors = true;
}

void HttpSocketReply::ignoreSslErrorsImplementation(const QList<QSslError>& errors)
{
    // Replaces any earlier list rather than adding to it.
    m_ignoredErrors = errors;
}

void HttpSocketReply::setSslConfigurationImplementation(const QSslConfiguration& configuration)
{
    // Reaches a socket only when start next builds one. The connection pool keeps matching on the
    // configuration the constructor recorded.
    m_sslConfiguration = configuration;
}

void HttpSocketReply::sslConfigurationImplementation(QSslConfiguration& configuration) const
{
    // After the handshake this holds the socket's configuration, as copied in the sslErrors and
    // encrypted handlers, or the adopted socket's.
    configuration = m_sslConfiguration;
}

} // namespace qt
} // namespace tessal
