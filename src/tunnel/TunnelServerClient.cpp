/*
 * Runs a separate tunnel server process and talks to it over a local TCP control connection.
 * getConnection starts the server lazily from the directory of this program, reads the address and
 * port from the first line the server prints, connects to it, and sends the session command before
 * any other request. Each request is a text command of '&'-joined pairs, written whole and
 * answered by one delimited reply that the io_context reads on the calling thread under a
 * deadline; a timeout, an oversized reply or a stray byte drops the connection. The nested Child
 * owns the process: a detached watcher thread drains its pipes, reaps it and terminates it after a
 * failure. Calls share the connection, the child, the sets of open and lost resources, the
 * per-resource endpoint cache that open fills and the configuration and statistics calls read, and
 * the last log level the server accepted.
 */
#include "tunnel/TunnelServerClient.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include "foundation/CompanionProcesses.h"
#include "foundation/Helpers.h"
#include "foundation/IUErrorLog.h"
#include "foundation/InputDepth.h"
#include "foundation/LocalPeer.h"
#include "foundation/String.h"
#include "foundation/UArgFormat.h"
#include "foundation/UClasses.h"
#include "foundation/UCryptedString.h"
#include "foundation/m_system.h"
#include "foundation/str_helper.h"
#include "tunnel/ResourceErrors.h"
#include "tunnel/UTunnelManagerHelpers.h"

namespace {

// The source name that every ULOG record in this file is filed under, including the records
// written by sumEndpointStats.
const char* const kSource = "TunnelServerClient";

// The foundation's monotonic clock, for the reply and endpoint time limits.
struct MonotonicClock {
    using rep = long long;
    using period = std::milli;
    using duration = std::chrono::milliseconds;
    using time_point = std::chrono::time_point<MonotonicClock>;
    // Asked by the clock requirements, never by this file.
    [[maybe_unused]] static constexpr bool is_steady = true;
    // Wraps monotonicMs as milliseconds, so a DeadlineTimer expires against the same clock as the
    // kill deadline and the write deadline below.
    static time_point now() { return time_point(duration(monotonicMs())); }
};
using DeadlineTimer = boost::asio::basic_waitable_timer<MonotonicClock>;

// The command's name: its text up to the first argument.
std::string commandName(const std::vector<char>& command)
{
    // For "cmd=open_all_tunnels&resource_id=7" this gives "cmd=open_all_tunnels"; a command with
    // no '&' is returned whole.
    const auto amp = std::find(command.begin(), command.end(), '&');
    return std::string(command.begin(), amp);
}

// The largest reply a command gets. The open and configuration replies grow
// with the resource's tunnels and ports; every other reply is a few pairs.
size_t replyLimitFor(const std::string& name)
{
    // The match is exact on the name. The result becomes the streambuf's maximum size, so a longer
    // reply makes read_until report not_found instead of growing the buffer.
    if (name == "cmd=open_all_tunnels" || name == "cmd=get_resource_config")
        return 1024 * 1024;
    return 64 * 1024;
}

// True when the server has sent bytes that no request asked for yet.
bool bytesWaiting(boost::asio::ip::tcp::socket& socket)
{
    char byte = 0;
    // MSG_PEEK leaves the byte in the socket for the next read, and MSG_DONTWAIT returns at once.
    // An empty socket (-1) and a closed peer (0) both give false, so only a pending byte counts.
    return ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

std::vector<char> toBytes(const std::string& text)
{
    return std::vector<char>(text.begin(), text.end());
}

std::string decoded(const std::string& text)
{
    // The length is passed explicitly, so the whole string reaches URLDecode and not only the part
    // before an embedded NUL; the result is copied back by its length for the same reason.
    CString in(text.data(), static_cast<int>(text.size()));
    CString out = URLDecode(in);
    return std::string(static_cast<const char*>(out), static_cast<size_t>(out.GetLength()));
}

std::string value(const UPropertyList& list, const std::string& name, const char* fallback = "")
{
    CString v = getPropertyValue(list, name.c_str(), fallback);
    return std::string(static_cast<const char*>(v), static_cast<size_t>(v.GetLength()));
}

bool has(const UPropertyList& list, const std::string& name)
{
    return findProperty(list, name.c_str()) != nullptr;
}

int clampToInt(int64_t v)
{
    // Out-of-range values become -1 rather than the nearest limit: 3000000000 gives -1 and 42
    // gives 42.
    if (v > INT_MAX || v < INT_MIN)
        return -1;
    return static_cast<int>(v);
}

void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        // Resetting to -1 lets the destructor, terminate and the watcher each close the same
        // variable without closing a number the system may have given out again.
        fd = -1;
    }
}

} // namespace

namespace tessal {

// Stores errno in the system category, so what() carries both the given text and the system's
// message for that code.
SystemError::SystemError(int error, const std::string& text)
    : boost::system::system_error(boost::system::error_code(error, boost::system::system_category()), text)
{}

} // namespace tessal

// A started tunnelserver: its process id, the write end of its standard input
// (it ends when it sees end of file there) and a watcher thread that drains
// its standard output and error, so that it never blocks on a full pipe, and
// reaps it when it has gone. Nothing here waits for the process on the
// calling (GUI) thread.
class TunnelServerClient::Child
{
public:
    // Takes ownership of the input descriptor. State is shared with the watcher thread through the
    // shared_ptr, so it outlives this object for as long as the thread runs.
    Child(pid_t pid, int input) : m_input(input), m_state(std::make_shared<State>(pid)) {}

    // Closes its input, so that a server still running leaves on its own.
    ~Child()
    {
        closeFd(m_input);
        // Makes sure a watcher exists to reap the process even if drain was never called; when one
        // already runs, the -1 arguments are simply dropped.
        watch(-1, -1);
    }

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Ownership of both descriptors passes here: they go to the first watcher, or are closed if a
    // watcher is already running.
    void drain(int output, int error) { watch(output, error); }

    // After a successful exit: the input stays open until the server has
    // ended and been reaped, then the watcher closes it.
    void keepInputOpen()
    {
        std::lock_guard<std::mutex> hold(m_state->inputLock);
        // The lock pairs with the end of run. Either the descriptor moves into State before the
        // watcher sets reaped, and the watcher closes it, or reaped is already set and it is
        // closed here. In both cases it is closed exactly once.
        if (!m_state->reaped)
            std::swap(m_state->input, m_input);
        // After a swap m_input holds State's earlier -1, so this closes nothing; without a swap it
        // closes the input now.
        closeFd(m_input);
    }

