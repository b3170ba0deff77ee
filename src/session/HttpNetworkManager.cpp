/*
 * Drives the current HTTP GET or POST for its owner and reports the outcome through
 * RequestFinished. The body is kept in memory or streamed to a temporary file, depending on the
 * toFile flag. HttpGet and HttpPost reset per-request state, start an overall deadline and send.
 * Read takes each chunk under a body bound, and RequestFinished then decodes gzip and either
 * finishes or passes a 301/302/307 to followRedirection, which sends the next hop itself.
 * Inactivity timers travel in a shared record stored in each request's User attribute, while the
 * whole-request deadline lives in m_deadline and is paused while a certificate question is open.
 * Server certificates go through a shared verifier in checkEncrypted and SSLErrors, and unverified
 * ones go to a modal dialog.
 */
#include "session/HttpNetworkManager.h"

#include "dialogs/CertificateDetails.h"
#include "dialogs/CertificateErrorDialog.h"
#include "dialogs/MessageBox.h"
#include "dialogs/ServerCertificateVerifier.h"
#include "session/Gunzip.h"
#include "session/HttpSocketReply.h"

#include "foundation/Helpers.h"
#include "foundation/IUErrorLog.h"
#include "foundation/String.h"
#include "foundation/m_system.h"
#include "tessal_config.h"

#include <QAuthenticator>
#include <QByteArray>
#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QHash>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

namespace tessal {
namespace qt {

namespace {

// Tag passed to every log call of this file.
constexpr const char* kLogFile = "/HttpNetworkManager";
// One MiB (1 << 20 = 1048576 bytes), the most a reply buffers ahead of Read.
constexpr qint64 kReadAheadBytes = qint64(1) << 20;

using RecordPtr = QSharedPointer<NetworkReplyAttribute>;

// Reads the record that sendGet put into the request's User attribute. It is null for a null reply
// and for requests whose attribute was cleared, such as POSTs and redirection hops sent without an
// inactivity timeout.
RecordPtr recordOf(const QNetworkReply* reply)
{
    if (!reply)
        return {};
    return reply->request().attribute(QNetworkRequest::User).value<RecordPtr>();
}

// The timer is parented to its reply in sendGet, so it lives as long as the reply; with no record
// the result is null.
QTimer* recordTimer(const QNetworkReply* reply)
{
    const RecordPtr r = recordOf(reply);
    return r ? r->timer.data() : nullptr;
}

// The configured inactivity limit in ms; 0 when the reply carries no record.
uint32_t recordTimeout(const QNetworkReply* reply)
{
    const RecordPtr r = recordOf(reply);
    return r ? r->timeout : 0;
}

// Milliseconds since the last chunk or restart. Without a record it returns the largest int, so a
// caller computing the time left sees it as long expired.
qint64 elapsedSinceActivity(const QNetworkReply* reply)
{
    const RecordPtr r = recordOf(reply);
    return r ? monotonicMs() - r->lastActivity : 2147483647;
}

// Read calls this for every chunk, so the inactivity timer measures silence rather than the total
// duration.
void markActivity(const QNetworkReply* reply)
{
    if (const RecordPtr r = recordOf(reply))
        r->lastActivity = monotonicMs();
}

// Used while a certificate dialog is open, so the user's reading time does not count as server
// silence.
void stopTimer(const QNetworkReply* reply)
{
    if (QTimer* t = recordTimer(reply))
        t->stop();
}

// Restarts with the timer's current interval after the dialog, counting silence afresh from now.
void markActivityAndRestartTimer(const QNetworkReply* reply)
{
    markActivity(reply);
    if (QTimer* t = recordTimer(reply))
        t->start(t->interval());
}

// Statuses the client follows itself.
bool isFollowedRedirection(int status)
{
    // Only these three are followed; 303, 308 and other statuses end in Err::WrongHttpCode in
    // RequestFinished.
    return status == 301 || status == 302 || status == 307;
}

// Errors the toolkit derives from an HTTP error status (as opposed to a
// failure of the transfer itself).
bool isHttpStatusError(QNetworkReply::NetworkError e)
{
    // Relies on Qt grouping the content errors and the server errors into contiguous ranges of the
    // NetworkError enum, so a range test covers each group.
    return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
           e == QNetworkReply::ProtocolInvalidOperationError || e == QNetworkReply::ProxyAuthenticationRequiredError ||
           (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
}

// Two URLs are the same origin exactly when certificateServerKey gives them equal keys;
// followRedirection uses this for both the origin check and the choice of headers.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return certificateServerKey(a) == certificateServerKey(b);
}

// Keeps each cookie with the origin (scheme, host and port) it was stored
// for or came from, and hands it only to requests of that very origin. A
// plain jar matches by host alone, so a redirection to another port of the
// server would carry the session's cookies there.
class OriginCookieJar final : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    // An origin that never stored a cookie, or a URL with no valid host (whose key is empty and
    // never inserted), gets an empty list.
    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override
    {
        const QNetworkCookieJar* jar = m_jars.value(originKey(url));
        return jar ? jar->cookiesForUrl(url) : QList<QNetworkCookie>();
    }

