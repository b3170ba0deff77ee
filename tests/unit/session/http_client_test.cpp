// The HTTP client against the access-server stand-in: headers, results,
// redirections, inactivity limit, size cap, gzip, file mode.
#include "ModalDialogAnswerer.h"
#include "RecordingLog.h"
#include "http_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QTest>

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>
#include <utility>

// The wall clock of this program, as the toolkit and the client read it, can
// be stepped back without touching the machine's: these definitions come
// before the C library's for every library of the process.
namespace {
// Seconds taken off every wall-clock reading in this process. At zero the clock reads as the
// machine's; the silent-server test sets 3600 to step it back an hour while a reply is pending,
// then sets it back to zero.
std::atomic<long long> g_wallStepSeconds{0};
}
// Defined in the executable, so the dynamic linker binds calls from the toolkit and the client
// here before the C library. The call is forwarded to the next definition, found through
// RTLD_NEXT, and only wall-clock results are shifted, so monotonic clocks and any timer built on
// them are untouched.
extern "C" int clock_gettime(clockid_t id, struct timespec* ts) noexcept
{
    using Real = int (*)(clockid_t, struct timespec*);
    // Looked up once, on first use; the static's initialisation runs a single time even when
    // several threads call in together.
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "clock_gettime"));
    const int rc = real(id, ts);
    // Only a successful read of a realtime clock is shifted: with the step at 3600, a reading of
    // 10000 s becomes 6400 s, while CLOCK_MONOTONIC passes through as the kernel gave it.
    if (rc == 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE))
        ts->tv_sec -= g_wallStepSeconds.load();
    return rc;
}
// Routed through the clock_gettime above so this older interface sees the same step. Microseconds
// come from nanoseconds by integer division, e.g. 1,999,999 ns gives 1999 µs. A timezone, when
// asked for, is zeroed, and the call always reports success.
extern "C" int gettimeofday(struct timeval* tv, void* tz) noexcept
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tv->tv_sec = now.tv_sec;
    tv->tv_usec = now.tv_nsec / 1000;
    if (tz != nullptr)
        std::memset(tz, 0, sizeof(struct timezone));
    return 0;
}
// Also reads through the clock_gettime above, so time() agrees with the stepped wall clock; the
// seconds are stored through out only when it is given.
extern "C" time_t time(time_t* out) noexcept
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (out != nullptr)
        *out = now.tv_sec;
    return now.tv_sec;
}

using namespace tessal::test;
using tessal::qt::HttpNetworkManager;

namespace {

class HttpClientTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(shared().ok);
        shared().server.clearLog();
    }
    static SharedServer& shared() { return SharedServer::instance(); }
    static AccessServer& server() { return shared().server; }
    static QUrl url(const QString& path, const QString& listener = QStringLiteral("http"))
    {
        return server().url(path, listener);
    }
    // A failed ASSERT here only returns from this helper; the test itself carries on, and gtest
    // records the failure.
    static void routes(const QJsonArray& r) { ASSERT_TRUE(server().setRoutes(r)); }
};

