#pragma once
// The response side of HttpSocketReply without its socket: bytes in as the
// socket hands them, status line and fields out, body bytes held for the
// reader. Apart from the reply so that its fuzz target (fuzz/http) feeds it
// exactly as the reply does.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QtGlobal>

#include <boost/system/error_code.hpp>

#include <functional>
#include <memory>

namespace tessal {
namespace qt {

class HttpResponseReader final
{
public:
    // Largest response header (status line and fields), chunk line or
    // trailer taken or waited on.
    static constexpr qint64 kHeaderLimit = 64 * 1024;
    // Taken from the socket at a time, and what the socket holds ahead of us.
    static constexpr qint64 kPiece = 64 * 1024;

    // The bytes the socket holds, at most max of them; empty when it holds none.
    using Pull = std::function<QByteArray(qint64 max)>;

    struct Outcome {
        boost::system::error_code error; // the response is malformed or passed a bound
        bool full = false; // stopped with the read buffer's worth of body held
    };

    // headerLimit: kHeaderLimit but for the fuzz target.
    explicit HttpResponseReader(bool headRequest, qint64 headerLimit = kHeaderLimit);
    ~HttpResponseReader();
    HttpResponseReader(const HttpResponseReader&) = delete;
    HttpResponseReader& operator=(const HttpResponseReader&) = delete;

    // Parses what waits and what pull hands over, until the response is
    // complete, the body held reaches readBufferSize (0: no bound), pull has
    // nothing more, or an error. An interim answer (1xx but 101) is passed
    // over for the real one.
    Outcome read(const Pull& pull, qint64 readBufferSize);
    // The server has closed and nothing more waits: true when that ends the
    // response (a body that runs to the close), false when it cuts it short.
    bool endOfInput();

    bool isDone() const;
    bool headerSeen() const;
    int status() const;
    const QByteArray& reason() const;
    // As the toolkit read them; none where it could not read them one by one.
    const QList<QPair<QByteArray, QByteArray>>& fields() const;
    // The response has ended by its own framing and the connection may carry
    // another: not after a length that a chunked coding overrode.
    bool connectionReusable() const;
    // Body received and not yet read; the reply's reader takes from it.
    QByteArray& held() { return m_held; }
    qint64 bodyReceived() const { return m_bodyReceived; }
    // As announced; -1 when it is not.
    qint64 contentLength() const { return m_contentLength; }
    // Received, not yet parsed.
    qint64 pending() const { return m_in.size(); }

private:
    class Parser;
    friend class Parser;

    // Takes the head once it has all come; false while it has not, or on
    // an error in ec.
    bool takeHead(const Pull& pull, boost::system::error_code& ec);

    const bool m_head;
    const qint64 m_headerLimit;
    std::unique_ptr<Parser> m_parser;
    QByteArray m_in;
    // The parser is handed m_in again only once it holds this many bytes.
    qsizetype m_needAtLeast = 1;
    // How far the head's end has been looked for in vain.
    qsizetype m_headScanned = 0;
    QByteArray m_held;
    qint64 m_bodyReceived = 0;
    qint64 m_contentLength = -1;
};

} // namespace qt
} // namespace tessal
