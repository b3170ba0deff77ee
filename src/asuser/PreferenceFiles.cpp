/*
 * Reads, edits and replaces a user's preference files. Each file is opened through its folder's
 * descriptor, and with an owner the path is first resolved and confined to that owner's home.
 * readFileLimited and writeFileContents each open the file again on their own. cleanPreferenceFile
 * runs the whole round in order: sweep stale replacements, read with a size cap, apply each
 * scheme's edit, and write only on change. Writing goes through replaceFileAt, with changeOwner as
 * the one piece of process-wide state a test may swap.
 */
#include "asuser/PreferenceFiles.h"
#include "foundation/m_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "asuser/AsUserTestSeam.h"
#include "foundation/UserFiles.h"

namespace tessal {
namespace qt {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error)
{
    throw std::runtime_error(what + " " + quotedPath(path) + ": " + std::strerror(error));
}

// Compares text only, so both paths are expected to be already canonical.
bool isInside(const fs::path& path, const fs::path& folder)
{
    const std::string p = path.string();
    std::string f = folder.string();
    // The root contains every absolute path except "/" itself.
    if (f == "/")
        return p.size() > 1 && p[0] == '/';
    // The added slash keeps "/home/ab" from containing "/home/abc/x", and makes the folder itself
    // not count as inside.
    if (!f.empty() && f.back() != '/')
        f += '/';
    return p.compare(0, f.size(), f) == 0;
}

// The file opened for reading through its folder, never through a symbolic
// link as its last component; with an owner also confined to their home.
struct OpenedFile {
    UniqueFd folder;
    UniqueFd file;
    std::string name;
    struct stat status {};
};

// The folder that holds path, confined to the owner's home; name receives
// the file's name in it.
void openProfileFolder(const std::string& path, const ProfileOwner* owner, UniqueFd& opened, std::string& name)
{
    fs::path target(path);
    if (owner != nullptr) {
        // canonical resolves every link and throws filesystem_error when the path does not exist;
        // without an owner, the path is used as given.
        target = fs::canonical(target);
        if (!isInside(target, fs::weakly_canonical(owner->home)))
            throw std::runtime_error("File " + quotedPath(path) + " lies outside the home folder " +
                                     quotedPath(owner->home));
    }
    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = ".";
    name = target.filename().string();

    opened.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (opened.get() < 0)
        fail("Cannot open folder", folder.string(), errno);
    if (owner != nullptr) {
        // The folder really opened is the one checked, not one swapped in since.
        std::error_code error;
        // The kernel's link for the open descriptor names the folder actually opened; a rename or
        // link swapped in after the check gives a different path.
        const fs::path really = fs::read_symlink("/proc/self/fd/" + std::to_string(opened.get()), error);
        if (error || really != folder)
            throw std::runtime_error("Folder " + quotedPath(folder.string()) + " changed while it was opened");
    }
}

void openPreferenceFile(const std::string& path, const ProfileOwner* owner, OpenedFile& opened)
{
    openProfileFolder(path, owner, opened.folder, opened.name);
    // Without an owner, uid_t(-1) is passed as the uid.
    opened.file =
        openUserFileAt(opened.folder.get(), opened.name, owner != nullptr ? owner->uid : uid_t(-1), opened.status);
    if (opened.file.get() >= 0)
        return;
    // EINVAL and EPERM from openUserFileAt become the two messages below; any other errno is
    // reported through strerror.
    if (errno == EINVAL)
        throw std::runtime_error("File " + quotedPath(path) + " is not a regular file");
    if (errno == EPERM && owner != nullptr)
        throw std::runtime_error("File " + quotedPath(path) + " is not owned by the user (uid " +
                                 std::to_string(owner->uid) + ")");
    fail("Cannot open file", path, errno);
}

// How a replacement is handed to the file's owner.
AsUserTestSeam::ChangeOwner changeOwner = ::fchown;

std::string tooBig(const std::string& path, std::uintmax_t limit)
{
    return "File " + quotedPath(path) + " is too big (more than " + std::to_string(limit) + " bytes)";
}

} // namespace

std::string quotedPath(const std::string& path)
{
    // For example, a"b&c becomes "a&"b&&c".
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '&')
            quoted += '&';
        quoted += c;
    }
    return quoted + "\"";
}

bool isMissing(const std::string& path)
{
    std::error_code error;
    // symlink_status does not follow the last link, so a dangling link is not missing; an error
    // other than not found gives a type other than not_found, so that path counts as present.
    return fs::symlink_status(path, error).type() == fs::file_type::not_found;
}

std::string readFileLimited(const std::string& path, std::uintmax_t limit, const ProfileOwner* owner)
{
    // The size is checked by path before opening; the read below is capped by the same limit in
    // case the file grows in between.
    if (fs::file_size(path) > limit)
        throw std::runtime_error(tooBig(path, limit));

    OpenedFile opened;
    openPreferenceFile(path, owner, opened);
    std::string text;
    if (!readInPieces(opened.file.get(), limit, [&text](const char* piece, size_t size) {
            text.append(piece, size);
            return true;
        })) {
        // EFBIG from readInPieces is reported like the size check above.
        if (errno == EFBIG)
            throw std::runtime_error(tooBig(path, limit));
        fail("Cannot read file", path, errno);
    }
    return text;
}

// Returns the previous function so that a test can restore it.
AsUserTestSeam::ChangeOwner AsUserTestSeam::setChangeOwner(ChangeOwner change)
{
    const ChangeOwner before = changeOwner;
    changeOwner = change;
    return before;
}

void removeStaleTemporaries(const std::string& path, const ProfileOwner* owner)
{
    UniqueFd folder;
    std::string name;
    // Any failure to open the folder, including a path outside the home, means nothing is swept.
    try {
        openProfileFolder(path, owner, folder, name);
    } catch (const std::exception&) {
        return;
    }
    removeStaleReplacements(folder.get(), name, owner != nullptr ? owner->uid : uid_t(-1));
}

void writeFileContents(const std::string& path, const std::string& text, const ProfileOwner* owner)
{
    OpenedFile opened;
    openPreferenceFile(path, owner, opened);
    // The owner's mode, less the setuid, setgid and sticky bits: a root run
    // must not leave a privileged file in the user's folder.
    Replacement how;
    // 0777 drops the 07000 bits, so 04644 becomes 0644.
    how.mode = opened.status.st_mode & 0777;
    // Owner and group come from the opened file's own status, not from the ProfileOwner.
    how.owner = opened.status.st_uid;
    how.uid = opened.status.st_uid;
    how.gid = opened.status.st_gid;
    how.mustExist = true;
    how.changeOwner = changeOwner;
    if (!replaceFileAt(opened.folder.get(), opened.name, text, how))
        fail("Cannot write file", path, errno);
}

void cleanPreferenceFile(const std::string& path, const ProfileOwner& owner, const std::vector<std::string>& schemes,
                         const std::function<bool(std::string&, const std::string&)>& edit)
{
    // The sweep runs before the read, so leftovers from a killed run never pile up beside the
    // file.
    removeStaleTemporaries(path, &owner);
    std::string text = readFileLimited(path, kPreferenceFileLimit, &owner);
    bool changed = false;
    // |= runs every scheme even after one has already changed the text; each error is rethrown
    // naming the file.
    for (const std::string& scheme : schemes)
        changed |= editPreferenceText(path, [&] { return edit(text, scheme); });
    // An unchanged file is never rewritten.
    if (changed)
        writeFileContents(path, text, &owner);
}

} // namespace qt
} // namespace tessal
