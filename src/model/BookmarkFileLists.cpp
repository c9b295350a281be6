#include "model/BookmarkFileLists.h"

#include <QString>

namespace
{
// A section or key name longer than this cannot spell "main" or "frames",
// however escaped.
constexpr qsizetype NAME_LIMIT = 256;

bool IsLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// One line as QSettings cuts an INI file: from its first character that is
// no space to a line break or a ";" outside quotes (a line break inside
// quotes or after a backslash continues it); a line that starts with ";" is
// a comment and passed over. False at the end of the bytes.
bool NextLine(QByteArrayView data, qsizetype& position, qsizetype& lineStart, qsizetype& lineLength,
              qsizetype& equals)
{
    qsizetype const size = data.size();
    bool inQuotes = false;
    equals = -1;
    lineStart = position;
    while (lineStart < size && IsLineSpace(data.at(lineStart)))
    {
        ++lineStart;
    }
    qsizetype i = lineStart;
    while (i < size)
    {
        char const c = data.at(i++);
        if (c == '=')
        {
            if (!inQuotes && equals < 0)
            {
                equals = i - 1;
            }
        }
        else if (c == '\n' || c == '\r')
        {
            if (i == lineStart + 1)
            {
                ++lineStart;
            }
            else if (!inQuotes)
            {
                --i;
                break;
            }
        }
        else if (c == '\\')
        {
            if (i < size)
            {
                char const next = data.at(i++);
                if (i < size)
                {
                    char const after = data.at(i);
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                    {
                        ++i;
                    }
                }
            }
        }
        else if (c == '"')
        {
            inQuotes = !inQuotes;
        }
        else if (c == ';')
        {
            if (i == lineStart + 1)
            {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                {
                    ++i;
                }
                while (i < size && IsLineSpace(data.at(i)))
                {
                    ++i;
                }
                lineStart = i;
            }
            else if (!inQuotes)
            {
                --i;
                break;
            }
        }
    }
    position = i;
    lineLength = i - lineStart;
    return lineLength > 0;
}

// A section or key name as QSettings reads it: "%XX" and "%UXXXX" stand for
// a character, a backslash for a slash.
QString UnescapedName(QByteArrayView name)
{
    QString const decoded = QString::fromUtf8(name);
    QString result;
    qsizetype i = 0;
    while (i < decoded.size())
    {
        QChar const c = decoded.at(i);
        if (c == u'\\')
        {
            result += u'/';
            ++i;
            continue;
        }
        if (c != u'%' || i == decoded.size() - 1)
        {
            result += c;
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        qsizetype digits = 2;
        if (decoded.at(first) == u'U')
        {
            ++first;
            digits = 4;
        }
        bool ok = first + digits <= decoded.size();
        ushort const code = ok ? QStringView(decoded).sliced(first, digits).toUShort(&ok, 16) : 0;
        if (!ok)
        {
            result += u'%';
            ++i;
            continue;
        }
        result += QChar(code);
        i = first + digits;
    }
    return result;
}
} // namespace

BookmarkFileLists::BookmarkFileLists(QByteArray const& bytes)
    : mBytes(bytes)
{
    QByteArrayView const all(mBytes);
    QString section; // with its closing slash, empty outside any section
    qsizetype position = all.startsWith("\xef\xbb\xbf") ? 3 : 0;
    qsizetype copied = 0;
    qsizetype lineStart = 0;
    qsizetype lineLength = 0;
    qsizetype equals = -1;
    while (NextLine(all, position, lineStart, lineLength, equals))
    {
        QByteArrayView const line = all.sliced(lineStart, lineLength);
        if (line.startsWith('['))
        {
            qsizetype const close = line.indexOf(']');
            QByteArrayView const name = (close < 0 ? line.sliced(1) : line.sliced(1, close - 1)).trimmed();
            section.clear();
            if (name.size() <= NAME_LIMIT && name.compare("general", Qt::CaseInsensitive) != 0)
            {
                section = name.compare("%general", Qt::CaseInsensitive) == 0 ? QStringLiteral("General")
                                                                              : UnescapedName(name);
                section += u'/';
            }
            continue;
        }
        if (equals < 0)
        {
            continue;
        }
        QByteArrayView const key = all.sliced(lineStart, equals - lineStart).trimmed();
        if (key.size() > NAME_LIMIT)
        {
            continue;
        }
        // QSettings looks up a key of a group in its section only: the same
        // key spelled with its group outside the section is never read.
        QString const name = UnescapedName(key);
        bool const frames = name == u"frames";
        if (section != u"main/" || (!frames && name != u"ranges"))
        {
            continue;
        }
        qsizetype const valueStart = equals + 1;
        qsizetype const valueLength = lineStart + lineLength - valueStart;
        (frames ? mFramesStart : mRangesStart) = valueStart;
        (frames ? mFramesLength : mRangesLength) = valueLength;
        // QSettings never sees the line.
        mOtherLines.append(all.sliced(copied, lineStart - copied));
        copied = lineStart + lineLength;
    }
    mOtherLines.append(all.sliced(copied));
}

QByteArrayView BookmarkFileLists::Frames() const
{
    return HasFrames() ? QByteArrayView(mBytes).sliced(mFramesStart, mFramesLength) : QByteArrayView();
}

QByteArrayView BookmarkFileLists::Ranges() const
{
    return HasRanges() ? QByteArrayView(mBytes).sliced(mRangesStart, mRangesLength) : QByteArrayView();
}
