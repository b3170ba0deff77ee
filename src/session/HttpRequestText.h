#pragma once
// The bytes of one HTTP/1.1 request as HttpSocketReply sends them. Apart from
// the reply so that its fuzz target (fuzz/http) writes requests as it does.

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrl>

namespace tessal {
namespace qt {

// The request line, "Host", the request's raw headers (but those whose name
// is no token or whose value carries a CR or LF, which would end the line
// early, and those written here), the
// toolkit's "Accept-Language" when the request sets none, the length of a
// body and "Connection: close" ("keep-alive" when keepAlive), then the body.
// The target is the whole URL when forwarded (to a proxy). Empty for a method
// that is no token.
QByteArray httpRequestText(QNetworkAccessManager::Operation operation, const QNetworkRequest& request, const QUrl& url,
                           const QByteArray& body, bool forwarded = false, bool keepAlive = false);

// A proxy's CONNECT for url's host and port, as the toolkit's socket sent it
// (its "Host" without the port), with the request's "User-Agent" and the
// "Proxy-Authorization" value when there is one.
QByteArray proxyConnectText(const QUrl& url, const QNetworkRequest& request, const QByteArray& authorization);

// "Basic" credentials as the toolkit wrote them (Latin-1, Base64).
QByteArray basicProxyAuthorization(const QString& user, const QString& password);

} // namespace qt
} // namespace tessal