    // URLs without a valid host are refused and store nothing. The first cookie for an origin
    // creates its sub-jar, parented to this jar so it is freed with it.
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override
    {
        const QString key = originKey(url);
        if (key.isEmpty())
            return false;
        QNetworkCookieJar*& jar = m_jars[key];
        if (jar == nullptr)
            jar = new QNetworkCookieJar(this);
        return jar->setCookiesFromUrl(cookies, url);
    }

private:
    // An empty key marks a URL that may neither store nor receive cookies.
    static QString originKey(const QUrl& url)
    {
        if (!url.isValid() || url.host().isEmpty())
            return QString();
        return certificateServerKey(url);
    }

    // One plain jar per origin key; each matches by host only within its own origin.
    QHash<QString, QNetworkCookieJar*> m_jars; // children of this jar
};

// Set on a reply once its handshake reported certificate errors: such a
// certificate is never taken for a verified one, even when accepted.
constexpr const char* kSslErrorsSeen = HttpSocketReply::kQuestionedProperty;

} // namespace

// Every request starts from these headers, including each cross-origin redirection hop that is
// rebuilt from scratch. The gzip offer pairs with decodeBody, which inflates only gzip and x-gzip
// bodies.
void HttpNetworkManager::setFixedHeaders(QNetworkRequest& request)
{
    request.setRawHeader("User-Agent", "Mozilla/5.0 (Linux) TessalLauncher/1.0");
    request.setRawHeader("Accept-Encoding", "gzip");
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // Redirections are followed here, not by the toolkit, so that each hop is
    // counted, checked and sent with the right headers.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
}

// The session cookie is put into the template's Cookie header rather than into the jar. It
// therefore goes only with requests copied from m_request, and followRedirection drops it on
// cross-origin hops.
HttpNetworkManager::HttpNetworkManager(const std::string& sessionId, bool toFile, Tls tls)
    : QNetworkAccessManager(nullptr), m_toFile(toFile)
{
    setFixedHeaders(m_request);
    if (!sessionId.empty()) {
        const QList<QNetworkCookie> cookies{
            QNetworkCookie(QByteArrayLiteral("MRHSession"), QByteArray::fromStdString(sessionId))};
        m_request.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(cookies));
        m_sessionId = sessionId;
    }
    // Only Tls::Configured copies the default SSL configuration into the template; otherwise the
    // request keeps whatever it had.
    if (tls == Tls::Configured)
        m_request.setSslConfiguration(QSslConfiguration::defaultConfiguration());
    // Parented to this manager, so the jar and its per-origin sub-jars go with it.
    setCookieJar(new OriginCookieJar(this));
    // Whatever ends the main loop (a quit, a signal) ends a download with it:
    // an owner deleted later is never deleted once the loop has ended.
    QCoreApplication* app = QCoreApplication::instance();
    if (m_toFile && app != nullptr)
        connect(app, &QCoreApplication::aboutToQuit, this, [this]() { dropUnfinished(); });

    // Single-shot because armDeadline recomputes and restarts it each time the deadline moves.
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &HttpNetworkManager::deadlineReached);

    // Finished runs for every reply this manager makes, alongside the per-reply slots that
    // connectReply adds.
    connect(this, SIGNAL(finished(QNetworkReply*)), this, SLOT(Finished(QNetworkReply*)));
    connect(this, SIGNAL(sslErrors(QNetworkReply*, QList<QSslError>)), this,
            SLOT(SSLErrors(QNetworkReply*, QList<QSslError>)));
    connect(this, &QNetworkAccessManager::encrypted, this, &HttpNetworkManager::checkEncrypted);
}

// Returns early for replies already flagged by SSLErrors, for non-https URLs, and for handshakes
// without a peer certificate or without peer verification. The verifier's verdict then decides.
// Accepted means an earlier user acceptance, Verified is remembered, and anything else goes to the
// dialog. A refusal emits SslCertificateDenied and aborts.
void HttpNetworkManager::checkEncrypted(QNetworkReply* reply)
{
    if (reply == nullptr || reply->property(kSslErrorsSeen).toBool() || reply->url().scheme() != QLatin1String("https"))
        return;
    // A reply whose handshake errors were asked about is decided already.
    const QSslConfiguration configuration = reply->sslConfiguration();
    const QSslCertificate certificate = configuration.peerCertificate();
    if (certificate.isNull() || configuration.peerVerifyMode() == QSslSocket::VerifyNone ||
        configuration.peerVerifyMode() == QSslSocket::QueryPeer)
        return;
    // The toolkit's handshake matches the host more loosely than a browser
    // (the CN despite other names, an IP host by a DNS name): the one
    // verifier decides before the request leaves, which waits for this slot.
    const ServerCertificateVerdict verdict =
        decideServerCertificate(reply->url(), configuration.peerCertificateChain(), {});
    if (verdict.kind == ServerCertificateVerdict::Accepted)
        return;
    if (verdict.kind == ServerCertificateVerdict::Verified) {
        // Remembered so that the window's engine, which checks against its
        // own store, trusts what this client verified against the system's.
        rememberVerifiedServerCertificate(reply->url(), certificate);
        return;
    }
    const QList<QSslError>& errors = verdict.errors;
    // Flagged before the question, so another encrypted or sslErrors signal for this reply during
    // the dialog's nested loop finds it decided.
    reply->setProperty(kSslErrorsSeen, true);
    QString text;
    // sslErrorsText can throw. The reply is then aborted rather than left waiting for a question
    // that is never asked.
    try {
        text = sslErrorsText(errors);
    } catch (const std::runtime_error& e) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("SSL Error:%1", e.what()));
        reply->abort();
        return;
    }
    // The dialog runs a nested event loop in which the manager or the reply may be deleted, so
    // both are checked before either is touched.
    QPointer<HttpNetworkManager> self(this);
    QPointer<QNetworkReply> alive(reply);
    const bool accepted = AcceptInvalidServerCert(reply, text);
    if (!self || !alive)
        return;
    if (accepted) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Accepting invalid cert"));
        return;
    }
    // A receiver of the signal may delete the reply, hence the second check before aborting.
    emit SslCertificateDenied(reply);
    if (alive)
        reply->abort();
}

