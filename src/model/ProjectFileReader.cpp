/*
 * Reads a project file of the current JSON format, either as the project itself (open) or as an
 * import that adds only the file's sources. Read checks "_meta" and, when opening, takes the path,
 * settings and viewer layout. Bookmark groups are then parked in the parse queue by owner id, and
 * sources are added to the queue. When opening, folders are read before the sources and edit
 * timelines after them, and each timeline takes its waiting bookmarks by id. mReadIds holds the
 * ids taken during one read, so a repeated id in the file is skipped just like one already in the
 * project. A clip's frame entries stay raw JSON until TakeFrameBookmarks can bound them by the
 * clip's length.
 */
#include "model/ProjectFileReader.h"

#include "app/Logger.h"
#include "app/Settings.h"
#include "model/Clip.h"
#include "model/CommaListReader.h"
#include "model/FrameBookmark.h"
#include "model/Project.h"
#include "model/Source.h"
#include "model/ProjectFileFormat.h"
#include "model/StrokeData.h"
#include "model/StrokeDataCodec.h"
#include "model/Timeline.h"
#include "model/Track.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHash>
#include <QMap>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using Format = ProjectFileFormat;

// Returns a new bookmark that the caller owns; strokes rejected by ReadStroke are left out. Every
// caller has already checked that the entry's frame reads as 0 or more.
FrameBookmark* MakeBookmark(QJsonObject const& frame)
{
    auto* bookmark = new FrameBookmark(Format::ReadFrame(frame, QStringLiteral("frame"), -1));
    for (QJsonValue const& strokeValue : frame.value(QStringLiteral("strokes")).toArray())
    {
        StrokeData stroke;
        if (StrokeDataCodec::ReadStroke(strokeValue.toObject(), stroke))
        {
            bookmark->strokes.append(stroke);
        }
    }
    return bookmark;
}
} // namespace

// Keeps at most one bookmark per frame, the first one offered, and returns them in ascending frame
// order. Ownership of pending.bookmarks passes here, and pending is emptied. Example for a
// 10-frame clip with entries for frames 3, 12, 3 and -1: frame 3 is kept from entry 0, frame 12
// counts as dropped, and the repeated 3 and the -1 are skipped without being counted. The result
// is one bookmark, for frame 3.
QList<FrameBookmark*> ProjectFileReader::TakeFrameBookmarks(PendingBookmarks& pending, Clip const* clip,
                                                            QString const& owner)
{
    Source const* source = clip ? clip->SourcePtr() : nullptr;
    // A missing clip or source, or a source with errors, gives 0, which is treated as an unknown
    // length with the 100000 cap.
    int const frameCount = source && !source->HasErrors() ? source->FrameCount() : 0;
    bool const lengthKnown = frameCount > 0;
    qsizetype const limit = lengthKnown ? frameCount : Format::UNKNOWN_LENGTH_FRAME_BOOKMARK_LIMIT;
    // Of each frame the file's first entry, by its place in the file: only
    // numbers are read until the kept ones are known.
    QHash<int, qsizetype> kept;
    qsizetype dropped = 0;
    // Returns whether the frame was kept. A frame past the media's end, or any new frame once the
    // limit is full, counts as dropped.
    auto offer = [&](int frame, qsizetype entry) {
        if (frame < 0 || kept.contains(frame))
        {
            return false;
        }
        if ((lengthKnown && frame >= frameCount) || kept.size() == limit)
        {
            ++dropped;
            return false;
        }
        kept.insert(frame, entry);
        return true;
    };
    // Bookmarks already made come first, as the file's first entries would.
    QList<FrameBookmark*> made;
    for (FrameBookmark* bookmark : std::as_const(pending.bookmarks))
    {
        // An already-made bookmark is stored as -1 minus its place in made (-1, -2, ...), so it
        // never collides with a file entry index, which is 0 or more.
        if (offer(bookmark->frame, -1 - made.size()))
        {
            made.append(bookmark);
        }
        else
        {
            // A rejected bookmark is owned here and would otherwise leak.
            delete bookmark;
        }
    }
    // Cleared so that the caller's later delete of whatever is left in pending never frees a
    // bookmark returned from here.
    pending.bookmarks.clear();
    for (qsizetype i = 0; i < pending.frameData.size(); ++i)
    {
        // Only the frame number is read here; strokes are parsed later, and only for the entries
        // that are kept.
        offer(Format::ReadFrame(pending.frameData.at(i).toObject(), QStringLiteral("frame"), -1), i);
    }
    // QHash keys come back in no set order, so they are sorted to give the bookmarks in frame
    // order.
    QList<int> frames = kept.keys();
    std::sort(frames.begin(), frames.end());
    QList<FrameBookmark*> bookmarks;
    bookmarks.reserve(frames.size());
    for (int const frame : std::as_const(frames))
    {
        qsizetype const entry = kept.value(frame);
        // A negative entry decodes back to its place in made; any other entry is built from the
        // file entry now.
        bookmarks.append(entry < 0 ? made.at(-1 - entry) : MakeBookmark(pending.frameData.at(entry).toObject()));
    }
    // Emptied so the same entries can never be made into bookmarks a second time.
    pending.frameData = QJsonArray();
    if (dropped > 0)
    {
        Logger::GetInstance()->Warning(
            lengthKnown
                ? QStringLiteral("%1: %2 frame bookmarks past the media's %3 frames were dropped")
                      .arg(owner)
                      .arg(dropped)
                      .arg(frameCount)
                : QStringLiteral("%1: %2 frame bookmarks past the first %3 were dropped")
                      .arg(owner)
                      .arg(dropped)
                      .arg(limit));
    }
    return bookmarks;
}

