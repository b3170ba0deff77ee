// The tunnel-server client against the stand-in over 127.0.0.1: process start,
// endpoint line, connection, session command, transport and commands, as
// docs/tunnelserver-protocol.md describes them.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/system/system_error.hpp>

#include "RecordingLog.h"
#include "TunnelServerStandIn.h"
#include "tunnel/TunnelServerClient.h"

namespace {

using tessal::test::RecordingLog;

using namespace std::chrono_literals;

const std::string kTwoLocalTunnels =
    "reply open_all_tunnels result=0&result0=0&host0=srv&port0=80&local_host0=127.0.0.1&local_port0=3000"
    "&result1=0&host1=srv&port1=81&local_host1=127.0.0.1&local_port1=3001\\n\n";

// Only silence waits the limit out; a slow start of the stand-in (a
// sanitizer build, a busy machine) must not read as silence.
std::string runEndpoint(const std::string& line, const std::string& extra = std::string(),
                        std::chrono::milliseconds limit = 15s)
{
    // The script's first line supplies the endpoint line the started process prints; extra is
    // appended as further script lines, so a row can add behaviour such as an IPv6 listen address
    // or an early exit.
    TunnelServerStandIn server("endpoint_line " + line + "\n" + extra);
    TunnelServerClient client("h", 443, "abc", true);
    // The limit reaches only the wait for the endpoint line, so the 15 s default keeps a slow
    // start from reading as silence, while the silence row passes 500 ms to fail quickly.
    client.setEndpointTimeout(limit);
    try {
        // getConnection launches the process, reads its endpoint line and connects; any failure on
        // that path must surface as one of the two exception kinds caught below.
        client.getConnection();
    } catch (const boost::system::system_error& e) {
        // Whatever the failure, the process started for this attempt must be gone before the error
        // reaches the caller; the first entry of starts() is that process's pid.
        EXPECT_TRUE(TunnelServerStandIn::gone(server.starts().at(0))) << "child left running";
        // System errors are reported by their numeric code so that table rows can compare them as
        // plain text.
        return std::string("system_error:") + std::to_string(e.code().value());
    } catch (const std::exception& e) {
        EXPECT_TRUE(TunnelServerStandIn::gone(server.starts().at(0))) << "child left running";
        return e.what();
    }
    return "connected";
}

TEST(AppTunnelEndpointLine, Table)
{
    EXPECT_EQ(runEndpoint("{addr} {port}\\n"), "connected");
    EXPECT_EQ(runEndpoint("  {addr}\\t{port}\\r\\n"), "connected");
    // Text after the first line feed belongs to no endpoint, so it must not spoil the parse.
    EXPECT_EQ(runEndpoint("{addr} {port}\\nmore output\\n"), "connected"); // only the first line counts
    // Ports 0, 65536 and -5 parse as numbers but fall outside 1 to 65535, so they give "bad port";
    // "abc" is not a number at all and gets the separate "failed to parse port" message.
    EXPECT_EQ(runEndpoint("127.0.0.1 0\\n"), "bad port: '0'");
    EXPECT_EQ(runEndpoint("127.0.0.1 65536\\n"), "bad port: '65536'");
    EXPECT_EQ(runEndpoint("127.0.0.1 -5\\n"), "bad port: '-5'");
    EXPECT_EQ(runEndpoint("127.0.0.1 abc\\n"), "failed to parse port: 'abc'");
    // With no port the line splits into one field, and the message gives that count followed by
    // the line.
    EXPECT_EQ(runEndpoint("127.0.0.1\\n"), "bad input, 1: 127.0.0.1");
    EXPECT_EQ(runEndpoint("no.such.address {port}\\n"), "system_error:22");
    // End of file before a line feed, and silence: both fail, neither hangs.
    EXPECT_EQ(runEndpoint("{addr} {port}", "exit_after_endpoint\n"), "system_error:2");
    // Only this row passes a short limit; here the script sends nothing, so the wait runs out and
    // the error code is the one for a timeout.
    EXPECT_EQ(runEndpoint("none", std::string(), 500ms), "system_error:110");
}

TEST(AppTunnelEndpointLine, ThreeFieldsAreReported)
{
    // Two spaces between the fields leave an empty field between them, so the split yields three
    // fields; the message begins with the count 3 and the line as it stood.
    std::string text = runEndpoint("{addr}  {port}\\n");
    EXPECT_EQ(text.rfind("bad input, 3: 127.0.0.1  ", 0), 0u) << text;
}

TEST(AppTunnelEndpointLine, Ipv6Address)
{
    // The extra script line makes the server listen on ::1, so the client must connect to an IPv6
    // endpoint line.
    EXPECT_EQ(runEndpoint("::1 {port}\\n", "address ::1\n"), "connected");
}

TEST(AppTunnelConnection, MissingProgramFailsToLaunch)
{
    try {
        // launchProcess on its own throws SystemError, whose message starts with the program path
        // and whose code carries the errno of the failed start.
        TunnelServerClient::launchProcess("/nonexistent/tunnelserver", {});
        FAIL() << "launched";
    } catch (const tessal::SystemError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to launch process /nonexistent/tunnelserver", 0), 0u) << e.what();
        EXPECT_EQ(e.code().value(), ENOENT);
    }
}

// The server listens a few ports above the one it reports; on the reported
// port another local user may listen first, and is passed over unheard; its
// crowd of listeners on the server's port at other addresses changes nothing.
TEST(AppTunnelConnection, ReachesOneOfTheNextFourPorts)
{
    // Two rows: in one the server listens three ports above the reported one; in the other it
    // listens one above, a foreign listener holds the reported port, and 10000 listeners crowd the
    // server's port at other addresses.
    for (const auto& [script, offset] : {std::pair<std::string, int>{"port_offset 3\n", 3},
                                         {"port_offset 1\nsquatter result=0\\n\ncrowd 10000\n", 1}}) {
        SCOPED_TRACE(script);
        RecordingLog log;
        TunnelServerStandIn server(script);
        TunnelServerClient client("h", 443, "abc", true);
        auto connection = client.getConnection();
        ASSERT_TRUE(connection);
        // The reported port is derived back from the connected one, for example connected 5003
        // with offset 3 gives 5000 reported.
        const std::string reported = std::to_string(connection->remote_endpoint().port() - offset);
        const std::string connected = std::to_string(connection->remote_endpoint().port());
        EXPECT_TRUE(log.contains("Trying to connect to 127.0.0.1:" + reported)) << reported;
        // The connect message names the retry number and the port actually reached, and the log
        // spells "Succeded" this way.
        EXPECT_TRUE(log.contains("Succeded to connect (retry #1) to 127.0.0.1:" + connected + "\n"));
        EXPECT_TRUE(log.contains("48, TunnelServerClient, "));
        // A second call reuses the held connection: the same pointer comes back, no process starts
        // and no second session command is sent.
        EXPECT_EQ(client.getConnection(), connection); // no second process, nothing sent
        EXPECT_EQ(server.starts().size(), 1u);
        EXPECT_EQ(server.commands().size(), 1u);
        const bool squatted = script.find("squatter") != std::string::npos;
        // The refusal is logged exactly when the row puts a foreign listener on the reported port,
        // and never in the other row.
        EXPECT_EQ(log.contains("Refused to use 127.0.0.1:" + reported +
                               ", the socket there is not held by the tunnel server"),
                  squatted)
            << log.text();
        // No line recorded by TunnelServerStandIn begins with "squatter ", in either row.
        for (const std::string& line : server.lines())
            EXPECT_NE(line.rfind("squatter ", 0), 0u) << line;
    }
}

TEST(AppTunnelConnection, GivesUpAfterTwentyCycles)
{
    // The server listens five ports above the reported one, past the four ports the client tries,
    // so every connect cycle fails.
    TunnelServerStandIn server("port_offset 5\n");
    TunnelServerClient client("h", 443, "abc", true);
    try {
        client.getConnection();
        FAIL() << "connected";
    } catch (const std::runtime_error& e) {
        // After the cycles give up the error is a runtime_error naming the reported endpoint, the
        // client holds no connection and the launched process is gone.
        EXPECT_EQ(std::string(e.what()).rfind("Failed to connect to TunnelServer 127.0.0.1:", 0), 0u) << e.what();
    }
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(TunnelServerStandIn::gone(server.starts().at(0)));
}

TEST(AppTunnelConnection, ServerThatStartsListeningLate)
{
    // The server opens its listener a second after printing its endpoint, so early connects fail
    // and later retries must succeed.
    TunnelServerStandIn server("listen_delay_ms 1000\n");
    TunnelServerClient client("h", 443, "abc", true);
    EXPECT_TRUE(client.getConnection());
}

TEST(AppTunnelConnection, OutputKeepsBeingDrained)
{
    // Far more than a pipe holds: a client that stopped reading would block the server.
    TunnelServerStandIn server("flood_output 1048576\n");
    TunnelServerClient client("h", 443, "abc", true);
    client.setReplyTimeout(5s);
    EXPECT_TRUE(client.isReady());
}

TEST(AppTunnelSession, CommandBytes)
{
    TunnelServerStandIn server("");
    // The fourth constructor argument is false here and becomes SSLEnabled=0 in the session
    // command; the host and port go into it unchanged.
    TunnelServerClient client("srv.example", 8443, "abc", false);
    client.getConnection();
    auto commands = server.commands();
    ASSERT_EQ(commands.size(), 1u);
    // The whole session command is fixed byte for byte, including the user agent, the encoded
    // session id, the feature flags and the pid of this test process.
    EXPECT_EQ(commands[0],
              "cmd=session&host=srv.example&port=8443&ua=Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.1; "
              "Trident/6.0; Tessal Networks Client)&session=YWJjAAAAAAAAAAAAAAAAAA==&SSLEnabled=0&HTTPEnabled=1"
              "&ISessionEnabled=1&CtrlChannelEnabled=1&pid=" +
                  std::to_string(::getpid()));
}

TEST(AppTunnelSession, LongSessionIdHasNoPadding)
{
    TunnelServerStandIn server("");
    const std::string id(32, 'k');
    TunnelServerClient client("h", 443, id, true);
    client.getConnection();
    std::string command = server.commands().at(0);
    // 9 is the length of "&session=", so begin points at the first character of the value, which
    // runs up to the next '&'.
    size_t begin = command.find("&session=") + 9;
    std::string value = command.substr(begin, command.find('&', begin) - begin);
    // A 32-character id must give a 64-character value with no '=' padding anywhere in it.
    EXPECT_EQ(value.size(), 64u);
    EXPECT_EQ(value.find('='), std::string::npos);
}

TEST(AppTunnelSession, RefusedSessionDropsTheConnection)
{
    RecordingLog log;
    // The server refuses the session with result 3, so getConnection throws, drops the connection
    // and must end the process.
    TunnelServerStandIn server("reply session result=3\\n\n");
    // The id is long enough that only its last eight characters, "SION-XYZ", may appear in
    // messages; the word in its middle must show up nowhere.
    const std::string id = "0123456789abcdefSECRETSESSION-XYZ";
    TunnelServerClient client("h", 443, id, true);
    try {
        client.getConnection();
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        std::string text = e.what();
        EXPECT_EQ(text.rfind("unexpected result: result=3 for cmd:cmd=session&", 0), 0u) << text;
        // Session values appear only in short form.
        EXPECT_NE(text.find("&session=SION-XYZ&"), std::string::npos) << text;
        EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
    }
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(TunnelServerStandIn::gone(server.starts().at(0)));
    // Every log record must also leave the middle of the id out.
    for (const auto& record : log.lines())
        EXPECT_EQ(record.find("SECRET"), std::string::npos) << record;
}

TEST(AppTunnelTransport, ReplyInTwoPieces)
{
    // The scripted reply holds a \p between two parts of one reply; the client must join them
    // before parsing, and recv_client, absent from the reply, stays 0.
    TunnelServerStandIn server("reply statistics_by_resource result=0&recv_se\\prver=5&send_server=6\\n\n");
    TunnelServerClient client("h", 443, "abc", true);
    ASSERT_EQ(client.open("r1"), 0);
    tessal::TunnelStats stats = client.getStats("r1");
    EXPECT_EQ(stats.recv_server, 5);
    EXPECT_EQ(stats.send_server, 6);
    EXPECT_EQ(stats.recv_client, 0);
}

TEST(AppTunnelTransport, SilentServerTimesOutThenAFreshServerAnswers)
{
    // The [1] prefix limits the line to the first started server: that server stays silent on
    // is_ready, while the second start answers normally.
    TunnelServerStandIn server("[1] reply is_ready @silent\n");
    TunnelServerClient client("h", 443, "abc", true);
    // With a 300 ms reply timeout the silence ends in a timeout system_error, the connection is
    // dropped and the silent process is ended.
    client.setReplyTimeout(300ms);
    try {
        client.isReady();
        FAIL() << "answered";
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code().value(), 110);
    }
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(TunnelServerStandIn::gone(server.starts().at(0)));
    // The next command starts a fresh server, so two starts are recorded.
    EXPECT_TRUE(client.isReady());
    EXPECT_EQ(server.starts().size(), 2u);
}