// Cuts this manager's own signal-to-slot routing first, so that replies torn down in
// dropUnfinished never reach Finished or the SSL slots of a half-destroyed object.
HttpNetworkManager::~HttpNetworkManager()
{
    disconnect(this, nullptr, this, nullptr);
    dropUnfinished();
    // The file of a finished request is only closed, not removed; its name was handed to the
    // owner.
    if (m_tempFile)
        m_tempFile->close();
}

// Runs from the destructor and, for file downloads, on aboutToQuit. It stops the deadline and
// deletes every reply still parented to this manager.
void HttpNetworkManager::dropUnfinished()
{
    m_deadline.stop();
    // Replies still running go first, while this object is whole, and without
    // reaching its slots.
    const QList<QNetworkReply*> replies = findChildren<QNetworkReply*>();
    for (QNetworkReply* r : replies)
        r->disconnect(this);
    qDeleteAll(replies);
    // An unfinished download is not a file anyone can use.
    if (m_running)
        discardTempFile();
    m_running = false;
}

// http and https go to HttpSocketReply, with the outgoing data read in full up front; a null
// device gives an empty body. Every other scheme is left to the toolkit.
QNetworkReply* HttpNetworkManager::createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData)
{
    const QString scheme = request.url().scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    const QByteArray body = outgoingData != nullptr ? outgoingData->readAll() : QByteArray();
    return new HttpSocketReply(op, request, body, cookieJar(), this);
}

// Becomes the parent of each certificate dialog that AcceptInvalidServerCert opens.
void HttpNetworkManager::SetParentWidget(QWidget* parent)
{
    m_dialogParent = parent;
}

// Only the body bound is clamped, to the range 0 to kMaxBodySize; a negative value becomes 0. The
// time fields are copied as given.
void HttpNetworkManager::setBounds(const Bounds& bounds)
{
    m_bounds = bounds;
    m_bounds.bodyBytes = qBound<qint64>(0, bounds.bodyBytes, qint64(kMaxBodySize));
}

// A totalMs of 0 or less leaves m_deadlineAt at 0, the value that means no deadline. For example,
// a totalMs of 30000 at a monotonic time of 1000 sets m_deadlineAt to 31000. Any extension or hold
// left from an earlier request is cleared.
void HttpNetworkManager::startDeadline()
{
    m_deadlineExtended = false;
    m_deadlineHeld = -1;
    m_deadlineAt = m_bounds.totalMs > 0 ? monotonicMs() + m_bounds.totalMs : 0;
    armDeadline();
}

void HttpNetworkManager::armDeadline()
{
    m_deadline.stop();
    if (m_deadlineAt != 0 && m_deadlineHeld < 0)
        m_deadline.start(static_cast<int>(qBound<qint64>(0, m_deadlineAt - monotonicMs(), qint64(2147483647))));
}

// Adds perMiBMs for every started MiB of the body, once per HttpGet or HttpPost. The flag is reset
// only by startDeadline, and redirection bodies never get here. If Content-Length is missing,
// invalid or above the bound, the bound is used. For example, a Content-Length of 2500000 with
// perMiBMs 1000 is 3 started MiB, so 3000 ms are added.
void HttpNetworkManager::extendDeadlineFor(QNetworkReply* reply)
{
    if (m_deadlineExtended || m_deadlineAt == 0 || m_bounds.perMiBMs == 0)
        return;
    m_deadlineExtended = true;
    bool known = false;
    qint64 size = reply->rawHeader("Content-Length").trimmed().toLongLong(&known);
    if (!known || size <= 0 || size > m_bounds.bodyBytes)
        size = m_bounds.bodyBytes;
    constexpr qint64 kMiB = qint64(1) << 20;
    const qint64 share = (size + kMiB - 1) / kMiB * static_cast<qint64>(m_bounds.perMiBMs);
    // While a dialog holds the deadline, the extension goes to the frozen remainder instead, which
    // holdDeadline(false) turns back into a deadline.
    if (m_deadlineHeld >= 0)
        m_deadlineHeld += share;
    else
        m_deadlineAt += share;
    armDeadline();
}