ProjectFileReader::ProjectFileReader(Project& project)
    : mProject(project)
{
}

bool ProjectFileReader::Read(QJsonDocument const& document, QString const& path, bool open)
{
    QString format;
    int version = -1;
    // A rejected file returns before any project state is touched.
    if (!Format::ReadMeta(document, path, Format::AcceptedFormats(), format, version))
    {
        return false;
    }
    // Only a file that was accepted becomes the project's path, so a save never
    // overwrites a file that could not be read.
    if (open)
    {
        mProject.SetProjectPath(path);
        ReadProjectSettings(document);
        ReadViewer(document);
    }
    // Cleared at the start and again at the end, so ids from an earlier read never block this one.
    mReadIds.clear();
    // Groups are parked in the queue before any source or timeline is added, so every owner they
    // name finds them waiting under its id.
    ReadBookmarks(document);
    // An import adds the file's sources; the open project keeps its own
    // folders, edit timelines and default timeline.
    if (open)
    {
        ReadFolders(document);
    }
    ReadSources(document);
    if (open)
    {
        // The edit timelines take theirs; whatever no owner took goes after that.
        ReadTimelines(document);
    }
    // Groups whose owner was skipped or never appeared in the file are cleared here, so they
    // cannot reach a later read.
    mProject.ParseQueue().ClearPendingBookmarks();
    mReadIds.clear();
    return true;
}

void ProjectFileReader::ReadProjectSettings(QJsonDocument const& document)
{
    QJsonObject const settings = document.object().value(QStringLiteral("_project")).toObject();
    QString const root = settings.value(QStringLiteral("source_root_dir")).toString();
    // The signal is sent only when the value actually changes, which also holds for the frame rate
    // below.
    if (root != Settings::sourceRootDirPath)
    {
        Settings::sourceRootDirPath = root;
        emit mProject.SourceRootDirPathChanged(root);
    }
    // An absent or non-finite rate gives the default, and any value is then clamped into the
    // allowed range.
    double const rate = std::clamp(
        Format::ReadFinite(settings, QStringLiteral("image_seq_frame_rate"), Settings::defaultImageSequenceFrameRate),
        Settings::MINIMUM_IMAGE_SEQUENCE_FRAME_RATE, Settings::MAXIMUM_IMAGE_SEQUENCE_FRAME_RATE);
    if (rate != Settings::imageSequenceFrameRate)
    {
        Settings::imageSequenceFrameRate = rate;
        emit mProject.ImageSequenceFrameRateChanged();
    }
    // Only an upper bound is applied here; absent or malformed values give the default offset.
    mProject.SetTimeControlFrameOffset(std::min(Format::ReadFrame(settings, QStringLiteral("time_control_frame_offset"),
                                                                  Settings::defaultTimeControlFrameOffset),
                                                Settings::MAXIMUM_TIME_CONTROL_FRAME_OFFSET));
    // A missing or non-string "notes" value gives empty notes.
    mProject.SetNotes(settings.value(QStringLiteral("notes")).toString());
}