TEST(AppTunnelTransport, ClosedConnectionFailsAndReconnects)
{
    // The first server closes its connection when asked is_ready; the call throws, and the
    // following call reconnects through a new server.
    TunnelServerStandIn server("[1] reply is_ready @close\n");
    TunnelServerClient client("h", 443, "abc", true);
    EXPECT_THROW(client.isReady(), boost::system::system_error);
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(client.isReady());
}

// Bytes the server sends unasked answer no request. A line before a request:
// the request that would have read it is not written, and the next command
// starts a new server. Bytes behind a reply's delimiter in the same read are
// no part of it. Either way the connection and that server go.
TEST(AppTunnelTransport, UnaskedBytesDropTheConnection)
{
    using Call = std::function<void(TunnelServerClient&)>;
    // fails wraps a call so that it must throw a system_error whose code is EPROTO.
    const auto fails = [](Call call) {
        return [call](TunnelServerClient& client) {
            try {
                call(client);
                ADD_FAILURE() << "answered";
            } catch (const boost::system::system_error& e) {
                EXPECT_EQ(e.code().value(), EPROTO);
            }
        };
    };
    // Statistics calls do not throw on unasked bytes; they return zeros, which these two calls
    // check.
    const Call noStats = [](TunnelServerClient& c) { EXPECT_EQ(c.getStats("r1").recv_server, 0); };
    const Call noExtStats = [](TunnelServerClient& c) { EXPECT_EQ(c.getExtStats("r1").recv_server, 0); };
    // A second line after the reply to the first open.
    const std::string before = "[1] reply open_all_tunnels result=0&result0=0&host0=srv&port0=80&local_host0=127.0.0.1"
                               "&local_port0=3000\\n\\presult=0&result0=0&host0=srv&port0=80&local_host0=127.0.0.1"
                               "&local_port0=9999&recv_server=77\\n\n";
    // Each row pairs a script with the call that meets the unasked or trailing bytes.
    const struct {
        const char* name;
        std::string script;
        Call call;
    } rows[] = {
        {"before readiness", before, fails([](TunnelServerClient& c) { c.isReady(); })},
        {"before status", before, fails([](TunnelServerClient& c) { c.checkStatus(); })},
        {"before open", before, fails([](TunnelServerClient& c) { c.open("r2"); })},
        {"before configuration", before, fails([](TunnelServerClient& c) { c.getConfig("r1"); })},
        {"before log level", before, fails([](TunnelServerClient& c) { c.setLogLevel(31); })},
        {"before close", before, fails([](TunnelServerClient& c) { c.close("r1"); })},
        {"before statistics", before, noStats},
        {"before extended statistics", before, noExtStats},
        {"behind readiness", "reply is_ready result=1\\nresult=0&local_port0=9999\\n\n",
         [](TunnelServerClient& c) { EXPECT_THROW(c.isReady(), boost::system::system_error); }},
        {"behind statistics", "reply statistics_by_resource result=0&recv_server=5\\nresult=0\\n\n", noStats},
        {"behind extended statistics", kTwoLocalTunnels + "reply statistics_ext result=0&<a/>\\r\\n\\r\\nresult=0\\n\n",
         noExtStats},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows whose script is before test bytes sent ahead of a request; the others test bytes
        // that follow a reply's delimiter in the same read.
        const bool unasked = row.script == before;
        RecordingLog log;
        TunnelServerStandIn server(row.script);
        TunnelServerClient client("h", 443, "abc", true);
        ASSERT_EQ(client.open("r1"), 0);
        if (unasked) {
            // Waits up to ten seconds until the unasked line is on the socket, so the call finds
            // it there instead of racing its arrival.
            pollfd waiting{client.getConnection()->native_handle(), POLLIN, 0};
            ASSERT_EQ(::poll(&waiting, 1, 10000), 1);
        }

        row.call(client);
        EXPECT_FALSE(client.isConnected());
        // The log names which case was met: bytes before a command or bytes after the reply to a
        // command.
        EXPECT_TRUE(log.contains(unasked ? "Unexpected data from TunnelServer before cmd="
                                         : "Unexpected data from TunnelServer after the reply to cmd="))
            << log.text();
        EXPECT_TRUE(TunnelServerStandIn::gone(server.starts().at(0)));
        if (!unasked)
            continue;
        // Only the session and the first open arrived, so the row's own command was never written.
        EXPECT_EQ(server.commands().size(), 2u); // the session and the first open only
        // The failed open of r2 cached no endpoints, and readiness then works through a second
        // server.
        EXPECT_TRUE(client.getCachedEndpoints("r2").empty());
        EXPECT_TRUE(client.isReady());
        EXPECT_EQ(server.starts().size(), 2u);
    }
}