// The string given to the constructor is sent as the MRHSession cookie, and every request carries
// the fixed User-Agent, gzip Accept-Encoding and form Content-Type headers. A good exchange
// reports code 0 and "Success", with a data event followed by a done event.
TEST_F(HttpClientTest, GetSendsFixedHeadersAndSessionCookie)
{
    routes({jsonRoute({{"path", "/h"}, {"headers", textHeaders()}, {"body", "hello"}})});
    HttpNetworkManager m("abc123");
    const Outcome r = get(m, url("/h?x=1"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.message, "Success");
    EXPECT_EQ(bodyText(m), "hello");
    EXPECT_EQ(r.events, QStringList({"data", "done"}));
    ASSERT_EQ(server().requests().size(), 1);
    const QJsonObject req = server().requests().first();
    const QJsonObject h = req["headers"].toObject();
    EXPECT_EQ(req["method"].toString(), "GET");
    EXPECT_EQ(req["query"].toString(), "x=1");
    EXPECT_EQ(h["User-Agent"].toString(), "Mozilla/5.0 (Linux) TessalLauncher/1.0");
    EXPECT_EQ(h["Accept-Encoding"].toString(), "gzip");
    EXPECT_EQ(h["Content-Type"].toString(), "application/x-www-form-urlencoded");
    EXPECT_EQ(h["Cookie"].toString(), "MRHSession=abc123");
}

// An empty session string sends no Cookie header at all. The POST body is cut at its first NUL
// character, so "hidden" after the QChar(0) never reaches the server.
TEST_F(HttpClientTest, NoCookieWithoutSessionAndPostBodyEndsAtNul)
{
    routes({jsonRoute({{"path", "/p"}, {"method", "POST"}, {"body", ""}})});
    HttpNetworkManager m("");
    const Outcome r = post(m, url("/p"), QStringLiteral("no-inspection-host=1") + QChar(0) + "hidden");
    EXPECT_EQ(r.code, 0);
    const QJsonObject req = server().requests().first();
    EXPECT_EQ(req["method"].toString(), "POST");
    EXPECT_EQ(req["body"].toString(), "no-inspection-host=1");
    EXPECT_FALSE(req["headers"].toObject().contains("Cookie"));
}

// Any of these statuses, 204 included, gives code 1 and "Wrong HTTP code N"; 303 and 308 carry a
// redirect target, yet the client reports them instead of following.
TEST_F(HttpClientTest, HttpErrorStatusesGiveCode1)
{
    routes({jsonRoute({{"path", "/404"}, {"status", 404}, {"headers", textHeaders()}, {"body", "missing"}}),
            jsonRoute({{"path", "/500"}, {"status", 500}, {"body", "boom"}}),
            jsonRoute({{"path", "/303"}, {"status", 303}, {"redirect", "/h"}}),
            jsonRoute({{"path", "/308"}, {"status", 308}, {"redirect", "/h"}}),
            jsonRoute({{"path", "/204"}, {"status", 204}})});
    HttpNetworkManager m("");
    for (int status : {404, 500, 303, 308, 204}) {
        const Outcome r = get(m, url(QStringLiteral("/%1").arg(status)));
        EXPECT_EQ(r.code, 1) << status;
        EXPECT_EQ(r.message, QStringLiteral("Wrong HTTP code %1").arg(status));
    }
    EXPECT_EQ(server().requests().size(), 5); // 303 and 308 are not followed
}

// Nothing listens on loopback port 1, so the connection is refused: code 2, "Network error", and
// the caller still sees a data event followed by a done event.
TEST_F(HttpClientTest, RefusedConnectionGivesNetworkError)
{
    HttpNetworkManager m("");
    const Outcome r = get(m, QUrl("http://127.0.0.1:1/"));
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.message, "Network error");
    EXPECT_EQ(r.events, QStringList({"data", "done"}));
}

// Routes /r0 to /r10 each redirect to the next, and /r11 answers. Starting at /r1 takes ten
// redirections and succeeds; starting at /r0 the redirection out of /r10 would be the eleventh, so
// it gives code 7 after the eleven requests /r0 to /r10, and /r11 is never asked for.
TEST_F(HttpClientTest, TenRedirectionsPassAndTheEleventhGives7)
{
    QJsonArray r;
    const int statuses[] = {301, 302, 307};
    // The status cycles with the index: /r0 is 301, /r1 is 302, /r2 is 307, /r3 is 301 again, so
    // every kind the client follows appears in both chains.
    for (int i = 0; i < 11; ++i)
        r.append(jsonRoute({{"path", QStringLiteral("/r%1").arg(i)},
                            {"status", statuses[i % 3]},
                            {"redirect", QStringLiteral("/r%1").arg(i + 1)}}));
    r.append(jsonRoute({{"path", "/r11"}, {"headers", textHeaders()}, {"body", "end"}}));
    routes(r);
    HttpNetworkManager m("");
    const Outcome ten = get(m, url("/r1"));
    EXPECT_EQ(ten.code, 0);
    EXPECT_EQ(bodyText(m), "end");
    // Eleven data events from /r1: ten redirecting replies plus the final one.
    EXPECT_EQ(ten.events.count("data"), 11); // every reply is offered, the intermediate ones included
    server().clearLog();
    const Outcome eleven = get(m, url("/r0"));
    EXPECT_EQ(eleven.code, 7);
    EXPECT_EQ(eleven.message, "Max HTTP redirection (10) reached");
    EXPECT_EQ(server().requests().size(), 11);
}

// "b?x=1" from /dir/a resolves to /dir/b?x=1 on the same origin, which keeps the session cookie
// and the extra header. The next hop goes to the "other" listener, a new port and so a new origin:
// the cookie and the extra header are dropped, while User-Agent and Accept-Encoding stay.
TEST_F(HttpClientTest, FollowUpKeepsHeadersAndCookieOnlyForSameOrigin)
{
    routes({jsonRoute({{"path", "/dir/a"}, {"redirect", "b?x=1"}}),
            jsonRoute({{"path", "/dir/b"}, {"redirect", "http://127.0.0.1:{port:other}/c"}}),
            jsonRoute({{"path", "/c"}, {"headers", textHeaders()}, {"body", "moved"}})});
    HttpNetworkManager m("sid42");
    // A header set on the manager's base request goes with the first request and, as checked
    // below, with same-origin follow-ups.
    m.request().setRawHeader("X-ACCESS-Session-Token", "token");
    const Outcome r = get(m, url("/dir/a"));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(bodyText(m), "moved");
    const QList<QJsonObject> log = server().requests();
    ASSERT_EQ(log.size(), 3);
    // A relative target is resolved against the current URL: its query stays a query.
    EXPECT_EQ(log[1]["path"].toString(), "/dir/b");
    EXPECT_EQ(log[1]["query"].toString(), "x=1");
    for (const QJsonObject& req : log)
        EXPECT_EQ(req["headers"].toObject()["User-Agent"].toString(), "Mozilla/5.0 (Linux) TessalLauncher/1.0");
    EXPECT_EQ(log[1]["headers"].toObject()["Cookie"].toString(), "MRHSession=sid42");
    EXPECT_EQ(log[1]["headers"].toObject()["X-ACCESS-Session-Token"].toString(), "token");
    EXPECT_EQ(log[2]["listener"].toString(), "other");
    EXPECT_FALSE(log[2]["headers"].toObject().contains("Cookie"));
    EXPECT_FALSE(log[2]["headers"].toObject().contains("X-ACCESS-Session-Token"));
    EXPECT_EQ(log[2]["headers"].toObject()["Accept-Encoding"].toString(), "gzip");
}

