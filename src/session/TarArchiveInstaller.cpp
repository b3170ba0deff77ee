/*
 * Unpacks a tar archive in one of two ways: Install unpacks into a staging folder beside the
 * destination, and UnTar unpacks straight into a given folder. Both find a tar program from a
 * fixed list, open the target folder by descriptor, open the archive and the installer log through
 * openArchive, and turn the unpack's result text into a log entry and a boolean through
 * reportUnpack. When actingAs finds a folder that others control and that root does not own, the
 * work runs as that folder's owner. Install reports only by emitting Success or Failure.
 */
#include "session/TarArchiveInstaller.h"

#include "session/InstallerProcess.h"

#include "asuser/TarUnpack.h"

#include "foundation/IUErrorLog.h"
#include "foundation/UserFiles.h"
#include "foundation/m_system.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace tessal {
namespace qt {

namespace {
constexpr const char* kLogFile = "TarArchiveInstaller";
// The as-user program's unpack gets a little more than tar.
constexpr long long kUnpackBoundMs = kTarBoundMs + 60000;

// Who does the work in a folder: its owner, when root would otherwise work
// in a folder another user controls; null for this process as it is.
const UserIdentity* actingAs(const FolderFacts& facts, UserIdentity& identity)
{
    // A folder that only its owner controls, or one that root owns, needs no change of identity.
    if (!controlledByOthers(facts.info) || facts.info.st_uid == 0)
        return nullptr;
    // The identity is written into the caller's object, so the returned pointer is valid only as
    // long as the caller's variable lives.
    identity = userIdentity(facts.info.st_uid, facts.info.st_gid);
    return &identity;
}

// The archive as this process may read it (a regular file of sane size,
// never through a link, never blocking) and the installer log.
bool openArchive(const std::string& file, UniqueFd& archive, UniqueFd& log)
{
    struct stat status {};
    archive = openRegularFile(file, status);
    // An archive over kPackageFileLimit is closed and errno set to EFBIG, so the error branch
    // below logs it the same way as a failed open.
    if (archive.get() >= 0 && static_cast<unsigned long long>(status.st_size) > kPackageFileLimit) {
        archive.reset();
        errno = EFBIG;
    }
    if (archive.get() < 0) {
        // errno is turned into text at once, before the logging call can change it.
        const std::string why = std::strerror(errno);
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat(kUnpackFailed, file, why));
        return false;
    }
    QString error;
    log.reset(openInstallerLog(error));
    if (log.get() < 0) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, error);
        return false;
    }
    return true;
}

bool reportUnpack(bool ran, const std::string& result)
{
    // Success needs both a run and no result text; any text at all counts as failure.
    if (ran && result.empty()) {
        ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, "Succesfully un-archived");
        return true;
    }
    // A result with a newline is split: its first line becomes the format and the rest its
    // argument, so "X %1\ndetail" logs "X %1" filled with "detail". Without a newline, or when
    // nothing ran, the whole text goes into kUnpackFailed.
    const size_t split = result.find('\n');
    if (!ran || split == std::string::npos)
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat(kUnpackFailed, result));
    else
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__,
                   makeArgFormat(result.substr(0, split).c_str(), result.substr(split + 1)));
    return false;
}

} // namespace

std::string findTarUtility()
{
    // The first path that exists wins; when none exists the result is empty.
    for (const char* tar : {"/bin/tar", "/usr/bin/tar", "/usr/local/bin/tar"}) {
        if (QFile::exists(QString::fromUtf8(tar)))
            return tar;
    }
    return std::string();
}

TarArchiveInstaller::TarArchiveInstaller(const QString& destination, QObject* parent)
    : Installer(parent), m_destination(destination)
{}

void TarArchiveInstaller::Install(std::string file)
{
    ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Installing filename", file));
    // The path is stored before unpacking, so packageFile() returns it even when the unpack fails.
    m_packageFile = QString::fromStdString(file);
    if (unpackInPlace(file))
        emit Success();
    else
        emit Failure(QStringLiteral("Failed to unpack package"));
}

bool TarArchiveInstaller::unpackInPlace(const std::string& file)
{
    const QFileInfo destination(m_destination);
    const std::string parentPath = QFile::encodeName(destination.absolutePath()).toStdString();
    const std::string name = QFile::encodeName(destination.fileName()).toStdString();
    const std::string tar = findTarUtility();
    if (tar.empty()) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, "Cannot search 'tar' utility");
        return false;
    }
    FolderFacts facts;
    // The parent folder is created with mode 0777 when it is missing; facts is filled here for
    // actingAs below.
    const UniqueFd parent = openFolder(parentPath, true, 0777, &facts);
    if (parent.get() < 0) {
        const std::string why = std::strerror(errno);
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat(kCannotCreate, parentPath, why));
        return false;
    }
    UniqueFd archive;
    UniqueFd log;
    if (!openArchive(file, archive, log))
        return false;
    // The staging name starts with a dot and the destination name; an empty result means
    // randomName failed, with errno set.
    const std::string staging = randomName("." + name + ".", 6);
    if (staging.empty()) {
        const std::string why = std::strerror(errno);
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat(kCannotCreate, parentPath, why));
        return false;
    }
    ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("filename, location", file, parentPath + "/" + staging));
    UserIdentity identity;
    // identity is filled only when actingAs returns non-null.
    if (actingAs(facts, identity) == nullptr)
        return reportUnpack(true, unpackStaged(parent.get(), parentPath, name, staging, archive.get(), log.get(), tar));
    // In a folder another user controls the work is done as its owner.
    std::string result;
    // The as-user program gets descriptors of the parent, the archive and the log rather than
    // paths, bounded by kUnpackBoundMs, which is 60 s more than kTarBoundMs.
    const bool ran = runAsUser(&identity, {asUserProgram(), "unpack", parentPath, name, staging, tar},
                               {parent.get(), archive.get(), log.get()}, result, kUnpackBoundMs);
    return reportUnpack(ran, result);
}

bool TarArchiveInstaller::UnTar(const std::string& file, const QString& location)
{
    ULOG_VERBOSE(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("filename, location", file, location));
    const std::string tar = findTarUtility();
    if (tar.empty()) {
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, "Cannot search 'tar' utility");
        return false;
    }
    const std::string path = QFile::encodeName(location).toStdString();
    FolderFacts facts;
    UniqueFd folder = openFolder(path, false, 0, &facts);
    // Only a missing folder is created; any other open error falls through to the failure below.
    if (folder.get() < 0 && errno == ENOENT) {
        ULOG_WARNING(kLogFile, __PRETTY_FUNCTION__, makeArgFormat("Install dir doesn't exist, creating", location));
        folder = openFolder(path, true, 0777, &facts);
    }
    if (folder.get() < 0) {
        const std::string why = std::strerror(errno);
        ULOG_ERROR(kLogFile, __PRETTY_FUNCTION__, makeArgFormat(kCannotCreate, location, why));
        return false;
    }
    UniqueFd archive;
    UniqueFd log;
    if (!openArchive(file, archive, log))
        return false;
    UserIdentity identity;
    // The run is always counted as having happened, so only non-empty text from runTar fails; a
    // null identity means tar runs as this process.
    return reportUnpack(true, runTar(tar, folder.get(), archive.get(), log.get(), actingAs(facts, identity)));
}

} // namespace qt
} // namespace tessal
