#include "model/LegacyYarvReader.h"

#include "app/Logger.h"
#include "app/PrivateIniCopy.h"
#include "model/BookmarkFileLists.h"
#include "model/IniListWalker.h"
#include "model/ParseSourceData.h"
#include "model/Project.h"
#include "model/ProjectFileFormat.h"
#include "model/Timeline.h"
#include "model/TimelineItem.h"

#include <QPair>
#include <QSettings>

#include <algorithm>

LegacyYarvReader::LegacyYarvReader(Project& project)
    : mProject(project)
{
}

namespace
{
// The numbers of a "frames" list: the parts of all its entries, one list as
// if the entries were joined by commas.
class FrameNumbers : public IniListWalker::Sink
{
public:
    explicit FrameNumbers(int limit)
        : mLimit(limit)
    {
    }

    void Part(QByteArrayView text, bool empty) override
    {
        if (empty)
        {
            return;
        }
        if (frames.size() == mLimit)
        {
            ++dropped;
            return;
        }
        bool ok = false;
        int const frame = text.toInt(&ok, 10);
        if (ok)
        {
            frames.append(ProjectFileFormat::FromOneBased(frame));
        }
    }

    void EntryEnd() override {}

    QList<int> frames;
    qsizetype dropped = 0;

private:
    qsizetype const mLimit;
};

// The ranges of a "ranges" list: the first two parts of each entry, when
// both are numbers and both on a frame (as in the other older format).
class RangePairs : public IniListWalker::Sink
{
public:
    explicit RangePairs(qsizetype limit)
        : mLimit(limit)
    {
    }

    void Part(QByteArrayView text, bool empty) override
    {
        if (empty || mParts == 2)
        {
            return;
        }
        bool ok = false;
        int const end = text.toInt(&ok, 10);
        (mParts == 0 ? mStart : mEnd) = end;
        mPartsOk = (mParts == 0 || mPartsOk) && ok;
        ++mParts;
    }

    void EntryEnd() override
    {
        if (mParts == 2 && mPartsOk && mStart > 0 && mEnd > 0)
        {
            if (pairs.size() == mLimit)
            {
                ++dropped;
            }
            else
            {
                pairs.append({mStart - 1, mEnd - 1});
            }
        }
        mParts = 0;
        mPartsOk = false;
    }

    QList<QPair<int, int>> pairs;
    qsizetype dropped = 0;

private:
    qsizetype const mLimit;
    int mParts = 0;
    bool mPartsOk = false;
    int mStart = 0;
    int mEnd = 0;
};

void WarnUnreadable(QString const& mediaPath, char const* key)
{
    Logger::GetInstance()->Warning(
        QStringLiteral("Bookmark file of %1: the list \"%2\" holds a value that is no list of frames; it was not read")
            .arg(mediaPath, QLatin1String(key)));
}
} // namespace

bool LegacyYarvReader::ReadBytes(QByteArray const& bytes)
{
    // QSettings parses the bytes that were read, never the path again, and
    // not the lists, which are read here one entry at a time.
    BookmarkFileLists const lists(bytes);
    PrivateIniCopy copy;
    QString reason;
    return copy.Take(lists.OtherLines(), reason) && Read(copy.Settings(), lists);
}

bool LegacyYarvReader::Read(QSettings& file, BookmarkFileLists const& lists)
{
    file.beginGroup(QStringLiteral("main"));
    ParseSourceData data;
    data.path = file.value(QStringLiteral("mediaPath")).toString();
    data.playbackFrame = ProjectFileFormat::FromOneBased(file.value(QStringLiteral("current"), 0).toInt());
    data.cutInFrame = std::max(ProjectFileFormat::FromOneBased(file.value(QStringLiteral("start"), 0).toInt()), 0);
    data.cutOutFrame = std::max(ProjectFileFormat::FromOneBased(file.value(QStringLiteral("end"), 0).toInt()), -1);
    file.endGroup();
    data.expandParent = false;
    data.addToRecentFiles = false;
    mProject.AddSourceTimeline(data);
    mProject.ParseQueue().ParseAdded();
    TimelineItem* item = data.id.isNull() ? nullptr : mProject.SourceTimelines().value(data.id);
    if (item && item->TimelinePtr())
    {
        Timeline* timeline = item->TimelinePtr();
        if (lists.HasFrames())
        {
            InsertFrames(timeline, lists.Frames(), data.path);
        }
        if (lists.HasRanges())
        {
            InsertRanges(timeline, lists.Ranges(), data.path);
        }
        emit mProject.OpenInViewerRequested(data.id, 0, false);
    }
    return true;
}

void LegacyYarvReader::InsertFrames(Timeline* timeline, QByteArrayView text, QString const& mediaPath)
{
    // The clip takes one bookmark per frame at most: the entries past as many
    // as it has frames are not read.
    int const limit = timeline->FrameCount();
    // A list with an entry of another type than a string gives no string,
    // and so no frames (looked for only where an "@" is written).
    IniListWalker::Shape shape;
    if (text.contains('@') &&
        (!IniListWalker::Look(text, shape) || (shape.entries > 1 && shape.typedEntry)))
    {
        WarnUnreadable(mediaPath, "frames");
        return;
    }
    FrameNumbers numbers(limit);
    if (!IniListWalker::Walk(text, numbers))
    {
        WarnUnreadable(mediaPath, "frames");
        return;
    }
    timeline->InsertFrameBookmarks(numbers.frames);
    if (numbers.dropped > 0)
    {
        Logger::GetInstance()->Warning(
            QStringLiteral("Bookmark file of %1: %2 bookmarked frames past the clip's %3 frames were dropped")
                .arg(mediaPath)
                .arg(numbers.dropped)
                .arg(limit));
    }
}

void LegacyYarvReader::InsertRanges(Timeline* timeline, QByteArrayView text, QString const& mediaPath)
{
    qsizetype const limit =
        std::max<qsizetype>(timeline->FrameCount(), ProjectFileFormat::MINIMUM_RANGE_BOOKMARK_LIMIT);
    RangePairs ranges(limit);
    IniListWalker::Shape shape;
    // A byte array alone gives no list of strings.
    if (!IniListWalker::Walk(text, ranges, &shape) || (shape.entries == 1 && shape.byteArrayEntry))
    {
        WarnUnreadable(mediaPath, "ranges");
        return;
    }
    timeline->InsertRangeBookmarks(ranges.pairs);
    if (ranges.dropped > 0)
    {
        Logger::GetInstance()->Warning(
            QStringLiteral("Bookmark file of %1: %2 ranges past the first %3 were dropped")
                .arg(mediaPath)
                .arg(ranges.dropped)
                .arg(limit));
    }
}

QList<int> LegacyYarvReader::StringToFrames(QString const& text)
{
    QList<int> frames;
    for (QString const& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
    {
        bool ok = false;
        int const frame = part.trimmed().toInt(&ok, 10);
        if (ok)
        {
            frames.append(frame);
        }
    }
    return frames;
}

QList<int> LegacyYarvReader::StringListToRanges(QList<QString> const& list)
{
    QList<int> ranges;
    for (QString const& element : list)
    {
        QStringList const parts = element.split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (parts.size() < 2)
        {
            continue;
        }
        bool okStart = false;
        bool okEnd = false;
        int const start = parts.at(0).trimmed().toInt(&okStart, 10);
        int const end = parts.at(1).trimmed().toInt(&okEnd, 10);
        if (okStart && okEnd)
        {
            ranges.append(start);
            ranges.append(end);
        }
    }
    return ranges;
}