// Replies of 100,000 pairs: within the cap of their command they are read at
// once; beyond it the connection goes and the next command renews it.
TEST(AppTunnelTransport, LargeReplies)
{
    std::string filler;
    // 100,000 pairs "&f0" to "&f99999" make a reply of several hundred kilobytes.
    for (int i = 0; i < 100000; ++i)
        filler += "&f" + std::to_string(i);
    std::string manyTunnels = "result=0";
    for (int i = 0; i < 20000; ++i)
        manyTunnels += "&result" + std::to_string(i) + "=0&host" + std::to_string(i) + "=h&port" + std::to_string(i) +
                       "=" + std::to_string(1 + i % 60000);
    {
        // The filler follows a valid open reply; open's cap admits it, so the endpoint is parsed
        // and the connection kept.
        TunnelServerStandIn server("reply open_all_tunnels result=0&result0=0&host0=srv&port0=80&local_host0=127.0.0.1"
                                   "&local_port0=3000" +
                                   filler + "\\n\n");
        TunnelServerClient client("h", 443, "abc", true);
        ASSERT_EQ(client.open("r1"), 0);
        ASSERT_EQ(client.getCachedEndpoints("r1").size(), 1u);
        EXPECT_EQ(client.getCachedEndpoints("r1")[0].local_port, 3000);
        EXPECT_TRUE(client.isConnected());
    }
    {
        TunnelServerStandIn server("reply open_all_tunnels " + manyTunnels + "\\n\n");
        TunnelServerClient client("h", 443, "abc", true);
        ASSERT_EQ(client.open("r1"), 0);
        EXPECT_EQ(client.getCachedEndpoints("r1").size(), 20000u);
    }
    {
        RecordingLog log;
        // The same filler on a statistics reply exceeds that command's cap: zeros come back, the
        // connection goes with a log line, and the next command starts a second server.
        TunnelServerStandIn server("[1] reply statistics_by_resource result=0&recv_server=5" + filler + "\\n\n");
        TunnelServerClient client("h", 443, "abc", true);
        ASSERT_EQ(client.open("r1"), 0);
        EXPECT_EQ(client.getStats("r1").recv_server, 0);
        EXPECT_FALSE(client.isConnected());
        EXPECT_TRUE(log.contains("Reply of TunnelServer to cmd=statistics_by_resource exceeds ")) << log.text();
        EXPECT_TRUE(client.isReady());
        EXPECT_EQ(server.starts().size(), 2u);
    }
}