    // After a failure: the watcher sends SIGTERM, and SIGKILL when it has not
    // gone within a second.
    void terminate()
    {
        closeFd(m_input);
        watch(-1, -1);
        // The flag is set before the byte is written, so a watcher woken by the byte already sees
        // it. The watcher can be blocked in poll with no timeout, and only the wake pipe rouses
        // it.
        m_state->terminate.store(true);
        char c = 0;
        // The result is ignored: the pipe is non-blocking, and a full pipe means a wake-up is
        // already pending.
        ssize_t ignored = ::write(m_state->wake[1], &c, 1);
        (void)ignored;
    }

private:
    struct State {
        explicit State(pid_t p) : pid(p)
        {
            // Non-blocking, so terminate never blocks on a write and the watcher's drain loop
            // stops once the pipe is empty. On failure both ends stay -1, and poll ignores them.
            if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
                wake[0] = wake[1] = -1;
        }
        ~State()
        {
            closeFd(wake[0]);
            closeFd(wake[1]);
            closeFd(input);
        }
        const pid_t pid;
        int wake[2] = {-1, -1};
        std::atomic<bool> terminate{false};
        std::mutex inputLock;
        // Read and changed only under inputLock, together with reaped.
        int input = -1; // kept open until the server is reaped
        bool reaped = false;
    };

    // The watcher is the one that reaps the process, so it alone signals it:
    // an unreaped child's id cannot have gone to another process. Through its
    // descriptor where there is one: with SIGCHLD ignored the system reaps it.
    static void run(std::shared_ptr<State> state, int output, int error)
    {
        const pid_t pid = state->pid;
        // Readable once the process has ended; without it, a look twice a second.
        int ended = openChildDescriptor(pid);
        int fds[2] = {output, error};
        char buffer[4096];
        long long killAt = -1;
        ChildRun child;
        for (;;) {
            // Acts on the flag only once: killAt >= 0 afterwards, so SIGTERM is sent a single
            // time, with one second of grace before the kill.
            if (state->terminate.load() && killAt < 0) {
                if (childHasEnded(pid, child))
                    break;
                signalChild(pid, ended, SIGTERM);
                killAt = monotonicMs() + 1000;
            }
            // Once the grace second has passed, the child is killed only if it is still running.
            // The loop ends without reading the pipes again.
            if (killAt >= 0 && monotonicMs() >= killAt) {
                if (!childHasEnded(pid, child))
                    killChild(pid, child, ended);
                break;
            }
            // With a kill due in 300 ms, poll waits at most 300 ms. The value is clamped at 0
            // because a negative timeout would make poll wait without limit. -1 waits only on
            // descriptors when the end of the child can be observed.
            const int timeout = killAt >= 0 ? static_cast<int>(std::max(0LL, killAt - monotonicMs()))
                              : ended >= 0  ? -1
                                            : 500;
            // poll ignores negative descriptors and gives them no events, so closed pipes and a
            // missing child descriptor drop out without rebuilding the array.
            pollfd p[4] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}, {state->wake[0], POLLIN, 0}, {ended, POLLIN, 0}};
            // An interrupted poll just goes round again; any other poll error leaves the loop and
            // goes to the cleanup below.
            if (::poll(p, 4, timeout) < 0 && errno != EINTR)
                break;
            for (int i = 0; i < 2; ++i) {
                if (fds[i] < 0 || !p[i].revents)
                    continue;
                // The output is discarded; reading it only keeps the server from blocking on a
                // full pipe. End of file or a hard error closes that end, and poll then ignores
                // it.
                ssize_t n = ::read(fds[i], buffer, sizeof buffer);
                if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                    closeFd(fds[i]);
            }
            if (p[2].revents) {
                // Empties the wake pipe, so that a wake-up already handled does not keep poll
                // returning.
                while (::read(state->wake[0], buffer, sizeof buffer) > 0) {
                }
            }
            // Without a child descriptor the check runs on every pass. With one, it runs only when
            // that descriptor reports the end.
            if ((ended < 0 || p[3].revents) && childHasEnded(pid, child))
                break;
        }
        closeFd(fds[0]);
        closeFd(fds[1]);
        closeFd(ended);
        forgetCompanionProcess(pid);
        std::lock_guard<std::mutex> hold(state->inputLock);
        // Setting reaped under the lock closes the race with keepInputOpen: any input handed over
        // before this point is closed on the next line.
        state->reaped = true;
        closeFd(state->input);
    }

    // Starts the watcher once; later calls only hand over their descriptors.
    void watch(int output, int error)
    {
        // Only the first call starts a thread. Passing m_state by value keeps State alive after
        // the Child is destroyed, and detaching means nothing ever joins the thread.
        if (m_watching) {
            closeFd(output);
            closeFd(error);
            return;
        }
        m_watching = true;
        std::thread(&Child::run, m_state, output, error).detach();
    }

    // -1 once it has been closed or handed to State by keepInputOpen.
    int m_input;
    bool m_watching = false;
    std::shared_ptr<State> m_state;
};

// The port is narrowed to 16 bits, so 70000 is stored as 4464. isFor narrows its argument the same
// way. The io_context is run only on the calling thread, inside readServerEndpoint and transact.
TunnelServerClient::TunnelServerClient(const std::string& host, int port, const std::string& sessionId, bool tls)
    : m_host(host),
      m_port(static_cast<uint16_t>(port)),
      m_sessionId(sessionId),
      m_tls(tls),
      m_ioContext(std::make_shared<boost::asio::io_context>())
{}

TunnelServerClient::~TunnelServerClient()
{
    // Not a failure: the Child is released without terminate, and its destructor closes the
    // server's input so that it leaves on its own.
    dropConnection(false);
}

bool TunnelServerClient::isFor(const std::string& host, int port, const std::string& sessionId, bool tls) const
{
    // True only when all four settings match the ones this client was created with, narrowed port
    // included.
    return m_host == host && m_port == static_cast<uint16_t>(port) && m_sessionId == sessionId && m_tls == tls;
}

void TunnelServerClient::dropConnection(bool failure)
{
    // The next server has not had the level in force.
    m_logLevel = 0;
    if (m_connection) {
        boost::system::error_code ignored;
        m_connection->close(ignored);
        m_connection.reset();
    }
    // Only a failure marks the open resources as lost and terminates the child. A clean drop just
    // releases the child, whose destructor closes its input.
    if (failure) {
        // The tunnels went down with the server.
        m_lostResources.insert(m_openResources.begin(), m_openResources.end());
        m_openResources.clear();
    }
    if (m_child) {
        if (failure)
            m_child->terminate();
        m_child.reset();
    }
}