// Opening freezes the time left and stops the timer; a second open while already held changes
// nothing. Closing restarts from now with that remainder. For example, with the deadline at 31000
// and a dialog open from 25000 to 90000, 6000 ms are held and the new deadline is 96000.
void HttpNetworkManager::holdDeadline(bool dialogOpen)
{
    if (dialogOpen) {
        if (m_deadlineAt != 0 && m_deadlineHeld < 0) {
            m_deadlineHeld = qMax<qint64>(0, m_deadlineAt - monotonicMs());
            m_deadline.stop();
        }
        return;
    }
    if (m_deadlineHeld < 0)
        return;
    // The user's reading time is not the server's.
    m_deadlineAt = monotonicMs() + m_deadlineHeld;
    m_deadlineHeld = -1;
    // A request that ended while the dialog was open gets no timer.
    if (m_running)
        armDeadline();
}

// Ignores stale firings, when the request has ended, m_reply has been cleared or the reply is
// finished. The abort surfaces in RequestFinished as a transfer failure, reported as
// Err::NetworkError.
void HttpNetworkManager::deadlineReached()
{
    QNetworkReply* reply = m_reply.data();
    if (!m_running || reply == nullptr || reply->isFinished())
        return;
    ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
               makeArgFormat("Request exceeded its whole time of %1 ms", static_cast<qint64>(m_bounds.totalMs)));
    RequestAbort(reply, true);
}

// bytes is the total the request would reach with the pending chunk. decodeBody passes a null
// reply to record an oversized inflated body without aborting a reply that has already finished.
// The owner can read m_bodyBoundReached to tell this failure apart.
bool HttpNetworkManager::withinBodyBound(QNetworkReply* reply, qint64 bytes)
{
    if (bytes <= m_bounds.bodyBytes)
        return true;
    ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("HTTP per-response size exceedes max memory (200MB)"));
    // The second line is logged only when the owner set a bound below the cap.
    if (m_bounds.bodyBytes < kMaxBodySize)
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                   makeArgFormat("Body bound of this request: %1 bytes", m_bounds.bodyBytes));
    m_bodyBoundReached = true;
    if (reply != nullptr)
        RequestAbort(reply, false);
    return false;
}

// The previous file is closed but left on disk. Only the pointer and the name are dropped, so a
// later discardTempFile cannot remove it.
void HttpNetworkManager::resetRequestState()
{
    // The file of an earlier finished request belongs to whoever asked for it.
    if (m_tempFile)
        m_tempFile->close();
    m_tempFile.reset();
    m_tempFileName.clear();
    m_bytesReceived = 0;
    m_body.clear();
}

// Removes the file from disk, used on failure, on a redirection and on an unfinished shutdown.
void HttpNetworkManager::discardTempFile()
{
    if (m_tempFile) {
        m_tempFile->close();
        if (!m_tempFileName.isEmpty())
            QFile::remove(m_tempFileName);
    }
    m_tempFile.reset();
    m_tempFileName.clear();
}

// m_reply tracks the latest hop for deadlineReached. The buffer is one byte over the bound so that
// Read can see a byte past it and refuse; the +1 also keeps a zero bound from meaning an unlimited
// buffer in Qt. For example, a bound of 1000 gives 1001, and any bound of a MiB or more gives 1
// MiB.
void HttpNetworkManager::connectReply(QNetworkReply* reply)
{
    m_reply = reply;
    // The reply reads ahead of the body bound no more than a piece.
    reply->setReadBufferSize(qMin<qint64>(m_bounds.bodyBytes + 1, kReadAheadBytes));
    connect(reply, SIGNAL(finished()), this, SLOT(RequestFinished()));
    connect(reply, SIGNAL(readyRead()), this, SLOT(Read()));
    connect(reply, SIGNAL(errorOccurred(QNetworkReply::NetworkError)), this, SLOT(error(QNetworkReply::NetworkError)));
}

// Builds the inactivity record with its timer, with the interval capped at the largest int. The
// timer is parented to the reply once that exists, so it dies with the reply, and the direct
// lambda can never fire for a deleted reply.
QNetworkReply* HttpNetworkManager::sendGet(QNetworkRequest request, uint32_t timeoutMs)
{
    auto record = RecordPtr::create();
    auto* timer = new QTimer;
    timer->setInterval(static_cast<int>(qMin<uint32_t>(timeoutMs, 2147483647u)));
    timer->setSingleShot(true);
    record->timer = timer;
    record->lastActivity = monotonicMs();
    record->timeout = timeoutMs;
    request.setAttribute(QNetworkRequest::User, QVariant::fromValue(record));
    // When the request is the template's own URL, as in HttpGet, the template carries the same
    // record.
    if (request.url() == m_request.url())
        m_request.setAttribute(QNetworkRequest::User, QVariant::fromValue(record));

    QNetworkReply* reply = get(request);
    connectReply(reply);
    timer->setParent(reply);
    connect(
        timer, &QTimer::timeout, this, [this, reply]() { RequestTimeout(reply); }, Qt::DirectConnection);
    timer->start();
    return reply;
}

