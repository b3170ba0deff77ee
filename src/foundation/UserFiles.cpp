/*
 * Opens, reads and replaces files under folders another user may control, for a process that may
 * run as root. walkToFolder does the shared work. It walks a path one component at a time with
 * O_PATH and O_NOFOLLOW, checks each step with fstat, and decides whether a link may be followed.
 * openFolder, searchFolder, openParentFolder and othersControlPath all go through it, and the file
 * helpers reach their file with openat on the base name below openParentFolder. Replacements are
 * written to a locked, randomly named file that is renamed over the name, and
 * removeStaleReplacements clears those a killed writer left. The rest builds a user's environment
 * and runs a helper program as that user under a time bound.
 */
#include "foundation/UserFiles.h"
#include "foundation/m_system.h"

#include "tessal_config.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include <dirent.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// As many links as the kernel follows in one path.
constexpr int kLinkLimit = 40;

// Splits on '/', dropping empty and "." parts but keeping "..". For example "a//./b/" gives "a",
// "b". With front set, the parts go before what out already holds, so a link's target is walked
// before the rest of the path.
void appendComponents(const std::string& path, std::deque<std::string>& out, bool front)
{
    std::deque<std::string> parts;
    // The bound includes size() so that a last part after the final slash is still visited.
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(at, end - at);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        at = end + 1;
    }
    if (front)
        out.insert(out.begin(), parts.begin(), parts.end());
    else
        out.insert(out.end(), parts.begin(), parts.end());
}

// A folder made by root in a folder another user controls becomes that
// user's before anything is put in it; something else put at the name in
// between is left alone.
void handOver(int folder, const std::string& name, const struct stat& owner)
{
    // O_NOFOLLOW and O_DIRECTORY make a link or a non-folder swapped in at name fail to open. The
    // owner check below only hands over a folder this process still owns.
    const UniqueFd made(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (made.get() < 0 || ::fstat(made.get(), &info) != 0 || info.st_uid != ::geteuid())
        return;
    if (::fchown(made.get(), owner.st_uid, owner.st_gid) != 0) {
        // The folder stays empty and root's; what goes in it fails later.
    }
}

} // namespace

UniqueFd openRegularFileAt(int folder, const std::string& name, struct stat& info)
{
    // O_NONBLOCK keeps a FIFO from blocking the open while it waits for a writer. O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        return file;
    // The status comes from the open descriptor and not the name, so the check is about what was
    // actually opened.
    if (::fstat(file.get(), &info) != 0)
        return UniqueFd();
    if (!S_ISREG(info.st_mode)) {
        file.reset();
        errno = EINVAL;
        return file;
    }
    // Blocking is restored only once the file is known to be regular.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return UniqueFd();
    return file;
}

UniqueFd openRegularFile(const std::string& path, struct stat& info)
{
    std::string base;
    const UniqueFd folder = openParentFolder(path, base);
    if (folder.get() < 0)
        return UniqueFd();
    return openRegularFileAt(folder.get(), base, info);
}

bool readRegularFileAt(int folder, const std::string& name, size_t limit, std::string& text)
{
    struct stat info {};
    const UniqueFd file = openRegularFileAt(folder, name, info);
    if (file.get() < 0)
        return false;
    // st_size is only a snapshot. A file that grows afterwards is caught by the limit in
    // readInPieces.
    if (static_cast<unsigned long long>(info.st_size) > limit) {
        errno = EFBIG;
        return false;
    }
    std::string read;
    // Reserving from st_size is bounded, because the size was just checked against limit.
    read.reserve(static_cast<size_t>(info.st_size));
    if (!readInPieces(file.get(), limit, [&read](const char* piece, size_t size) {
            read.append(piece, size);
            return true;
        }))
        return false;
    // The text is swapped in only on success, so on any failure the caller's text stays as it was.
    text.swap(read);
    return true;
}