TEST(AppTunnelTransport, LargeRequestIsWrittenWhole)
{
    TunnelServerStandIn server("request_quiet_ms 300\n");
    TunnelServerClient client("h", 443, "abc", true);
    auto connection = client.getConnection();
    // The prefix "cmd=echo&data=" has 14 characters, so the request is exactly 100,000 bytes.
    std::string big = "cmd=echo&data=" + std::string(100000 - 14, 'z');
    // transact writes the request on the given connection and reads until the given delimiter; the
    // server must receive the whole request.
    std::string reply = client.transact(connection, std::vector<char>(big.begin(), big.end()), "\n");
    EXPECT_EQ(reply, "result=0");
    EXPECT_EQ(server.commands().back().size(), 100000u);
}

TEST(AppTunnelCommands, OpenCachesEndpoints)
{
    TunnelServerStandIn server(
        "reply open_all_tunnels result=0&result0=0&host0=srv&port0=80&local_host0=127.0.0.1&local_port0=3000"
        "&desired_local_port0=3001&result1=4&host1=srv&port1=81&result2=0&host2=srv&port2=82"
        "&local_host2=127.0.0.1&local_port2=3002&desired_local_port2=0&result4=0\\n\n");
    TunnelServerClient client("h", 443, "abc", true);
    // Entries with results 0 and 4 are both kept, and the open counts one resource; the last
    // command sent is the open of r1.
    EXPECT_EQ(client.open("r1"), 0);
    auto endpoints = client.getCachedEndpoints("r1");
    ASSERT_EQ(endpoints.size(), 3u); // stops where result3 is missing
    EXPECT_EQ(endpoints[0].remote_host, "srv");
    EXPECT_EQ(endpoints[0].remote_port, 80);
    EXPECT_EQ(endpoints[0].local_port, 3000);
    EXPECT_EQ(endpoints[0].desired_local_port, 3001);
    // Entries get states 1, 2 and 0 from their result and port fields, as the reply sets them.
    EXPECT_EQ(endpoints[0].state, 1);
    EXPECT_EQ(endpoints[1].state, 2);
    EXPECT_EQ(endpoints[1].remote_port, 81);
    EXPECT_EQ(endpoints[2].state, 0);
    EXPECT_EQ(client.openResourceCount(), 1);
    EXPECT_EQ(server.commands().back(), "cmd=open_all_tunnels&resource_id=r1");
}

