#pragma once
// One HTTP(S) exchange on a socket of this program's GUI thread, as a
// QNetworkReply. The toolkit's own replies read on a thread of their own that
// an abort cannot reach while a server keeps sending header bytes: the
// connection stays open and the header grows without end. Here the whole
// response is bounded (its header by kHeaderLimit, what is held ahead of the
// reader by the read buffer size), and an abort or a broken bound closes the
// socket at once. A proxy's answer to CONNECT is read here too, within the
// same bounds.

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>

#include "session/HttpResponseReader.h"

#include <memory>

class QNetworkCookieJar;
class QSslSocket;
class QTcpSocket;

namespace tessal {
namespace qt {

class HttpSocketReply final : public QNetworkReply
{
    Q_OBJECT

public:
    // Largest response header (status line and fields) taken.
    static constexpr qint64 kHeaderLimit = HttpResponseReader::kHeaderLimit;

    // Set on a reply once its certificate was questioned (handshake errors
    // or the verifier's refusal): its connection is never kept.
    static constexpr const char* kQuestionedProperty = "tessalSslErrorsSeen";

    // Connects at once (or takes a connection an earlier exchange to the same
    // origin ended cleanly on); every signal comes from the event loop.
    HttpSocketReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, const QByteArray& body,
                    QNetworkCookieJar* jar, QObject* parent);
    ~HttpSocketReply() override;

    // The proxies for target in the order the toolkit tries them: manager's
    // factory or proxy, else the application's (the user's proxy setting).
    static QList<QNetworkProxy> proxiesFor(const QNetworkAccessManager* manager, const QUrl& target);

    void abort() override;
    void close() override;
    qint64 bytesAvailable() const override;
    bool isSequential() const override { return true; }
    void setReadBufferSize(qint64 size) override;
    void ignoreSslErrors() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }
    void ignoreSslErrorsImplementation(const QList<QSslError>& errors) override;
    void setSslConfigurationImplementation(const QSslConfiguration& configuration) override;
    void sslConfigurationImplementation(QSslConfiguration& configuration) const override;

private:
    void start();
    void watchSocket();
    bool adopt(QTcpSocket* socket);
    bool retryOnFreshConnection();
    void keepOrCloseSocket();
    void sendRequest();
    void sendProxyConnect();
    void readSocket();
    void readProxyAnswer();
    bool readFailed(const boost::system::error_code& ec);
    bool answerProxyChallenge(const QNetworkProxy& proxy, const QList<QPair<QByteArray, QByteArray>>& fields);
    void socketFailed();
    void askAboutSslErrors(const QList<QSslError>& errors);
    void headerDone(int status, const QByteArray& reason, const QList<QPair<QByteArray, QByteArray>>& fields);
    void fail(NetworkError code, const QString& text);
    void finishReply();
    void closeSocket();

    QByteArray m_body; // request body
    QPointer<QNetworkCookieJar> m_jar; // the manager's; may go first
    QTcpSocket* m_socket = nullptr; // child
    QSslSocket* m_tls = nullptr; // the same socket when encrypted
    QSslConfiguration m_sslConfiguration;
    QNetworkProxy m_forwardProxy; // plain http sent through it, else DefaultProxy
    QNetworkProxy m_tunnelProxy; // an HTTP proxy asked here for a tunnel, else DefaultProxy
    std::unique_ptr<HttpResponseReader> m_proxyAnswer; // the answer to CONNECT while it is awaited
    QByteArray m_proxyAuthorization; // sent to the proxy once it asked
    bool m_tunnelOpen = false; // the proxy said yes to CONNECT
    QList<QSslError> m_ignoredErrors;
    bool m_ignoreAllErrors = false;
    std::unique_ptr<HttpResponseReader> m_reader; // what the socket brought, parsed
    qint64 m_readBufferSize = 0;
    bool m_requestSent = false;
    bool m_starting = false; // in the constructor: what fails is told later
    QString m_poolKey; // scheme://host:port of a direct connection, else empty
    QSslConfiguration m_requestedConfiguration; // as the request asked
    bool m_reused = false; // on a connection an earlier exchange ended on
    bool m_freshConnection = false; // a kept one failed: no other is taken
    bool m_eof = false; // the server closed; what it sent may still wait
    bool m_done = false;
};

} // namespace qt
} // namespace tessal