void ProjectFileReader::ReadViewer(QJsonDocument const& document)
{
    QJsonObject const viewer = document.object().value(QStringLiteral("viewer")).toObject();
    // A layout the viewer does not know (single up to the 2 by 2 grid) opens
    // as the single view.
    int const layout = Format::ReadFrame(viewer, QStringLiteral("layout"), 0);
    Settings::currentViewerLayout = layout >= 0 && layout <= 4 ? layout : 0;
}

bool ProjectFileReader::IdInUse(QUuid const& id) const
{
    // An id counts as used if it was read earlier in this pass, is in the project tree, or is in
    // either timeline map.
    if (mReadIds.contains(id) || mProject.FindItemById(id) || mProject.SourceTimelines().contains(id) ||
        mProject.Timelines().contains(id))
    {
        return true;
    }
    // A source given up while its parse ran may still be answered for under
    // its id: a new source under that id would be finished by that answer.
    return mProject.ParseQueue().WasAbandoned(id);
}

void ProjectFileReader::ReadFolders(QJsonDocument const& document)
{
    QJsonArray const folders = document.object().value(QStringLiteral("folders")).toArray();
    for (QJsonValue const& value : folders)
    {
        // An array entry gives the top-level folders' expanded flags by position; extra flags and
        // non-bool entries are ignored.
        if (value.isArray())
        {
            QJsonArray const flags = value.toArray();
            QList<FolderItem*> const topLevel = mProject.TopLevelFolders();
            for (int i = 0; i < flags.size() && i < topLevel.size(); ++i)
            {
                if (flags.at(i).isBool())
                {
                    topLevel.at(i)->SetExpanded(flags.at(i).toBool());
                }
            }
            continue;
        }
        if (!value.isObject())
        {
            continue;
        }
        QJsonObject const object = value.toObject();
        QUuid const id = Format::ReadId(object, QStringLiteral("_id"));
        // A folder without a readable id is skipped rather than given a new one.
        if (id.isNull())
        {
            continue;
        }
        if (IdInUse(id))
        {
            Logger::GetInstance()->Warning(QStringLiteral("ID already exists in project... Skipping."));
            continue;
        }
        // Recorded before the add, so a later folder in the file with the same id is skipped.
        mReadIds.insert(id);
        FolderItem* folder = mProject.AddFolder(object.value(QStringLiteral("name")).toString(),
                                                Format::ReadId(object, QStringLiteral("parent_id")), false);
        // The stored id replaces the one AddFolder gave the folder, so children in the file can
        // find it by parent_id.
        folder->SetId(id);
        folder->SetExpanded(object.value(QStringLiteral("expanded")).toBool(false));
    }
}

bool ProjectFileReader::ReadPlace(QJsonObject const& object, QUuid& id, QUuid& parentId) const
{
    id = Format::ReadId(object, QStringLiteral("_id"));
    // A null id passes: the add that follows makes a new one.
    if (!id.isNull() && IdInUse(id))
    {
        Logger::GetInstance()->Warning(QStringLiteral("ID already exists in project... Skipping."));
        return false;
    }
    parentId = Format::ReadId(object, QStringLiteral("parent_id"));
    // parent_is_proj wins over parent_id whenever the project folder exists.
    if (object.value(QStringLiteral("parent_is_proj")).toBool(false) && mProject.ProjectFolder())
    {
        parentId = mProject.ProjectFolder()->Id();
    }
    return true;
}