TEST(AppTunnelCommands, OpenRefusedOrCutShort)
{
    TunnelServerStandIn server(
        "reply open_all_tunnels result=5\\n\n"
        "reply open_all_tunnels result0=0&host0=a&port0=1&result1=0&host1=b&port1=2&result2=7\\n\n");
    TunnelServerClient client("h", 443, "abc", true);
    // A nonzero top-level result is returned as it is, and the resource is neither counted nor
    // cached.
    EXPECT_EQ(client.open("r1"), 5);
    EXPECT_EQ(client.openResourceCount(), 0);
    EXPECT_TRUE(client.getCachedEndpoints("r1").empty());
    // This reply has no top-level result yet returns 0, and only two entries are cached.
    EXPECT_EQ(client.open("r2"), 0);
    EXPECT_EQ(client.getCachedEndpoints("r2").size(), 2u);
}

TEST(AppTunnelCommands, BadPortValueFailsTheOpen)
{
    TunnelServerStandIn server("reply open_all_tunnels result=0&result0=0&host0=a&port0=99999\\n\n");
    TunnelServerClient client("h", 443, "abc", true);
    // Port 99999 makes open throw invalid_argument rather than return a code, and nothing is
    // counted open.
    EXPECT_THROW(client.open("r1"), std::invalid_argument);
    EXPECT_EQ(client.openResourceCount(), 0);
}