// m_originUrl stays fixed for the origin checks of every hop. m_timeoutMs is reused by
// followRedirection for each hop's inactivity timer.
void HttpNetworkManager::HttpGet(const QUrl& url, uint32_t timeoutMs)
{
    resetRequestState();
    m_currentUrl = url;
    m_originUrl = url;
    m_request.setUrl(url);
    m_redirections = 0;
    m_timeoutMs = timeoutMs;
    m_running = true;
    m_bodyBoundReached = false;
    ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("starting GET request to", url));
    startDeadline();
    sendGet(m_request, timeoutMs);
}

// A POST has no inactivity timer, since its User attribute is cleared and m_timeoutMs is 0, so
// only the overall deadline bounds it. Any redirection it gets is followed as a GET.
void HttpNetworkManager::HttpPost(const QUrl& url, const QString& body)
{
    resetRequestState();
    m_currentUrl = url;
    m_originUrl = url;
    m_request.setUrl(url);
    m_request.setAttribute(QNetworkRequest::User, QVariant());
    m_redirections = 0;
    m_timeoutMs = 0;
    m_running = true;
    m_bodyBoundReached = false;
    startDeadline();
    QByteArray data = body.toUtf8();
    // The body is cut at the first NUL byte, so "a=b\0c" sends "a=b".
    const int nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    QNetworkReply* reply = post(m_request, data);
    ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("starting POST request to", url));
    connectReply(reply);
}

// After the abort, the reply's finished signal leads to RequestFinished, which reports the
// outcome.
void HttpNetworkManager::RequestAbort(QNetworkReply* reply, bool timedOut) const
{
    ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
               makeArgFormat("Request (%1) is being aborted %2", reply->request().url().toString(),
                             timedOut ? "(timeouted)" : ""));
    reply->abort();
}

// Runs when the inactivity timer fires. If data came since it was armed, the timer is rearmed for
// what is left of the limit. For example, with a 10000 ms limit, the last chunk at 7000 and the
// timer firing at 10000, the elapsed time is 3000, so it rearms for 7000. If it fires again at
// 17000 with no new data, 7000 - 10000 is at most 0 and the reply is aborted.
void HttpNetworkManager::RequestTimeout(QNetworkReply* reply) const
{
    const qint64 elapsed = elapsedSinceActivity(reply);
    QTimer* timer = recordTimer(reply);
    if (!timer) {
        ULOG_WARNING(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Timer is null"));
        RequestAbort(reply, true);
        return;
    }
    const qint64 remaining = timer->interval() - elapsed;
    if (!reply->isFinished() && remaining <= 0) {
        RequestAbort(reply, true);
        return;
    }
    if (!reply->isFinished()) {
        timer->stop();
        // At least 1 ms, so a computed zero or negative interval still waits for the next check.
        timer->setInterval(static_cast<int>(qMax<qint64>(1, recordTimeout(reply) - elapsed)));
        timer->start();
    }
}

// Requires a Content-Type header; without one the caller aborts the reply. Qt adds a unique suffix
// to the template name.
bool HttpNetworkManager::OpenTempFile(QNetworkReply* reply)
{
    const QVariant contentType = reply->header(QNetworkRequest::ContentTypeHeader);
    if (!contentType.isValid()) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                   makeArgFormat("Content-header type is not valid", contentType.isValid(), contentType.toString()));
        return false;
    }
    ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__,
                 makeArgFormat("Saving content to file. Content-Type", contentType.toString()));
    // QTemporaryFile creates the file for the owner alone (0600).
    m_tempFile = std::make_unique<QTemporaryFile>(QStringLiteral(TESSAL_SYSTEM_PATH("/tmp/launcherDownloaded")));
    // The file must outlive the QTemporaryFile object for the owner to use it. discardTempFile
    // removes it explicitly on failure.
    m_tempFile->setAutoRemove(false);
    if (!m_tempFile->open()) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("cannot open file", contentType.toString()));
        m_tempFile.reset();
        m_tempFileName.clear();
        return false;
    }
    m_tempFileName = m_tempFile->fileName();
    return true;
}