bool readInPieces(int fd, size_t limit, const std::function<bool(const char*, size_t)>& take)
{
    char buffer[8192];
    for (size_t total = 0;;) {
        // A read interrupted by a signal is retried rather than reported.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // Also a file that grows while it is read ends here.
        total += static_cast<size_t>(n);
        // total counts every byte so far. With limit 10000 and a file of 12000 bytes, the first
        // read brings 8192. The second brings 3808, total becomes 12000, and the call fails before
        // take sees that piece.
        if (total > limit) {
            errno = EFBIG;
            return false;
        }
        if (!take(buffer, static_cast<size_t>(n)))
            return false;
    }
}

UniqueFd openUserFileAt(int folder, const std::string& name, uid_t owner, struct stat& info)
{
    UniqueFd file = openRegularFileAt(folder, name, info);
    // -1 cast to uid_t means any owner; a file that opened but has the wrong owner is closed
    // again.
    if (file.get() >= 0 && owner != static_cast<uid_t>(-1) && info.st_uid != owner) {
        file.reset();
        errno = EPERM;
    }
    return file;
}

bool isPlainFileName(const std::string& name)
{
    // An embedded NUL is refused, because c_str would cut the name short there.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

namespace {

// A replacement of "cfg" is named ".cfg.tessal-" followed by kReplacementLetters random letters or
// digits.
const char kReplacementMark[] = ".tessal-";
constexpr size_t kReplacementLetters = 10;

std::string replacementPrefix(const std::string& name)
{
    return "." + name + kReplacementMark;
}

} // namespace

bool isReplacementOf(const std::string& entry, const std::string& name)
{
    const std::string prefix = replacementPrefix(name);
    // The match accepts any nonzero number of letters or digits after the prefix, not only ten.
    return entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0 &&
           entry.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", prefix.size()) ==
               std::string::npos;
}

bool replaceFileAt(int folder, const std::string& name, const std::string& text, const Replacement& how)
{
    if (!isPlainFileName(name)) {
        errno = EINVAL;
        return false;
    }
    // Only a regular file of the owner's is replaced: a link, a folder or
    // another user's file at the name stays as it is.
    struct stat present {};
    // AT_SYMLINK_NOFOLLOW reports a link at name as a link, so the regular-file check refuses it.
    if (::fstatat(folder, name.c_str(), &present, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(present.st_mode)) {
            errno = EINVAL;
            return false;
        }
        if (how.owner != static_cast<uid_t>(-1) && present.st_uid != how.owner) {
            errno = EPERM;
            return false;
        }
    } else if (errno != ENOENT || how.mustExist) {
        return false;
    }

    std::string temporary;
    UniqueFd out;
    // O_EXCL with O_NOFOLLOW fails on any existing name, link or not. EEXIST means another random
    // name is tried, up to 100 of them, and any other error ends the call.
    for (int attempt = 0; attempt < 100 && out.get() < 0; ++attempt) {
        temporary = randomName(replacementPrefix(name), kReplacementLetters);
        if (temporary.empty())
            return false;
        out.reset(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           S_IRUSR | S_IWUSR));
        if (out.get() < 0 && errno != EEXIST)
            return false;
    }
    if (out.get() < 0)
        return false;

    // Locked while it is written, so that no sweep takes it for a leftover;
    // the owner's before it holds a byte, and never with the setuid, setgid
    // or sticky bits, whatever fails on the way.
    int error = 0;
    // The order matters. The lock comes first, so removeStaleReplacements cannot take the file.
    // Ownership changes before any byte is written. fchmod with 0777 drops the setuid, setgid and
    // sticky bits. fsync runs before renameat, so name never points at unflushed content.
    if (::flock(out.get(), LOCK_EX) != 0)
        error = errno;
    else if (::geteuid() == 0 && how.uid != static_cast<uid_t>(-1) && how.changeOwner(out.get(), how.uid, how.gid) != 0)
        error = errno;
    else if (!writeAll(out.get(), text))
        error = errno;
    else if (::fchmod(out.get(), how.mode & 0777) != 0)
        error = errno;
    else if (::fsync(out.get()) != 0)
        error = errno;
    else if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)
        error = errno;
    // error keeps the failing step's code, because unlinkat could overwrite errno.
    if (error != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        errno = error;
        return false;
    }
    // Closed only once in place; its bytes already reached the disk.
    out.reset();
    // Syncing the folder makes the rename itself durable. If this open or fsync fails, the call
    // still succeeds.
    const UniqueFd synced(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (synced.get() >= 0)
        ::fsync(synced.get());
    return true;
}

