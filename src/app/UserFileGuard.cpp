#include "app/UserFileGuard.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <qplatformdefs.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
QString TooLarge(qint64 size, qint64 maximumSize)
{
    return QStringLiteral("%1 bytes, more than %2").arg(size).arg(maximumSize);
}
} // namespace

bool UserFileGuard::IsReadable(QString const& path, QString& reason, qint64 maximumSize)
{
    QFileInfo const info(path);
    if (!info.exists() && !info.isSymLink())
    {
        return true;
    }
    if (!info.isFile())
    {
        reason = QStringLiteral("not a regular file");
        return false;
    }
    if (info.size() > maximumSize)
    {
        reason = TooLarge(info.size(), maximumSize);
        return false;
    }
    return true;
}

int UserFileGuard::OpenDescriptor(QString const& path, qint64 maximumSize, QString& reason)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
    {
        reason = QStringLiteral("no such file");
        return -1;
    }
    // The check before the open keeps devices from being opened at all.
    if (!IsReadable(path, reason, maximumSize))
    {
        return -1;
    }
    int const fd = QT_OPEN(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
    {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    QT_STATBUF info;
    bool const regular = QT_FSTAT(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!regular || info.st_size > maximumSize)
    {
        reason = regular ? TooLarge(info.st_size, maximumSize) : QStringLiteral("not a regular file");
        QT_CLOSE(fd);
        return -1;
    }
    // A regular file never blocks; its reads go on as usual.
    int const flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
    {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

qint64 UserFileGuard::Read(int descriptor, char* data, qint64 size, QString& reason)
{
    for (;;)
    {
        ssize_t const got = ::read(descriptor, data, static_cast<size_t>(size));
        if (got >= 0)
        {
            return got;
        }
        if (errno != EINTR)
        {
            reason = QString::fromLocal8Bit(std::strerror(errno));
            return -1;
        }
    }
}

bool UserFileGuard::ReadAll(QString const& path, qint64 maximumSize, QByteArray& bytes, QString& reason,
                            QDateTime* modified)
{
    bytes.clear();
    // Read and closed here rather than handed to a QFile: a descriptor of a
    // user's file is closed by the code that opened it, where the race checks
    // of the test builds see it go (they do not follow Qt's own closes, and
    // would take the number's next owner on another thread for a race).
    int const fd = OpenDescriptor(path, maximumSize, reason);
    if (fd < 0)
    {
        return false;
    }
    QT_STATBUF info;
    bool const stated = QT_FSTAT(fd, &info) == 0;
    if (modified)
    {
        // Of the descriptor: the file that is read, whatever the path names now.
        *modified = stated ? QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(info.st_mtim.tv_sec) * 1000 +
                                                            info.st_mtim.tv_nsec / 1000000)
                           : QDateTime();
    }
    // The size the open saw is only a hint: read to the end, one byte past
    // the cap at most, which tells a file too large.
    constexpr qint64 CHUNK_SIZE = 1024 * 1024;
    qint64 const limit = maximumSize + 1;
    bytes.reserve(qMin<qint64>(stated ? info.st_size : 0, maximumSize) + CHUNK_SIZE);
    bool failed = false;
    while (bytes.size() < limit)
    {
        // Whole chunks: some files read only in multiples of a record
        // (/proc/self/pagemap's 8 bytes). What goes past the cap is cut.
        qint64 const offset = bytes.size();
        bytes.resize(offset + CHUNK_SIZE);
        qint64 const got = Read(fd, bytes.data() + offset, CHUNK_SIZE, reason);
        bytes.resize(qMin(offset + qMax<qint64>(got, 0), limit));
        if (got <= 0)
        {
            failed = got < 0;
            break;
        }
    }
    QT_CLOSE(fd);
    if (failed)
    {
        bytes.clear();
        return false;
    }
    if (bytes.size() > maximumSize)
    {
        bytes.clear();
        reason = QStringLiteral("more than %1 bytes").arg(maximumSize);
        return false;
    }
    return true;
}
