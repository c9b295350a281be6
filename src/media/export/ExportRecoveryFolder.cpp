/*
 * Opens the output folder named by a stale export lock without following any link, and keeps its
 * descriptor so recovery acts on that folder even if its path changes meanwhile. Open accepts the
 * folder only when it holds a lock file of this user that names the given holder process and
 * journal. The lock's identity is kept, so RemoveLock deletes only that same file. OwnName limits
 * recovery to the entries the lock covers, and IdentityOf, Remove and PutBack work on names
 * relative to the open folder. A failing Open returns its reason in words.
 */
#include "media/export/ExportRecoveryFolder.h"

#include "app/UserFileGuard.h"
#include "media/export/ExportTargetLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// QFile::encodeName gives the bytes that the system calls expect for a path.
QByteArray EncodedPath(QString const& path)
{
    return QFile::encodeName(path);
}

FileIdentity IdentityFrom(struct stat const& status)
{
    FileIdentity identity;
    identity.device = static_cast<quint64>(status.st_dev);
    identity.inode = static_cast<quint64>(status.st_ino);
    identity.size = static_cast<qint64>(status.st_size);
    // Time in nanoseconds: 12 s and 500 ns give 12000000500.
    identity.modifiedNs = static_cast<qint64>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
    return identity;
}