// The jar's cookies, stored by the client or set by the server, go only to
// their own origin (scheme, host and port), wherever a redirection leads.
TEST_F(HttpClientTest, JarCookiesStayWithTheirOrigin)
{
    // Each row gives where /jar/a redirects and, per request in order, the listener that received
    // it, marked "+" when it got all cookies due. The second row goes to "other" and back, and the
    // cookies return once the origin is the first one again.
    const struct {
        const char* redirect;
        QStringList cookieAt; // per request: the listener, "+" when it got the cookies
    } rows[] = {
        {"http://127.0.0.1:{port:other}/c", {"http+", "other"}},
        {"http://127.0.0.1:{port:other}/back", {"http+", "other", "http+"}},
        {"/c", {"http+", "http+"}},
    };
    for (const auto& row : rows) {
        // /jar/a sets Served=s1 in the same reply that redirects, so the client must store it
        // before following.
        routes({jsonRoute({{"path", "/jar/a"},
                           {"headers", QJsonObject{{"Set-Cookie", "Served=s1; Path=/"}}},
                           {"redirect", row.redirect}}),
                jsonRoute({{"path", "/back"}, {"redirect", "http://127.0.0.1:{port:http}/c"}}),
                jsonRoute({{"path", "/c"}, {"headers", textHeaders()}, {"body", "moved"}})});
        server().clearLog();
        // Built without a session string, so only the jar supplies cookies. NAToken is put in the
        // jar for the start URL before the request.
        HttpNetworkManager m;
        const QUrl start = url("/jar/a");
        QNetworkCookie stored("NAToken", "tok1");
        stored.setPath("/");
        m.cookieJar()->setCookiesFromUrl({stored}, start);
        EXPECT_EQ(get(m, start).code, 0) << row.redirect;
        QStringList seen;
        for (const QJsonObject& req : server().requests()) {
            const QString cookie = req["headers"].toObject()["Cookie"].toString();
            // The first request, to /jar/a, can only carry NAToken, because Served is set by its
            // own reply; every later request must carry both. A request that gets only part of
            // them fails the next check, since its header is neither complete nor empty.
            const bool all =
                cookie.contains("NAToken=tok1") && (req["path"] == "/jar/a" || cookie.contains("Served=s1"));
            EXPECT_TRUE(all || cookie.isEmpty()) << row.redirect << " " << cookie.toStdString();
            // For the first row this yields "http+ other": the start listener got the cookies and
            // the other port got none.
            seen << req["listener"].toString() + (all ? "+" : "");
        }
        EXPECT_EQ(seen.join(' ').toStdString(), row.cookieAt.join(' ').toStdString()) << row.redirect;
    }
}

// A redirection from the TLS listener to plain http is refused, and so is one to ftp; each gives
// code 2. The server sees only /down and /ftp, so neither target was fetched.
TEST_F(HttpClientTest, RedirectionDowngradeAndForeignSchemesFail)
{
    routes({jsonRoute({{"path", "/down"}, {"redirect", "http://127.0.0.1:{port:http}/h"}}),
            jsonRoute({{"path", "/ftp"}, {"redirect", "ftp://127.0.0.1/x"}}),
            jsonRoute({{"path", "/h"}, {"headers", textHeaders()}, {"body", "plain"}})});
    HttpNetworkManager m("");
    const Outcome down = get(m, url("/down", "tls"));
    EXPECT_EQ(down.code, 2);
    EXPECT_EQ(down.message, "Network error");
    const Outcome ftp = get(m, url("/ftp"));
    EXPECT_EQ(ftp.code, 2);
    EXPECT_EQ(server().requests().size(), 2); // neither target was asked for
}

