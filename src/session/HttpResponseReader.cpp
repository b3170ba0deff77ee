#include "session/HttpResponseReader.h"

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/version.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tessal {
namespace qt {

namespace http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

namespace {

// Where the head ends (past its empty line), looked for from `from` on; -1
// while it has not all come. A bare LF ends a line, as the toolkit took it.
qsizetype headEnd(const QByteArray& in, qsizetype from)
{
    for (qsizetype i = in.indexOf('\n', from); i >= 0; i = in.indexOf('\n', i + 1)) {
        if (i + 1 < in.size() && in[i + 1] == '\n')
            return i + 2;
        if (i + 2 < in.size() && in[i + 1] == '\r' && in[i + 2] == '\n')
            return i + 3;
    }
    return -1;
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// The fields of a head's field lines (every line ended by LF, the empty one
// taken off) as the toolkit read them: names as they stand, values trimmed,
// folded lines joined by a space. False where the toolkit kept no field at
// all: a name with a space or another character no token has, a line
// without a colon.
bool readFields(QByteArray lines, QList<QPair<QByteArray, QByteArray>>& fields)
{
    if (lines.startsWith(' ') || lines.startsWith('\t'))
        return false;
    while (!lines.isEmpty()) {
        const qsizetype colon = lines.indexOf(':');
        if (colon < 0)
            return false;
        const QByteArray name = lines.left(colon);
        if (name.isEmpty() || !std::all_of(name.cbegin(), name.cend(), isNameChar))
            return false;
        lines.remove(0, colon + 1);
        QByteArray value;
        do {
            const qsizetype end = lines.indexOf('\n');
            const QByteArray line = lines.left(end).trimmed();
            if (!line.isEmpty())
                value += (value.isEmpty() ? "" : " ") + line;
            lines.remove(0, end + 1);
        } while (lines.startsWith(' ') || lines.startsWith('\t'));
        fields.append({name, value});
    }
    return true;
}

} // namespace

// The response as it comes: status line kept, body pieces handed on at once.
// Beast is strict where the toolkit's client and browsers are not (a status
// line without its reason, lines ended by a bare LF, a length beside a
// chunked coding, a field name it cannot read), so read() takes the head
// itself, whole and within the header limit, and hands Beast the head
// rewritten in its strict form for the framing of the body. The body is
// bounded by the reply's reader. Beast bounds neither a chunk line nor a
// trailer, so read() counts these: not eager, a put() takes a chunk line
// (the trailer with the last) or body, one at a time.
class HttpResponseReader::Parser final : public http::basic_parser<false>
{
public:
    explicit Parser(HttpResponseReader& reader) : m_reader(reader)
    {
        skip(reader.m_head); // no body follows
        // The head it is handed is rewritten, a little longer than it came;
        // the reader holds the head as it came to the limit.
        header_limit(static_cast<std::uint32_t>(2 * reader.m_headerLimit + 64));
        body_limit(boost::none);
    }

    int status = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> fields;
    bool headerSeen = false;
    bool lengthPassedOver = false; // beside a chunked coding

private:
    void on_request_impl(http::verb, string_view, string_view, int, error_code&) override {}
    void on_response_impl(int code, string_view text, int, error_code&) override
    {
        status = code;
        reason = QByteArray(text.data(), static_cast<qsizetype>(text.size()));
    }
    void on_field_impl(http::field, string_view, string_view, error_code&) override {}
    void on_header_impl(error_code&) override { headerSeen = true; }
    void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code&) override
    {
        m_reader.m_contentLength = length ? static_cast<qint64>(*length) : -1;
    }
    std::size_t on_body_impl(string_view body, error_code&) override { return take(body); }
    void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override { return take(body); }
    void on_finish_impl(error_code&) override {}

    std::size_t take(string_view body)
    {
        m_reader.m_held.append(body.data(), static_cast<qsizetype>(body.size()));
        m_reader.m_bodyReceived += static_cast<qint64>(body.size());
        return body.size();
    }

    HttpResponseReader& m_reader;
};

HttpResponseReader::HttpResponseReader(bool headRequest, qint64 headerLimit)
    : m_head(headRequest), m_headerLimit(headerLimit), m_parser(std::make_unique<Parser>(*this))
{}

HttpResponseReader::~HttpResponseReader() = default;

bool HttpResponseReader::takeHead(const Pull& pull, error_code& ec)
{
    qsizetype end = -1;
    for (;;) {
        end = headEnd(m_in, m_headScanned);
        if (end >= 0 || m_in.size() >= m_headerLimit)
            break;
        m_headScanned = qMax<qsizetype>(0, m_in.size() - 2);
        const QByteArray more = pull(kPiece);
        if (more.isEmpty())
            return false;
        m_in += more;
    }
    if (end < 0 || end > m_headerLimit) {
        ec = http::error::header_limit;
        return false;
    }
    const qsizetype statusEnd = m_in.indexOf('\n');
    QByteArray status = m_in.left(statusEnd);
    if (status.endsWith('\r'))
        status.chop(1);
    // "HTTP/1.1 200" without a reason, as the toolkit took it.
    if (status.indexOf(' ', 9) < 0)
        status += ' ';
    QByteArray lines = m_in.mid(statusEnd + 1, end - statusEnd - 1);
    lines.chop(lines.endsWith("\r\n") ? 2 : 1);
    m_in.remove(0, end);
    m_headScanned = 0;

    QList<QPair<QByteArray, QByteArray>> fields;
    if (!readFields(lines, fields))
        fields.clear();
    bool chunked = false;
    for (const auto& field : fields)
        chunked = chunked || (field.first.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0 &&
                              field.second.toLower().contains("chunked"));
    QByteArray strict = status + "\r\n";
    for (const auto& field : fields) {
        // The chunked coding frames the body, as the toolkit took it; the
        // connection that ends such an answer is not used again.
        if (chunked && field.first.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            m_parser->lengthPassedOver = true;
            continue;
        }
        strict += field.first + ": " + field.second + "\r\n";
    }
    strict += "\r\n";
    m_parser->fields = fields;
    const std::size_t used =
        m_parser->put(boost::asio::const_buffer(strict.constData(), static_cast<std::size_t>(strict.size())), ec);
    if (!ec && (used != static_cast<std::size_t>(strict.size()) || !m_parser->is_header_done()))
        ec = http::error::bad_field;
    m_needAtLeast = m_in.isEmpty() ? 1 : 0;
    return !ec;
}

HttpResponseReader::Outcome HttpResponseReader::read(const Pull& pull, qint64 readBufferSize)
{
    Outcome out;
    error_code& ec = out.error;
    for (;;) {
        while (!m_parser->is_done()) {
            out.full = readBufferSize > 0 && m_held.size() >= readBufferSize;
            if (out.full)
                break;
            if (!m_parser->is_header_done()) {
                if (!takeHead(pull, ec))
                    break;
                continue;
            }
            // Bytes Beast found too few go to it again only with more: it
            // asserts so (a debug build ended on a last chunk cut short).
            while (m_in.size() < m_needAtLeast) {
                const QByteArray more = pull(kPiece);
                if (more.isEmpty())
                    break;
                m_in += more;
            }
            if (m_in.size() < m_needAtLeast)
                break;
            const qint64 bodyBefore = m_bodyReceived;
            const std::size_t used =
                m_parser->put(boost::asio::const_buffer(m_in.constData(), static_cast<std::size_t>(m_in.size())), ec);
            m_in.remove(0, static_cast<qsizetype>(used));
            // What is not body: one chunk line or the trailer.
            if (static_cast<qint64>(used) - (m_bodyReceived - bodyBefore) > m_headerLimit) {
                ec = http::error::header_limit;
                break;
            }
            if (ec == http::error::need_more) {
                // Nor is one waited on past the limit.
                if (m_in.size() >= m_headerLimit) {
                    ec = http::error::header_limit;
                    break;
                }
                ec = {};
                m_needAtLeast = m_in.size() + 1;
#if BOOST_VERSION < 108600
                // Beast before Boost 1.86 asserts that it is handed at least
                // five bytes between chunks, though "0\r\n" and "\r" may
                // come apart (boostorg/beast#2861); no valid rest of a
                // chunked body is shorter.
                if (m_parser->chunked())
                    m_needAtLeast = std::max<qsizetype>(m_needAtLeast, 5);
#endif
                continue;
            }
            if (ec)
                break;
            m_needAtLeast = m_in.isEmpty() ? 1 : 0;
        }
        // An interim answer (100 Continue) is followed by the real one.
        if (!ec && m_parser->headerSeen && m_parser->status >= 100 && m_parser->status < 200 &&
            m_parser->status != 101) {
            m_parser = std::make_unique<Parser>(*this);
            m_needAtLeast = m_in.isEmpty() ? 1 : 0;
            continue;
        }
        break;
    }
    return out;
}

bool HttpResponseReader::endOfInput()
{
    error_code ec;
    if (m_parser->is_header_done())
        m_parser->put_eof(ec);
    return !ec && m_parser->is_done();
}

bool HttpResponseReader::isDone() const
{
    return m_parser->is_done();
}

bool HttpResponseReader::headerSeen() const
{
    return m_parser->headerSeen;
}

int HttpResponseReader::status() const
{
    return m_parser->status;
}

const QByteArray& HttpResponseReader::reason() const
{
    return m_parser->reason;
}

const QList<QPair<QByteArray, QByteArray>>& HttpResponseReader::fields() const
{
    return m_parser->fields;
}

bool HttpResponseReader::connectionReusable() const
{
    return m_parser->is_done() && m_parser->keep_alive() && !m_parser->lengthPassedOver;
}

} // namespace qt
} // namespace tessal