QString ErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The folder at the absolute, clean `path` by a walk from the root, one
// component at a time, none of them followed if it is a link.
int OpenFolderByComponents(QByteArray const& path)
{
    // Each step opens the next component under the previous descriptor with O_NOFOLLOW, so a link
    // anywhere fails the walk. Once an open fails, fd stays negative and -1 is returned, with that
    // open's errno kept across the close.
    int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (QByteArray const& component : path.split('/'))
    {
        if (fd < 0 || component.isEmpty())
        {
            continue;
        }
        int const next = ::openat(fd, component.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int const error = errno;
        ::close(fd);
        errno = error;
        fd = next;
    }
    return fd;
}

// What the lock file `name` in the folder `fd` holds: only a regular file
// of this user, not a link, read through the guarded open and known to be
// the entry found in that folder.
bool ReadLock(int fd, QString const& folder, QString const& name, QByteArray& bytes, FileIdentity& identity,
              QString& reason)
{
    struct stat entry = {};
    // The entry is checked without following it, before anything is opened.
    if (::fstatat(fd, EncodedPath(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
    {
        reason = ErrorText(errno);
        return false;
    }
    if (S_ISLNK(entry.st_mode))
    {
        reason = QStringLiteral("a link");
        return false;
    }
    if (!S_ISREG(entry.st_mode) || entry.st_uid != ::geteuid())
    {
        reason = S_ISREG(entry.st_mode) ? QStringLiteral("another user's") : QStringLiteral("not a regular file");
        return false;
    }
    // This opens by path again, so the opened file's device and inode must match the entry checked
    // above; otherwise it was swapped in between.
    int const lockFd = UserFileGuard::OpenDescriptor(QDir(folder).filePath(name), ExportTargetLock::MAXIMUM_SIZE,
                                                     reason);
    if (lockFd < 0)
    {
        return false;
    }
    struct stat opened = {};
    bool same = ::fstat(lockFd, &opened) == 0 && opened.st_dev == entry.st_dev && opened.st_ino == entry.st_ino;
    bytes.clear();
    char buffer[4096];
    // Reading stops once more than MAXIMUM_SIZE bytes have arrived, which is refused below. A read
    // error also counts as a change.
    for (ssize_t got = 0; same && bytes.size() <= ExportTargetLock::MAXIMUM_SIZE;)
    {
        got = ::read(lockFd, buffer, sizeof buffer);
        if (got <= 0)
        {
            same = got == 0;
            break;
        }
        bytes.append(buffer, got);
    }
    ::close(lockFd);
    if (!same || bytes.size() > ExportTargetLock::MAXIMUM_SIZE)
    {
        reason = QStringLiteral("changed while it was read");
        return false;
    }
    // The identity comes from the opened file, and RemoveLock compares against it later.
    identity = IdentityFrom(opened);
    return true;
}
} // namespace

ExportRecoveryFolder::~ExportRecoveryFolder()
{
    if (mFd >= 0)
    {
        ::close(mFd);
    }
}

bool ExportRecoveryFolder::Open(QString const& lockPath, ProcessIdentity const& holder, QString const& journalPath,
                                QString& reason)
{
    QString const path = QDir::cleanPath(lockPath);
    QString const folder = QFileInfo(path).path();
    QString const lockName = QFileInfo(path).fileName();
    // Only an absolute path whose file name ExportTargetLock recognises as a lock name is
    // considered.
    if (lockPath.isEmpty() || !QDir::isAbsolutePath(path) || !ExportTargetLock::IsLockName(lockName))
    {
        reason = QStringLiteral("its lock path is not one an export makes: %1").arg(lockPath);
        return false;
    }
    // Never through a link: a folder swapped for one, or for a path through
    // one, is refused at the open.
    int const fd = OpenFolderWithoutLinks(folder);
    if (fd < 0)
    {
        int const error = errno;
        QString const canonical = QFileInfo(folder).canonicalFilePath();
        // The reason tells a folder that is itself a link apart from a path through a link and
        // from other open errors.
        reason = QFileInfo(folder).isSymLink() ? QStringLiteral("its output folder %1 is a link").arg(folder)
                 : !canonical.isEmpty() && canonical != folder
                     ? QStringLiteral("its output folder %1 is reached through a link").arg(folder)
                     : QStringLiteral("its output folder %1: %2").arg(folder, ErrorText(error));
        return false;
    }
    QByteArray bytes;
    FileIdentity identity;
    QString why;
    if (!ReadLock(fd, folder, lockName, bytes, identity, why))
    {
        ::close(fd);
        reason = QStringLiteral("no lock of its export at %1 (%2)").arg(path, why);
        return false;
    }
    ProcessIdentity named;
    QString namedJournal;
    QString const canonicalJournal = QFileInfo(journalPath).canonicalFilePath();
    // Both the holder and the journal must match. Journals are compared by canonical path, so a
    // journal that no longer exists refuses the folder.
    if (!ExportTargetLock::Parse(bytes, named, namedJournal) || !(named == holder) || canonicalJournal.isEmpty() ||
        QFileInfo(namedJournal).canonicalFilePath() != canonicalJournal)
    {
        ::close(fd);
        reason = QStringLiteral("the lock at %1 is not its export's").arg(path);
        return false;
    }
    // A folder opened before is closed only once the new one has passed every check.
    if (mFd >= 0)
    {
        ::close(mFd);
    }
    mFd = fd;
    mPath = folder;
    mLockName = lockName;
    mLock = identity;
    return true;
}

int ExportRecoveryFolder::OpenFolderWithoutLinks(QString const& path, bool byComponents)
{
    QByteArray const encoded = EncodedPath(path);
    if (!byComponents)
    {
        open_how how = {};
        how.flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        // RESOLVE_NO_SYMLINKS refuses a link in any component, not only the last one.
        how.resolve = RESOLVE_NO_SYMLINKS;
        long const fd = ::syscall(SYS_openat2, AT_FDCWD, encoded.constData(), &how, sizeof how);
        // Other errors, such as a missing folder, are returned as they are; only ENOSYS or EPERM
        // fall back to the walk.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
        {
            return int(fd);
        }
    }
    // A kernel before openat2 (Linux 5.6), or a sandbox that refuses the
    // calls it does not know.
    return OpenFolderByComponents(encoded);
}

QString ExportRecoveryFolder::Path() const
{
    return mPath;
}

QString ExportRecoveryFolder::OwnName(QString const& path) const
{
    QString const cleaned = QDir::cleanPath(path);
    QString const name = QFileInfo(cleaned).fileName();
    // Only a name directly in the open folder may be claimed, and never the lock itself.
    if (mFd < 0 || path.isEmpty() || QFileInfo(cleaned).path() != mPath || name.isEmpty() || name == mLockName)
    {
        return QString();
    }
    // A movie or sound file by the name locked; a picture by its sequence's
    // base name and extension, which its lock is made for.
    QStringList candidates = {name};
    // For example, "shot.0012.png" also tries "shot.png", and so does "shot.-3.png". The name is
    // returned when a candidate's lock name equals the one opened.
    static QRegularExpression const picture(QStringLiteral("^(.+)\\.-?[0-9]+\\.([^.]+)$"));
    QRegularExpressionMatch const match = picture.match(name);
    if (match.hasMatch())
    {
        candidates.append(QStringLiteral("%1.%2").arg(match.captured(1), match.captured(2)));
    }
    for (QString const& candidate : std::as_const(candidates))
    {
        if (QFileInfo(ExportTargetLock::LockPath(mPath, candidate)).fileName() == mLockName)
        {
            return name;
        }
    }
    return QString();
}

FileIdentity ExportRecoveryFolder::IdentityOf(QString const& name) const
{
    struct stat status = {};
    // The entry itself is described, not a link's target; a missing entry gives a default
    // FileIdentity.
    if (mFd < 0 || name.isEmpty() || ::fstatat(mFd, EncodedPath(name).constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
    {
        return FileIdentity();
    }
    return IdentityFrom(status);
}

bool ExportRecoveryFolder::Remove(QString const& name) const
{
    return mFd >= 0 && !name.isEmpty() && ::unlinkat(mFd, EncodedPath(name).constData(), 0) == 0;
}

bool ExportRecoveryFolder::PutBack(QString const& keptPath, QString const& name) const
{
    if (mFd < 0 || name.isEmpty())
    {
        return false;
    }
    QString const keptFolder = QFileInfo(QDir::cleanPath(keptPath)).path();
    // A kept file inside the open folder is moved by its name under the descriptor; one elsewhere
    // is moved by its full path.
    int const fromFd = keptFolder == mPath ? mFd : AT_FDCWD;
    QByteArray const from = EncodedPath(fromFd == mFd ? QFileInfo(keptPath).fileName() : keptPath);
    QByteArray const to = EncodedPath(name);
    // RENAME_NOREPLACE makes the rename fail if another file has taken the name meanwhile.
    if (::renameat2(fromFd, from.constData(), mFd, to.constData(), RENAME_NOREPLACE) == 0)
    {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS)
    {
        return false;
    }
    // A file system that cannot refuse to replace in the rename itself.
    if (IdentityOf(name).IsValid())
    {
        // Without that flag, an entry already at the name is checked for first and left in place.
        return false;
    }
    return ::renameat(fromFd, from.constData(), mFd, to.constData()) == 0;
}

bool ExportRecoveryFolder::RemoveLock() const
{
    // The lock is removed only while it is still the file read at Open: same device, inode, size
    // and modification time.
    return mFd >= 0 && IdentityOf(mLockName) == mLock && Remove(mLockName);
}