// Slot for readyRead. It stamps activity, drops redirection bodies, checks the bound, and then
// appends the chunk to the file or to m_body.
void HttpNetworkManager::Read()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Invalid networkreply, returning"));
        return;
    }
    markActivity(reply);
    const qint64 n = reply->bytesAvailable();
    if (n == 0) {
        ULOG_WARNING(kLogFile, __PRETTY_FUNCTION__,
                     makeArgFormat("Read(), no data available to read. Content Type",
                                   reply->header(QNetworkRequest::ContentTypeHeader).toString()));
        return;
    }
    // The body of a redirection is never delivered: drop it.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (isFollowedRedirection(status)) {
        reply->skip(n);
        return;
    }
    // The first body byte of the request is when the deadline gains its share for the body size.
    if (m_bytesReceived == 0)
        extendDeadlineFor(reply);
    // The owner's bound holds before a byte past it is taken.
    if (!withinBodyBound(reply, m_bytesReceived + n))
        return;
    // One buffer of exactly the bytes available; no need to clear what read() overwrites.
    QByteArray data;
    data.resize(n);
    const qint64 got = reply->read(data.data(), n);
    if (got < 0) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Failed to read data"));
        RequestAbort(reply, false);
        return;
    }
    // read can return fewer bytes than were available, so the buffer is trimmed to what it gave.
    data.resize(got);
    if (m_toFile) {
        // The file is opened lazily on the first stored chunk, so an empty body or a redirection
        // body never creates one.
        if (!m_tempFile && !OpenTempFile(reply)) {
            ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("File creation failed"));
            RequestAbort(reply, false);
            return;
        }
        qint64 written = 0;
        // write can be partial, so the loop continues from where the last call stopped; a write of
        // 0 or less aborts.
        while (written < got) {
            const qint64 w = m_tempFile->write(data.data() + written, got - written);
            if (w <= 0) {
                ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Error while writing to the file"));
                RequestAbort(reply, false);
                return;
            }
            written += w;
        }
        // Leaves the owner with read and execute only; the handle that is already open keeps
        // writing regardless.
        m_tempFile->setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    } else {
        if (m_body.empty()) {
            // Grow once to the announced size (never beyond the cap) instead of piece by piece.
            bool known = false;
            const qint64 announced = reply->rawHeader("Content-Length").trimmed().toLongLong(&known);
            if (known && announced > 0 && announced <= m_bounds.bodyBytes)
                m_body.reserve(static_cast<size_t>(announced));
        }
        m_body.insert(m_body.end(), data.constBegin(), data.constEnd());
    }
    m_bytesReceived += got;

    // Content-Length is read as an int, so a length beyond int range gives no progress.
    // m_bytesReceived counts the bytes as they arrive, before decodeBody inflates them.
    bool ok = false;
    const int total = reply->rawHeader("Content-Length").trimmed().toInt(&ok);
    if (ok)
        emit DownloadProgress(total, m_bytesReceived);
    else
        ULOG_WARNING(kLogFile, __PRETTY_FUNCTION__,
                     makeArgFormat("No progress notified, cannot find content length from header"));
}

// A failure removes any partial file, and success keeps it for the owner. m_running and the
// deadline are settled before the signal, so a receiver sees the request as over.
void HttpNetworkManager::finishRequest(Err::HttpNetworkManager code, const QString& message)
{
    if (code != Err::Success)
        discardTempFile();
    m_running = false;
    m_deadline.stop();
    emit RequestFinished(code, message);
}

// Runs only for in-memory bodies; files keep the bytes as received. Other encodings, and no
// encoding at all, pass through unchanged.
bool HttpNetworkManager::decodeBody(QNetworkReply* reply)
{
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (encoding != "gzip" && encoding != "x-gzip")
        return true;
    std::vector<char> plain;
    bool tooLarge = false;
    if (!gunzip(m_body, plain, static_cast<size_t>(m_bounds.bodyBytes), &tooLarge)) {
        // Inflated, the body is held to the same bound as it arrived.
        if (tooLarge)
            withinBodyBound(nullptr, m_bounds.bodyBytes + 1);
        else
            ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Cannot decompress gzip body", m_currentUrl));
        // Swapping with an empty vector releases the memory; clear alone would keep the capacity.
        std::vector<char>().swap(m_body);
        return false;
    }
    m_body.swap(plain);
    return true;
}

// Slot for the current reply's finished signal. It decides between a transfer failure, success, a
// followed redirection and an unhandled status.
void HttpNetworkManager::RequestFinished()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Invalid networkreply, returning"));
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError err = reply->error();
    ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__,
                 makeArgFormat("Request finished (err code, HTTP code)", static_cast<int>(err), status));
    // The file is closed first, so it is complete on disk before the owner hears of the outcome.
    if (m_tempFile && m_tempFile->isOpen())
        m_tempFile->close();

    // An HTTP error status is an answer of the server, not a failed transfer.
    if (err != QNetworkReply::NoError && !(status >= 400 && isHttpStatusError(err))) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                   makeArgFormat("Error occurred (error code, HTTP code)", static_cast<int>(err), status));
        finishRequest(Err::NetworkError, QStringLiteral("Network error"));
        return;
    }
    if (status == 200) {
        if (!m_toFile && !decodeBody(reply)) {
            finishRequest(Err::NetworkError, QStringLiteral("Network error"));
            return;
        }
        finishRequest(Err::Success, QStringLiteral("Success"));
        return;
    }
    if (isFollowedRedirection(status)) {
        followRedirection(reply, status);
        return;
    }
    ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Unhandled HTTP response code)", status));
    finishRequest(Err::WrongHttpCode, QStringLiteral("Wrong HTTP code %1").arg(status));
}