// /silent never answers. With a 300 ms inactivity limit the reply fails with code 2 no sooner than
// 280 ms, which leaves room for timer granularity, and well before 5 s.
TEST_F(HttpClientTest, SilentServerIsAbortedAfterTheInactivityLimit)
{
    routes(
        {jsonRoute({{"path", "/silent"}, {"silence", true}}), jsonRoute({{"path", "/hop"}, {"redirect", "/silent"}})});
    HttpNetworkManager m("");
    const Outcome r = get(m, url("/silent"), 300);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.message, "Network error");
    EXPECT_GE(r.elapsedMs, 280);
    EXPECT_LT(r.elapsedMs, 5000);
    // The limit ends the connection, not only the reply.
    EXPECT_TRUE(QTest::qWaitFor([] { return server().answers().size() == 1; }, 2000));
    // The follow-up of a redirection keeps the limit.
    const Outcome hop = get(m, url("/hop"), 300);
    EXPECT_EQ(hop.code, 2);
    EXPECT_LT(hop.elapsedMs, 5000);
    // The wall clock stepped back an hour while the server is silent.
    QTimer::singleShot(100, [] { g_wallStepSeconds = 3600; });
    const Outcome stepped = get(m, url("/silent"), 300);
    g_wallStepSeconds = 0;
    EXPECT_EQ(stepped.code, 2);
    EXPECT_LT(stepped.elapsedMs, 5000);
}

// Counts this process's descriptors whose link in /proc/self/fd names a socket. Linux only; the
// descriptor used to list the folder is not a socket and is left out.
int openSockets()
{
    int n = 0;
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System))
        n += fd.symLinkTarget().contains(QLatin1String("socket:")) ? 1 : 0;
    return n;
}

// A server that sends header bytes without end, over http, https and https
// on an accepted certificate, to a GET and a POST: the answer fails and the
// connection is closed, which the stand-in records once the client has gone.
TEST_F(HttpClientTest, EndlessResponseHeaderClosesTheConnection)
{
    // Answers any modal dialog with "Yes", so the certificate of the "selfC" listener is accepted
    // when the client asks.
    ModalDialogAnswerer answerer(QStringLiteral("Yes"));
    routes({jsonRoute({{"path", "/line"}, {"endless_header", "line"}}),
            jsonRoute({{"path", "/lines"}, {"endless_header", "lines"}})});
    // The same selfC listener is reached by the name localhost instead of the address.
    const QUrl selfSigned = QUrl(url("/", "selfC").toString().replace("127.0.0.1", "localhost"));
    for (const QUrl& site : {url("/"), url("/", "tls"), selfSigned}) {
        for (const QString path : {"/line", "/lines"}) {
            for (const bool isPost : {false, true}) {
                SCOPED_TRACE((site.toString() + path + (isPost ? " POST" : " GET")).toStdString());
                server().clearLog();
                const int sockets = openSockets();
                HttpNetworkManager m("sid");
                // A 64 KiB body bound, a 2000 ms whole-exchange bound and no per-MiB share. The
                // endless header must still be stopped, whichever bound is hit first.
                m.setBounds({64 * 1024, 2000, 0});
                const QUrl target = site.resolved(QUrl(path));
                // The GET has a 1000 ms inactivity limit; the POST uses the helper's default.
                const Outcome r = isPost ? post(m, target, "x") : get(m, target, 1000);
                EXPECT_EQ(r.code, 2);
                EXPECT_TRUE(QTest::qWaitFor([] { return server().answers().size() == 1; }, 3000));
                // Connections kept idle by earlier tests may close meanwhile.
                EXPECT_TRUE(QTest::qWaitFor([&] { return openSockets() <= sockets; }, 1000));
            }
        }
    }
}

// The connection opens before the caller returns to the event loop; one an
// exchange ended cleanly on serves the next exchange to its origin, one cut
// short does not.
TEST_F(HttpClientTest, ConnectionOpensAtOnceAndServesTheNextExchangeToItsOrigin)
{
    // HttpGet opens the socket before it returns, so the count is already one higher before the
    // event loop runs, even though the connection will be refused.
    HttpNetworkManager refused("");
    const int sockets = openSockets();
    refused.HttpGet(QUrl("http://127.0.0.1:1/"), 15000);
    EXPECT_EQ(openSockets(), sockets + 1);
    routes({jsonRoute({{"path", "/h"}, {"headers", textHeaders()}, {"body", "hello"}}),
            jsonRoute({{"path", "/cut"}, {"body_size", 1000}, {"cut_after", 10}}),
            // A length beside chunked: chunked frames it, and the connection ends with it.
            jsonRoute({{"path", "/both"},
                       {"headers", QJsonObject{{"Content-Length", "3"}}},
                       {"chunked", true},
                       {"body", "hello"}})});
    // Six managers each run one exchange on each listener, and the client port the server saw
    // tells which exchanges shared a connection.
    for (const QString listener : {"http", "tls"}) {
        server().clearLog();
        HttpNetworkManager first(""), second(""), third(""), fourth(""), fifth(""), sixth("");
        EXPECT_EQ(get(first, url("/h", listener)).code, 0);
        EXPECT_EQ(get(second, url("/h?2", listener)).code, 0);
        EXPECT_EQ(get(third, url("/cut", listener)).code, 2);
        EXPECT_EQ(get(fourth, url("/h?4", listener)).code, 0);
        EXPECT_EQ(get(fifth, url("/both", listener)).code, 0);
        EXPECT_EQ(bodyText(fifth), "hello");
        EXPECT_EQ(get(sixth, url("/h?6", listener)).code, 0);
        // Expected: the second request reuses the first one's connection; the third (/cut, cut
        // after 10 of 1000 bytes) also started on it; the fourth needs a new one because a cut
        // connection is not reused; the fifth reuses the fourth's; /both frames "hello" by chunks,
        // ignores its length of 3 and ends the connection, so the sixth gets a new one.
        QList<int> ports;
        for (const QJsonObject& r : server().requests())
            ports << r["client_port"].toInt();
        ASSERT_EQ(ports.size(), 6) << listener.toStdString();
        EXPECT_EQ(ports[1], ports[0]) << listener.toStdString();
        EXPECT_EQ(ports[2], ports[1]) << listener.toStdString();
        EXPECT_NE(ports[3], ports[2]) << listener.toStdString();
        EXPECT_EQ(ports[4], ports[3]) << listener.toStdString();
        EXPECT_NE(ports[5], ports[4]) << listener.toStdString();
    }
}