void removeStaleReplacements(int folder, const std::string& name, uid_t owner)
{
    // The folder is listed through a fresh descriptor, because closedir closes the descriptor
    // fdopendir was given. The caller's folder stays open.
    UniqueFd listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* entries = listing.get() >= 0 ? ::fdopendir(listing.get()) : nullptr;
    if (entries == nullptr)
        return;
    // Once fdopendir has taken the descriptor, closedir alone closes it, so the UniqueFd gives it
    // up.
    listing.release();
    // Names are collected first and removed after closedir, so unlinking never runs during the
    // readdir loop.
    std::vector<std::string> stale;
    while (const struct dirent* entry = ::readdir(entries)) {
        if (isReplacementOf(entry->d_name, name))
            stale.push_back(entry->d_name);
    }
    ::closedir(entries);

    for (const std::string& temporary : stale) {
        // Only regular files of ours or the owner's; a device is never opened.
        struct stat before {};
        if (::fstatat(folder, temporary.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(before.st_mode) ||
            (before.st_uid != ::geteuid() && before.st_uid != owner))
            continue;
        // O_NONBLOCK guards against a FIFO put at the name after fstatat. The inode and device
        // check then makes sure this is the file that was examined.
        const UniqueFd file(::openat(folder, temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status {};
        if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || status.st_ino != before.st_ino ||
            status.st_dev != before.st_dev)
            continue;
        // A write still running holds its replacement locked.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folder, temporary.c_str(), 0);
    }
}

UniqueFd createFreeFileAt(int folder, const std::string& name, mode_t mode, std::string& taken)
{
    taken.clear();
    if (!isPlainFileName(name)) {
        errno = EINVAL;
        return UniqueFd();
    }
    // "app.deb", "app (1).deb", ...; a leading dot starts no extension.
    const size_t dot = name.rfind('.');
    const bool extension = dot != std::string::npos && dot > 0;
    const std::string stem = extension ? name.substr(0, dot) : name;
    const std::string tail = extension ? name.substr(dot) : std::string();
    for (int n = 0; n < kFreeNameTries; ++n) {
        const std::string candidate = n == 0 ? name : stem + " (" + std::to_string(n) + ")" + tail;
        // O_EXCL never opens an existing file, and O_NOFOLLOW never goes through a link at the
        // name.
        UniqueFd file(::openat(folder, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (file.get() >= 0)
            taken = candidate;
        // Any error other than EEXIST ends the search at once, with openat's errno.
        if (file.get() >= 0 || errno != EEXIST)
            return file;
    }
    // n runs from 0 to kFreeNameTries-1, so the last name tried is "stem (99).ext".
    errno = EEXIST;
    return UniqueFd();
}

std::string randomName(const std::string& prefix, size_t count)
{
    // Each random byte picks one of these 62 characters by its remainder modulo 62.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::vector<unsigned char> random(count);
    // A failed or short getrandom gives the empty string, which callers treat as failure.
    if (::getrandom(random.data(), count, 0) != static_cast<ssize_t>(count))
        return std::string();
    std::string name = prefix;
    for (const unsigned char c : random)
        name += kLetters[c % (sizeof kLetters - 1)];
    return name;
}

bool readRegularFile(const std::string& path, size_t limit, std::string& text)
{
    std::string base;
    const UniqueFd folder = openParentFolder(path, base);
    if (folder.get() < 0)
        return false;
    return readRegularFileAt(folder.get(), base, limit, text);
}

bool controlledByOthers(const struct stat& folder)
{
    // The rules apply to root only. A root-owned folder with mode 1777 is not controlled, because
    // its sticky bit protects the names in it. Mode 0775 is controlled, because its group may swap
    // names in it.
    if (::geteuid() != 0)
        return false;
    if (folder.st_uid != 0)
        return true;
    return (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (folder.st_mode & S_ISVTX) == 0;
}

namespace {

// openFolder's walk; the folder reached as a path descriptor.
UniqueFd walkToFolder(const std::string& path, bool create, mode_t mode, FolderFacts* facts)
{
    // Every return goes through done, so facts receives what the walk had seen even on failure.
    FolderFacts seen;
    const auto done = [&](UniqueFd fd) {
        if (facts != nullptr)
            *facts = seen;
        return fd;
    };
    if (path.empty()) {
        errno = ENOENT;
        return done(UniqueFd());
    }
    std::deque<std::string> rest;
    appendComponents(path, rest, false);
    // A path starting with '/' walks from the root folder, any other from the working folder.
    UniqueFd folder(::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ::fstat(folder.get(), &seen.info) != 0)
        return done(UniqueFd());
    seen.othersOnTheWay = controlledByOthers(seen.info);
    int links = 0;
    int made = 0;
    while (!rest.empty()) {
        const std::string name = rest.front();
        // This is judged on the folder the next name lies in, before the step is taken.
        const bool others = controlledByOthers(seen.info);
        if (name == ".." && others) {
            errno = EACCES;
            return done(UniqueFd());
        }
        // O_PATH with O_NOFOLLOW opens a link itself, so the fstat below sees S_ISLNK instead of
        // the link's target.
        UniqueFd next(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        // The component is not popped, so the loop looks it up again after mkdirat. An EEXIST from
        // a name made meanwhile also gets looked up again. made caps the number of creation
        // attempts at 1000.
        if (next.get() < 0 && errno == ENOENT && create && ++made <= 1000) {
            if (::mkdirat(folder.get(), name.c_str(), mode) == 0) {
                if (others)
                    handOver(folder.get(), name, seen.info);
            } else if (errno != EEXIST) {
                return done(UniqueFd());
            }
            continue; // looked up again: whatever is there now
        }
        struct stat info {};
        if (next.get() < 0 || ::fstat(next.get(), &info) != 0)
            return done(UniqueFd());
        if (S_ISLNK(info.st_mode)) {
            if (others || ++links > kLinkLimit) {
                errno = ELOOP;
                return done(UniqueFd());
            }
            // Root follows no other user's link, wherever it stands (also in
            // a sticky folder of root's): what lies behind it is that user's.
            if (::geteuid() == 0 && info.st_uid != 0) {
                seen.info = info;
                seen.othersOnTheWay = true;
                errno = ELOOP;
                return done(UniqueFd());
            }
            char target[4096];
            // An empty name with an O_PATH descriptor of a link reads that link itself. Length 0
            // or a full buffer counts as failure, and both set ENAMETOOLONG.
            const ssize_t length = ::readlinkat(next.get(), "", target, sizeof target);
            if (length <= 0 || static_cast<size_t>(length) >= sizeof target) {
                errno = length < 0 ? errno : ENAMETOOLONG;
                return done(UniqueFd());
            }
            rest.pop_front();
            // With rest "l", "x" and l pointing to "a/b", rest becomes "a", "b", "x". A relative
            // target is walked from the current folder, and an absolute one restarts at the root.
            appendComponents(std::string(target, static_cast<size_t>(length)), rest, true);
            if (target[0] == '/') {
                folder.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (folder.get() < 0 || ::fstat(folder.get(), &seen.info) != 0)
                    return done(UniqueFd());
                seen.othersOnTheWay = seen.othersOnTheWay || controlledByOthers(seen.info);
            }
            continue;
        }
        // Anything that is neither link nor folder ends the walk, the last component included.
        if (!S_ISDIR(info.st_mode)) {
            errno = ENOTDIR;
            return done(UniqueFd());
        }
        rest.pop_front();
        // The folder left behind is closed by this move.
        folder = std::move(next);
        seen.info = info;
        seen.othersOnTheWay = seen.othersOnTheWay || controlledByOthers(info);
    }
    return done(std::move(folder));
}

} // namespace

UniqueFd openFolder(const std::string& path, bool create, mode_t mode, FolderFacts* facts)
{
    const UniqueFd folder = walkToFolder(path, create, mode, facts);
    // The path descriptor becomes a readable one. This needs read permission, which a folder
    // reachable only by search does not grant.
    return UniqueFd(folder.get() < 0 ? -1 : ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

UniqueFd searchFolder(const std::string& path, FolderFacts* facts)
{
    return walkToFolder(path, false, 0, facts);
}

UniqueFd openParentFolder(const std::string& path, std::string& base)
{
    const size_t slash = path.rfind('/');
    // "/etc/x" gives base "x" in "/etc", and "x" gives base "x" in the working folder. A path
    // ending in '/' gives an empty base.
    base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (slash == std::string::npos)
        return UniqueFd(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    // The way to the folder is openFolder's; its own name is never a link.
    const size_t inner = folder.rfind('/');
    const std::string name = inner == std::string::npos ? folder : folder.substr(inner + 1);
    // An empty name, "." or ".." is left to the walk, whose ".." rule applies to it.
    if (name.empty() || name == "." || name == "..")
        return walkToFolder(folder, false, 0, nullptr);
    const UniqueFd outer = walkToFolder(inner == std::string::npos ? std::string(".")
                                        : inner == 0               ? std::string("/")
                                                                   : folder.substr(0, inner),
                                        false, 0, nullptr);
    if (outer.get() < 0)
        return UniqueFd();
    return UniqueFd(::openat(outer.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool othersControlPath(const std::string& path)
{
    // A process without root's credentials is never led, so the walk is skipped.
    if (::geteuid() != 0)
        return false;
    FolderFacts facts;
    const UniqueFd folder = openFolder(path, false, 0, &facts);
    // ELOOP and EACCES are the codes the walk sets when it refuses a step, and both count as
    // control by others. ELOOP also comes after more than kLinkLimit links.
    return facts.othersOnTheWay || (folder.get() < 0 && (errno == ELOOP || errno == EACCES));
}

std::vector<std::string> buildUserEnvironment(const PasswordEntry* entry, const std::vector<std::string>& handedOn,
                                              bool login)
{
    const bool superUser = entry != nullptr && entry->uid == 0;
    // Only a login of the super-user gets the sbin folders. A non-login environment for root gets
    // the short PATH.
    std::vector<std::string> environment = {login && superUser
                                                ? "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
                                                : "PATH=/usr/local/bin:/usr/bin:/bin"};
    if (entry != nullptr) {
        environment.push_back("HOME=" + (entry->home.empty() ? std::string("/") : entry->home));
        environment.push_back("USER=" + entry->name);
        environment.push_back("LOGNAME=" + entry->name);
        if (login)
            environment.push_back("SHELL=" + (entry->shell.empty() ? std::string("/bin/sh") : entry->shell));
    }
    // handedOn is appended unchanged, after the entries made here.
    environment.insert(environment.end(), handedOn.begin(), handedOn.end());
    return environment;
}

std::vector<std::string> userEnvironment(uid_t uid)
{
    std::vector<std::string> handedOn;
    for (const std::string& entry : startEnvironment()) {
        // The name is everything before the first '='. An entry without one is its whole text.
        const std::string name = entry.substr(0, entry.find('='));
        // compare on the first three characters matches any name starting with "LC_". Shorter
        // names simply do not match.
        if (name == "LANG" || name == "LANGUAGE" || name.compare(0, 3, "LC_") == 0 || name == "DISPLAY" ||
            name == "WAYLAND_DISPLAY" || name == "XAUTHORITY")
            handedOn.push_back(entry);
    }
    // The user's own runtime folder and bus, never the starter's.
    const std::string runtime = "/run/user/" + std::to_string(uid);
    struct stat info {};
    // lstat keeps a link at these names from being followed. The folder and socket must both
    // belong to uid.
    if (::lstat(runtime.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid) {
        handedOn.push_back("XDG_RUNTIME_DIR=" + runtime);
        if (::lstat((runtime + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == uid)
            handedOn.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
    }
    PasswordEntry entry;
    // Without a password entry, the environment has PATH and handedOn only.
    return buildUserEnvironment(passwordEntry(uid, entry) ? &entry : nullptr, handedOn, false);
}

std::string asUserProgram()
{
    try {
        // Any exception while reading our own folder gives the empty result.
        const std::string own = static_cast<const char*>(SGetModuleFolder());
        return (own == TESSAL_INSTALL_BINDIR ? std::string(TESSAL_INSTALL_HELPER_DIR) : own) + "/tessalvpn-as-user";
    } catch (...) {
        return std::string();
    }
}

bool runAsUser(const UserIdentity* identity, const std::vector<std::string>& args, const std::vector<int>& handed,
               std::string& result, long long boundMs)
{
    int channel[2] = {-1, -1};
    // O_CLOEXEC keeps other children from inheriting the pipe. This child gets the write end only
    // as its standard output, through handed.
    if (::pipe2(channel, O_CLOEXEC) != 0) {
        result = std::string("Cannot start a child process: ") + std::strerror(errno);
        return false;
    }
    UniqueFd in(channel[0]);
    UniqueFd out(channel[1]);
    ChildStart start;
    start.args = args;
    start.handed.emplace_back(out.get(), STDOUT_FILENO);
    for (size_t i = 0; i < handed.size(); ++i)
        start.handed.emplace_back(handed[i], 3 + static_cast<int>(i));
    start.identity = identity;
    if (identity != nullptr)
        start.environment = userEnvironment(identity->uid);
    start.directory = "/";
    // A group of its own: what it starts goes with it at the bound.
    start.ownSession = true;
    start.startMs = boundMs;
    // The deadline is taken before the start, so the start's own time counts against boundMs.
    const long long deadline = monotonicMs() + boundMs;
    const ChildRun run = startProcess(start);
    // The parent's write end must close, or the read end never sees end of file while the parent
    // itself holds it open.
    out.reset();
    if (!run.started()) {
        result = std::string("Cannot start a child process: ") + std::strerror(run.error);
        return false;
    }
    std::string text;
    char buffer[4096];
    bool late = false;
    for (;;) {
        const long long left = deadline - monotonicMs();
        pollfd ready{in.get(), POLLIN, 0};
        // left is recomputed on each pass, and poll's timeout is capped to fit an int. Once left
        // is zero or less, polled is 0 and the run counts as late.
        const int polled = left > 0 ? ::poll(&ready, 1, static_cast<int>(std::min(left, 1000000LL))) : 0;
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0) {
            late = true;
            break;
        }
        const ssize_t n = polled < 0 ? -1 : ::read(in.get(), buffer, sizeof buffer);
        // End of file or a read error other than EINTR ends reading. An interrupted read is simply
        // tried again.
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
    }
    ChildRun end;
    // Still at work when its output did not end in time: killed with
    // whatever it started, also when it has ended itself and left them.
    if (late)
        killChild(run.pid, end, -1, true);
    // A child that closed its output but does not exit before the deadline is reported the same
    // way as one that ran out of time.
    if (late || !waitForEnd(run.pid, deadline, end, true)) {
        result = "The child process did not finish within " + std::to_string(boundMs) + " ms";
        return false;
    }
    // Success needs a normal exit with status 0. Death by a signal counts as failure.
    const bool ran = WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0;
    // A child that failed but printed something has its output returned as result. Only a silent
    // failure gets the fixed message.
    result = text.empty() && !ran ? std::string("The child process ended without a result") : text;
    return ran;
}