void ProjectFileReader::ReadSources(QJsonDocument const& document)
{
    QJsonArray const sources = document.object().value(QStringLiteral("sources")).toArray();
    QList<ParseSourceData> records;
    for (QJsonValue const& value : sources)
    {
        if (!value.isObject())
        {
            continue;
        }
        QJsonObject const object = value.toObject();
        ParseSourceData data;
        // A repeated id would put two parses under one id: the second is skipped.
        if (!ReadPlace(object, data.id, data.parentId))
        {
            continue;
        }
        data.index = Format::ReadFrame(object, QStringLiteral("index"), -1);
        data.name = object.value(QStringLiteral("name")).toString();
        data.path = object.value(QStringLiteral("path")).toString();
        data.relativePath = object.value(QStringLiteral("relative_path")).toString();
        // Negative frames read from the file are raised to 0, while cut out keeps -1, meaning the
        // end.
        data.playbackFrame = std::max(Format::ReadFrame(object, QStringLiteral("playback_frame"), 0), 0);
        data.cutInFrame = std::max(Format::ReadFrame(object, QStringLiteral("cut_in_frame"), 0), 0);
        // No cut out stored: to the end, like the -1 a save writes for it.
        data.cutOutFrame = std::max(Format::ReadFrame(object, QStringLiteral("cut_out_frame"), -1), -1);
        double const delay = Format::ReadFinite(object, QStringLiteral("audio_delay"), 0.0);
        // Only magnitudes below 9e15 are cast, which keeps the result inside qint64; the fraction
        // is truncated toward zero, so 2.7 gives 2.
        data.audioDelay = std::abs(delay) < 9.0e15 ? static_cast<qint64>(delay) : 0;
        // A negative slot means the source is opened in no viewer.
        data.viewerIndex = Format::ReadFrame(object, QStringLiteral("output_id"), 0);
        data.panX = Format::ReadFinite(object, QStringLiteral("pan_interp_x"), 0.0);
        data.panY = Format::ReadFinite(object, QStringLiteral("pan_interp_y"), 0.0);
        data.zoom = Format::ReadFiniteFloat(object, QStringLiteral("zoom"), 1.0f);
        data.panZoomEnabled =
            Settings::restorePanZoomOnProjectLoad && object.value(QStringLiteral("pan_zoom_enabled")).toBool(false);
        data.holdAnnotations = Settings::restoreHoldAnnotationsOnProjectLoad &&
                               object.value(QStringLiteral("hold_annotations")).toBool(false);
        data.expandParent = false;
        data.addToDefaultTimeline = false;
        QList<RangeBookmark> ranges;
        // The media length is not yet known, so the fixed 100000-range cap applies.
        ReadLimitedRangeBookmarks(object, data.path, Format::MINIMUM_RANGE_BOOKMARK_LIMIT, ranges);
        for (RangeBookmark const& range : std::as_const(ranges))
        {
            data.rangeBookmarks.append({range.startFrame, range.endFrame});
        }
        // The ranges already read are thrown away together with the record.
        if (data.path.isEmpty())
        {
            continue;
        }
        // The add fills in data.id, including a new id when the file gave none, so the id is
        // recorded only after it.
        mProject.AddSourceTimeline(data);
        mReadIds.insert(data.id);
        records.append(data);
    }
    // Called once, after the loop, for every source added in it.
    mProject.ParseQueue().ParseAdded();
    // Each viewer slot shows the last source that names it: only that one is
    // opened, once, however many sources name the slot (a file without slots
    // names slot 0 for every source).
    QMap<int, QUuid> shown;
    for (ParseSourceData const& data : std::as_const(records))
    {
        // A source that is no longer in the source map is not opened. Example: sources naming
        // slots 0, 0 and 1 open the second source in slot 0 and the third in slot 1, in ascending
        // slot order.
        if (data.viewerIndex >= 0 && mProject.SourceTimelines().contains(data.id))
        {
            shown.insert(data.viewerIndex, data.id);
        }
    }
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
    {
        emit mProject.OpenInViewerRequested(it.value(), it.key(), false);
    }
}