// 40 bytes arrive 4 at a time every 100 ms, about 1 s in all. Each piece restarts the 600 ms
// inactivity limit, so the exchange succeeds after more than 800 ms, and the last progress report
// is 40 of 40.
TEST_F(HttpClientTest, TricklingServerIsNeverCut)
{
    routes({jsonRoute({{"path", "/trickle"},
                       {"headers", textHeaders()},
                       {"trickle", QJsonObject{{"bytes", 4}, {"interval_ms", 100}}},
                       {"body", "0123456789abcdefghijklmnopqrstuvwxyzABCD"}})});
    HttpNetworkManager m("");
    const Outcome r = get(m, url("/trickle"), 600); // whole transfer ~1 s, pieces every 0.1 s
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(bodyText(m), "0123456789abcdefghijklmnopqrstuvwxyzABCD");
    EXPECT_GT(r.elapsedMs, 800);
    ASSERT_FALSE(r.progress.isEmpty());
    EXPECT_EQ(r.progress.last(), qMakePair(40LL, 40LL));

    // ... but its whole time is bounded; the announced size adds its share.
    for (const uint32_t perMiBMs : {0u, 5000u}) {
        // A whole-exchange bound of 400 ms is shorter than the ~1 s transfer, so it fails alone. A
        // 5000 ms share per MiB of the announced size lets the same transfer pass.
        m.setBounds({HttpNetworkManager::kMaxBodySize, 400, perMiBMs});
        EXPECT_EQ(get(m, url("/trickle"), 600).code, perMiBMs ? 0 : 2) << perMiBMs;
    }
}

// Progress is reported only when Content-Length gives a total: /len gives exactly one report, 3 of
// 3, while chunked replies give none. The chunked body is still read whole, even an empty one
// whose last chunk comes a byte at a time.
TEST_F(HttpClientTest, ProgressOnlyWithContentLength)
{
    routes({jsonRoute({{"path", "/len"}, {"headers", textHeaders()}, {"body", "abc"}}),
            jsonRoute({{"path", "/chunked"}, {"headers", textHeaders()}, {"chunked", true}, {"body", "abc"}}),
            // An empty body's last chunk a byte at a time: "0\r\n", then "\r".
            jsonRoute({{"path", "/chunked-trickle"},
                       {"headers", textHeaders()},
                       {"chunked", true},
                       {"trickle", QJsonObject{{"bytes", 1}, {"interval_ms", 40}}},
                       {"body", ""}})});
    HttpNetworkManager m("");
    const Outcome len = get(m, url("/len"));
    ASSERT_EQ(len.progress.size(), 1);
    EXPECT_EQ(len.progress.first(), qMakePair(3LL, 3LL));
    for (const auto& [path, body] : {std::pair{"/chunked", "abc"}, std::pair{"/chunked-trickle", ""}}) {
        const Outcome chunked = get(m, url(path));
        EXPECT_EQ(chunked.code, 0) << path;
        EXPECT_TRUE(chunked.progress.isEmpty()) << path;
        EXPECT_EQ(bodyText(m), body) << path;
    }
}

// In memory mode a gzip body is inflated before body() returns it. Data marked gzip that does not
// inflate fails with code 2 and "Network error".
TEST_F(HttpClientTest, GzipBodyIsDecompressedInMemoryMode)
{
    routes({jsonRoute({{"path", "/gz"}, {"headers", textHeaders()}, {"gzip", true}, {"body", "<profile/>"}}),
            jsonRoute({{"path", "/bad"}, {"headers", textHeaders()}, {"gzip_invalid", true}})});
    HttpNetworkManager m("");
    EXPECT_EQ(get(m, url("/gz")).code, 0);
    EXPECT_EQ(bodyText(m), "<profile/>");
    const Outcome bad = get(m, url("/bad"));
    EXPECT_EQ(bad.code, 2);
    EXPECT_EQ(bad.message, "Network error");
}

