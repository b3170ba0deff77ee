#pragma once
// Who a process is to become: a user's entry in the password database, their
// groups, and the change of identity in a child. Below both the process start
// and the users' files, which need it.

#include <sys/types.h>

#include <string>
#include <vector>

// Whom a process should be to work in a folder: its owner.
struct UserIdentity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};
// uid's (or the named user's) entry in the password database: false when
// there is none.
struct PasswordEntry {
    std::string name;
    std::string home;
    std::string shell;
    uid_t uid = 0;
    gid_t gid = 0;
};
bool passwordEntry(uid_t uid, PasswordEntry& entry);
bool passwordEntry(const std::string& name, PasswordEntry& entry);

// uid's primary and supplementary groups from the password database; group
// alone when uid has no entry there. Looked up before any fork.
UserIdentity userIdentity(uid_t uid, gid_t group);

// In a child between fork and exec (async-signal-safe): becomes the user,
// groups first (only with root's credentials), then group, then user, all
// three ids checked, with a session keyring of its own so that the
// starter's keys stay behind. False with errno set when a step failed.
bool becomeUser(const UserIdentity& identity, bool superUser);
