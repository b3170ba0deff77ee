/*
 * Reads the password database through the reentrant getpwuid_r and getpwnam_r calls, turns a uid
 * into the gid and supplementary groups a child should run with, and switches a forked child to
 * them. userIdentity allocates memory and reads the database, so it runs before a fork. becomeUser
 * only makes system calls. It sets the groups and the gid before the uid, because a process
 * without privileges can no longer change them afterwards.
 */
#include "foundation/UserIdentity.h"

#include <cerrno>

#include <grp.h>
#include <linux/keyctl.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// One password-database look-up: by uid when name is null, else by name.
bool lookUpPasswordEntry(uid_t uid, const char* name, PasswordEntry& entry)
{
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit, and 16384 bytes are used then. A record too
    // big for the buffer fails with ERANGE and reads as no entry.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384, '\0');
    struct passwd record {};
    struct passwd* found = nullptr;
    const int error = name == nullptr ? ::getpwuid_r(uid, &record, buffer.data(), buffer.size(), &found)
                                      : ::getpwnam_r(name, &record, buffer.data(), buffer.size(), &found);
    if (error != 0 || found == nullptr)
        return false;
    entry.name = found->pw_name != nullptr ? found->pw_name : "";
    entry.home = found->pw_dir != nullptr ? found->pw_dir : "";
    entry.shell = found->pw_shell != nullptr ? found->pw_shell : "";
    entry.uid = found->pw_uid;
    entry.gid = found->pw_gid;
    return true;
}

} // namespace

bool passwordEntry(uid_t uid, PasswordEntry& entry)
{
    return lookUpPasswordEntry(uid, nullptr, entry);
}

bool passwordEntry(const std::string& name, PasswordEntry& entry)
{
    return lookUpPasswordEntry(0, name.c_str(), entry);
}

UserIdentity userIdentity(uid_t uid, gid_t group)
{
    UserIdentity identity;
    identity.uid = uid;
    identity.gid = group;
    PasswordEntry entry;
    if (passwordEntry(uid, entry)) {
        identity.gid = entry.gid;
        int count = 64;
        identity.groups.resize(static_cast<size_t>(count));
        // When the array is too small, getgrouplist returns -1 and sets count to the size it
        // needs. A user in 80 groups fails at 64, the vector grows to 80, and the second call
        // succeeds.
        while (::getgrouplist(entry.name.c_str(), entry.gid, identity.groups.data(), &count) < 0 &&
               static_cast<size_t>(count) > identity.groups.size())
            identity.groups.resize(static_cast<size_t>(count));
        identity.groups.resize(static_cast<size_t>(count > 0 ? count : 0));
    }
    if (identity.groups.empty())
        identity.groups.push_back(identity.gid);
    return identity;
}

bool becomeUser(const UserIdentity& identity, bool superUser)
{
    uid_t real = 0, effective = 0, saved = 0;
    if ((superUser && ::setgroups(identity.groups.size(), identity.groups.data()) != 0) ||
        ::setresgid(identity.gid, identity.gid, identity.gid) != 0 ||
        ::setresuid(identity.uid, identity.uid, identity.uid) != 0 || ::getresuid(&real, &effective, &saved) != 0)
        return false;
    if (real != identity.uid || effective != identity.uid || saved != identity.uid) {
        errno = EPERM;
        return false;
    }
    // Without a key facility there is nothing to leave behind.
    return ::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) >= 0 || errno == ENOSYS;
}