// The limit itself passes, giving a body of exactly kMaxBodySize bytes; one byte more fails with
// code 2. Sizes are given as doubles because the route is JSON.
TEST_F(HttpClientTest, SizeCapAtItsBoundaryInMemory)
{
    const qint64 limit = HttpNetworkManager::kMaxBodySize;
    routes({jsonRoute({{"path", "/max"}, {"headers", textHeaders()}, {"body_size", double(limit)}}),
            jsonRoute({{"path", "/over"}, {"headers", textHeaders()}, {"body_size", double(limit + 1)}})});
    HttpNetworkManager m("");
    EXPECT_EQ(get(m, url("/max")).code, 0);
    EXPECT_EQ(static_cast<qint64>(m.body().size()), limit);
    const Outcome over = get(m, url("/over"));
    EXPECT_EQ(over.code, 2);
    EXPECT_EQ(over.message, "Network error");
}

// A second constructor argument of true selects file mode. The file of a body at the limit has
// exactly the limit's size; the one over the limit fails, and the download folder ends as it
// began.
TEST_F(HttpClientTest, SizeCapAtItsBoundaryInFileMode)
{
    const qint64 limit = HttpNetworkManager::kMaxBodySize;
    routes({jsonRoute({{"path", "/max"}, {"headers", textHeaders()}, {"body_size", double(limit)}}),
            jsonRoute({{"path", "/over"}, {"headers", textHeaders()}, {"body_size", double(limit + 1)}})});
    const QStringList before = downloadedFiles();
    HttpNetworkManager m("", true);
    EXPECT_EQ(get(m, url("/max")).code, 0);
    const QString file = m.TempFileName();
    EXPECT_EQ(QFileInfo(file).size(), limit);
    EXPECT_TRUE(QFile::remove(file));
    EXPECT_EQ(get(m, url("/over")).code, 2);
    EXPECT_EQ(downloadedFiles(), before); // the cut download left nothing behind
}

// An owner's bound stops the body as it arrives (the server's answer ends
// long before its body), in memory and file mode, and holds once inflated.
TEST_F(HttpClientTest, OwnBoundStopsTheBodyAsItArrives)
{
    // A bound of 4096 bytes: /fit is exactly 4096 and passes; /big, 100 MiB, is stopped; /gz is
    // 4097 bytes before compression and is stopped once inflated. Rows starting with '+' run in
    // file mode.
    routes({jsonRoute({{"path", "/fit"}, {"headers", textHeaders()}, {"body_size", 4096}}),
            jsonRoute({{"path", "/big"}, {"headers", textHeaders()}, {"body_size", 100 << 20}}),
            jsonRoute({{"path", "/gz"}, {"headers", textHeaders()}, {"gzip", true}, {"body_size", 4097}})});
    RecordingLog log;
    for (const QString row : {"/fit", "/big", "/gz", "+/fit", "+/big"}) {
        server().clearLog();
        HttpNetworkManager m("", row.startsWith('+'));
        m.setBounds({4096, 0, 0});
        const bool fits = row.endsWith("fit");
        EXPECT_EQ(get(m, url(QString(row).remove('+'))).code, fits ? 0 : 2) << row.toStdString();
        // bodyBoundReached is true exactly for the rows the bound stopped.
        EXPECT_EQ(m.bodyBoundReached(), !fits) << row.toStdString();
        QFile::remove(m.TempFileName());
        ASSERT_TRUE(QTest::qWaitFor([] { return !server().answers().isEmpty(); }, 10000)) << row.toStdString();
        // Less than 25 MiB of the 100 MiB body was sent, so the client stopped reading as data
        // came and did not drain the whole answer.
        EXPECT_LT(server().answers().first()["sent"].toInt(), 25 << 20) << row.toStdString();
    }
    // One log line for each of the three rows the bound stopped.
    EXPECT_EQ(log.withMessage("HTTP per-response size exceedes max memory (200MB)").size(), 3);
}