void HttpNetworkManager::followRedirection(QNetworkReply* reply, int status)
{
    // The counter is raised before the test, so kMaxRedirections hops are followed and the next
    // one is refused.
    if (++m_redirections > kMaxRedirections) {
        const UArgFormat message = makeArgFormat("Max HTTP redirection (%1) reached", kMaxRedirections);
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, message);
        finishRequest(Err::MaxRedirection, QString::fromUtf8(message.str()));
        return;
    }
    const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (target.isEmpty() || !target.isValid()) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Redirection without a valid target", status));
        finishRequest(Err::WrongHttpCode, QStringLiteral("Wrong HTTP code %1").arg(status));
        return;
    }
    const QUrl from = reply->url();
    // Relative targets resolve against the hop that answered, not against the first URL.
    const QUrl next = from.resolved(target);
    const QString scheme = next.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Redirection to unsupported scheme refused", next));
        finishRequest(Err::NetworkError, QStringLiteral("Network error"));
        return;
    }
    if (from.scheme() == QLatin1String("https") && scheme == QLatin1String("http")) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Redirection from https to http refused", next));
        finishRequest(Err::NetworkError, QStringLiteral("Network error"));
        return;
    }

    // When m_sameOriginOnly is set, the check is against where the request started, so a chain
    // cannot drift away one hop at a time.
    if (m_sameOriginOnly && !sameOrigin(next, m_originUrl)) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Redirection to another origin refused", next));
        finishRequest(Err::NetworkError, QStringLiteral("Network error"));
        return;
    }

    m_currentUrl = next;
    ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("302 redirect (new,old)", next, reply->request().url()));
    // Partial data of the answering hop never mixes with the next hop's body.
    discardTempFile();
    m_bytesReceived = 0;
    m_body.clear();
    // Deferred, because this runs from the reply's own finished signal.
    reply->deleteLater();

    // The follow-up keeps the fixed headers and the inactivity limit. The
    // session cookie, and any header a caller added to the template (a
    // session token), go only back to where the request started.
    QNetworkRequest request(m_request);
    // A cross-origin hop is rebuilt from the fixed headers and the SSL configuration alone, even
    // when such hops are allowed.
    if (!sameOrigin(next, m_originUrl)) {
        request = QNetworkRequest();
        setFixedHeaders(request);
        request.setSslConfiguration(m_request.sslConfiguration());
    }
    request.setUrl(next);
    // Cleared so that sendGet attaches a fresh record, and so that a hop without a timeout carries
    // no old timer.
    request.setAttribute(QNetworkRequest::User, QVariant());
    if (m_timeoutMs > 0) {
        sendGet(request, m_timeoutMs);
    } else {
        QNetworkReply* followUp = get(request);
        connectReply(followUp);
    }
}

// Runs for every reply the manager made, including those not tracked by connectReply. The reply is
// deleted on a later turn of the event loop, so receivers must not keep it.
void HttpNetworkManager::Finished(QNetworkReply* reply)
{
    if (!reply)
        return;
    if (reply->error() != QNetworkReply::NoError)
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                   makeArgFormat("Finished (code, error)", static_cast<int>(reply->error()), reply->errorString()));
    emit ResponseDataAvailable(reply);
    reply->deleteLater();
}

// Only logs. RequestFinished classifies the outcome once the reply finishes.
void HttpNetworkManager::error(QNetworkReply::NetworkError code)
{
    ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
               makeArgFormat("Error occurred while processing request (%1)", static_cast<int>(code)));
}

// Answers only a proxy configured for this URL, of an HTTP type, whose host name matches
// case-insensitively. A default QNetworkProxy, whose type is DefaultProxy, means none matched.
void HttpNetworkManager::proxyAuthenticationRequired(const QUrl& url, QAuthenticator* authenticator,
                                                     const QString& proxyHost)
{
    if (authenticator == nullptr)
        return;
    const QString what = QStringLiteral("realm \"%1\"").arg(authenticator->realm());
    QNetworkProxy proxy;
    for (const QNetworkProxy& p : HttpSocketReply::proxiesFor(this, url)) {
        if ((p.type() == QNetworkProxy::HttpProxy || p.type() == QNetworkProxy::HttpCachingProxy) &&
            p.hostName().compare(proxyHost, Qt::CaseInsensitive) == 0) {
            proxy = p;
            break;
        }
    }
    // Never the password: only the proxy, and what it asked for.
    if (proxy.type() == QNetworkProxy::DefaultProxy) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                   makeArgFormat("Proxy %1 asks for credentials (%2) but is not the proxy set for %3", proxyHost, what,
                                 url.authority()));
        return;
    }
    const QString where = proxy.hostName() + ':' + QString::number(proxy.port());
    if (proxy.user().isEmpty()) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                   makeArgFormat("Proxy %1 asks for credentials (%2); none are set for it", where, what));
        return;
    }
    // Asked again, the proxy refused them: the engine would ask on and on.
    if (m_proxiesAnswered.contains(where)) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                   makeArgFormat("Proxy %1 refused the credentials set for it (%2)", where, what));
        return;
    }
    m_proxiesAnswered.insert(where);
    ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__,
                 makeArgFormat("Proxy %1 asks for credentials (%2); answered with those set for it", where, what));
    authenticator->setUser(proxy.user());
    authenticator->setPassword(proxy.password());
}

