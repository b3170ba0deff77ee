#include "tunnel/SvpnHandler.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "foundation/IUErrorLog.h"
#include "foundation/LocalPeer.h"
#include "foundation/UArgFormat.h"
#include "foundation/UClasses.h"
#include "foundation/UException.h"
#include "foundation/USocket.h"
#include "foundation/UserLockFile.h"
#include "foundation/m_system.h"
#include "foundation/str_helper.h"
#include "tunnel/SvpnHandlerHelpers.h"
#include "tunnel/TunnelTestSeam.h"

namespace {

// The daemon's helpers, shared by its start and its poll.
using namespace svpn;

const char* const kLoopFunction = "static void* SvpnHandler::svpn_handler_thread_loop(void*)";
const char* const kDaemonHost = "127.0.0.1";
const unsigned short kDaemonPort = 44444;
const int kConnectLimitSeconds = 5;
// How often the worker looks whether a daemon that names itself late has
// done so.
const long long kNamingCheckMs = 20;
const int kLoggingThreshold = 63;
// Polls in a row that bring no reply, or one without any marker, after which
// the daemon counts as gone, as one that cannot be reached does.
const int kSilentRoundsLimit = 6;
const size_t kReplyStep = 256;
// A reply beyond this is not read further; real replies are a few hundred bytes.
const size_t kReplyCap = 64 * 1024;

// Session id of the previous start in this process (GUI thread only).
CString& lastSessionId()
{
    static CString id;
    return id;
}

// Appends the text's bytes as upper-case hex digits.
void appendHex(CString& out, const char* text)
{
    static const char digits[] = "0123456789ABCDEF";
    for (const char* c = text; *c != '\0'; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
}

} // namespace

TunnelHandlerBase::~TunnelHandlerBase() = default;

SvpnHandler::SvpnHandler()
{
    const int rc = pthread_mutex_init(&m_lock, nullptr);
    if (rc != 0) {
        ULOG_AT(1, kFile, __LINE__, "SvpnHandler::SvpnHandler()",
                makeArgFormat("TunnelService, Cannot create mutex", errnoToString(rc)));
        return;
    }
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    m_lockOk = pthread_cond_init(&m_wake, &attributes) == 0;
    pthread_condattr_destroy(&attributes);
    if (!m_lockOk)
        pthread_mutex_destroy(&m_lock);
}

SvpnHandler::~SvpnHandler()
{
    shutdownWorker();
    if (!m_lockOk)
        return;
    pthread_cond_destroy(&m_wake);
    const int rc = pthread_mutex_destroy(&m_lock);
    if (rc != 0)
        ULOG_AT(1, kFile, __LINE__, "SvpnHandler::~SvpnHandler()",
                makeArgFormat("TunnelService, Cannot destroy mutex", errnoToString(rc)));
}

void SvpnHandler::shutdownWorker()
{
    if (!m_lockOk)
        return;
    pthread_mutex_lock(&m_lock);
    const bool stop = (m_daemonStarted || m_workerStarted) && !m_stopRequested;
    pthread_mutex_unlock(&m_lock);
    if (stop) {
        const int result = CloseTunnel();
        if (result != 0)
            ULOG_AT(1, kFile, __LINE__, "SvpnHandler::~SvpnHandler",
                    makeArgFormat("TunnelService, Cannot close tunnel server, code", result));
    }
    if (m_workerStarted) {
        if (pthread_equal(pthread_self(), m_worker))
            pthread_detach(m_worker);
        else
            pthread_join(m_worker, nullptr);
        m_workerStarted = false;
    }
}

// ---------------------------------------------------------------------------
// Flags under the lock

bool SvpnHandler::isRunning()
{
    return m_lockOk ? readLocked(m_lock, m_running) : false;
}

void SvpnHandler::setRunning(bool running)
{
    if (m_lockOk)
        writeLocked(m_lock, m_running, running);
}

void SvpnHandler::setLogLevel(int level)
{
    if (m_lockOk)
        writeLocked(m_lock, m_logLevel, level);
}

int SvpnHandler::getLogLevel()
{
    return m_lockOk ? readLocked(m_lock, m_logLevel) : 0;
}

bool SvpnHandler::stopRequested()
{
    return m_lockOk ? readLocked(m_lock, m_stopRequested) : true;
}

bool SvpnHandler::waitForStop(int ms)
{
    if (!m_lockOk)
        return true;
    const long long end = monotonicMs() + ms;
    // Meanwhile a daemon that names itself late is tied to this client as
    // soon as it does.
    while (watchLateNaming()) {
        const long long now = monotonicMs();
        if (now >= end)
            return stopRequested();
        if (waitForStopUntil(std::min(end, now + kNamingCheckMs)))
            return true;
    }
    return waitForStopUntil(end);
}

bool SvpnHandler::waitForStopUntil(long long end)
{
    // The condition's clock is the monotonic one (see the constructor).
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(end / 1000);
    deadline.tv_nsec = static_cast<long>(end % 1000) * 1000000L;
    pthread_mutex_lock(&m_lock);
    while (!m_stopRequested) {
        if (pthread_cond_timedwait(&m_wake, &m_lock, &deadline) == ETIMEDOUT)
            break;
    }
    const bool stop = m_stopRequested;
    pthread_mutex_unlock(&m_lock);
    return stop;
}

void SvpnHandler::stopAndReport(int code, bool isError)
{
    setRunning(false);
    if (isError)
        onError(code);
    else
        onClosed(code);
}

// ---------------------------------------------------------------------------
// Start text

void tessal::qt::TunnelTestSeam::resetLastSessionId()
{
    lastSessionId() = CString();
}

void tessal::qt::TunnelTestSeam::failHandlerLock(SvpnHandler& handler)
{
    if (!handler.m_lockOk)
        return;
    // As a constructor whose lock could not be made leaves it.
    pthread_cond_destroy(&handler.m_wake);
    pthread_mutex_destroy(&handler.m_lock);
    handler.m_lockOk = false;
}

CString SvpnHandler::makeStartParameters(UPropertyList& params)
{
    const CString sessionId = params.getPropertyValue("SESSION_ID", "");
    const CString disconnected = params.getPropertyValue("TUNNEL_DISCONNECTED_BY_USER", "");
    const bool userDisconnect = compareNoCase(disconnected, "TRUE") == 0;
    const bool sameSession = std::strcmp(sessionId, lastSessionId()) == 0;
    if (!sameSession)
        lastSessionId() = CString(static_cast<const char*>(sessionId));

    params.setProperty("browser_pid", intText(getpid()));
    params.setProperty("version", "2.9");

    const bool plain = std::strcmp(params.getPropertyValue("IsHalvane", ""), "YES") == 0;
    static const char* const dropped[] = {"CLSID",     "CODEBASE",    "UI_URL",
                                          "resources", "random_data", "TUNNEL_DISCONNECTED_BY_USER"};
    CString text;
    for (int index = params.getCount() - 1; index >= 0; --index) {
        const char* name = params.getAt(index, 0);
        const char* value = params.getAt(index, 1);
        if (name == nullptr)
            name = "";
        if (value == nullptr)
            value = "";
        // Appended piece by piece: the list may hold a server's megabytes.
        if (plain) {
            text += name;
            text += '=';
            text += value;
            text += '&';
            continue;
        }
        bool keep = true;
        for (const char* part : dropped)
            if (std::strstr(name, part) != nullptr)
                keep = false;
        if (keep && std::strstr(name, "MAC_AppLaunch") != nullptr && !userDisconnect && sameSession)
            keep = false;
        if (!keep)
            continue;
        text += 'q';
        text += intText(index);
        text += '=';
        appendHex(text, name);
        appendHex(text, "=");
        appendHex(text, value);
        text += '&';
    }
    return text;
}

// ---------------------------------------------------------------------------
// Open and close

int SvpnHandler::Open(UPropertyList* params)
{
    if (params == nullptr)
        return -101;
    std::unique_ptr<UPropertyList> owned(params);
    const CString startParameters = makeStartParameters(*owned);
    owned.reset();
    return OpenTunnel(startParameters);
}

int SvpnHandler::OpenTunnel(const CString& startParameters)
{
    int result = 0;
    guardOperation(UCATCH_SITE(kFile, "EXCEPTION!!!", "OpenTunnel"), result, [&] {
        // Without its lock no worker could run, nor anything stop a daemon
        // started now: none is started.
        if (!m_lockOk)
            throw UException(-100, kFile, "SvpnHandler::OpenTunnel", __LINE__, "EXCEPTION - %s, %s",
                             "TunnelService, Cannot create thread, code", "no lock");
        LaunchSvpn(startParameters, false);
        // A worker left from an earlier tunnel of this handler has ended with its
        // daemon (the launch above would have been refused otherwise).
        if (m_workerStarted) {
            pthread_join(m_worker, nullptr);
            m_workerStarted = false;
        }
        pthread_mutex_lock(&m_lock);
        // A close that came while the daemon started is kept: the worker then
        // ends at once with closed(0).
        m_stopRequested = m_stopWhileLaunching;
        m_running = false;
        pthread_mutex_unlock(&m_lock);
        const int rc = pthread_create(&m_worker, nullptr, &SvpnHandler::svpn_handler_thread_loop, this);
        if (rc != 0) {
            // Without a worker nobody would ever stop the daemon just started.
            pthread_mutex_lock(&m_lock);
            m_stopRequested = true;
            pthread_mutex_unlock(&m_lock);
            int stopResult = 0;
            guardOperation(UCATCH_SITE(kFile, "EXCEPTION", "OpenTunnel"), stopResult, [this] { stopStartedDaemon(); });
            throw UException(-100, kFile, "SvpnHandler::OpenTunnel", __LINE__, "EXCEPTION - %s, %s",
                             "TunnelService, Cannot create thread, code", static_cast<const char*>(intText(rc)));
        }
        m_workerStarted = true;
    });
    if (result != 0)
        ULOG_AT(1, kFile, __LINE__, "virtual int SvpnHandler::OpenTunnel(const CString&)",
                makeArgFormat("TunnelService, Opening TunnelServer failed", result));
    return result;
}

int SvpnHandler::CloseTunnel()
{
    if (m_lockOk) {
        pthread_mutex_lock(&m_lock);
        m_stopRequested = true;
        if (m_launching)
            m_stopWhileLaunching = true;
        pthread_cond_broadcast(&m_wake);
        pthread_mutex_unlock(&m_lock);
    }
    int result = 0;
    guardOperation(UCATCH_SITE(kFile, "EXCEPTION", "CloseTunnel"), result, [this] { LaunchSvpn(CString(), true); });
    setRunning(false);
    if (result != 0)
        ULOG_AT(1, kFile, __LINE__, "virtual int SvpnHandler::CloseTunnel()",
                makeArgFormat("TunnelService, Cannot close tunnel server, code", result));
    return result;
}

// ---------------------------------------------------------------------------
// Poll replies

SvpnReplyEvents SvpnHandler::decodeReply(const char* reply)
{
    SvpnReplyEvents events;
    if (reply == nullptr)
        return events;

    if (std::strstr(reply, "&settraffic") != nullptr) {
        if (const char* p = std::strstr(reply, "settraffic,")) {
            p += std::strlen("settraffic,");
            long long values[4] = {};
            bool complete = true;
            for (int i = 0; i < 4; ++i) {
                values[i] = std::strtoll(p, nullptr, 10);
                if (i == 3)
                    break;
                p = std::strchr(p, ',');
                if (p == nullptr) {
                    complete = false;
                    break;
                }
                ++p;
            }
            if (complete) {
                events.hasTraffic = true;
                events.recvClient = values[1];
                events.sendClient = values[0];
                events.recvServer = values[3];
                events.sendServer = values[2];
            }
        }
    }

    if (std::strstr(reply, "tunneldetails") != nullptr) {
        if (const char* p = std::strstr(reply, "tunneldetails,")) {
            p += std::strlen("tunneldetails,");
            const long length = std::strtol(p, nullptr, 10);
            if (const char* comma = std::strchr(p, ',')) {
                const char* text = comma + 1;
                const size_t available = std::strlen(text);
                size_t take = available;
                if (length >= 1 && static_cast<unsigned long>(length) < available)
                    take = static_cast<size_t>(length);
                events.hasDetails = true;
                events.details = take > 0 ? CString(text, static_cast<int>(take)) : CString();
            }
        }
    }

    if (std::strstr(reply, "&sslreconnecting") != nullptr) {
        events.action = SvpnReplyEvents::Reconnecting;
    } else if (std::strstr(reply, "&sslsetstatus,v1,connected") != nullptr ||
               std::strstr(reply, "&setloaded&sslcreate") != nullptr) {
        events.action = SvpnReplyEvents::Connected;
    } else if (std::strstr(reply, "&setloaded") != nullptr) {
        events.action = SvpnReplyEvents::Connecting;
    } else if (const char* marker = std::strstr(reply, ",disconnectedwitherror,")) {
        events.action = SvpnReplyEvents::EndWithError;
        events.endCode = static_cast<int>(std::strtol(marker + std::strlen(",disconnectedwitherror,"), nullptr, 10));
    } else if (std::strstr(reply, "&session_expired") != nullptr) {
        events.action = SvpnReplyEvents::SessionExpired;
        events.endCode = 27;
    }
    return events;
}

// ---------------------------------------------------------------------------
// The worker

void* SvpnHandler::svpn_handler_thread_loop(void* handler)
{
    static_cast<SvpnHandler*>(handler)->runWorker();
    return nullptr;
}

struct SvpnHandler::PollState {
    USocketEx connection;
    std::vector<char> reply = std::vector<char>(kReplyStep, '\0');
    CString details;
    int lastSwitchLevel = 0;
    bool connectedSeen = false;
    int endCode = 0;
    int silentRounds = 0;
};

void SvpnHandler::runWorker()
{
    signal(SIGPIPE, SIG_IGN);
    PollState state;
    if (beginPolling()) {
        guardOperation(UCATCH_SITE(kFile, "TunnelService, EXCEPTION!!!", "svpn_handler_thread_loop"), state.endCode,
                       [&] {
                           onConnecting();
                           while (pollOnce(state) == Round::Next)
                               waitForStop(m_roundPauseMs);
                       });
        state.connection.close(false);
    }
    endWorker(state);
}

bool SvpnHandler::beginPolling()
{
    // A stop asked for before the first poll is kept: the worker then ends at
    // once with closed(0) instead of bringing the tunnel up again.
    if (waitForStop(m_firstPauseMs))
        return false;
    pthread_mutex_lock(&m_lock);
    const bool stopped = m_stopRequested;
    if (!stopped)
        m_running = true;
    pthread_mutex_unlock(&m_lock);
    return !stopped;
}

SvpnHandler::Round SvpnHandler::pollOnce(PollState& state)
{
    if (!isRunning() || stopRequested()) {
        state.endCode = 0;
        return Round::End;
    }
    if (!connectToDaemon(state) || !sendPoll(state))
        return Round::End;
    readReply(state);
    if (stopRequested())
        return Round::Next; // the next round's check ends the loop
    return actOnReply(state);
}

bool SvpnHandler::connectToDaemon(PollState& state)
{
    state.connection.setHost(kDaemonHost);
    state.connection.setPort(kDaemonPort);
    if (state.connection.connect(kConnectLimitSeconds) != 0) {
        ULOG_AT(1, kFile, __LINE__, kLoopFunction, "ERROR! Cannot connect to svpn");
        state.endCode = -102;
        return false;
    }
    // Another local user may hold the port when the daemon could not:
    // only root's socket or the daemon's own is believed.
    int daemon = pidInPidFile();
    if (!isSvpnProcess(daemon))
        daemon = 0;
    if (!localPeerHeldBy(state.connection.getSocket(), daemon, PeerRule::ProcessOrRoot)) {
        ULOG_AT(1, kFile, __LINE__, kLoopFunction,
                makeArgFormat("ERROR! 127.0.0.1:44444 is not held by svpn, pid", daemon));
        state.endCode = -102;
        return false;
    }
    return true;
}

bool SvpnHandler::sendPoll(PollState& state)
{
    const char* loggingSwitch = "";
    const int level = getLogLevel();
    if (level != 0 && level != state.lastSwitchLevel) {
        state.lastSwitchLevel = level;
        loggingSwitch = level >= kLoggingThreshold ? "&LOGGING_ENABLE" : "&LOGGING_DISABLE";
    }
    const CString request =
        CString("GET /vpn.php?INFO&JS") + loggingSwitch + " HTTP/1.1\r\nHOST: 127.0.0.1:44444\r\nAccept: */*\r\n\r\n";
    const int sent =
        state.connection.send(static_cast<const char*>(request), static_cast<unsigned>(request.GetLength()));
    if (sent == request.GetLength())
        return true;
    ULOG_AT(1, kFile, __LINE__, kLoopFunction, "ERROR! Cannot send data");
    state.endCode = 26;
    return false;
}

// Reads until the daemon closes the connection, within a time limit and a
// size cap; a stop ends the wait early.
void SvpnHandler::readReply(PollState& state)
{
    std::vector<char>& reply = state.reply;
    size_t used = 0;
    reply[0] = '\0';
    const int64_t deadline = monotonicMs() + m_replyWaitMs;
    while (!stopRequested()) {
        const int64_t remaining = deadline - monotonicMs();
        if (remaining <= 0)
            break;
        const int ready = state.connection.isAvailable(static_cast<unsigned>(remaining < 200 ? remaining : 200));
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        const int n = state.connection.receive(reply.data() + used, static_cast<unsigned>(reply.size() - used - 1));
        if (n < 0)
            break;
        if (n == 0)
            continue;
        used += static_cast<size_t>(n);
        reply[used] = '\0';
        if (reply.size() - used < kReplyStep) {
            if (reply.size() >= kReplyCap)
                break;
            reply.resize(reply.size() + kReplyStep, '\0');
        }
    }
    state.connection.close(false);
}

SvpnHandler::Round SvpnHandler::actOnReply(PollState& state)
{
    const SvpnReplyEvents events = decodeReply(state.reply.data());
    if (events.hasTraffic)
        setTraffic(events.recvClient, events.sendClient, events.recvServer, events.sendServer);
    if (events.hasDetails) {
        // The callee keeps the text; it must not share a buffer with this thread.
        state.details = CString(static_cast<const char*>(events.details));
        tunnelDetails(state.details);
    }
    // A daemon that only keeps accepting is as gone as one that cannot be reached.
    const bool readable = events.hasTraffic || events.hasDetails || events.action != SvpnReplyEvents::None;
    state.silentRounds = readable ? 0 : state.silentRounds + 1;
    if (state.silentRounds >= kSilentRoundsLimit) {
        ULOG_AT(1, kFile, __LINE__, kLoopFunction,
                makeArgFormat("ERROR! svpn did not answer, polls in a row", state.silentRounds));
        state.endCode = -102;
        return Round::End;
    }
    switch (events.action) {
    case SvpnReplyEvents::Reconnecting: onReconnecting(); break;
    case SvpnReplyEvents::Connected:
        onConnected();
        state.connectedSeen = true;
        break;
    case SvpnReplyEvents::Connecting: onConnecting(); break;
    case SvpnReplyEvents::EndWithError:
    case SvpnReplyEvents::SessionExpired: state.endCode = events.endCode; return Round::End;
    case SvpnReplyEvents::None: break;
    }
    return Round::Next;
}

void SvpnHandler::endWorker(PollState& state)
{
    // A stop the user asked for ends the tunnel as closed with 0, whatever the
    // daemon did on its way out.
    bool isError = false;
    if (stopRequested() || !isRunning())
        state.endCode = 0;
    else
        isError = state.endCode != -102 && !state.connectedSeen;
    int ignored = 0;
    // The daemon goes before the end is told: a tunnel started again at once
    // finds nothing of this one.
    guardOperation(UCATCH_SITE(kFile, "TunnelService, EXCEPTION!!!", "svpn_handler_thread_loop"), ignored,
                   [&] { stopStartedDaemon(); });
    guardOperation(UCATCH_SITE(kFile, "TunnelService, EXCEPTION!!!", "svpn_handler_thread_loop"), ignored,
                   [&] { stopAndReport(state.endCode, isError); });
}
