#pragma once
// Who holds a local socket, as the kernel tells it, judged in one place.
//
// A local companion (the tunnel server we started, the svpn daemon) is
// believed only once the socket that answers is proved to be its own: any
// local user can bind a loopback port first. The far end is found by the
// connection's four addresses through the kernel's socket diagnostics
// (NETLINK_SOCK_DIAG), or in /proc/net/tcp and tcp6 where the kernel has
// none: reading those walks every connection of the machine. Until the
// server has accepted the connection its socket has no inode yet; then every
// listener that could have taken that very connection (its family, address
// and port) stands in for it. The kernel is asked for those alone, so that
// another user's listeners elsewhere, however many, change nothing.

#include <sys/types.h>

#include <string>
#include <vector>

// What the kernel tells of one socket's holder.
struct SocketHolder {
    uid_t uid = static_cast<uid_t>(-1);
    unsigned long inode = 0; // 0: not known
};

enum class PeerRule {
    ProcessOnly, // a socket of the given process
    ProcessOrRoot, // that, or any socket owned by root
};

// Whom a socket must be held by: a process (by the rule), or a user.
struct RightfulHolder {
    static RightfulHolder process(pid_t pid, PeerRule rule = PeerRule::ProcessOnly) { return {pid, rule, 0, false}; }
    static RightfulHolder user(uid_t uid) { return {0, PeerRule::ProcessOnly, uid, true}; }
    pid_t pid;
    PeerRule rule;
    uid_t uid;
    bool byUser;
};

// The one judgement: every holder told of is the rightful one. None told of
// proves nothing (false).
bool socketHeldBy(const std::vector<SocketHolder>& holders, const RightfulHolder& rightful);

enum class PeerSource {
    Best, // socket diagnostics, /proc where the kernel has none
    SockDiag, // socket diagnostics alone (tests)
    ProcNet, // /proc/net/tcp and tcp6 alone (tests)
};

// Whether the far end of the connected socket fd is held by process pid (or,
// by the rule, by root). False when it cannot be proved: not found, no
// believable answer, or /proc unreadable.
bool localPeerHeldBy(int fd, pid_t pid, PeerRule rule = PeerRule::ProcessOnly, PeerSource source = PeerSource::Best);

// The holder of the far end of a connected unix socket (its credentials when
// it connected); none when they cannot be read.
std::vector<SocketHolder> unixPeerHolders(int fd);

// The holder of the stream socket bound to an abstract unix name (without
// its leading NUL), learnt from the kernel without connecting to it; none
// when the kernel cannot tell (no such socket, no socket diagnostics).
std::vector<SocketHolder> abstractNameHolders(const std::string& name);