TunnelServerClient::ProcessPipes TunnelServerClient::launchProcess(const std::string& path,
                                                                   const std::vector<std::string>& args)
{
    // Close-on-exec everywhere, so that no other child inherits these ends
    // (a later tunnelserver holding our input pipe would keep an old one alive).
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // When any pipe fails, the pipes already made are closed; the ones never made are still -1 and
    // closeFd skips them.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        int e = errno;
        for (int* p : {in, out, err}) {
            closeFd(p[0]);
            closeFd(p[1]);
        }
        throw tessal::SystemError(e, "pipe() returned an error");
    }

    // Its pipes on 0-2 and nothing else of ours (the toolkit's, the web
    // engine's), with the signal state and the environment it would get
    // without us.
    ChildStart start;
    start.args.push_back(path);
    start.args.insert(start.args.end(), args.begin(), args.end());
    // The child's ends go to descriptors 0, 1 and 2. The parent closes its copies of them straight
    // after the start, whether or not it succeeded, so that reads see end of file when the server
    // closes its output and the server sees end of file on its input when ours is closed.
    start.handed = {{in[0], STDIN_FILENO}, {out[1], STDOUT_FILENO}, {err[1], STDERR_FILENO}};
    const ChildRun run = startProcess(start);
    closeFd(in[0]);
    closeFd(out[1]);
    closeFd(err[1]);
    // The parent's ends are closed too before the throw, so a failed start leaves no descriptor
    // behind.
    if (!run.started()) {
        closeFd(in[1]);
        closeFd(out[0]);
        closeFd(err[0]);
        throw tessal::SystemError(run.error, "Failed to launch process " + path);
    }
    const pid_t pid = run.pid;
    // A forced end of this program stops it too.
    watchCompanionProcess(pid, path.c_str());
    // The caller owns all three descriptors: the write end of the input, and the read ends of the
    // output and error pipes.
    ProcessPipes pipes;
    pipes.input = in[1];
    pipes.output = out[0];
    pipes.error = err[0];
    pipes.pid = pid;
    return pipes;
}

boost::asio::ip::tcp::endpoint TunnelServerClient::readServerEndpoint(boost::asio::posix::stream_descriptor& output)
{
    struct State {
        // The first line may take up to 64 KiB; without a newline by then, read_until reports
        // not_found, which the status check below throws.
        boost::asio::streambuf buffer{64 * 1024};
        // would_block stands for "not completed yet" until the read handler stores its real
        // result.
        boost::system::error_code status = boost::asio::error::would_block;
        bool done = false;
        bool timedOut = false;
    };
    auto state = std::make_shared<State>();
    // Needed because the previous run on this io_context ended stopped, and run_one would
    // otherwise return at once.
    m_ioContext->restart();
    DeadlineTimer timer(*m_ioContext, m_endpointTimeout);
    timer.async_wait([state](const boost::system::error_code& ec) {
        if (ec != boost::asio::error::operation_aborted)
            state->timedOut = true;
    });
    boost::asio::async_read_until(output, state->buffer, '\n',
                                  [state](const boost::system::error_code& ec, std::size_t) {
                                      state->status = ec;
                                      state->done = true;
                                  });
    while (!state->done && !state->timedOut) {
        // Each call runs one handler, so the loop ends after whichever of the read and the timer
        // completes first; 0 means no work is left.
        if (m_ioContext->run_one() == 0)
            break;
    }
    timer.cancel();
    boost::system::error_code ignored;
    output.cancel(ignored);
    m_ioContext->restart();
    // Both operations are cancelled and their handlers run here, so neither is left queued to fire
    // during a later request on the same io_context.
    m_ioContext->run(); // lets the cancelled handlers finish before we go on

    // The timeout counts only if the read had not finished or was aborted. A read that completed
    // successfully, even in the final run after the timer fired, is still accepted.
    if (state->timedOut && (!state->done || state->status == boost::asio::error::operation_aborted))
        throw boost::system::system_error(boost::system::error_code(ETIMEDOUT, boost::system::system_category()),
                                          "read_until");
    // Any other failure, such as end of file when the server exits before writing a line, is
    // thrown with its own code.
    if (state->status)
        throw boost::system::system_error(state->status, "read_until");

    // Only the first line counts; anything after it is the server's own output.
    std::string received(boost::asio::buffers_begin(state->buffer.data()),
                         boost::asio::buffers_end(state->buffer.data()));
    std::string line = trimWhite(received.substr(0, received.find('\n')));

    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        size_t cut = line.find_first_of(" \t\n", start);
        fields.push_back(line.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        if (cut == std::string::npos)
            break;
        start = cut + 1;
    }
    if (fields.size() != 2)
        throw std::runtime_error("bad input, " + std::to_string(fields.size()) + ": " + line);

    const std::string& portField = fields[1];
    size_t i = 0;
    bool negative = false;
    // A leading sign is accepted: "+5000" parses as 5000, while "-5000" parses and then fails the
    // range check.
    if (i < portField.size() && (portField[i] == '+' || portField[i] == '-'))
        negative = portField[i++] == '-';
    if (i == portField.size())
        throw std::runtime_error("failed to parse port: '" + portField + "'");
    long long port = 0;
    for (; i < portField.size(); ++i) {
        char c = portField[i];
        if (c < '0' || c > '9')
            throw std::runtime_error("failed to parse port: '" + portField + "'");
        port = port * 10 + (c - '0');
        // Checked on each digit, so a long run of digits stops before the long long can overflow.
        if (port > 0xFFFFFFFFLL)
            throw std::runtime_error("failed to parse port: '" + portField + "'");
    }
    if (negative)
        port = -port;
    // Only 1 to 65535 passes; "0" and "70000" are both rejected.
    if (port < 1 || port > 65535)
        throw std::runtime_error("bad port: '" + portField + "'");

    // make_address throws if the first field is not a valid address.
    boost::asio::ip::address address = boost::asio::ip::make_address(fields[0]);
    return boost::asio::ip::tcp::endpoint(address, static_cast<unsigned short>(port));
}

std::vector<char> TunnelServerClient::makeSessionCommand(const std::string& encodedSession, const std::string& host,
                                                         uint16_t port, bool tls, int pid)
{
    std::string text = "cmd=session&host=" + host + "&port=" + std::to_string(port) +
                       "&ua=" + static_cast<const char*>(getUserAgent()) + "&session=" + encodedSession +
                       "&SSLEnabled=" + (tls ? "1" : "0") + "&HTTPEnabled=1&ISessionEnabled=1&CtrlChannelEnabled=1";
    // The pid pair is added only for a nonzero pid.
    if (pid != 0)
        text += "&pid=" + std::to_string(pid);
    std::vector<char> bytes(text.begin(), text.end());
    // The string's copy of the encrypted session is zeroed, so only the returned vector still
    // holds it, and the caller zeroes that in turn.
    std::fill(text.begin(), text.end(), '\0');
    return bytes;
}

