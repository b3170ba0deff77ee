#include "session/HttpResponseReader.h"

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <cstdint>

namespace tessal {
namespace qt {

namespace http = boost::beast::http;
using boost::beast::error_code;
using boost::beast::string_view;

namespace {

QByteArray bytes(string_view text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// The response as it comes: status line and fields kept, body pieces handed
// on at once. The header may not pass the header limit; the body is bounded
// by the reply's reader. Beast's own header limit holds for what one put()
// sees, and for the status line and the fields each, so a header that
// arrives in pieces passes it; nor does Beast bound a chunk line or a
// trailer. So these are counted by read(): not eager, a put() takes the
// header, a chunk line (the trailer with the last) or body, one at a time.
class HttpResponseReader::Parser final : public http::basic_parser<false>
{
public:
    explicit Parser(HttpResponseReader& reader) : m_reader(reader)
    {
        skip(reader.m_head); // no body follows
        header_limit(static_cast<std::uint32_t>(reader.m_headerLimit));
        body_limit(boost::none);
    }

    int status = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> fields;
    bool headerSeen = false;
    qint64 headerBytes = 0;

private:
    void on_request_impl(http::verb, string_view, string_view, int, error_code&) override {}
    void on_response_impl(int code, string_view text, int, error_code&) override
    {
        status = code;
        reason = bytes(text);
    }
    void on_field_impl(http::field, string_view name, string_view value, error_code&) override
    {
        // A chunked body's trailer is not part of the header.
        if (!headerSeen)
            fields.append({bytes(name), bytes(value)});
    }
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

HttpResponseReader::Outcome HttpResponseReader::read(const Pull& pull, qint64 readBufferSize)
{
    Outcome out;
    error_code& ec = out.error;
    for (;;) {
        while (!m_parser->is_done()) {
            out.full = readBufferSize > 0 && m_held.size() >= readBufferSize;
            if (out.full)
                break;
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
            const bool inHeader = !m_parser->is_header_done();
            const qint64 bodyBefore = m_bodyReceived;
            const std::size_t used =
                m_parser->put(boost::asio::const_buffer(m_in.constData(), static_cast<std::size_t>(m_in.size())), ec);
            m_in.remove(0, static_cast<qsizetype>(used));
            // What is not body: the header, counted until it is whole, or one
            // chunk line or trailer.
            qint64 frame = static_cast<qint64>(used) - (m_bodyReceived - bodyBefore);
            if (inHeader)
                frame = m_parser->headerBytes += frame;
            if (frame > m_headerLimit) {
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
                // Between chunks Beast takes no fewer than five bytes again
                // (it asserts so, though "0\r\n" and "\r" may come apart);
                // no valid rest of a chunked body is shorter.
                const bool betweenChunks = m_parser->is_header_done() && m_parser->chunked();
                m_needAtLeast = std::max<qsizetype>(m_in.size() + 1, betweenChunks ? 5 : 0);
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

} // namespace qt
} // namespace tessal
