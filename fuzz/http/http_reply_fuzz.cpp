// Feeds what a server sends to the HTTP reply's parser as the reply's socket
// hands it over: cut where the fuzzer says, the body drained as the client
// drains it, a read buffer that fills, the close at the end. Aborts on what
// the reply relies on never happening: a header past its limit taken, more
// than that limit waited on, body bytes past those announced or for a HEAD
// request, more held ahead of the reader than its read buffer, the limit
// and a piece, and an answer that changes with where the socket cut the
// bytes.
//
// Input: the server's bytes, then (read from the end) a cut position of two
// bytes for each cut, then one byte: bit 0 a HEAD request, bits 1-2 the read
// buffer (none, 1, 512 bytes, 1 MiB), bit 3 a 256-byte header limit instead
// of the reply's own, bits 4-7 the number of cuts.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPair>
#include <QUrl>

#include "session/HttpRequestText.h"
#include "session/HttpResponseReader.h"

using tessal::qt::HttpResponseReader;

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// What the reply makes of a response.
struct Answer {
    bool failed = false;
    bool complete = false;
    bool headerTaken = false;
    int status = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> fields;
    QByteArray body;
};

// The least the status line and fields so far took on the wire (lines may
// end by a bare LF, a status line may have no reason).
qint64 headerBytes(const HttpResponseReader& reader)
{
    qint64 n = 0;
    if (reader.status() != 0)
        n = qint64(sizeof("HTTP/1.1 200\n")) - 1 + (reader.reason().isEmpty() ? 0 : 1 + reader.reason().size());
    for (const auto& field : reader.fields())
        n += field.first.size() + 1 + field.second.size() + 1;
    return n + (reader.headerSeen() ? 1 : 0);
}

void checkRequest(const QByteArray& bytes)
{
    const QList<QByteArray> parts = bytes.split('\0');
    QUrl url(QStringLiteral("https://127.0.0.1:8443"));
    url.setPath(QString::fromLatin1(parts.value(0)));
    if (parts.size() > 1)
        url.setQuery(QString::fromLatin1(parts.value(1)));
    QNetworkRequest request(url);
    request.setRawHeader(parts.value(2), parts.value(3));
    const QByteArray body = parts.value(4);
    request.setAttribute(QNetworkRequest::CustomVerbAttribute, parts.value(5));
    const auto operation = parts.size() > 5 ? QNetworkAccessManager::CustomOperation
                         : parts.size() > 4 ? QNetworkAccessManager::PostOperation
                                            : QNetworkAccessManager::GetOperation;
    const QByteArray text = tessal::qt::httpRequestText(operation, request, url, body);
    if (text.isEmpty()) {
        require(operation == QNetworkAccessManager::CustomOperation);
        return;
    }
    const qsizetype end = text.indexOf("\r\n\r\n");
    require(end > 0 && text.mid(end + 4) == body);
    const QByteArray head = text.left(end + 2);
    require(head.count('\r') == head.count("\r\n") && head.count('\n') == head.count("\r\n"));
    const QList<QByteArray> lines = text.left(end).split('\n');
    require(lines[0].count(' ') == 2 && lines[0].endsWith(" HTTP/1.1\r"));
    int hosts = 0;
    int lengths = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(": ");
        require(colon > 0 && !lines[i].left(colon).contains(' ') && !lines[i].left(colon).contains(':'));
        const QByteArray name = lines[i].left(colon).toLower();
        hosts += name == "host" ? 1 : 0;
        if (name == "content-length") {
            ++lengths;
            require(lines[i].mid(colon + 2).chopped(1).toLongLong() == body.size());
        }
    }
    require(hosts == 1 && lengths == (operation == QNetworkAccessManager::PostOperation || !body.isEmpty() ? 1 : 0));
}