TEST(AppTunnelCommands, StatusCodes)
{
    // Each checkStatus call uses the next reply in order; the results and error values map to the
    // codes expected below.
    TunnelServerStandIn server("reply is_ready result=4\\n\n"
                               "reply is_ready result=3&error=3305119745\\n\n"
                               "reply is_ready result=3&error=3305119746\\n\n"
                               "reply is_ready result=3&error=3221226784\\n\n"
                               "reply is_ready result=3\\n\n"
                               "reply is_ready result=1\\n\n");
    TunnelServerClient client("h", 443, "abc", true);
    EXPECT_EQ(client.checkStatus(), 110);
    EXPECT_EQ(client.checkStatus(), 116);
    EXPECT_EQ(client.checkStatus(), 115);
    EXPECT_EQ(client.checkStatus(), 117);
    EXPECT_EQ(client.checkStatus(), 114);
    EXPECT_EQ(client.checkStatus(), 0);
}

TEST(AppTunnelCommands, ReadinessAnswers)
{
    // Results 0 and 1 give false and true; result 3 throws InvalidSidException.
    TunnelServerStandIn server("reply is_ready result=0\\n\nreply is_ready result=1\\n\nreply is_ready result=3\\n\n");
    TunnelServerClient client("h", 443, "abc", true);
    EXPECT_FALSE(client.isReady());
    EXPECT_TRUE(client.isReady());
    EXPECT_THROW(client.isReady(), InvalidSidException);
}

TEST(AppTunnelCommands, StatisticsLogLevelAndExit)
{
    // 9000000000 exceeds a 32-bit int, so send_client must hold 64-bit counts.
    TunnelServerStandIn server("reply statistics_by_resource result=0&recv_server=1&send_server=2&recv_client=3"
                               "&send_client=9000000000\\n\n"
                               "reply statistics_by_resource result=0&recv_server=x\\n\n");
    TunnelServerClient client("h", 443, "abc", true);
    EXPECT_EQ(client.getStats("r1").recv_server, 0); // nothing open: nothing sent
    ASSERT_EQ(client.open("r1"), 0);
    tessal::TunnelStats stats = client.getStats("r1");
    EXPECT_EQ(stats.recv_server, 1);
    EXPECT_EQ(stats.send_server, 2);
    EXPECT_EQ(stats.recv_client, 3);
    EXPECT_EQ(stats.send_client, 9000000000LL);
    EXPECT_EQ(client.getStats("r1").recv_server, 0); // unparsable: zeros, no throw
    client.setLogLevel(31);
    client.setLogLevel(31);
    EXPECT_EQ(client.close("r1"), 0);
    EXPECT_FALSE(client.isConnected());
    auto commands = server.commands();
    // Seven commands: session, open, two statistics requests, one log level, close and exit; the
    // statistics call before the open sends nothing, and so does the repeated log level.
    ASSERT_GE(commands.size(), 7u);
    EXPECT_EQ(commands[1], "cmd=open_all_tunnels&resource_id=r1");
    EXPECT_EQ(commands[2], "cmd=statistics_by_resource&resource_id=r1");
    EXPECT_EQ(commands[4], "cmd=set_log_level&value=31");
    EXPECT_EQ(commands[5], "cmd=close_all_tunnels&resource_id=r1");
    EXPECT_EQ(commands[6], "cmd=exit&pid=" + std::to_string(::getpid()));
    EXPECT_EQ(commands.size(), 7u);
    EXPECT_TRUE(TunnelServerStandIn::gone(server.starts().at(0)));
    // The next command starts a new server.
    EXPECT_TRUE(client.isReady());
    EXPECT_EQ(server.starts().size(), 2u);
}