TEST_F(HttpClientTest, FileModeWritesOwnerOnlyFileAndCleansUpFailures)
{
    // /pkg is gzip data sent as an octet stream; /empty has no body; /notype has no Content-Type;
    // /cut stops after 5000 of 100000 bytes; /gone is a 404.
    routes({jsonRoute({{"path", "/pkg"},
                       {"headers", QJsonObject{{"Content-Type", "application/octet-stream"}}},
                       {"gzip", true},
                       {"body", "package"}}),
            jsonRoute({{"path", "/empty"}, {"headers", textHeaders()}}),
            jsonRoute({{"path", "/notype"}, {"body", "data"}}),
            jsonRoute({{"path", "/cut"}, {"headers", textHeaders()}, {"body_size", 100000}, {"cut_after", 5000}}),
            jsonRoute({{"path", "/gone"}, {"status", 404}, {"headers", textHeaders()}, {"body", "not here"}})});
    const QStringList before = downloadedFiles();
    HttpNetworkManager m("", true);

    EXPECT_EQ(get(m, url("/pkg")).code, 0);
    const QString file = m.TempFileName();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(file.startsWith(downloadFolder() + "/launcherDownloaded"));
    // The 0x7077 mask keeps the owner, group and other bits and leaves out Qt's separate user
    // bits. Read and execute for the owner, 0x4000 | 0x1000, give 0x5000, so group and other get
    // nothing.
    EXPECT_EQ(QFileInfo(file).permissions() & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::ExeOwner); // owner read and execute only
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file starts with gzip's first two bytes: in file mode the body is stored compressed, as
    // sent.
    EXPECT_TRUE(f.read(2) == QByteArray("\x1f\x8b")); // a file is kept as the server sent it
    f.close();
    EXPECT_TRUE(QFile::remove(file));

    const Outcome empty = get(m, url("/empty"));
    EXPECT_EQ(empty.code, 0);
    // An empty body succeeds but leaves no file name.
    EXPECT_TRUE(m.TempFileName().isEmpty());

    // No Content-Type and a cut body fail with code 2, a 404 with code 1, and none of the three
    // leaves a file behind.
    EXPECT_EQ(get(m, url("/notype")).code, 2);
    EXPECT_EQ(get(m, url("/cut")).code, 2);
    EXPECT_EQ(get(m, url("/gone")).code, 1);
    EXPECT_EQ(downloadedFiles(), before);
}