// The errors shown to the user come from the shared verifier and may differ from the toolkit's. It
// is the toolkit's own list that is ignored on acceptance, so the handshake can go on. Every early
// return leaves the errors standing, so the handshake fails.
void HttpNetworkManager::SSLErrors(QNetworkReply* reply, const QList<QSslError>& errors)
{
    if (reply)
        reply->setProperty(kSslErrorsSeen, true);
    const QList<QSslError> shown =
        reply ? decideServerCertificate(reply->url(), reply->sslConfiguration().peerCertificateChain(), errors).errors
              : errors;
    QString text;
    try {
        text = sslErrorsText(shown);
    } catch (const std::runtime_error& e) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("SSL Error:%1", e.what()));
        return;
    }
    if (!reply)
        return;
    if (reply->sslConfiguration().peerCertificate().isNull()) {
        // Nothing to show the user and nothing to remember: refuse.
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                   makeArgFormat("cert at URL [%1] is null, refusing connection", reply->url().toString()));
        return;
    }
    QPointer<HttpNetworkManager> self(this);
    QPointer<QNetworkReply> alive(reply);
    const bool accepted = AcceptInvalidServerCert(reply, text);
    if (!self || !alive)
        return;
    if (!accepted) {
        emit SslCertificateDenied(reply);
        return;
    }
    ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Accepting invalid cert"));
    reply->ignoreSslErrors(errors);
}

// A certificate accepted earlier for this URL passes without a question. Otherwise the reply's
// inactivity timer and the overall deadline are paused while the dialog is open, and
// m_dialogObserver is told when it opens and closes.
bool HttpNetworkManager::AcceptInvalidServerCert(QNetworkReply* reply, QString errorText)
{
    const QSslCertificate certificate = reply->sslConfiguration().peerCertificate();
    const QUrl url = reply->url();
    if (certificate.isNull()) {
        ULOG_WARNING(kLogFile, __PRETTY_FUNCTION__,
                     makeArgFormat("cert at URL [%1] is null, refusing connection", url.toString()));
        return false;
    }
    if (isAcceptedServerCertificate(url, certificate))
        return true;

    // One question at a time: a burst of launches (which a page can make)
    // must not stack questions; whatever fails meanwhile is refused.
    static bool questionOpen = false;
    if (questionOpen) {
        ULOG_WARNING(kLogFile, __PRETTY_FUNCTION__,
                     makeArgFormat("Another certificate question is open, refusing cert at URL [%1]", url.toString()));
        return false;
    }
    stopTimer(reply);
    QPointer<HttpNetworkManager> self(this);
    QPointer<QNetworkReply> alive(reply);
    QPointer<CertificateErrorDialog> dialog = new CertificateErrorDialog(errorText, certificate, url, m_dialogParent);
    if (m_dialogObserver)
        m_dialogObserver(true);
    holdDeadline(true);
    questionOpen = true;
    // If the dialog ends without an answer, the result is QDialog::Rejected.
    const int result = execQuestion(*dialog, QDialog::Rejected);
    questionOpen = false;
    // The QPointer is null if the dialog was already deleted during the nested loop, and deleting
    // null does nothing.
    delete dialog.data();
    // If the manager was deleted during the dialog, no member may be touched.
    if (!self)
        return false;
    holdDeadline(false);
    if (m_dialogObserver)
        m_dialogObserver(false);
    if (alive)
        markActivityAndRestartTimer(reply);

    if (result == QDialog::Accepted) {
        ULOG_WARNING(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Invalid cert accepted, ignoring errors"));
        // Remembered, so later replies for this URL and certificate pass at the
        // isAcceptedServerCertificate check without a question.
        acceptServerCertificate(url, certificate);
        return true;
    }
    ULOG_WARNING(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Invalid cert denied"));
    return false;
}

// Reads key=value lines, trimming whitespace around the key and the value. The first line whose
// key equals flag decides, and later duplicates are ignored. The result is true only if the value,
// after asciiLowered, equals "yes". For example, " debug = YES " gives true, while "debug=no"
// followed by "debug=yes" gives false. An unreadable file or an empty flag gives false.
bool checkFlag(const CString& file, const CString& flag)
{
    std::ifstream in(static_cast<const char*>(file));
    if (!in)
        return false;
    const std::string wanted(static_cast<const char*>(flag));
    if (wanted.empty())
        return false;
    auto trim = [](std::string s) {
        size_t b = 0;
        while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b])))
            ++b;
        size_t e = s.size();
        while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
            --e;
        return s.substr(b, e - b);
    };
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        std::string key;
        std::string value;
        // A line without '=', or starting with it, keeps an empty key, which can never equal the
        // flag because an empty flag has already returned false.
        if (eq != std::string::npos && eq != 0) {
            key = trim(line.substr(0, eq));
            value = trim(line.substr(eq + 1));
        }
        if (key != wanted)
            continue;
        if (asciiLowered(value) == "yes") {
            ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Flag is set", flag));
            return true;
        }
        return false;
    }
    return false;
}

} // namespace qt
} // namespace tessal