void ProjectFileReader::ReadTimelines(QJsonDocument const& document)
{
    QJsonArray const timelines = document.object().value(QStringLiteral("timelines")).toArray();
    // As for the sources: each viewer slot opens only the last timeline that names it.
    QMap<int, QUuid> shown;
    for (QJsonValue const& value : timelines)
    {
        if (!value.isObject())
        {
            continue;
        }
        QJsonObject const object = value.toObject();
        QUuid id;
        QUuid parentId;
        if (!ReadPlace(object, id, parentId))
        {
            continue;
        }
        // A null id makes AddTimeline create a new one, which is why item->Id() is used from here
        // on.
        TimelineItem* item = mProject.AddTimeline(object.value(QStringLiteral("name")).toString(), parentId, false, id,
                                                  Format::ReadFrame(object, QStringLiteral("index"), -1));
        mReadIds.insert(item->Id());
        Timeline* timeline = item->TimelinePtr();
        // Only the first track's clips are read.
        ReadTracks(object.value(QStringLiteral("tracks")).toArray(), timeline);
        timeline->SetAudioOverrideTimelineId(Format::ReadId(object, QStringLiteral("audio_override")));
        int const output = Format::ReadFrame(object, QStringLiteral("output_id"), 0);
        if (output >= 0)
        {
            shown.insert(output, item->Id());
        }
        // With several defaults in the file, each one is set in turn, so the last one read ends up
        // as the default.
        if (object.value(QStringLiteral("is_default")).toBool(false))
        {
            mProject.SetDefaultTimeline(item->Id());
        }
        // These two flags default to true when absent, unlike the other flags, which default to
        // false.
        timeline->SetUseSourceInOutsEnabled(object.value(QStringLiteral("use_source_in_outs")).toBool(true));
        timeline->SetUseSourceAudioDelayEnabled(object.value(QStringLiteral("use_source_audio_delay")).toBool(true));
        int const playbackFrame = std::max(Format::ReadFrame(object, QStringLiteral("playback_frame"), 0), 0);
        int const rangeStart = std::max(Format::ReadFrame(object, QStringLiteral("range_start_frame"), 0), 0);
        int const rangeEnd = std::max(Format::ReadFrame(object, QStringLiteral("range_end_frame"), -1), -1);
        timeline->SetPlaybackFrame(playbackFrame);
        timeline->SetPlaybackRangeByFrame(rangeStart, rangeEnd);
        // The values are held when the timeline's media is missing, so the file's values are not
        // lost.
        mProject.HeldStates().HoldIfMediaMissing(item, playbackFrame, rangeStart, rangeEnd);
        timeline->SetPanAndZoom(QPointF(Format::ReadFinite(object, QStringLiteral("pan_interp_x"), 0.0),
                                        Format::ReadFinite(object, QStringLiteral("pan_interp_y"), 0.0)),
                                Format::ReadFiniteFloat(object, QStringLiteral("zoom"), 1.0f),
                                Settings::restorePanZoomOnProjectLoad &&
                                    object.value(QStringLiteral("pan_zoom_enabled")).toBool(false));
        timeline->SetHoldAnnotationFramesEnabled(Settings::restoreHoldAnnotationsOnProjectLoad &&
                                                 object.value(QStringLiteral("hold_annotations")).toBool(false));
        QList<RangeBookmark> ranges;
        // At least 100000 ranges, or one per frame when the timeline is longer. A 250000-frame
        // timeline allows 250000 ranges, and a 100-frame one allows 100000.
        qsizetype const limit = std::max<qsizetype>(timeline->FrameCount(), Format::MINIMUM_RANGE_BOOKMARK_LIMIT);
        ReadLimitedRangeBookmarks(object, item->Name(), limit, ranges);
        timeline->InsertRangeBookmarks(Format::RangePairs(ranges));
        // Each group is a copy. A negative clip index marks the background layer, which takes only
        // its first bookmark.
        for (PendingBookmarks pending : mProject.ParseQueue().TakePendingBookmarks(item->Id()))
        {
            if (pending.clipIndex < 0)
            {
                if (!pending.bookmarks.isEmpty())
                {
                    timeline->SetBackgroundFrameBookmark(pending.bookmarks.takeFirst());
                }
            }
            else if (Clip* clip = timeline->ClipAtIndex(pending.clipIndex))
            {
                clip->SetFrameBookmarks(TakeFrameBookmarks(pending, clip, item->Name()));
            }
            // Whatever was not handed over is deleted: the background's extra bookmarks, or all of
            // them when no clip sits at the index.
            qDeleteAll(pending.bookmarks);
        }
    }
    for (auto it = shown.cbegin(); it != shown.cend(); ++it)
    {
        emit mProject.OpenInViewerRequested(it.value(), it.key(), false);
    }
}

void ProjectFileReader::ReadTracks(QJsonArray const& tracks, Timeline* timeline)
{
    // An empty track list, or a first entry that is not an object, leaves the timeline with no
    // clips.
    if (!tracks.isEmpty() && tracks.first().isObject())
    {
        ReadClips(tracks.first().toObject().value(QStringLiteral("clips")).toArray(), timeline->MasterTrack());
    }
}