// Opened close-on-exec at once: the applications launched for the tunnels,
// and every other child, must not inherit the authenticated connection.
static void openNotInherited(boost::asio::ip::tcp::socket& socket, const boost::asio::ip::tcp& protocol,
                             boost::system::error_code& ec)
{
    // Setting SOCK_CLOEXEC in the socket call itself leaves no moment between creating the socket
    // and marking it, during which a fork on another thread could inherit it.
    const int fd = ::socket(protocol.family(), protocol.type() | SOCK_CLOEXEC, protocol.protocol());
    if (fd < 0) {
        ec.assign(errno, boost::system::system_category());
        return;
    }
    socket.assign(protocol, fd, ec);
    // When asio refuses the descriptor, it is still ours to close.
    if (ec)
        ::close(fd);
}

TunnelServerClient::ConnectionPtr TunnelServerClient::connectCycles(const boost::asio::ip::tcp::endpoint& endpoint,
                                                                    pid_t server)
{
    // Up to 20 cycles, each trying the announced port and the four after it, with 100 ms of pause
    // before each cycle: for port 5000 that is 5000 to 5004, up to 100 attempts and about 2 s of
    // pauses in all. A select with no descriptors serves as the sleep and is restarted when
    // interrupted.
    for (int cycle = 1; cycle <= 20; ++cycle) {
        timeval pause{0, 100000};
        while (::select(0, nullptr, nullptr, nullptr, &pause) < 0 && errno == EINTR) {
        }
        unsigned port = endpoint.port();
        for (int attempt = 0; attempt < 5; ++attempt) {
            auto socket = std::make_shared<boost::asio::ip::tcp::socket>(*m_ioContext);
            boost::system::error_code ec;
            openNotInherited(*socket, endpoint.protocol(), ec);
            if (!ec)
                socket->connect(boost::asio::ip::tcp::endpoint(endpoint.address(), static_cast<unsigned short>(port)),
                                ec);
            // Any local user may hold one of these ports: the session goes only
            // to a socket of the server we started.
            if (!ec && !localPeerHeldBy(socket->native_handle(), server)) {
                ULOG(1, kSource, __PRETTY_FUNCTION__,
                     UArgFormat("Refused to use %1:%2, the socket there is not held by the tunnel server (pid %3)")
                         .arg(endpoint.address().to_string().c_str())
                         .arg(static_cast<int>(port))
                         .arg(static_cast<int>(server))
                         .str());
                // A socket held by anyone else is handled like a failed connect: it is closed and
                // the next port is tried.
                ec = boost::asio::error::connection_refused;
            }
            if (!ec) {
                int one = 1;
                ::setsockopt(socket->native_handle(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // Stored here, which is where getConnection gets the connection from; its own use
                // of the return value is discarded.
                m_connection = socket;
                boost::system::error_code rc;
                auto remote = socket->remote_endpoint(rc);
                ULOG(48, kSource, __PRETTY_FUNCTION__,
                     UArgFormat("Succeded to connect (retry #%1) to %2:%3")
                         .arg(cycle)
                         .arg(remote.address().to_string().c_str())
                         .arg(static_cast<int>(remote.port()))
                         .str());
                return socket;
            }
            boost::system::error_code ignored;
            socket->close(ignored);
            // Stops the inner loop at 65535 instead of wrapping to port 0; the next cycle starts
            // again from the announced port.
            if (port >= 65535)
                break; // the next four ports stop at the last port there is
            ++port;
        }
    }
    // Reached only after all cycles have failed.
    throw std::runtime_error("Failed to connect to TunnelServer " + endpoint.address().to_string() + ":" +
                             std::to_string(endpoint.port()));
}

TunnelServerClient::ConnectionPtr TunnelServerClient::getConnection()
{
    // An existing connection is reused; only its absence starts a new server.
    if (m_connection)
        return m_connection;

    CString module = SGetModuleFileName();
    const std::filesystem::path exe(std::string(static_cast<const char*>(module)));
    // The server binary is looked up next to this program's executable.
    const std::string path = (exe.parent_path() / "tunnelserver").string();
    ULOG(48, kSource, __PRETTY_FUNCTION__, UArgFormat("Running tunnel server process (%1)...").arg(path.c_str()).str());

    // A new server runs with its own default level until it is sent one.
    m_logLevel = 0;
    ProcessPipes pipes = launchProcess(path, {});
    // Created before anything can fail, so every failure below still hands the process to a
    // watcher that ends and reaps it.
    auto child = std::make_unique<Child>(pipes.pid, pipes.input);
    try {
        // release() below hands the raw descriptor back, so it goes to the watcher instead of
        // being closed by this wrapper's destructor.
        boost::asio::posix::stream_descriptor output(*m_ioContext, pipes.output);
        boost::asio::ip::tcp::endpoint endpoint;
        try {
            endpoint = readServerEndpoint(output);
        } catch (...) {
            // Even on failure the pipes go to the watcher before terminate, so the process is
            // reaped and its output drained.
            child->drain(output.release(), pipes.error);
            throw;
        }
        child->drain(output.release(), pipes.error);

        ULOG(48, kSource, __PRETTY_FUNCTION__,
             UArgFormat("Trying to connect to %1:%2")
                 .arg(endpoint.address().to_string().c_str())
                 .arg(static_cast<int>(endpoint.port()))
                 .str());
        connectCycles(endpoint, pipes.pid);
    } catch (...) {
        // A child that did not come up properly is of no use: stop it.
        m_connection.reset();
        child->terminate();
        throw;
    }
    // The client takes over the child only once it is connected, which lets dropConnection
    // terminate it from then on.
    m_child = std::move(child);

    CString plain(m_sessionId.c_str());
    CString encoded;
    // The session goes to the server only in encrypted form; the plain and encrypted copies are
    // wiped as soon as the command is built.
    UCryptedString::EncryptString(plain, encoded);
    wipeString(plain);
    std::vector<char> command =
        makeSessionCommand(std::string(static_cast<const char*>(encoded), static_cast<size_t>(encoded.GetLength())),
                           m_host, m_port, m_tls, static_cast<int>(::getpid()));
    wipeString(encoded);
    try {
        UPropertyList reply;
        // check is true, so a refused session throws here, and dropConnection(true) then
        // terminates the new server.
        sendCommand(m_connection, command, true, reply);
    } catch (...) {
        // The command holds the encrypted session, so it is zeroed on the failure path as well as
        // after success.
        std::fill(command.begin(), command.end(), '\0');
        // Without a session the connection is useless.
        dropConnection(true);
        throw;
    }
    std::fill(command.begin(), command.end(), '\0');
    return m_connection;
}

std::string TunnelServerClient::describeCommand(const std::vector<char>& command) const
{
    std::string text(command.begin(), command.end());
    // Session values appear in records only in short form.
    for (const char* key : {"?session=", "&session="}) {
        // The "?session=" key matches only when the text begins with "session=" (value at offset
        // 8); "&session=" matches its first occurrence anywhere (value after 9 characters). In
        // "cmd=session&host=h&session=XYZ&SSLEnabled=1", XYZ is replaced.
        size_t pos = key[0] == '?' ? (text.rfind("session=", 0) == 0 ? 0 : std::string::npos) : text.find(key);
        if (pos == std::string::npos)
            continue;
        size_t begin = pos + (key[0] == '?' ? 8 : 9);
        size_t end = text.find('&', begin);
        // Whatever value the text holds is replaced by shortSecret of m_sessionId, up to the next
        // '&' or the end.
        text.replace(begin, end == std::string::npos ? std::string::npos : end - begin,
                     static_cast<const char*>(shortSecret(CString(m_sessionId.c_str()))));
    }
    return text;
}

void TunnelServerClient::writeRequest(boost::asio::ip::tcp::socket& socket, const std::vector<char>& command)
{
    // The deadline is fixed once, so the whole write, over all chunks, is bounded by
    // m_replyTimeout.
    const long long deadline = monotonicMs() + m_replyTimeout.count();
    const char* data = command.data();
    size_t left = command.size();
    while (left > 0) {
        size_t chunk = std::min<size_t>(left, 65536);
        // MSG_NOSIGNAL makes a closed peer return EPIPE as an error instead of raising SIGPIPE in
        // this process. Partial sends are handled by advancing data by n.
        ssize_t n = ::send(socket.native_handle(), data, chunk, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // On a non-blocking socket this waits until it is writable or the remaining time runs
            // out; the next pass then throws ETIMEDOUT if nothing was sent.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                const long long remaining = deadline - monotonicMs();
                if (remaining <= 0)
                    throw boost::system::system_error(
                        boost::system::error_code(ETIMEDOUT, boost::system::system_category()), "write");
                pollfd p{socket.native_handle(), POLLOUT, 0};
                ::poll(&p, 1, static_cast<int>(remaining));
                continue;
            }
            throw boost::system::system_error(boost::system::error_code(errno, boost::system::system_category()),
                                              "write");
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}

void TunnelServerClient::failExchange(const ConnectionPtr& connection, const boost::system::error_code& code,
                                      const char* what)
{
    // Whatever the server sends next would answer the wrong request: the connection goes.
    if (connection == m_connection)
        dropConnection(true);
    else {
        boost::system::error_code ignored;
        connection->close(ignored);
    }
    throw boost::system::system_error(code, what);
}

std::string TunnelServerClient::transact(ConnectionPtr connection, const std::vector<char>& command,
                                         const std::string& delimiter)
{
    // Refused before writing, so a dropped connection fails with not_connected and never reaches
    // the server.
    if (!connection || !connection->is_open())
        throw boost::system::system_error(boost::asio::error::not_connected, "write");

    const std::string name = commandName(command);
    const size_t limit = replyLimitFor(name);
    const boost::system::error_code protocolError(EPROTO, boost::system::system_category());
    // A byte already waiting would be read as the reply to this request, so the connection is
    // given up before anything is written.
    if (bytesWaiting(*connection)) {
        ULOG(
            2, kSource, __PRETTY_FUNCTION__,
            UArgFormat("Unexpected data from TunnelServer before %1, dropping the connection").arg(name.c_str()).str());
        failExchange(connection, protocolError, "unexpected data");
    }

    struct State {
        // The reply limit for this command becomes the buffer's cap.
        explicit State(size_t limit) : buffer(limit) {}
        boost::asio::streambuf buffer;
        boost::system::error_code status = boost::asio::error::would_block;
        size_t length = 0;
        bool done = false;
        bool timedOut = false;
    };
    auto state = std::make_shared<State>(limit);
    try {
        writeRequest(*connection, command);
    } catch (...) {
        // A failed write drops the current connection as a failure and terminates the server;
        // other connections are left to the caller.
        if (connection == m_connection)
            dropConnection(true);
        throw;
    }

    m_ioContext->restart();
    DeadlineTimer timer(*m_ioContext, m_replyTimeout);
    timer.async_wait([state](const boost::system::error_code& ec) {
        if (ec != boost::asio::error::operation_aborted)
            state->timedOut = true;
    });
    boost::asio::async_read_until(*connection, state->buffer, delimiter,
                                  [state](const boost::system::error_code& ec, std::size_t length) {
                                      state->status = ec;
                                      state->length = length;
                                      state->done = true;
                                  });
    boost::system::error_code runError;
    while (!state->done && !state->timedOut) {
        // An error from run_one also ends the loop and is reported at the check below.
        if (m_ioContext->run_one(runError) == 0 || runError)
            break;
    }
    timer.cancel();
    // Only a read still pending is cancelled; a completed one has nothing left to cancel.
    if (!state->done) {
        boost::system::error_code ignored;
        connection->cancel(ignored);
    }
    // Let the cancelled handlers run now, so nothing of this request is left
    // to complete later.
    m_ioContext->restart();
    m_ioContext->run();

    if (runError) {
        if (connection == m_connection)
            dropConnection(true);
        throw boost::system::system_error(runError, "run_one");
    }
    // For example, a 70000-byte reply to cmd=is_ready passes the 64 KiB cap and ends here with
    // EMSGSIZE.
    if (state->done && state->status == boost::asio::error::not_found) {
        // The buffer filled up without a delimiter.
        ULOG(2, kSource, __PRETTY_FUNCTION__,
             UArgFormat("Reply of TunnelServer to %1 exceeds %2 bytes, dropping the connection")
                 .arg(name.c_str())
                 .arg(static_cast<int>(limit))
                 .str());
        failExchange(connection, boost::system::error_code(EMSGSIZE, boost::system::system_category()), "read_until");
    }
    if (!state->done || state->status) {
        // An aborted read or one that never finished means the time ran out, so it is reported as
        // ETIMEDOUT; other statuses, such as end of file, are passed on.
        boost::system::error_code code = state->done && state->status != boost::asio::error::operation_aborted
                                           ? state->status
                                           : boost::system::error_code(ETIMEDOUT, boost::system::system_category());
        // A late reply must never answer a later request.
        failExchange(connection, code, "read_until");
    }
    // read_until may read past the delimiter. Extra bytes in the buffer, or bytes still on the
    // socket, mean a second message the next request would mistake for its reply.
    if (state->buffer.size() > state->length || bytesWaiting(*connection)) {
        ULOG(2, kSource, __PRETTY_FUNCTION__,
             UArgFormat("Unexpected data from TunnelServer after the reply to %1, dropping the connection")
                 .arg(name.c_str())
                 .str());
        failExchange(connection, protocolError, "unexpected data");
    }

    std::string reply(boost::asio::buffers_begin(state->buffer.data()), boost::asio::buffers_end(state->buffer.data()));
    size_t end = reply.size();
    // Removes the delimiter and any trailing white space. The check for '\0' is needed because
    // strchr also matches the string's terminator, so a trailing NUL byte is kept rather than
    // trimmed.
    while (end > 0 && std::strchr(" \t\n\r\v\f", reply[end - 1]) && reply[end - 1] != '\0')
        --end;
    reply.resize(end);
    return reply;
}

void TunnelServerClient::sendCommand(ConnectionPtr connection, const std::vector<char>& command, bool check,
                                     UPropertyList& reply)
{
    // Replies are split into pairs on '&' and '='. Only when check is set does checkReplyResult
    // judge the result, and it then sees the command with its session masked.
    std::string text = transact(connection, command, "\n");
    parseKeyValueList(reply, text, '&', '=');
    if (check)
        checkReplyResult(reply, text, describeCommand(command));
}

bool TunnelServerClient::isReady()
{
    UPropertyList reply;
    sendCommand(getConnection(), toBytes("cmd=is_ready"), false, reply);
    int64_t result = scanLeadingInteger(getPropertyValue(reply, "result", ""), 0);
    // 1 means ready, and 3 throws InvalidSidException; every other result gives false.
    if (result == 1)
        return true;
    if (result == 3)
        throw InvalidSidException("Invalid session ID");
    return false;
}

int TunnelServerClient::checkStatus()
{
    UPropertyList reply;
    sendCommand(getConnection(), toBytes("cmd=is_ready"), false, reply);
    int64_t result = scanLeadingInteger(getPropertyValue(reply, "result", ""), 0);
    // Asks the same is_ready question as isReady but maps the result to a code: 4 gives 110, 3
    // maps the error word, and anything else gives 0.
    if (result == 4)
        return 110;
    if (result == 3) {
        // Status words such as 0xC5002001 exceed int: read 64 bits, keep the low 32.
        int64_t word = scanLeadingInteger(getPropertyValue(reply, "error", ""), -1);
        // For 0xC5002001 the 64-bit value 3305119745 keeps its low 32 bits and reaches
        // mapTunnelServerError as -989847551.
        return mapTunnelServerError(static_cast<int>(static_cast<uint32_t>(word)));
    }
    return 0;
}

int TunnelServerClient::open(const std::string& resourceId)
{
    UPropertyList reply;
    sendCommand(getConnection(), toBytes("cmd=open_all_tunnels&resource_id=" + resourceId), false, reply);
    if (has(reply, "result")) {
        int64_t result = scanLeadingInteger(getPropertyValue(reply, "result", ""), 0);
        // A nonzero top-level result is returned as the error, clamped as described above, and the
        // cache and resource sets stay unchanged.
        if (result != 0)
            return clampToInt(result);
    }

    std::vector<tessal::TunnelEndpoint> endpoints;
    // Entries are numbered from 0. The scan stops at the first missing "resultN" or at a code of
    // 7, so later entries are never read.
    for (int i = 0;; ++i) {
        const std::string n = std::to_string(i);
        if (!has(reply, "result" + n))
            break;
        int64_t code = scanLeadingInteger(getPropertyValue(reply, ("result" + n).c_str(), ""), 0);
        if (code == 7)
            break;
        tessal::TunnelEndpoint endpoint;
        // State 2 marks an entry with no local listener; getConfig and the statistics calls skip
        // it.
        endpoint.state = 2;
        if (has(reply, "host" + n) && has(reply, "port" + n)) {
            endpoint.remote_host = value(reply, "host" + n);
            endpoint.remote_port = toPortStrict(value(reply, "port" + n));
        }
        if (has(reply, "local_host" + n) && has(reply, "local_port" + n)) {
            endpoint.local_host = value(reply, "local_host" + n);
            endpoint.local_port = toPortStrict(value(reply, "local_port" + n));
            // No desired port named means none was wanted.
            endpoint.desired_local_port =
                has(reply, "desired_local_port" + n) ? toPortStrict(value(reply, "desired_local_port" + n)) : 0;
            // With local_port5=5001 and desired_local_port5=5000 the state is 1; with no desired
            // port, or an equal one, it is 0.
            endpoint.state =
                (endpoint.desired_local_port != 0 && endpoint.desired_local_port != endpoint.local_port) ? 1 : 0;
        }
        // A failed entry is logged but still cached with the state worked out above.
        if (code != 0)
            ULOG(2, kSource, __PRETTY_FUNCTION__,
                 UArgFormat("Failed to open tunnel #%1 (%2:%3), error:%4")
                     .arg(i)
                     .arg(endpoint.remote_host.c_str())
                     .arg(static_cast<int>(endpoint.remote_port))
                     .arg(clampToInt(code))
                     .str());
        endpoints.push_back(endpoint);
    }
    m_endpointCache.emplace(resourceId, endpoints); // an existing entry stays
    // From now on the resource counts as open and no longer as lost.
    m_openResources.insert(resourceId);
    m_lostResources.erase(resourceId);
    return 0;
}

int TunnelServerClient::close(const std::string& resourceId)
{
    // The resource is forgotten locally before anything is sent, so it stays forgotten even if the
    // close command fails.
    m_endpointCache.erase(resourceId);
    m_openResources.erase(resourceId);
    m_lostResources.erase(resourceId);
    if (m_connection) {
        try {
            UPropertyList reply;
            sendCommand(m_connection, toBytes("cmd=close_all_tunnels&resource_id=" + resourceId), true, reply);
        } catch (const boost::system::system_error&) {
            throw; // the connection and the server are gone already
        } catch (...) {
            // For other failures, an exit is still tried when no resource remains open; its own
            // failure is swallowed so the original error is the one rethrown.
            if (m_openResources.empty()) {
                try {
                    exit();
                } catch (...) {
                }
            }
            throw;
        }
    }
    // Also reached with no connection, in which case exit does nothing.
    if (m_openResources.empty())
        exit();
    return 0;
}

void TunnelServerClient::exit()
{
    if (!m_connection)
        return;
    try {
        UPropertyList reply;
        // Our pid goes with the exit command. A failure drops the connection as a failure,
        // terminating the server.
        sendCommand(m_connection, toBytes("cmd=exit&pid=" + std::to_string(::getpid())), true, reply);
    } catch (...) {
        dropConnection(true);
        throw;
    }
    // It ends its work on the exit command; its input closes once it has gone.
    if (m_child)
        m_child->keepInputOpen();
    dropConnection(false);
}

tessal::TunnelStats TunnelServerClient::getStats(const std::string& resourceId)
{
    tessal::TunnelStats stats;
    // Returns zeroed counters when nothing is open, without starting a server.
    if (m_openResources.empty())
        return stats;
    try {
        UPropertyList reply;
        // Uses m_connection rather than getConnection, so with no connection transact throws
        // not_connected, which is logged below, and zeros are returned.
        sendCommand(m_connection, toBytes("cmd=statistics_by_resource&resource_id=" + resourceId), true, reply);
        tessal::TunnelStats read;
        read.recv_server = toInt64Strict(value(reply, "recv_server", "0"));
        read.send_server = toInt64Strict(value(reply, "send_server", "0"));
        read.recv_client = toInt64Strict(value(reply, "recv_client", "0"));
        read.send_client = toInt64Strict(value(reply, "send_client", "0"));
        // Copied only after all four counters have been read, so a failed parse returns zeros,
        // never a partly filled result.
        stats = read;
    } catch (const boost::system::system_error& e) {
        ULOG(2, kSource, __PRETTY_FUNCTION__,
             UArgFormat("Failed to get stats for resource: %1 - %2").arg(resourceId.c_str()).arg(e.what()).str());
    } catch (const std::exception& e) {
        ULOG(2, kSource, __PRETTY_FUNCTION__,
             UArgFormat("Failed to parse stats for resource: %1 - %2").arg(resourceId.c_str()).arg(e.what()).str());
    }
    return stats;
}

tessal::AppTunnelResourceDetails TunnelServerClient::getConfig(const std::string& resourceId)
{
    tessal::AppTunnelResourceDetails details;
    if (m_openResources.empty())
        return details;

    UPropertyList reply;
    sendCommand(getConnection(), toBytes("cmd=get_resource_config&resource_id=" + resourceId), true, reply);
    UPropertyList config;
    // The configuration value is itself a URL-encoded pair list: it is decoded once and split into
    // pairs, and each field is decoded again below.
    parseKeyValueList(config, decoded(value(reply, "configuration")), '&', '=');

    details.show_warning =
        has(config, "show_warning") ? scanLeadingInteger(getPropertyValue(config, "show_warning", ""), 1) == 1 : true;
    int64_t count = scanLeadingInteger(getPropertyValue(config, "tunnel_count", ""), 0);

    // The first cached endpoint of each remote host and port: the ranges of a
    // long configuration are looked up without scanning the cache per port.
    std::map<std::pair<std::string, int>, const tessal::TunnelEndpoint*> listeners;
    const auto cached = m_endpointCache.find(resourceId);
    if (cached != m_endpointCache.end())
        for (const auto& e : cached->second)
            listeners.emplace(std::make_pair(e.remote_host, static_cast<int>(e.remote_port)), &e);
    for (int64_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        tessal::AppTunnelConfig tunnel;
        tunnel.app_path = decoded(value(config, "app_path" + n));
        tunnel.app_params = decoded(value(config, "app_param" + n));
        tunnel.remote_host = decoded(value(config, "remote_host" + n));
        tunnel.remote_host_ip = decoded(value(config, "remote_host_ip" + n));
        tunnel.protocol = decoded(value(config, "protocol" + n));
        tunnel.compression = decoded(value(config, "compression" + n));
        tunnel.local_host = decoded(value(config, "local_host" + n));
        tunnel.local_port = decoded(value(config, "local_port" + n));

        const std::string ports = decoded(value(config, "remote_port" + n));
        uint16_t first = 0;
        uint16_t last = 0;
        if (parseRange(ports)) {
            readRange(ports, first, last);
        } else {
            try {
                // A single port such as "3389" gives first = last = 3389, and an unreadable one
                // gives 0.
                first = last = toPortStrict(ports);
            } catch (const std::invalid_argument&) {
                first = last = 0;
            }
        }
        // One unreadable port field aborts the whole configuration, not just this tunnel.
        if (first == 0 || last == 0)
            throw std::runtime_error("Failed to parse configuration");

        // p is an int, so a range ending at 65535 ends the loop instead of wrapping back to 0.
        for (int p = first; p <= last; ++p) {
            const auto listener = listeners.find(std::make_pair(tunnel.remote_host, p));
            const tessal::TunnelEndpoint* found = listener == listeners.end() ? nullptr : listener->second;
            if (!found) {
                ULOG(2, kSource, __PRETTY_FUNCTION__,
                     UArgFormat("Failed to find local listener for mapping to %1:%2, resource %3")
                         .arg(tunnel.remote_host.c_str())
                         .arg(p)
                         .arg(resourceId.c_str())
                         .str());
                if (!tunnel.app_path.empty())
                    ULOG(2, kSource, __PRETTY_FUNCTION__,
                         UArgFormat("Application launch will not work for tunnel %1:%2, resource %3")
                             .arg(tunnel.remote_host.c_str())
                             .arg(p)
                             .arg(resourceId.c_str())
                             .str());
                continue;
            }
            // Endpoints without a local listener are skipped without a record.
            if (found->state == 2)
                continue;
            tessal::PortMapping mapping;
            mapping.remote_port = p;
            mapping.endpoint = *found;
            tunnel.mappings.push_back(mapping);
        }
        // A tunnel with no usable port mapping is left out of the result.
        if (!tunnel.mappings.empty())
            details.tunnels.push_back(tunnel);
    }
    return details;
}

tessal::AppLaunchConfig TunnelServerClient::getLaunchConfig(const std::string& resourceId)
{
    tessal::AppLaunchConfig launch;
    if (m_openResources.empty())
        return launch;
    tessal::AppTunnelResourceDetails details = getConfig(resourceId);
    for (const auto& tunnel : details.tunnels) {
        if (tunnel.app_path.empty())
            continue;
        // In this order "%host%" comes before "%host[0]%" because '%' sorts before '['; the names
        // never contain one another, so the replacement order does not change the result.
        std::map<std::string, std::string> table; // ascending byte order of the names
        if (!tunnel.mappings.empty()) {
            table["%host%"] = tunnel.mappings.front().endpoint.local_host;
            table["%port%"] = std::to_string(tunnel.mappings.front().endpoint.local_port);
        }
        for (size_t i = 0; i < tunnel.mappings.size(); ++i) {
            // With local ports 5001 and 5002, "%port[1]%" becomes "5002" and "%port%" becomes
            // "5001".
            table["%port[" + std::to_string(i) + "]%"] = std::to_string(tunnel.mappings[i].endpoint.local_port);
            table["%host[" + std::to_string(i) + "]%"] = tunnel.mappings[i].endpoint.local_host;
        }
        std::string params = tunnel.app_params;
        for (const auto& entry : table)
            replaceNoCase(params, entry.first, entry.second);
        launch.requests.push_back({tunnel.app_path, params});
    }
    launch.show_warning = details.show_warning;
    return launch;
}

void TunnelServerClient::setLogLevel(int level)
{
    // Starting or dropping a server resets m_logLevel to 0, so a level sent before a failure is
    // sent again to the next server. A request for 0 never triggers a send while m_logLevel is 0.
    if (level == m_logLevel)
        return;
    UPropertyList reply;
    sendCommand(getConnection(), toBytes("cmd=set_log_level&value=" + std::to_string(level)), true, reply);
    // Only a level the server accepted is its level: a failed start or a
    // refusal leaves it to be sent again.
    m_logLevel = level;
}

namespace {

// Sums the statistics of the live endpoints. An endpoint whose statistics
// cannot be fetched or read is left out, with a record under the caller's name.
template <typename Reply, typename Fetch, typename Read>
tessal::TunnelStats sumEndpointStats(const std::vector<tessal::TunnelEndpoint>& endpoints, const char* function,
                                     Fetch fetch, Read read)
{
    tessal::TunnelStats sum;
    for (const auto& endpoint : endpoints) {
        // Endpoints without a local listener (state 2) are not asked for statistics.
        if (endpoint.state == 2)
            continue;
        const std::string port = std::to_string(endpoint.local_port);
        Reply reply;
        // Fetching and reading are guarded separately, so a fetch failure and a parse failure are
        // logged differently. Either one leaves out only this endpoint.
        try {
            fetch(endpoint, port, reply);
        } catch (const std::exception& e) {
            ULOG(2, kSource, function,
                 UArgFormat("Failed to get stats for tunnel %1:%2: %3")
                     .arg(endpoint.local_host.c_str())
                     .arg(port.c_str())
                     .arg(e.what())
                     .str());
            continue;
        }
        try {
            const tessal::TunnelStats one = read(reply);
            sum.recv_server += one.recv_server;
            sum.send_server += one.send_server;
            sum.recv_client += one.recv_client;
            sum.send_client += one.send_client;
        } catch (const std::exception& e) {
            ULOG(2, kSource, function,
                 UArgFormat("Failed to parse stats for tunnel %1:%2: %3")
                     .arg(endpoint.local_host.c_str())
                     .arg(port.c_str())
                     .arg(e.what())
                     .str());
        }
    }
    return sum;
}

} // namespace

tessal::TunnelStats TunnelServerClient::getStatsSimple(const std::string& resourceId)
{
    if (m_openResources.empty())
        return tessal::TunnelStats();
    // Each live endpoint is asked for its own counters, by local host and port, and checked
    // replies are required.
    return sumEndpointStats<UPropertyList>(
        getCachedEndpoints(resourceId), __PRETTY_FUNCTION__,
        [this](const tessal::TunnelEndpoint& endpoint, const std::string& port, UPropertyList& reply) {
            sendCommand(m_connection,
                        toBytes("cmd=statistics&type=1&local_host=" + endpoint.local_host + "&local_port=" + port),
                        true, reply);
        },
        [](const UPropertyList& reply) {
            tessal::TunnelStats one;
            one.recv_server = toInt64Strict(value(reply, "recv_server", "0"));
            one.send_server = toInt64Strict(value(reply, "send_server", "0"));
            one.recv_client = toInt64Strict(value(reply, "recv_client", "0"));
            one.send_client = toInt64Strict(value(reply, "send_client", "0"));
            return one;
        });
}

tessal::TunnelStats TunnelServerClient::getExtStats(const std::string& resourceId)
{
    if (m_openResources.empty())
        return tessal::TunnelStats();
    // The extended reply ends with a blank line and is not checked through checkReplyResult; its
    // result is judged by the read step below.
    return sumEndpointStats<std::string>(
        getCachedEndpoints(resourceId), __PRETTY_FUNCTION__,
        [this](const tessal::TunnelEndpoint& endpoint, const std::string& port, std::string& reply) {
            reply =
                transact(m_connection,
                         toBytes("cmd=statistics_ext&type=1&local_host=" + endpoint.local_host + "&local_port=" + port),
                         "\r\n\r\n");
        },
        [](const std::string& reply) {
            size_t amp = reply.find('&');
            UPropertyList pairs;
            // Only the text before the first '&' is read as pairs, so a reply that starts
            // "result=-1&" is turned into an error here.
            parseKeyValueList(pairs, reply.substr(0, amp), '&', '=');
            if (value(pairs, "result") == "-1")
                throw std::runtime_error("input xml string indicates statistics fetch error");
            const std::string text = amp == std::string::npos ? reply : reply.substr(amp + 1);
            // The XML is checked by requireInputDepth before the property tree parser sees it.
            requireInputDepth(text, InputMarkup::Xml);
            std::istringstream xml(text);
            boost::property_tree::ptree tree;
            boost::property_tree::read_xml(xml, tree);
            tessal::TunnelStats one;
            // get throws when a path is missing or is not an integer, and sumEndpointStats then
            // logs this endpoint as unreadable.
            one.recv_server = tree.get<int64_t>("UStatsVServerTie.cumulative.tunnel.ingress_in");
            one.send_server = tree.get<int64_t>("UStatsVServerTie.cumulative.tunnel.egress_out");
            one.recv_client = tree.get<int64_t>("UStatsVServerTie.cumulative.server.egress_out");
            one.send_client = tree.get<int64_t>("UStatsVServerTie.cumulative.server.ingress_in");
            return one;
        });
}

std::vector<tessal::TunnelEndpoint> TunnelServerClient::getCachedEndpoints(const std::string& resourceId) const
{
    auto it = m_endpointCache.find(resourceId);
    // Returns a copy, and an empty list when the resource has no cache entry.
    return it == m_endpointCache.end() ? std::vector<tessal::TunnelEndpoint>() : it->second;
}