// The level counts as the server's only once it accepted it, and a new server
// starts without it.
TEST(AppTunnelCommands, LogLevelIsKeptOnlyOnceTheServerHasIt)
{
    // The first server prints an unparsable port and never comes up; the second refuses the level
    // once with result 5, then accepts it.
    TunnelServerStandIn server("[1] endpoint_line 127.0.0.1 abc\\n\n"
                               "[2] reply set_log_level result=5\\n\n"
                               "[2] reply set_log_level result=0\\n\n");
    TunnelServerClient client("h", 443, "abc", true);
    EXPECT_THROW(client.setLogLevel(31), std::runtime_error); // the first server never came up
    EXPECT_THROW(client.setLogLevel(31), std::runtime_error); // the second one refused it
    EXPECT_EQ(client.logLevel(), 0);
    client.setLogLevel(31);
    client.setLogLevel(31); // it has it now: nothing sent
    EXPECT_EQ(client.logLevel(), 31);
    client.exit();
    client.setLogLevel(31); // a third server
    auto commands = server.commands();
    // The level is sent three times: twice to the second server and once to the third, which
    // starts without it after exit.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "cmd=set_log_level&value=31"), 3) << commands.size();
    EXPECT_EQ(server.starts().size(), 3u);
}

TEST(AppTunnelCommands, ConfigurationPortRangesAndPlaceholders)
{
    // Tunnel 0 maps 8000-8002 (listeners for 8000 and 8002 only); tunnel 1 has
    // its range reversed; tunnel 2 launches an application.
    const std::string config =
        "show_warning%3D0%26tunnel_count%3D3"
        "%26remote_host0%3Dsrv%26remote_port0%3D8000-8002"
        "%26remote_host1%3Dsrv%26remote_port1%3D8002-8000"
        "%26remote_host2%3Dweb%26remote_port2%3D80%26app_path2%3D%252Fusr%252Fbin%252Fapp"
        "%26app_param2%3D-h%2520%2525HOST%2525%2520-p%2520%2525Port%2525%2520%2525port%5B0%5D%2525";
    TunnelServerStandIn server(
        "reply open_all_tunnels result=0&result0=0&host0=srv&port0=8000&local_host0=127.0.0.1&local_port0=4000"
        "&result1=0&host1=srv&port1=8002&local_host1=127.0.0.1&local_port1=4002"
        "&result2=0&host2=web&port2=80&local_host2=127.0.0.2&local_port2=3000\\n\n"
        "reply get_resource_config result=0&configuration=" +
        config + "\\n\n");
    TunnelServerClient client("h", 443, "abc", true);
    ASSERT_EQ(client.open("r1"), 0);
    tessal::AppTunnelResourceDetails details = client.getConfig("r1");
    EXPECT_FALSE(details.show_warning);
    // Of three configured tunnels only two are kept: the one with the reversed range is dropped,
    // so the application tunnel is at index 1.
    ASSERT_EQ(details.tunnels.size(), 2u);
    ASSERT_EQ(details.tunnels[0].mappings.size(), 2u);
    EXPECT_EQ(details.tunnels[0].mappings[0].remote_port, 8000);
    EXPECT_EQ(details.tunnels[0].mappings[1].remote_port, 8002);
    EXPECT_EQ(details.tunnels[0].mappings[1].endpoint.local_port, 4002);
    EXPECT_EQ(details.tunnels[1].app_path, "/usr/bin/app");

    tessal::AppLaunchConfig launch = client.getLaunchConfig("r1");
    ASSERT_EQ(launch.requests.size(), 1u);
    EXPECT_EQ(launch.requests[0].app_path, "/usr/bin/app");
    EXPECT_EQ(launch.requests[0].app_params, "-h 127.0.0.2 -p 3000 3000");
    EXPECT_FALSE(launch.show_warning);
}

TEST(AppTunnelCommands, ZeroPortFailsTheConfiguration)
{
    // The one configured tunnel has remote port 0, which makes getConfig throw.
    TunnelServerStandIn server(
        "reply get_resource_config result=0&configuration=tunnel_count%3D1%26remote_port0%3D0\\n\n");
    TunnelServerClient client("h", 443, "abc", true);
    ASSERT_EQ(client.open("r1"), 0);
    try {
        client.getConfig("r1");
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Failed to parse configuration");
    }
}