void checkRead(HttpResponseReader& reader, const HttpResponseReader::Outcome& got, bool head, qint64 limit,
               qint64 readBuffer)
{
    if (got.error)
        return;
    require(headerBytes(reader) <= limit);
    // Past the limit only what a full read buffer left, less than a piece more.
    require(reader.pending() < limit ||
            ((reader.isDone() || got.full) && reader.pending() < limit + HttpResponseReader::kPiece));
    if (reader.contentLength() >= 0)
        require(reader.bodyReceived() <= reader.contentLength());
    require(!head || reader.bodyReceived() == 0);
    require(readBuffer == 0 || reader.held().size() < readBuffer + limit + HttpResponseReader::kPiece);
}

// As HttpSocketReply::readSocket takes it, with the reader taking all it
// is handed at once.
Answer deliver(const QByteArray& bytes, const std::vector<qsizetype>& cuts, bool head, qint64 limit, qint64 readBuffer)
{
    HttpResponseReader reader(head, limit);
    Answer answer;
    QByteArray socket; // arrived, not yet taken
    const HttpResponseReader::Pull pull = [&socket](qint64 max) {
        const QByteArray piece = socket.left(max);
        socket.remove(0, piece.size());
        return piece;
    };
    qsizetype from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const qsizetype to = i < cuts.size() ? cuts[i] : bytes.size();
        socket += bytes.mid(from, to - from);
        from = to;
        // A full read buffer is taken again once the reader has drained it.
        for (;;) {
            const bool headerBefore = reader.headerSeen();
            const HttpResponseReader::Outcome got = reader.read(pull, readBuffer);
            checkRead(reader, got, head, limit, readBuffer);
            if (got.error) {
                answer.failed = true;
                return answer;
            }
            if (!headerBefore && reader.headerSeen()) {
                require(!answer.headerTaken);
                answer.headerTaken = true;
                answer.status = reader.status();
                answer.reason = reader.reason();
                answer.fields = reader.fields();
            }
            answer.body += reader.held();
            reader.held().clear();
            require(answer.body.size() == reader.bodyReceived());
            if (reader.isDone()) {
                answer.complete = true;
                return answer;
            }
            if (!got.full)
                break;
        }
    }
    require(socket.isEmpty());
    answer.complete = reader.endOfInput();
    return answer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const auto options = input.ConsumeIntegral<uint8_t>();
    std::vector<uint16_t> cutsAt(options >> 4);
    for (uint16_t& at : cutsAt)
        at = input.ConsumeIntegral<uint16_t>();
    const std::string rest = input.ConsumeRemainingBytesAsString();
    const QByteArray bytes(rest.data(), static_cast<qsizetype>(rest.size()));
    checkRequest(bytes);

    const bool head = (options & 1) != 0;
    const qint64 readBuffers[] = {0, 1, 512, qint64(1) << 20};
    const qint64 readBuffer = readBuffers[(options >> 1) & 3];
    const qint64 limit = (options & 8) != 0 ? 256 : HttpResponseReader::kHeaderLimit;
    std::vector<qsizetype> cuts;
    for (const uint16_t at : cutsAt)
        cuts.push_back(at % (bytes.size() + 1));
    std::sort(cuts.begin(), cuts.end());

    const Answer whole = deliver(bytes, {}, head, limit, 0);
    if (cuts.empty() && readBuffer == 0)
        return 0;
    const Answer cut = deliver(bytes, cuts, head, limit, readBuffer);
    // Where the socket cut the bytes, and how much the reader holds, never
    // change the answer. A response that fails may fail sooner or later, or
    // only at the close (a header that never ends waits for its end): what
    // came before its end is not compared.
    const bool wholeOk = !whole.failed && whole.complete;
    require(wholeOk == (!cut.failed && cut.complete));
    if (!wholeOk)
        return 0;
    require(whole.headerTaken == cut.headerTaken);
    require(whole.status == cut.status && whole.reason == cut.reason && whole.fields == cut.fields);
    require(whole.body == cut.body);
    return 0;
}
