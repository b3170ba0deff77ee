/*
 * Builds the raw bytes that go on the wire for one HTTP/1.1 request, the CONNECT line sent to a
 * proxy, and a Basic proxy credential. httpRequestText validates the method, works out the target
 * and Host, copies the request's headers that are safe to copy, and adds Accept-Language,
 * Content-Length and Connection.
 */
#include "session/HttpRequestText.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cstring>

namespace tessal {
namespace qt {

namespace {

QByteArray methodName(QNetworkAccessManager::Operation operation, const QNetworkRequest& request)
{
    switch (operation) {
    case QNetworkAccessManager::HeadOperation: return "HEAD";
    case QNetworkAccessManager::GetOperation: return "GET";
    case QNetworkAccessManager::PutOperation: return "PUT";
    case QNetworkAccessManager::PostOperation: return "POST";
    case QNetworkAccessManager::DeleteOperation: return "DELETE";
    // Any other operation takes its verb from CustomVerbAttribute; an empty or non-token verb
    // makes httpRequestText return an empty array.
    default: return request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    }
}

bool isToken(const QByteArray& text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](char c) {
        // Only letters, digits and these symbols are allowed, so a space, colon, CR or LF makes
        // the text fail.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
    });
}

// What the toolkit's client sends: the system's locale.
QByteArray toolkitAcceptLanguage()
{
    // For example, "de_DE" gives "de-DE,en,*", "en_US" gives "en-US,*", and "C" gives "en,*".
    const QString locale = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (locale == QLatin1String("C"))
        return "en,*";
    if (locale.startsWith(QLatin1String("en-")))
        return locale.toLatin1() + ",*";
    return locale.toLatin1() + ",en,*";
}

} // namespace

QByteArray httpRequestText(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, const QUrl& url,
                           const QByteArray& body, bool forwarded, bool keepAlive)
{
    const QByteArray method = methodName(operation, request);
    if (!isToken(method))
        return QByteArray();
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    // An empty path becomes "/", so the request line always has a target.
    if (path.isEmpty())
        path = "/";
    if (url.hasQuery())
        path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 literal is bracketed, so host "::1" with port 8080 becomes "[::1]:8080".
    if (host.contains(':'))
        host = '[' + host + ']';
    // The port is added only when the URL states one; an implicit default port stays out of Host.
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    if (forwarded)
        path = url.scheme().toLatin1() + "://" + host + path;

    QByteArray out = method + ' ' + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    bool language = false;
    for (const QByteArray& name : request.rawHeaderList()) {
        const QByteArray lower = name.toLower();
        const QByteArray value = request.rawHeader(name);
        // The headers this function writes itself are skipped so each appears only once.
        if (lower == "host" || lower == "content-length" || lower == "connection" || !isToken(name) ||
            value.contains('\n') || value.contains('\r'))
            continue;
        language = language || lower == "accept-language";
        out += name + ": " + value + "\r\n";
    }
    if (!language)
        out += "Accept-Language: " + toolkitAcceptLanguage() + "\r\n";
    // POST and PUT always carry a length, "Content-Length: 0" when the body is empty; other
    // methods carry one only when there is a body.
    if (!body.isEmpty() || operation == QNetworkAccessManager::PostOperation ||
        operation == QNetworkAccessManager::PutOperation)
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    out += body;
    return out;
}

QByteArray proxyConnectText(const QUrl& url, const QNetworkRequest& request, const QByteArray& authorization)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // An address with colons is bracketed, so the port stays readable.
    if (host.contains(':'))
        host = '[' + host + ']';
    const QByteArray authority =
        host + ':' + QByteArray::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    QByteArray agent = request.rawHeader("User-Agent");
    // A missing agent, or one that would break the line, is replaced by a fixed default.
    if (agent.isEmpty() || agent.contains('\r') || agent.contains('\n'))
        agent = "Mozilla/5.0";
    QByteArray out = "CONNECT " + authority + " HTTP/1.1\r\nProxy-Connection: keep-alive\r\nHost: " + host +
                     "\r\nUser-Agent: " + agent + "\r\n";
    if (!authorization.isEmpty())
        out += "Proxy-Authorization: " + authorization + "\r\n";
    return out + "\r\n";
}

QByteArray basicProxyAuthorization(const QString& user, const QString& password)
{
    // toLatin1 turns characters outside Latin-1 into '?' before the Base64 encoding.
    return "Basic " + (user.toLatin1() + ':' + password.toLatin1()).toBase64();
}

} // namespace qt
} // namespace tessal