TEST(AppTunnelCommands, LastCloseSendsCloseThenExit)
{
    TunnelServerStandIn server("");
    TunnelServerClient client("h", 443, "abc", true);
    ASSERT_EQ(client.open("a"), 0);
    ASSERT_EQ(client.open("b"), 0);
    // With b still open the connection stays; closing the last resource also sends exit and drops
    // the connection.
    client.close("a");
    EXPECT_TRUE(client.isConnected());
    client.close("b");
    EXPECT_FALSE(client.isConnected());
    auto commands = server.commands();
    // Session, two opens, two closes and exit make six commands.
    ASSERT_EQ(commands.size(), 6u);
    EXPECT_EQ(commands[3], "cmd=close_all_tunnels&resource_id=a");
    EXPECT_EQ(commands[4], "cmd=close_all_tunnels&resource_id=b");
    EXPECT_EQ(commands[5].rfind("cmd=exit&pid=", 0), 0u);
    // A second close of a closed resource neither goes below zero nor starts a server.
    EXPECT_EQ(client.close("b"), 0);
    EXPECT_EQ(client.openResourceCount(), 0);
    EXPECT_EQ(server.starts().size(), 1u);
}

// "cmd=exit" answered, the server is left to end its work: its input stays
// open and it is not signalled, however long it stays.
TEST(AppTunnelCommands, ServerThatStaysAfterExitIsLeftAlone)
{
    // The server answers exit but keeps running; the client must neither close its input nor
    // signal it.
    TunnelServerStandIn server("ignore_exit\n");
    TunnelServerClient client("h", 443, "abc", true);
    ASSERT_EQ(client.open("r1"), 0);
    EXPECT_EQ(client.close("r1"), 0);
    EXPECT_FALSE(client.isConnected());
    const pid_t pid = server.starts().at(0);
    std::this_thread::sleep_for(1500ms); // past a second's grace for leaving
    for (const std::string& line : server.lines())
        EXPECT_TRUE(line != "stdin closed" && line.rfind("end ", 0) != 0) << line;
    // kill succeeding shows the process still lives; the test then ends it and checks that it is
    // gone.
    EXPECT_EQ(::kill(pid, SIGKILL), 0); // still there
    EXPECT_TRUE(TunnelServerStandIn::gone(pid));
}

TEST(AppTunnelCommands, ExtendedStatisticsPerTunnel)
{
    const std::string xml =
        "<UStatsVServerTie><cumulative><tunnel><ingress_in>10</ingress_in><egress_out>20</egress_out></tunnel>"
        "<server><egress_out>30</egress_out><ingress_in>40</ingress_in></server></cumulative></UStatsVServerTie>";
    TunnelServerStandIn server(kTwoLocalTunnels + "reply statistics_ext result=0&" + xml +
                               "\\r\\n\\r\\n\n"
                               "reply statistics_ext result=-1&x\\r\\n\\r\\n\n");
    TunnelServerClient client("h", 443, "abc", true);
    ASSERT_EQ(client.open("r1"), 0);
    tessal::TunnelStats stats = client.getExtStats("r1");
    EXPECT_EQ(stats.recv_server, 10);
    EXPECT_EQ(stats.send_server, 20);
    EXPECT_EQ(stats.recv_client, 30);
    EXPECT_EQ(stats.send_client, 40);
    auto commands = server.commands();
    // One statistics_ext request goes for each cached local endpoint of r1, in cache order.
    EXPECT_EQ(commands[2], "cmd=statistics_ext&type=1&local_host=127.0.0.1&local_port=3000");
    // The second tunnel's reply reports a fetch error: logged, not counted.
    EXPECT_EQ(commands[3], "cmd=statistics_ext&type=1&local_host=127.0.0.1&local_port=3001");
}

TEST(AppTunnelCommands, LostConnectionMarksTheOpenTunnels)
{
    // The first server closes the connection on a statistics request: getStats returns zeros, r1's
    // tunnels are marked lost and no resource counts as open any more.
    TunnelServerStandIn server("[1] reply statistics_by_resource @close\n");
    TunnelServerClient client("h", 443, "abc", true);
    ASSERT_EQ(client.open("r1"), 0);
    EXPECT_EQ(client.getStats("r1").recv_server, 0);
    EXPECT_FALSE(client.isConnected());
    EXPECT_TRUE(client.lostTunnels("r1"));
    EXPECT_EQ(client.openResourceCount(), 0);
}

} // namespace