TEST_F(HttpClientTest, DestroyingTheClientMidDownloadRemovesThePartialFile)
{
    routes({jsonRoute({{"path", "/slow"},
                       {"headers", textHeaders()},
                       {"body_size", 1000},
                       {"trickle", QJsonObject{{"bytes", 100}, {"interval_ms", 50}}}})});
    const QStringList before = downloadedFiles();
    {
        HttpNetworkManager m("", true);
        // 1000 bytes at 100 bytes every 50 ms. The loop ends at the first progress report, or
        // after 5 s, so a partial file exists while the manager is still alive.
        m.HttpGet(url("/slow"), 15000);
        QEventLoop loop;
        QObject::connect(&m, &HttpNetworkManager::DownloadProgress, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_NE(downloadedFiles(), before);
    }
    // Leaving the scope destroys the manager mid-download, which removes the partial file.
    EXPECT_EQ(downloadedFiles(), before);
}

// What the toolkit's own client makes of an answer, this one makes too: the
// same outcome, error and text, and the same request headers sent, but for
// "Connection" (one exchange per connection here) and the rows marked.
TEST_F(HttpClientTest, AnswersAsTheToolkitDoes)
{
    // The plain listener's port, used for URLs that go through a proxy or that speak TLS to a
    // listener without it.
    const QString http = QString::number(server().port());
    const auto proxy = [](const QString& user, const QString& password) {
        return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), server().port("proxy"), user,
                             password);
    };
    const QNetworkProxy credentials = proxy("user", "secret");
    // The proxy rows reach their target by host name, with the row's route at /same/N; for https
    // the proxy is asked to open a tunnel to port 443.
    const QString tunneled = QStringLiteral("https://localhost:443/same/%1");
    // A proxy on port 1, where nothing listens.
    const QNetworkProxy nowhere(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 1);
    const struct {
        const char* name;
        QJsonObject route; // none: the URL fails by itself
        QString url; // %1: the row's number
        bool asToolkit = true; // false: a bound of this client fails it
        QNetworkProxy proxy = QNetworkProxy(QNetworkProxy::NoProxy);
    } rows[] = {
        {"ok", jsonRoute({{"headers", textHeaders()}, {"body", "ok"}}), {}},
        {"404", jsonRoute({{"status", 404}, {"body", "missing"}}), {}},
        {"500", jsonRoute({{"status", 500}, {"body", "boom"}}), {}},
        {"refused", {}, "http://127.0.0.1:1/"},
        {"TLS failure", {}, "https://127.0.0.1:" + http + "/"},
        {"reset", jsonRoute({{"reset", true}}), {}},
        {"closed after the header", jsonRoute({{"raw", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n"}}), {}},
        {"no reason", jsonRoute({{"raw", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok"}}), {}},
        {"bare LF", jsonRoute({{"raw", "HTTP/1.1 200 OK\nX-A: 1\nContent-Length: 2\n\nok"}}), {}},
        {"length and chunked",
         jsonRoute({{"raw", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\nTransfer-Encoding: chunked\r\n\r\n"
                            "2\r\nok\r\n0\r\n\r\n"}}),
         {}},
        {"space in a name", jsonRoute({{"raw", "HTTP/1.1 200 OK\r\nX Odd: 1\r\nContent-Length: 2\r\n\r\nok"}}), {}},
        {"space before a colon", jsonRoute({{"raw", "HTTP/1.1 200 OK\r\nContent-Length : 2\r\n\r\nok"}}), {}},
        {"two locations",
         jsonRoute({{"raw", "HTTP/1.1 302 Found\r\nLocation: /one\r\nLocation: /two\r\nContent-Length: 0\r\n\r\n"}}),
         {}},
        {"a header past 64 KiB", jsonRoute({{"headers", QJsonObject{{"X-Big", QString(70000, 'x')}}}}), {}, false},
        {"self-signed: asked about here, refused", {}, url("/", "selfA").toString()},
        {"proxy asks, http", jsonRoute({{"body", "ok"}}), "http://localhost:" + http + "/same/%1", true, credentials},
        {"proxy asks, https", jsonRoute({{"body", "ok"}}), tunneled, true, credentials},
        {"proxy asks, none set, http", jsonRoute({}), "http://localhost:" + http + "/same/%1", true, proxy({}, {})},
        {"proxy asks, none set, https", jsonRoute({}), tunneled, true, proxy({}, {})},
        {"proxy refuses them, http", jsonRoute({}), "http://localhost:" + http + "/same/%1", true, proxy("user", "x")},
        {"proxy refuses them, https", jsonRoute({}), tunneled, true, proxy("user", "x")},
        {"proxy refuses the port", jsonRoute({}), "https://localhost:" + http + "/same/%1", true, credentials},
        {"no proxy there, http", {}, "http://localhost:1/", true, nowhere},
        {"no proxy there, https", {}, "https://localhost:1/", true, nowhere},
    };
    // Refuses any dialog. Over all rows and both clients exactly one dialog is expected, checked
    // at the end.
    ModalDialogAnswerer answerer(QStringLiteral("reject"));
    QJsonArray table;
    // Row N's route is served at /same/N. Rows without a route still get one, holding the path
    // only.
    for (const auto& row : rows) {
        QJsonObject route = row.route;
        route.insert("path", QStringLiteral("/same/%1").arg(table.size()));
        table.append(route);
    }
    routes(table);
    // Records the error code and text, status, reason, redirect target, every response header but
    // Date, and the body. It then adds each request the server received, without its Connection
    // header. Without a proxy only the first request counts; through a proxy every request counts,
    // retries with credentials included. A missing request reads as an empty object, the same for
    // both clients.
    const auto fetch = [](QNetworkAccessManager& nam, const QUrl& target, const QNetworkProxy& through) {
        server().clearLog();
        nam.setProxy(through);
        // Both clients send the base request of a fresh HttpNetworkManager, so they begin with the
        // same headers.
        QNetworkRequest request = HttpNetworkManager().request();
        request.setUrl(target);
        QStringList seen;
        QNetworkReply* reply = nam.get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [&seen, reply] {
            seen << QString::number(reply->error()) << reply->errorString();
            for (const auto a : {QNetworkRequest::HttpStatusCodeAttribute, QNetworkRequest::HttpReasonPhraseAttribute,
                                 QNetworkRequest::RedirectionTargetAttribute})
                seen << reply->attribute(a).toString();
            for (const auto& [name, value] : reply->rawHeaderPairs())
                if (name != "Date")
                    seen << name + ": " + value;
            seen << reply->readAll();
            reply->deleteLater();
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 10000));
        const QList<QJsonObject> requests = server().requests();
        for (qsizetype i = 0; i < (through.type() == QNetworkProxy::NoProxy ? 1 : requests.size()); ++i) {
            QJsonObject sent = requests.value(i)["headers"].toObject();
            sent.remove("Connection");
            seen << requests.value(i)["method"].toString() + ' ' + requests.value(i)["target"].toString() +
                        QJsonDocument(sent).toJson(QJsonDocument::Compact);
        }
        return seen.join('|').toStdString();
    };
    for (int i = 0; i < int(std::size(rows)); ++i) {
        // Row N's own URL, with %1 replaced by N, or /same/N on the plain listener.
        const QUrl target = rows[i].url.isEmpty() ? url(QStringLiteral("/same/%1").arg(i))
                                                  : QUrl(QString(rows[i].url).replace("%1", QString::number(i)));
        QNetworkAccessManager toolkit;
        HttpNetworkManager ours;
        const std::string expected = fetch(toolkit, target, rows[i].proxy);
        const std::string got = fetch(ours, target, rows[i].proxy);
        // Where this client's own bound rejects the answer, only its error code is checked: 399,
        // the toolkit's protocol failure.
        if (rows[i].asToolkit)
            EXPECT_EQ(got, expected) << rows[i].name;
        else
            EXPECT_EQ(got.substr(0, 4), "399|") << rows[i].name << " " << expected;
    }
    EXPECT_EQ(answerer.count(), 1);
}

} // namespace