void ProjectFileReader::ReadClips(QJsonArray const& clips, Track* track)
{
    for (QJsonValue const& value : clips)
    {
        if (!value.isObject())
        {
            continue;
        }
        // A clip names its source by id; an unknown source, or one with no source clip, leaves the
        // clip out.
        TimelineItem* source =
            mProject.SourceTimelines().value(Format::ReadId(value.toObject(), QStringLiteral("source_id")));
        if (source && source->SourceClip())
        {
            track->InsertClipAtIndex(source->SourceClip()->Duplicate(nullptr, false), -1);
        }
    }
}

void ProjectFileReader::ReadRangeBookmarks(QJsonObject const& object, QList<RangeBookmark>& ranges)
{
    // With no real limit the return value is always 0, so it is ignored.
    ReadRangeBookmarks(object, ranges, std::numeric_limits<qsizetype>::max());
}

// Returns the number of pairs dropped at the limit. Parts are taken two at a time, and a pair that
// is not two numbers is skipped without realigning. Example: "1,5,x,9,3,4" gives (1,5) and (3,4).
qsizetype ProjectFileReader::ReadRangeBookmarks(QJsonObject const& object, QList<RangeBookmark>& ranges,
                                                qsizetype limit)
{
    QString const text = object.value(QStringLiteral("range_bookmarks")).toString();
    CommaListReader<QStringView> reader(text);
    QStringView startPart;
    QStringView endPart;
    qsizetype taken = 0;
    while (reader.Next(startPart) && reader.Next(endPart))
    {
        bool okStart = false;
        bool okEnd = false;
        int const start = startPart.toInt(&okStart, 10);
        int const end = endPart.toInt(&okEnd, 10);
        if (okStart && okEnd)
        {
            if (taken == limit)
            {
                // Reading stops here: the pair in hand counts as one, plus CountRest() halved, and
                // the remaining parts are not checked for numbers.
                return 1 + reader.CountRest() / 2;
            }
            ranges.append(RangeBookmark {start, end});
            ++taken;
        }
    }
    return 0;
}

void ProjectFileReader::ReadLimitedRangeBookmarks(QJsonObject const& object, QString const& owner, qsizetype limit,
                                                  QList<RangeBookmark>& ranges)
{
    qsizetype const dropped = ReadRangeBookmarks(object, ranges, limit);
    if (dropped > 0)
    {
        Logger::GetInstance()->Warning(
            QStringLiteral("%1: %2 range bookmarks past the first %3 were dropped").arg(owner).arg(dropped).arg(limit));
    }
}

void ProjectFileReader::ReadBookmarks(QJsonDocument const& document)
{
    // Any bookmarks left from a previous read are cleared before new groups are parked.
    mProject.ParseQueue().ClearPendingBookmarks();
    QJsonArray const groups = document.object().value(QStringLiteral("z_bookmarks")).toArray();
    for (QJsonValue const& value : groups)
    {
        // A non-object entry reads as an empty object, whose null parent makes the loop skip it.
        QJsonObject const group = value.toObject();
        QUuid const parent = Format::ReadId(group, QStringLiteral("parent"));
        if (parent.isNull())
        {
            continue;
        }
        PendingBookmarks pending;
        // A group without clip_index belongs to clip 0.
        pending.clipIndex = Format::ReadFrame(group, QStringLiteral("clip_index"), 0);
        QJsonArray const frames = group.value(QStringLiteral("frame_data")).toArray();
        if (pending.clipIndex >= 0)
        {
            // Made once the clip's length is known.
            pending.frameData = frames;
        }
        else
        {
            // A timeline's background layer: its first entry on a frame.
            for (QJsonValue const& frameValue : frames)
            {
                QJsonObject const frame = frameValue.toObject();
                if (Format::ReadFrame(frame, QStringLiteral("frame"), -1) >= 0)
                {
                    pending.bookmarks.append(MakeBookmark(frame));
                    break;
                }
            }
        }
        // Several groups may name the same owner, and each one is added separately.
        mProject.ParseQueue().AddPendingBookmarks(parent, pending);
    }
}
