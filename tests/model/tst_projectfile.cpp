// TESSARIN_TEST: own-home
#include "BenchMemory.h"
#include "support/FileSizeLimit.h"
#include "support/TestMedia.h"
#include "support/TestFiles.h"
#include "support/GrowingFile.h"
#include "support/LoggedMessages.h"
#include "support/TimingBounds.h"
#include "support/PathFlipper.h"
#include "support/Watchdog.h"

#include "app/Logger.h"
#include "app/Settings.h"
#include "app/UserFileGuard.h"
#include "media/engine/AvManager.h"
#include "model/BookmarkFileLists.h"
#include "model/Clip.h"
#include "model/FolderItem.h"
#include "model/FrameBookmark.h"
#include "model/LegacyVornaReader.h"
#include "model/LegacyYarvReader.h"
#include "model/Project.h"
#include "model/ProjectFileFormat.h"
#include "model/ProjectFileReader.h"
#include "model/ProjectFileStamp.h"
#include "model/ProjectManager.h"
#include "model/RangeBookmark.h"
#include "model/Source.h"
#include "model/StrokeDataCodec.h"
#include "model/Timeline.h"
#include "model/TimelineItem.h"

#include <QtTest>
#include <QRegularExpression>

#include <csignal>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
// Path of a named file from the test media set.
QString Media(char const* name)
{
    return TestMedia::Path(QString::fromLatin1(name));
}

using TestFiles::ReadAll;

// Truncates first, so a shorter text replaces a longer one whole. A failed QVERIFY here returns
// from this helper only; the failure is still recorded for the case.
void WriteAll(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Indented JSON text, as QJsonDocument::toJson writes by default.
QByteArray Json(QJsonObject const& root)
{
    return QJsonDocument(root).toJson();
}

// The "_meta" object the reader checks first; by default the current format at version 1.
QJsonObject Meta(QString const& format = QStringLiteral("zeph"), int version = 1)
{
    return QJsonObject {{"format", format}, {"version", version}};
}

// A QPainterPath in its QDataStream form, the bytes a stroke's "path" field holds as Base64.
QByteArray PathData(QPainterPath const& path)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << path;
    return bytes;
}

// A stroke as the file stores it, width 2.5 and an empty "path"; points are "x,y;" pairs.
QJsonObject StrokeObject(QString const& points, int type = 0, QString const& color = "#ff102030")
{
    return QJsonObject {{"width", 2.5}, {"color", color}, {"type", type}, {"points", points}, {"path", ""}};
}

// Every stroke type, the text one with its text, one half transparent, with
// points that need all their digits.
QList<StrokeData> EveryStroke()
{
    QList<StrokeData> strokes;
    // Types 0 to 8; type 9 is refused by the reader, as RangeBookmarkTextAndStrokeRules shows.
    for (int type = 0; type <= 8; ++type)
    {
        StrokeData stroke;
        stroke.type = type;
        stroke.width = 1.5f + type;
        stroke.color = QColor(10 * type, 200, 30, type == 4 ? 128 : 255);
        // A third, a tiny and a huge value need all 17 significant digits of a double, so any
        // rounding on the way through the file shows in the comparison.
        stroke.points = {QPointF(0.1 + type, 1.0 / 3.0), QPointF(12.5, 3), QPointF(-7.25e-9, 1e12)};
        stroke.path.moveTo(stroke.points.at(0));
        stroke.path.cubicTo(stroke.points.at(1), stroke.points.at(2), QPointF(4, 5));
        // Type 3 needs its text: without one the reader refuses the stroke.
        if (type == 3)
        {
            stroke.text = QStringLiteral("fix the hand, frame 12 \u00e9");
        }
        strokes.append(stroke);
    }
    return strokes;
}

// One line per stroke: points at 17 significant digits so a change in any double shows, the colour
// with its alpha, and only the element count of the path, which the caller compares whole beside
// it.
QString StrokeText(StrokeData const& stroke)
{
    QStringList points;
    for (QPointF const& point : stroke.points)
    {
        points.append(QString::number(point.x(), 'g', 17) + "," + QString::number(point.y(), 'g', 17));
    }
    return QStringLiteral("%1 %2 %3 %4 [%5] %6 elements")
        .arg(stroke.type)
        .arg(stroke.width)
        .arg(stroke.color.name(QColor::HexArgb), stroke.text, points.join(' '))
        .arg(stroke.path.elementCount());
}

// Path data as the stream writes it, from raw elements, sub-path start and
// fill rule.
QByteArray RawPath(qint32 count, QList<std::tuple<qint32, double, double>> const& elements, qint32 start = 0,
                   qint32 fillRule = 0)
{
    // The count is written as given and not taken from the elements, so a row can announce more or
    // fewer elements than follow. Element types are QPainterPath's: 0 move, 1 line, 2 curve, 3
    // curve data.
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << count;
    for (auto const& [type, x, y] : elements)
    {
        stream << type << x << y;
    }
    stream << start << fillRule;
    return bytes;
}

QJsonObject StrokeWithPath(QString const& base64)
{
    // A valid stroke of one point, so only the path text decides whether it is read.
    QJsonObject stroke = StrokeObject("1,2;");
    stroke.insert("path", base64);
    return stroke;
}

// The bytes this process has read so far (all its threads).
qint64 BytesReadSoFar()
{
    // rchar counts every byte the process received from read calls, from cache or not, so its
    // difference across a call bounds what the call read; -1 when the file cannot be read.
    QFile io(QStringLiteral("/proc/self/io"));
    if (io.open(QIODevice::ReadOnly))
    {
        for (QByteArray const& line : io.readAll().split('\n'))
        {
            if (line.startsWith("rchar:"))
            {
                // "rchar:" is six characters long.
                return line.mid(6).trimmed().toLongLong();
            }
        }
    }
    return -1;
}

} // namespace

class TestProjectFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void SaveOpenSaveGivesTheSameFile();
    void FolderGroupsStandInAscendingIdOrder();
    void MalformedFilesOpenWhatIsValid_data();
    void MalformedFilesOpenWhatIsValid();
    void RejectedFileIsNeverOverwritten();
    void PathsThatAreNoRegularFileAreRefusedAtOnce();
    void FilesThatReadOnWithoutEndAreRefusedAtTheCap();
    void FileGrowingWhileReadIsRefusedAtTheCap();
    void BookmarkFileFlippedToAFifoNeverBlocks();
    void FailedSaveReturnsFalse();
    void OlderFormatsImportAndSurviveASave();
    void OlderFormatParentNamingNoFolderMovesNothing();
    void OlderFormatStrokeTypesAndArrowHeads();
    void RangeBookmarkTextAndStrokeRules();
    void MutatedFilesNeverCrashTheReader();
    void HostilePathDataIsRefused_data();
    void HostilePathDataIsRefused();
    void MutatedPathDataReadsBackExactlyOrNotAtAll();
    void ClipBookmarksStaySortedAndLayoutKnown();
    void SourceGivenUpWhileParsingKeepsItsId();
    void SaveFailingPartWayKeepsTheOldFile();
    void OlderFilesWithExtremeFramesAndUnquotedLists();
    void MissingMediaKeepsWhatTheFileHeld();
    void SourceTimedOutKeepsWhatTheFileHeld();
    void ImportAddsOnlyTheSources();
    void SaveOverAFileChangedOnDiskNeedsAYes();
    void DeepFolderTreesAreRefusedWhole();
    void ManyRangeBookmarksReadSortedOnce();
    void BookmarkFileListsReadAsQSettingsReadsThem_data();
    void BookmarkFileListsReadAsQSettingsReadsThem();
    void BookmarkFileKeysReadAsQSettingsReadsThem_data();
    void BookmarkFileKeysReadAsQSettingsReadsThem();
    void BookmarkFileListsNeverReachQSettings_data();
    void BookmarkFileListsNeverReachQSettings();
    void HugeBookmarkFileListReadInBoundedMemory();
    void HugeBookmarkFileListReadInBoundedMemoryInEverySpelling_data();
    void HugeBookmarkFileListReadInBoundedMemoryInEverySpelling();
    void HugeBookmarkFileRangeListReadInBoundedMemory();
    void BookmarkFileBookmarksArriveInOneChange();
    void HugeRangeBookmarkTextReadInBoundedMemory();
    void ProjectFrameBookmarksBoundedByTheClip();
    void ProjectFrameBookmarksOfMissingMediaBounded();

private:
    QString SavePath(QString const& name) const;
    // Imports the bookmark file text and compares its bookmarks with what
    // QSettings and the list rules give for the same file.
    void CheckReadAsQSettingsReadsIt(QByteArray const& text);
    // Imports a bookmark file written by WriteHugeFrameList and checks that
    // memory grew by less than the bound at its peak (optimised build only),
    // that the clip took one bookmark per frame, that the lines around the
    // list read as before, and that one warning names the entries dropped.
    void CheckHugeFrameListImport(QString const& bmk, qsizetype entries, int moreDropped,
                                  long long maximumGrowthKilobytes);

    // A fresh temporary directory per case, so saved files never meet those of another case.
    std::unique_ptr<QTemporaryDir> mDir;
    // The manager under test, made anew for each case.
    std::unique_ptr<ProjectManager> mManager;
};

void TestProjectFile::init()
{

    mDir = std::make_unique<QTemporaryDir>();
    // Stored pan, zoom and hold state is applied on load only when these global settings say so;
    // they are set here so no earlier case decides it.
    Settings::restorePanZoomOnProjectLoad = true;
    Settings::restoreHoldAnnotationsOnProjectLoad = true;
    mManager = std::make_unique<ProjectManager>();
    // Each case starts from an empty project.
    mManager->NewProject(false);
}

void TestProjectFile::cleanup()
{
    // The manager is shut down and destroyed before the directory that holds its files is removed.
    mManager->Shutdown();
    mManager.reset();
    mDir.reset();
}

QString TestProjectFile::SavePath(QString const& name) const
{
    // The name may include subfolders, such as review/day1.zeph, which a save has to create.
    return mDir->filePath(name);
}

// Builds a project with nested folders, three sources, edits, stored state and strokes of every
// type, saves it, reopens it, and saves it again: both saves must give the same bytes.
void TestProjectFile::SaveOpenSaveGivesTheSameFile()
{
    ProjectManager& pm = *mManager;
    QUuid const shots = pm.DoAddFolderCmd(QStringLiteral("Shots"), QUuid(), {});
    QUuid const nested = pm.DoAddFolderCmd(QStringLiteral("Approved"), shots, {});
    pm.SetFolderExpanded(nested, true);
    QList<ParseSourceData> records;
    for (char const* name : {"h264_cfr25.mp4", "tone.wav", "numbered_av.mp4"})
    {
        ParseSourceData data;
        data.path = Media(name);
        records.append(data);
    }
    // The third source goes into the nested folder, so SOURCES holds two items: the movie and the
    // tone.
    records[2].parentId = nested;
    pm.DoAddSourceTimelinesCmd(records);
    Project* project = pm.ProjectPtr();
    QList<TimelineItem*> sources;
    for (ProjectItem* child : project->SourceTimelineFolder()->ChildItems())
    {
        sources.append(static_cast<TimelineItem*>(child));
    }
    QCOMPARE(sources.size(), 2);
    TimelineItem* movie = sources.at(0);
    // The movie's state: cuts 5..80, a negative audio delay, two ranges, a bookmark at 12 with
    // every stroke and one at 30 with none, three strokes on the background, pan and zoom, and
    // playback frame 33.
    movie->SourcePtr()->SetCutInFrame(5);
    movie->SourcePtr()->SetCutOutFrame(80);
    movie->TimelinePtr()->SetAudioDelay(-41667);
    movie->TimelinePtr()->InsertRangeBookmark(10, 20);
    movie->TimelinePtr()->InsertRangeBookmark(35, 40);
    movie->TimelinePtr()->InsertFrameBookmark(12);
    movie->TimelinePtr()->FrameBookmarkAt(12)->strokes = EveryStroke();
    movie->TimelinePtr()->InsertFrameBookmark(30); // no strokes
    movie->TimelinePtr()->BackgroundFrameBookmark()->strokes = EveryStroke().mid(2, 3);
    movie->TimelinePtr()->SetPanAndZoom(QPointF(0.125, -0.5), 2.0f, true);
    movie->TimelinePtr()->SetPlaybackFrame(33);

    QUuid const edit = pm.DoAddTimelineCmd(QStringLiteral("Cut v2"), shots);
    Timeline* timeline = pm.FindTimelineById(edit)->TimelinePtr();
    QUuid const third = project->FindFolderById(nested)->ChildItems().first()->Id();
    // The edit holds the movie, the third source and the movie again, with its own bookmark at
    // 100, playback range 4..150, a toggled range and the tone as audio override; it becomes the
    // default.
    pm.DoInsertClipsCmd(timeline, {movie->Id(), third, movie->Id()}, -1);
    pm.DoInsertFrameBookmarkCmd(timeline, 100);
    timeline->FrameBookmarkAt(100)->strokes = EveryStroke().mid(0, 4);
    pm.DoSetPlaybackRangeCmd(timeline, 4, 150, -1, -1);
    pm.DoToggleRangeBookmarkCmd(timeline, 7, 9);
    pm.DoSetAudioOverrideCmd(timeline, sources.at(1)->Id());
    pm.SetDefaultTimeline(edit);
    // A second edit timeline with nothing in it, so an empty timeline goes through the file as
    // well.
    pm.DoAddTimelineCmd(QStringLiteral("Empty"), QUuid());

    QString const first = SavePath(QStringLiteral("review/day1.zeph"));
    pm.SetProjectPath(first);
    // The folder added after the path is set makes the undo stack dirty; a successful save marks
    // it clean.
    pm.DoAddFolderCmd(QStringLiteral("Dirty"), QUuid(), {});
    QVERIFY(!pm.IsUndoClean());
    QVERIFY(pm.SaveProject());
    QVERIFY(pm.IsUndoClean());
    QByteArray const saved = ReadAll(first);
    // The old project goes once the next one is open: keep ids, not pointers.
    QUuid const movieId = movie->Id();
    QUuid const toneId = sources.at(1)->Id();
    QVERIFY(!saved.isEmpty());

    // Opening makes a new Project object and points Settings::projectPath at the file.
    QVERIFY(pm.OpenProject(first));
    QVERIFY(pm.ProjectPtr() != project);
    project = pm.ProjectPtr();
    QCOMPARE(Settings::projectPath, first);
    QVERIFY(project->FindFolderById(nested));
    QCOMPARE(project->FindFolderById(nested)->ParentId(), shots);
    TimelineItem* reopened = pm.FindTimelineById(edit);
    QVERIFY(reopened);
    QCOMPARE(reopened->ParentId(), shots);
    QCOMPARE(reopened->TimelinePtr()->ClipCount(), 3);
    QCOMPARE(project->DefaultTimelineId(), edit);
    TimelineItem* movieAgain = project->FindSourceTimelineById(movieId);
    QVERIFY(movieAgain);
    QCOMPARE(movieAgain->SourcePtr()->CutInFrame(), 5);
    QCOMPARE(movieAgain->SourcePtr()->CutOutFrame(), 80);
    QCOMPARE(movieAgain->SourcePtr()->AudioDelay(), -41667LL);
    FrameBookmark const* bookmark = movieAgain->TimelinePtr()->FrameBookmarkAt(12);
    QVERIFY(bookmark);
    QList<StrokeData> const expected = EveryStroke();
    // Each stroke is compared field by field through StrokeText, and its path whole.
    QCOMPARE(bookmark->strokes.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
    {
        QCOMPARE(StrokeText(bookmark->strokes.at(i)), StrokeText(expected.at(i)));
        QCOMPARE(bookmark->strokes.at(i).path, expected.at(i).path);
    }
    // Strokes 2, 3 and 4 of EveryStroke went on the background: three come back.
    QCOMPARE(movieAgain->TimelinePtr()->BackgroundFrameBookmark()->strokes.size(), 3);
    QCOMPARE(reopened->TimelinePtr()->FrameBookmarkAt(100)->strokes.size(), 4);
    QCOMPARE(reopened->TimelinePtr()->AudioOverrideTimelineId(), toneId);

    // Saved again where it was read from.
    QString const second = first;
    // The reopened project, saved to the same path, must match the first save byte for byte: field
    // order, numbers and strokes are written the same after a read.
    QVERIFY(pm.SaveProject());
    QCOMPARE(ReadAll(second), saved);
}

void TestProjectFile::FolderGroupsStandInAscendingIdOrder()
{
    // Two folders whose order in the tree is the reverse of their ids':
    // the timelines stand grouped by folder, the groups in id order.
    ProjectManager& pm = *mManager;
    QUuid const a = pm.DoAddFolderCmd(QStringLiteral("A"), QUuid(), {});
    QUuid const b = pm.DoAddFolderCmd(QStringLiteral("B"), QUuid(), {});
    // QUuid orders by value, so low and high are the two ids in id order whatever the order of
    // creation.
    QUuid const low = std::min(a, b);
    QUuid const high = std::max(a, b);
    // high moves to the front of its parent, so the tree order is the reverse of id order, as the
    // next check makes sure.
    pm.DoMoveProjectItemCmd(high, pm.ProjectPtr()->FindFolderById(high)->ParentId(), 0);
    QList<QUuid> const tree = pm.ProjectPtr()->ProjectTreeDepthFirstHierarchy();
    QVERIFY(tree.indexOf(high) < tree.indexOf(low));
    pm.DoAddTimelineCmd(QStringLiteral("High 1"), high);
    pm.DoAddTimelineCmd(QStringLiteral("Low 1"), low);
    pm.DoAddTimelineCmd(QStringLiteral("High 2"), high);
    QJsonObject root;
    // WriteProject fills a JSON object without touching a file.
    QVERIFY(pm.ProjectPtr()->WriteProject(root));
    QStringList written;
    for (QJsonValue const& timeline : root.value(QStringLiteral("timelines")).toArray())
    {
        QString const name = timeline.toObject().value(QStringLiteral("name")).toString();
        // Only these three timelines are of interest; anything else under "timelines" is left out.
        if (name.startsWith(QStringLiteral("High")) || name.startsWith(QStringLiteral("Low")))
        {
            written.append(name);
        }
    }
    // Low 1 was added between the two High timelines yet is written first, because its folder has
    // the lower id; inside a group the timelines keep their creation order.
    QCOMPARE(written, (QStringList {"Low 1", "High 1", "High 2"}));
}

void TestProjectFile::MalformedFilesOpenWhatIsValid_data()
{
    // Each row: the file's bytes, whether the open succeeds, how many sources it makes, and a text
    // an error or warning must contain (empty: not checked).
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("sources");
    QTest::addColumn<QString>("message");

    QJsonObject good {{"_id", QUuid::createUuid().toString()}, {"path", Media("h264_cfr25.mp4")}};
    // Broken JSON and a top-level array are reported like a file with no "_meta".
    QTest::newRow("not json") << QByteArray("{\"_meta\": {") << false << 0 << "Project metadata not found";
    QTest::newRow("array at the top") << QByteArray("[1, 2]") << false << 0 << "Project metadata not found";
    QTest::newRow("no meta") << Json({{"sources", QJsonArray {good}}}) << false << 0 << "Project metadata not found";
    QTest::newRow("unknown format") << Json({{"_meta", Meta("vorna")}}) << false << 0 << "Unknown file format";
    // Version 0 is refused while version 2 opens with its source.
    QTest::newRow("version 0") << Json({{"_meta", Meta("zeph", 0)}}) << false << 0 << "Unknown file format";
    QTest::newRow("version 2") << Json({{"_meta", Meta("zeph", 2)}, {"sources", QJsonArray {good}}}) << true << 1
                               << "";

    // Elements that are no objects (7 and "x") are skipped, wrongly typed fields ignored and the
    // source itself kept; a "folders" value that is no array is ignored.
    QJsonObject wrongTypes = good;
    wrongTypes.insert("playback_frame", "twelve");
    wrongTypes.insert("cut_in_frame", QJsonArray {1});
    wrongTypes.insert("zoom", "big");
    wrongTypes.insert("range_bookmarks", 17);
    QTest::newRow("wrong types and elements")
        << Json({{"_meta", Meta()}, {"sources", QJsonArray {7, "x", wrongTypes}}, {"folders", "nope"}}) << true << 1
        << "";

    // Numbers far out of range do not stop the source from being read.
    QJsonObject huge {{"_id", QUuid::createUuid().toString()}, {"path", Media("tone.wav")},
                      {"playback_frame", 1e300}, {"cut_in_frame", -50}, {"cut_out_frame", 4294967296.0},
                      {"audio_delay", 1e30}, {"index", -9}};
    QTest::newRow("negative and huge frames") << Json({{"_meta", Meta()}, {"sources", QJsonArray {huge}}}) << true << 1
                                              << "";
    // An id that does not parse is replaced by a new one; the source is kept.
    QJsonObject badId = good;
    badId.insert("_id", "not-an-id");
    QTest::newRow("invalid id makes a new one") << Json({{"_meta", Meta()}, {"sources", QJsonArray {badId}}}) << true
                                                << 1 << "";
    // A second source under an id already read is skipped with a message, leaving one source.
    QJsonObject twin = good;
    twin.insert("path", Media("tone.wav"));
    QTest::newRow("repeated id")
        << Json({{"_meta", Meta()}, {"sources", QJsonArray {good, twin}}}) << true << 1 << "ID already exists";

    // 2^30 path elements announced by a dozen bytes; a NaN point; bad colour.
    QByteArray hostile;
    {
        // The count alone announces 2^30 elements, followed by just two more 32-bit fields: twelve
        // bytes in all.
        QDataStream stream(&hostile, QIODevice::WriteOnly);
        stream << qint32(1 << 30) << qint32(0) << qint32(0);
    }
    // Of the four strokes only the last is sound: the first has the hostile path, the second a NaN
    // point, the third a colour that does not parse.
    QJsonObject frame {{"frame", 3},
                       {"strokes", QJsonArray {QJsonObject {{"width", 1}, {"color", "#ffffffff"}, {"type", 0},
                                                            {"points", "1,2;"},
                                                            {"path", QString::fromLatin1(hostile.toBase64())}},
                                               StrokeObject("nan,2;"), StrokeObject("1,2;", 0, "blue-ish"),
                                               StrokeObject("1,2;3,4;")}}};
    // The group also holds a frame entry that is no object; the second group names no valid
    // parent, and a bare number stands among the groups.
    QJsonObject group {{"parent", good.value("_id")}, {"clip_index", 0}, {"frame_data", QJsonArray {frame, 5}}};
    QJsonObject badGroup {{"parent", "garbage"}, {"clip_index", 0}, {"frame_data", QJsonArray {frame}}};
    QTest::newRow("hostile strokes")
        << Json({{"_meta", Meta()}, {"sources", QJsonArray {good}}, {"z_bookmarks", QJsonArray {group, badGroup, 3}}})
        << true << 1 << "";
}

void TestProjectFile::MalformedFilesOpenWhatIsValid()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    QFETCH(int, sources);
    QFETCH(QString, message);
    QString const path = SavePath(QStringLiteral("broken.zeph"));
    WriteAll(path, bytes);
    // Both spies are kept, since a row's message may come as an error or as a warning.
    QSignalSpy errors(Logger::GetInstance(), &Logger::ErrorLogged);
    QSignalSpy warnings(Logger::GetInstance(), &Logger::WarningLogged);
    QCOMPARE(mManager->OpenProject(path), accepted);
    QCOMPARE(mManager->ProjectPtr()->SourceTimelines().size(), sources);
    if (!message.isEmpty())
    {
        QStringList logged;
        for (auto const& args : errors)
        {
            logged.append(args.at(0).toString());
        }
        for (auto const& args : warnings)
        {
            logged.append(args.at(0).toString());
        }
        // On failure the joined log is printed, to show what was logged instead.
        QVERIFY2(logged.join('\n').contains(message), qPrintable(logged.join('\n')));
    }
    // The hostile row checks further that of its strokes just the sound one survives, with its two
    // points.
    if (QByteArray(QTest::currentDataTag()) == "hostile strokes")
    {
        TimelineItem* item = mManager->ProjectPtr()->SourceTimelines().first();
        FrameBookmark const* bookmark = item->SourceClip()->FrameBookmarkList().value(0);
        QVERIFY(bookmark);
        // Only the last stroke is sound.
        QCOMPARE(bookmark->strokes.size(), 1);
        QCOMPARE(bookmark->strokes.first().points.size(), 2);
    }
}

void TestProjectFile::RejectedFileIsNeverOverwritten()
{
    // A saved project with a folder, whose path must survive the refused opens below.
    QString const good = SavePath(QStringLiteral("good.zeph"));
    mManager->SetProjectPath(good);
    QUuid const folder = mManager->DoAddFolderCmd(QStringLiteral("Keep me"), QUuid(), {});
    QVERIFY(mManager->SaveProject());
    Project const* project = mManager->ProjectPtr();

    QString const bad = SavePath(QStringLiteral("bad.zeph"));
    QByteArray const junk("{\"_meta\": {\"format\": \"other\", \"version\": 1}}");
    WriteAll(bad, junk);
    // A file of another format and a missing file are both refused; the open project, its path and
    // its folder stay.
    QVERIFY(!mManager->OpenProject(bad));
    QVERIFY(!mManager->OpenProject(SavePath(QStringLiteral("missing.zeph"))));
    QCOMPARE(mManager->ProjectPtr(), project);
    QCOMPARE(Settings::projectPath, good);
    QVERIFY(mManager->FindFolderById(folder));
    // The next save goes to the good file; the refused one keeps its bytes.
    mManager->DoRenameProjectItemCmd(folder, QStringLiteral("Kept"));
    QVERIFY(mManager->SaveProject());
    QCOMPARE(ReadAll(bad), junk);
    QVERIFY(ReadAll(good).contains("Kept"));

    // Read as an import, a rejected file does not move the path either.
    QVERIFY(!mManager->ImportProject(bad, false));
    QCOMPARE(Settings::projectPath, good);

    // A bookmark file that names no media is refused before anything goes.
    for (QByteArray const& bytes : {QByteArray(), QByteArray("\x89PNG\r\n\x1a\n\0\0binary"),
                                    QByteArray("[main]\nframes=1,2\n"), QByteArray("[other]\nmediaPath=/a.mov\n")})
    {
        // In turn: an empty file, binary bytes, a [main] section with no mediaPath, and a
        // mediaPath in another section. Each is refused with exactly one "Unknown file format"
        // error naming the file, and the project stays as it was.
        QString const bmk = SavePath(QStringLiteral(".bmk"));
        WriteAll(bmk, bytes);
        QSignalSpy errors(Logger::GetInstance(), &Logger::ErrorLogged);
        QVERIFY(!mManager->OpenProject(bmk));
        QCOMPARE(mManager->ProjectPtr(), project);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Unknown file format: %1").arg(bmk));
    }
    QVERIFY(mManager->FindFolderById(folder));
}

void TestProjectFile::PathsThatAreNoRegularFileAreRefusedAtOnce()
{
    QString const good = SavePath(QStringLiteral("good.zeph"));
    mManager->SetProjectPath(good);
    QUuid const folder = mManager->DoAddFolderCmd(QStringLiteral("Keep me"), QUuid(), {});
    QVERIFY(mManager->SaveProject());
    Project const* project = mManager->ProjectPtr();

    // A FIFO blocks its open until something writes to it; /dev/zero never
    // ends; a sparse file past the cap would be read and hashed whole.
    QStringList fifos;
    // A FIFO for each suffix the opener handles, each made with mode 0600.
    for (char const* name : {"fifo.zeph", "fifo.vorna", "fifo.bmk"})
    {
        fifos.append(SavePath(QString::fromLatin1(name)));
        QVERIFY(::mkfifo(QFile::encodeName(fifos.last()).constData(), 0600) == 0);
    }
    QString const toFifo = SavePath(QStringLiteral("to-fifo.zeph"));
    // Links reach a FIFO and /dev/zero under a project name, so the check must look past the link
    // to what it names.
    QVERIFY(QFile::link(fifos.first(), toFifo));
    QString const zero = SavePath(QStringLiteral("zero.zeph"));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), zero));
    // Sparse files one byte over the cap, one with the project suffix and one with the bookmark
    // suffix; each starts with a bookmark head, and the error must give the size as the reason.
    QString const huge = SavePath(QStringLiteral(".zeph"));
    QString const hugeBmk = SavePath(QStringLiteral("huge.bmk"));
    for (QString const& path : {huge, hugeBmk})
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("[main]\nmediaPath=/a.mov\n") > 0);
        QVERIFY(file.resize(UserFileGuard::MAXIMUM_PROJECT_FILE_SIZE + 1));
    }

    struct Case
    {
        QString path;
        QString reason;
    };
    QList<Case> cases;
    for (QString const& path : fifos + QStringList {toFifo, zero})
        cases.append({path, QStringLiteral("not a regular file")});
    for (QString const& path : {huge, hugeBmk})
        cases.append({path, QStringLiteral("bytes, more than %1").arg(UserFileGuard::MAXIMUM_PROJECT_FILE_SIZE)});
    // Each path must have no file stamp, and both open and import must refuse it with one error
    // that names the path and gives the reason in parentheses, leaving the project, its path and
    // its folder.
    for (Case const& c : cases)
    {
        QVERIFY2(ProjectFileStamp::Of(c.path).IsNull(), qPrintable(c.path));
        for (bool const import : {false, true})
        {
            QSignalSpy errors(Logger::GetInstance(), &Logger::ErrorLogged);
            QVERIFY(import ? !mManager->ImportProject(c.path, false) : !mManager->OpenProject(c.path));
            QCOMPARE(errors.count(), 1);
            QString const error = errors.first().first().toString();
            QVERIFY2(error.startsWith(QStringLiteral("Failed to open project file: %1 (").arg(c.path)) &&
                         error.contains(c.reason),
                     qPrintable(error));
            QCOMPARE(mManager->ProjectPtr(), project);
            QCOMPARE(Settings::projectPath, good);
            QVERIFY(mManager->FindFolderById(folder));
        }
    }
    // The refused huge file is not added to the recent projects.
    QVERIFY(!Settings::recentProjects.contains(huge));
    // The project still saves after all the refusals.
    QVERIFY(mManager->SaveProject());
}

void TestProjectFile::FilesThatReadOnWithoutEndAreRefusedAtTheCap()
{
    QString const good = SavePath(QStringLiteral("good.zeph"));
    mManager->SetProjectPath(good);
    QVERIFY(mManager->SaveProject());
    Project const* project = mManager->ProjectPtr();
    qint64 const cap = UserFileGuard::MAXIMUM_PROJECT_FILE_SIZE;
    // The cap and one byte, and what the rest of the process may read meanwhile.
    qint64 const mostRead = cap + 1 + 16 * 1024 * 1024;
    // The message for a read that passed the cap gives no size, only "more than" the cap.
    QString const refusal = QStringLiteral("Failed to open project file: %1 (more than %2 bytes)");

    // A /proc file reports the size 0 and reads on: /proc/self/pagemap for
    // hundreds of GiB. Each way in (open and import, of a project and of a
    // bookmark file) is read to the cap here: a way that read without one
    // would never end. The sanitizer builds, where a read of the cap takes
    // half a minute, take the first way only, for what they look for (the
    // bounded read's own memory and threads); the optimised build takes all.
    QList<char const*> const names = TimingBounds::SANITIZED ? QList<char const*> {"pagemap.zeph"}
                                                             : QList<char const*> {"pagemap.zeph", "pagemap.bmk"};
    QList<bool> const imports = TimingBounds::SANITIZED ? QList<bool> {false} : QList<bool> {false, true};
    for (char const* name : names)
    {
        QString const path = SavePath(QString::fromLatin1(name));
        // /proc/self/pagemap reports the size 0, so only a cap on the bytes actually read ends
        // these opens.
        QVERIFY(QFile::link(QStringLiteral("/proc/self/pagemap"), path));
        Watchdog watchdog(QStringLiteral("Opening %1").arg(path), std::chrono::seconds(120));
        for (bool const import : imports)
        {
            QSignalSpy errors(Logger::GetInstance(), &Logger::ErrorLogged);
            qint64 const before = BytesReadSoFar();
            QVERIFY(import ? !mManager->ImportProject(path, false) : !mManager->OpenProject(path));
            // rchar over the call must stay within the cap and one byte, plus the margin for the
            // rest of the process.
            qint64 const read = BytesReadSoFar() - before;
            QVERIFY2(read <= mostRead, qPrintable(QStringLiteral("%1 bytes read").arg(read)));
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.first().first().toString(), refusal.arg(path).arg(cap));
            QCOMPARE(mManager->ProjectPtr(), project);
        }
        // The same path gets no file stamp either.
        QVERIFY(ProjectFileStamp::Of(path).IsNull());
    }
    QCOMPARE(Settings::projectPath, good);
}

void TestProjectFile::FileGrowingWhileReadIsRefusedAtTheCap()
{
    QString const good = SavePath(QStringLiteral("good.zeph"));
    mManager->SetProjectPath(good);
    QVERIFY(mManager->SaveProject());
    Project const* project = mManager->ProjectPtr();
    qint64 const cap = UserFileGuard::MAXIMUM_PROJECT_FILE_SIZE;
    qint64 const mostRead = cap + 1 + 16 * 1024 * 1024;
    QString const refusal = QStringLiteral("Failed to open project file: %1 (more than %2 bytes)");

    // A file that passes the size check at the open and then grows while it
    // is read (sparse, so it costs no disk). Should the growth come only
    // after the read reached the first end (a starved thread), the take is
    // made again.
    bool grewInTime = false;
    // Up to five takes; a take counts only if the file grew while it was read and was not already
    // refused for its size at the open.
    for (int take = 0; take < 5 && !grewInTime; ++take)
    {
        QString const path = SavePath(QStringLiteral("growing%1.zeph").arg(take));
        // Starts 64 MiB under the cap and grows to four times the cap.
        GrowingFile growing(path, cap - 64 * 1024 * 1024, 4 * cap);
        QVERIFY(growing.IsValid());
        Watchdog watchdog(QStringLiteral("Opening %1").arg(path), std::chrono::seconds(120));
        QSignalSpy errors(Logger::GetInstance(), &Logger::ErrorLogged);
        qint64 const before = BytesReadSoFar();
        bool const opened = mManager->OpenProject(path);
        qint64 const read = BytesReadSoFar() - before;
        bool const grew = growing.Stop();
        QVERIFY(!opened);
        QCOMPARE(errors.count(), 1);
        // Grown past the cap before the open looked at its size (a slow
        // open): refused for its size at the open, and the take is made again.
        QString const message = errors.first().first().toString();
        // A refusal at the open gives the size it saw; a match means the take met the open's size
        // check, not the read cap.
        QRegularExpression const refusedAtOpen(
            QStringLiteral("^Failed to open project file: %1 \\(\\d+ bytes, more than %2\\)$")
                .arg(QRegularExpression::escape(path))
                .arg(cap));
        grewInTime = grew && !refusedAtOpen.match(message).hasMatch();
        if (grewInTime)
        {
            // Only a take that met the read cap checks the bytes read and the "more than" message.
            QVERIFY2(read <= mostRead, qPrintable(QStringLiteral("%1 bytes read").arg(read)));
            QCOMPARE(errors.first().first().toString(), refusal.arg(path).arg(cap));
        }
        // Each take's file is removed, and the next take uses a new name.
        QFile::remove(path);
    }
    if (!grewInTime)
    {
        QSKIP("The file never grew before the read reached its first end");
    }
    QCOMPARE(mManager->ProjectPtr(), project);
    QCOMPARE(Settings::projectPath, good);
}

void TestProjectFile::BookmarkFileFlippedToAFifoNeverBlocks()
{
    // An older bookmark file that is flipped between a regular file and a
    // FIFO while it is opened: every open ends, whatever the path names at
    // the moment. Its media is missing, so each open ends quickly.
    QTemporaryDir folder;
    // The media path lies in the temporary folder and is never made, so each open that gets the
    // text fails fast on the missing media.
    QByteArray const content = "[main]\nmediaPath=" + QFile::encodeName(folder.filePath(QStringLiteral("gone.mov"))) +
                               "\nframes=1,2\n";
    PathFlipper flipper(folder.path(), QStringLiteral("shot.bmk"), content);
    QVERIFY(flipper.IsValid());
    // Each round through a link of its own: a path read before would be
    // answered from what was read then.
    QStringList links;
    // 300 rounds, each through a link of its own.
    for (int round = 0; round < 300; ++round)
    {
        links.append(folder.filePath(QStringLiteral("link%1.bmk").arg(round)));
        QVERIFY(QFile::link(flipper.Path(), links.last()));
    }
    {
        // If the watchdog fires, the callback releases the FIFO's readers, so an open stuck on it
        // returns and the case fails with the message below instead of hanging.
        Watchdog watchdog("opening a bookmark file flipped to a FIFO", std::chrono::seconds(60),
                          [&flipper] { flipper.ReleaseReaders(); });
        flipper.Start();
        for (QString const& link : std::as_const(links))
        {
            // The result of each open is not checked: only that every open returns.
            mManager->OpenProject(link);
        }
        // A positive result from Stop means the path did change while the opens ran; Disarm must
        // report that the watchdog never fired.
        QVERIFY(flipper.Stop() > 0);
        QVERIFY2(!watchdog.Disarm(), "an open blocked on the FIFO");
    }
    // The FIFO is still there and is not a regular file.
    QFileInfo const fifo(flipper.FifoPath());
    QVERIFY(fifo.exists() && !fifo.isFile());
}

void TestProjectFile::FailedSaveReturnsFalse()
{
    QVERIFY(!mManager->SaveProject()); // no path yet
    QString const blocker = SavePath(QStringLiteral("plain-file"));
    WriteAll(blocker, "x");
    QSignalSpy errors(Logger::GetInstance(), &Logger::ErrorLogged);
    // The path runs through a regular file, so its folders cannot be made: one error with that
    // prefix, and the folder added after it keeps the undo stack dirty.
    mManager->SetProjectPath(blocker + QStringLiteral("/sub/project.zeph"));
    mManager->DoAddFolderCmd(QStringLiteral("edit"), QUuid(), {});
    QVERIFY(!mManager->SaveProject());
    QVERIFY(!mManager->IsUndoClean());
    QCOMPARE(errors.count(), 1);
    QVERIFY(errors.at(0).at(0).toString().startsWith(QStringLiteral("Failed to create project directory: ")));

    // A path that is a folder cannot be replaced; the folder stays as it was.
    QString const folder = SavePath(QStringLiteral("taken.zeph"));
    // A folder under the project's name, with another folder inside.
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/inside")));
    mManager->SetProjectPath(folder);
    QVERIFY(!mManager->SaveProject());
    // The refused save leaves the folder and its content as they were.
    QVERIFY(QFileInfo(folder + QStringLiteral("/inside")).isDir());
}

void TestProjectFile::OlderFormatsImportAndSurviveASave()
{
    QUuid const folderA = QUuid::createUuid();
    QUuid const folderB = QUuid::createUuid();
    QUuid const sourceId = QUuid::createUuid();
    // Frames in this older format count from 1: range_start 3 and range_end 60 are read as cuts 2
    // and 59, and the bookmark at 21 lands on 20. The bookmark at 0 and the range that starts at 0
    // have no frame before 1 and are dropped.
    QJsonObject source {
        {"_id", sourceId.toString()},
        {"path", Media("h264_cfr25.mp4")},
        {"frame", 11},
        {"range_start", 3},
        {"range_end", 60},
        {"viewer_index", 0},
        {"parent_id", folderB.toString()},
        {"index", 0},
        {"bookmarks_range", QJsonArray {QJsonObject {{"frame_start", 5}, {"frame_end", 9}},
                                        QJsonObject {{"frame_start", 0}, {"frame_end", 9}}}},
        {"bookmarks",
         QJsonArray {QJsonObject {{"frame", 0}},
                     QJsonObject {{"frame", 21},
                                  {"strokes", QJsonArray {StrokeObject("0.1,0.2;0.3,0.4;0.5,0.6;", 0),
                                                          StrokeObject("0.1,0.2;0.3,0.4;", 7),
                                                          StrokeObject("0.1,0.2;0.3,0.4;", 5),
                                                          StrokeObject("0.1,0.2;", 6),
                                                          StrokeObject("0.1,0.2;", 8),
                                                          StrokeObject("0.1,0.2;", 1)}}}}}};
    // A text stroke whose stored width 0.0026 is read as 1.0.
    QJsonObject text = StrokeObject("0.2,0.2;", 2);
    text.insert("width", 0.0026);
    text.insert("text", "note");
    // The element 3 is no object and is skipped, so the clip count is one; "default" makes this
    // the default timeline, and its bookmark at 4 lands on frame 3.
    QJsonObject timeline {{"name", "Legacy cut"},
                          {"elements", QJsonArray {QJsonObject {{"source_id", sourceId.toString()}}, 3}},
                          {"frame", 2},
                          {"range_end", 0},
                          {"default", true},
                          {"parent_id", folderA.toString()},
                          {"index", 0},
                          {"bookmarks", QJsonArray {QJsonObject {{"frame", 4}, {"strokes", QJsonArray {text}}}}}};
    // B is stored below A and A below B: the cycle must not cut either off.
    QJsonObject legacy {
        {"_meta", Meta("vorna", 3)},
        {"project", QJsonObject {{"source_root_dir", "[PROJECT_DIR]"}, {"sequence_frame_rate", 500}}},
        {"viewer", QJsonObject {{"layout", 2}}},
        {"folders", QJsonArray {QJsonObject {{"_id", folderA.toString()}, {"name", "A"},
                                             {"parent_id", folderB.toString()}, {"index", 0}},
                                QJsonObject {{"_id", folderB.toString()}, {"name", "B"},
                                             {"parent_id", folderA.toString()}, {"index", 0}}}},
        {"sources", QJsonArray {source}},
        {"timelines", QJsonArray {timeline}}};
    QString const vorna = SavePath(QStringLiteral("old.vorna"));
    WriteAll(vorna, Json(legacy));
    Settings::recentProjects.clear();
    // The older file opens but is not added to the recent projects.
    QVERIFY(mManager->OpenProject(vorna));
    QVERIFY(Settings::recentProjects.isEmpty());
    // Layout 2 of the older format is read as layout 3, and a sequence rate of 500 is held to the
    // 120 maximum.
    QCOMPARE(Settings::currentViewerLayout, 3);
    QCOMPARE(Settings::imageSequenceFrameRate, 120.0);
    Project* project = mManager->ProjectPtr();
    QList<QUuid> const tree = project->ProjectTreeDepthFirstHierarchy();
    QVERIFY(tree.contains(folderA));
    QVERIFY(tree.contains(folderB));
    TimelineItem* item = project->FindSourceTimelineById(sourceId);
    QVERIFY(item);
    QCOMPARE(item->ParentId(), folderB);
    QCOMPARE(item->SourcePtr()->CutInFrame(), 2);
    QCOMPARE(item->SourcePtr()->CutOutFrame(), 59);
    QCOMPARE(item->TimelinePtr()->RangeBookmarkList().size(), 1);
    // viewer_index 0 is read as output id 0.
    QCOMPARE(item->TimelinePtr()->OutputId(), 0);
    FrameBookmark* bookmark = item->SourceClip()->FrameBookmarkList().value(0);
    QVERIFY(bookmark);
    QCOMPARE(bookmark->frame, 20);
    // The six strokes map through VornaStrokeTypeToCurrent: 0, 7, 5, 6, 8 and 1 give 0, 7, 5, 8, 9
    // and 2. Type 9 is refused, so five remain; the one that stays 5 gets a path of five elements
    // from its two points.
    QCOMPARE(bookmark->strokes.size(), 5);
    QCOMPARE(bookmark->strokes.at(0).type, 0);
    QCOMPARE(bookmark->strokes.at(0).points.size(), 3);
    QCOMPARE(bookmark->strokes.at(0).path.elementCount(), 3);
    QCOMPARE(bookmark->strokes.at(1).type, 7);
    QCOMPARE(bookmark->strokes.at(2).type, 5);
    QCOMPARE(bookmark->strokes.at(2).path.elementCount(), 5);
    QCOMPARE(bookmark->strokes.at(3).type, 8);
    QCOMPARE(bookmark->strokes.at(4).type, 2);
    QCOMPARE(bookmark->strokes.at(4).points.size(), 1);
    TimelineItem* edit = project->FindTimelineById(project->DefaultTimelineId(), false);
    QVERIFY(edit);
    QCOMPARE(edit->ParentId(), folderA);
    QCOMPARE(edit->TimelinePtr()->ClipCount(), 1);
    FrameBookmark* note = edit->TimelinePtr()->FrameBookmarkAt(3);
    QVERIFY(note);
    QCOMPARE(note->strokes.first().width, 1.0f);
    QCOMPARE(note->strokes.first().text, QStringLiteral("note"));

    // What came from the older file survives a save and a reopen.
    QString const saved = SavePath(QStringLiteral("converted.zeph"));
    // Saved in the current format and reopened, the converted strokes and the folders read back
    // unchanged.
    mManager->SetProjectPath(saved);
    QVERIFY(mManager->SaveProject());
    QVERIFY(mManager->OpenProject(saved));
    item = mManager->ProjectPtr()->FindSourceTimelineById(sourceId);
    QVERIFY(item);
    QCOMPARE(item->SourceClip()->FrameBookmarkList().value(0)->strokes.size(), 5);
    QCOMPARE(item->SourceClip()->FrameBookmarkList().value(0)->strokes.at(0).points.size(), 3);
    QVERIFY(mManager->ProjectPtr()->FindFolderById(folderA));

    // The older player's bookmark file.
    QString const bmk = SavePath(QStringLiteral("clip.bmk"));
    {
        // Written through QSettings itself, so its quoting is what QSettings makes.
        QSettings file(bmk, QSettings::IniFormat);
        file.beginGroup("main");
        file.setValue("mediaPath", Media("numbered_av.mp4"));
        // Frames count from 1: "1,5,5,x" gives bookmarks at 0 and 4, the repeat merged and "x"
        // dropped. Of the ranges only "10,20" is a pair, and it starts at 9.
        file.setValue("frames", "1,5,5,x");
        file.setValue("ranges", QStringList {"10,20", "7"});
        file.setValue("current", 3);
        file.setValue("start", 1);
        file.setValue("end", 50);
        file.endGroup();
    }
    QVERIFY(mManager->OpenProject(bmk));
    // Opening the bookmark file leaves the recent projects alone: the project opened before is
    // still listed, the bookmark file is not.
    QVERIFY(Settings::recentProjects.contains(saved));
    QVERIFY(!Settings::recentProjects.contains(bmk));
    QCOMPARE(mManager->ProjectPtr()->SourceTimelines().size(), 1);
    Timeline* yarv = mManager->ProjectPtr()->SourceTimelines().first()->TimelinePtr();
    QCOMPARE(yarv->FrameBookmarkList().size(), 2);
    QVERIFY(yarv->FrameBookmarkAt(0) && yarv->FrameBookmarkAt(4));
    QCOMPARE(yarv->RangeBookmarkList().size(), 1);
    QCOMPARE(yarv->RangeBookmarkList().first()->startFrame, 9);
    QCOMPARE(yarv->OutputId(), 0);
    // The bookmarks taken from the bookmark file survive a save and a reopen in the current
    // format.
    QString const fromBmk = SavePath(QStringLiteral("from-bmk.zeph"));
    mManager->SetProjectPath(fromBmk);
    QVERIFY(mManager->SaveProject());
    QVERIFY(mManager->OpenProject(fromBmk));
    QCOMPARE(mManager->ProjectPtr()->SourceTimelines().first()->TimelinePtr()->FrameBookmarkList().size(), 2);
}

namespace
{
// The names of a folder's children, in order.
QStringList ChildNames(FolderItem const* folder)
{
    QStringList names;
    for (ProjectItem const* child : folder->ChildItems())
    {
        names.append(child->Name());
    }
    return names;
}
} // namespace

void TestProjectFile::OlderFormatParentNamingNoFolderMovesNothing()
{
    // Each kind of item twice: one stored with no place, added first, and
    // one stored at position 0 of a parent whose valid id names no folder,
    // added after it. The second is moved nowhere: it stays where it was
    // added, after the first (the default folder of its kind would have put
    // it first).
    QUuid const nowhere = QUuid::createUuid();
    QUuid const kept = QUuid::createUuid();
    QUuid const lost = QUuid::createUuid();
    QUuid const placed = QUuid::createUuid();
    QUuid const keptFolder = QUuid::createUuid();
    QUuid const lostFolder = QUuid::createUuid();
    QUuid const textParent = QUuid::createUuid();
    QJsonObject const legacy {
        {"_meta", Meta("vorna", 1)},
        {"folders",
         QJsonArray {QJsonObject {{"_id", keptFolder.toString()}, {"name", "G"}},
                     QJsonObject {{"_id", lostFolder.toString()}, {"name", "H"}, {"parent_id", nowhere.toString()},
                                  {"index", 0}},
                     // Not a valid id: the default folder, as before.
                     QJsonObject {{"_id", textParent.toString()}, {"name", "F"}, {"parent_id", "not an id"},
                                  {"index", 1}}}},
        {"sources",
         QJsonArray {QJsonObject {{"_id", kept.toString()}, {"name", "S1"}, {"path", Media("h264_cfr25.mp4")}},
                     QJsonObject {{"_id", lost.toString()}, {"name", "S2"}, {"path", Media("numbered_av.mp4")},
                                  {"parent_id", nowhere.toString()}, {"index", 0}},
                     // A folder that exists: moved into it.
                     QJsonObject {{"_id", placed.toString()}, {"name", "S3"}, {"path", Media("numbered_24fps.mp4")},
                                  {"parent_id", keptFolder.toString()}, {"index", 0}}}},
        {"timelines",
         QJsonArray {QJsonObject {{"name", "T1"}},
                     QJsonObject {{"name", "T2"}, {"parent_id", nowhere.toString()}, {"index", 0}},
                     // The id of an item that is no folder.
                     QJsonObject {{"name", "T3"}, {"parent_id", kept.toString()}, {"index", 0}}}}};
    QString const vorna = SavePath(QStringLiteral("parents.vorna"));
    WriteAll(vorna, Json(legacy));
    QVERIFY(mManager->OpenProject(vorna));
    Project* project = mManager->ProjectPtr();

    QStringList timelines = ChildNames(project->TimelineFolder());
    // Other timelines in TIMELINES are left out, so only the three from the file are compared.
    timelines.removeIf([](QString const& name) { return !QStringList({"T1", "T2", "T3"}).contains(name); });
    // The three default folders at once, so that a failure shows each.
    QString const placement = QStringList({ChildNames(project->ProjectFolder()).join(','),
                                           ChildNames(project->SourceTimelineFolder()).join(','),
                                           timelines.join(',')})
                                  .join(QStringLiteral(" | "));
    // Traced for PROJECT: G has no place and comes first; H's parent names no folder, so it stays
    // where it was added, after G; F's parent is no id, so it goes to the default folder at its
    // index 1, before H. Sources and timelines follow the same rule, and T3, whose parent is a
    // source, stays put.
    QCOMPARE(placement, QStringLiteral("G,F,H | S1,S2 | T1,T2,T3"));
    QCOMPARE(project->FindItemById(lostFolder)->ParentId(), project->ProjectFolder()->Id());
    // A parent that is an existing folder does move the item: S3 is G's only child.
    QCOMPARE(project->FindItemById(placed)->ParentId(), keptFolder);
    QCOMPARE(ChildNames(project->FindFolderById(keptFolder)), QStringList({"S3"}));
}

void TestProjectFile::OlderFormatStrokeTypesAndArrowHeads()
{
    QList<int> types;
    // Older types -2 to 9. Inside 0..7 they are renumbered, 1 to 2, 2 to 3, 3 to 4, 4 to 6 and 6
    // to 8, while 0, 5 and 7 stay; everything else, 8 included, maps to 9, which the reader
    // refuses.
    for (int type = -2; type <= 9; ++type)
    {
        types.append(VornaStrokeTypeToCurrent(type));
    }
    QCOMPARE(types, QList<int>({9, 9, 0, 2, 3, 4, 6, 5, 8, 7, 9, 9}));
    // The two ends of int map to 9 as well.
    QCOMPARE(VornaStrokeTypeToCurrent(std::numeric_limits<int>::min()), 9);
    QCOMPARE(VornaStrokeTypeToCurrent(std::numeric_limits<int>::max()), 9);

    // Each coordinate must agree to within 1e-6.
    auto const near = [](QPointF const& a, QPointF const& b) {
        return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6;
    };
    float const angle = 36.0f * float(M_PI) / 180.0f;
    // c and s are the cosine and sine of the 36-degree angle.
    double const c = 0.80901700258255;
    double const s = 0.5877852439880371;
    // A unit arrow along x: the head folds back from p1 by 36 degrees
    // either side, 0.022 long.
    QPointF const up = VornaStrokeGetArrowHeadPoint(QPointF(0, 0), QPointF(1, 0), angle);
    QPointF const down = VornaStrokeGetArrowHeadPoint(QPointF(0, 0), QPointF(1, 0), -angle);
    // For a unit arrow from (0,0) to (1,0), the head point lies 0.022 back from p1, turned by the
    // angle: (1 - 0.022c, -0.022s) for +36 degrees, and the mirror image for -36.
    QVERIFY2(near(up, QPointF(1 - 0.022 * c, -0.022 * s)), qPrintable(QStringLiteral("%1,%2").arg(up.x()).arg(up.y())));
    QVERIFY2(near(down, QPointF(1 - 0.022 * c, 0.022 * s)),
             qPrintable(QStringLiteral("%1,%2").arg(down.x()).arg(down.y())));
    // Longer or shorter arrows: the same head, its length made 1 first.
    QVERIFY(near(VornaStrokeGetArrowHeadPoint(QPointF(2, 5), QPointF(2, -5), angle),
                 QPointF(2 - 0.022 * s, -5 + 0.022 * c)));
    // With angle 0, a half-unit arrow gets its head at 0.5 - 0.022 = 0.478: the head's length does
    // not scale with the arrow.
    QVERIFY(near(VornaStrokeGetArrowHeadPoint(QPointF(0, 0), QPointF(0.5, 0), 0.0f), QPointF(0.478, 0)));
    // No length: p1 itself; a length within 1e-5 of 0 is not divided by.
    QVERIFY(near(VornaStrokeGetArrowHeadPoint(QPointF(3, 4), QPointF(3, 4), angle), QPointF(3, 4)));
    // 5e-6 is under 1e-5, so the vector is used as it is: the offset is 0.022 times the raw
    // vector, not 0.022 itself.
    QVERIFY(near(VornaStrokeGetArrowHeadPoint(QPointF(0, 0), QPointF(0.000005, 0), 0.0f),
                 QPointF(0.000005 - 0.022 * 0.000005, 0)));
}

void TestProjectFile::RangeBookmarkTextAndStrokeRules()
{
    QList<RangeBookmark> ranges;
    // Values come in pairs: "10,20,35" keeps (10,20) and drops the lone 35; a pair holding "a"
    // goes whole, leaving (35,40); a pair holding a number past int goes, leaving (2,3). Each call
    // appends, so three in all.
    ProjectFileReader::ReadRangeBookmarks(QJsonObject {{"range_bookmarks", "10,20,35"}}, ranges);
    ProjectFileReader::ReadRangeBookmarks(QJsonObject {{"range_bookmarks", "10,a,35,40"}}, ranges);
    ProjectFileReader::ReadRangeBookmarks(QJsonObject {{"range_bookmarks", "1,99999999999,2,3"}}, ranges);
    QCOMPARE(ranges.size(), 3);
    QCOMPARE(QPair(ranges.at(0).startFrame, ranges.at(0).endFrame), QPair(10, 20));
    QCOMPARE(QPair(ranges.at(1).startFrame, ranges.at(1).endFrame), QPair(35, 40));
    QCOMPARE(QPair(ranges.at(2).startFrame, ranges.at(2).endFrame), QPair(2, 3));

    StrokeData stroke;
    // A single point is enough, and "#ff102030" gives full alpha.
    QVERIFY(StrokeDataCodec::ReadStroke(StrokeObject("12.5,3;"), stroke));
    QCOMPARE(stroke.points, QList<QPointF>({QPointF(12.5, 3)}));
    QCOMPARE(stroke.color.alpha(), 255);
    StrokeData half;
    // The colour is read as #AARRGGBB: 80 hex is alpha 128.
    QVERIFY(StrokeDataCodec::ReadStroke(StrokeObject("1,1;", 4, "#80ff0000"), half));
    QCOMPARE(half.color.alpha(), 128);
    for (QJsonObject const& bad :
         {StrokeObject(""), StrokeObject("1,2,3;"), StrokeObject("1,2;", 9), StrokeObject("1,2;", 3),
          QJsonObject {{"width", 1}, {"type", 0}, {"points", "1,2;"}}, QJsonObject {{"width", -1}, {"color", "#fff"},
                                                                                    {"type", 0}, {"points", "1,2;"}},
          QJsonObject {{"width", 1}, {"color", "#fff"}, {"type", 0}, {"points", "1,2;"}, {"path", "@@@"}}})
    {
        // Refused in turn: no points, a point of three numbers, type 9, type 3 without text, no
        // colour, a negative width, and a path that is no Base64.
        StrokeData dropped;
        QVERIFY2(!StrokeDataCodec::ReadStroke(bad, dropped), QJsonDocument(bad).toJson(QJsonDocument::Compact).constData());
    }
    // A path with its real elements reads back.
    QPainterPath path;
    path.moveTo(1, 2);
    path.lineTo(3, 4);
    QJsonObject withPath = StrokeObject("1,2;");
    withPath.insert("path", QString::fromLatin1(PathData(path).toBase64()));
    StrokeData read;
    QVERIFY(StrokeDataCodec::ReadStroke(withPath, read));
    QCOMPARE(read.path, path);

    // Spaces around entries are ignored; "x" and the empty entry are dropped.
    QCOMPARE(LegacyYarvReader::StringToFrames("1, 5,x,,7"), QList<int>({1, 5, 7}));
    // An entry of one number or with a non-number is dropped; "4,5,6" keeps its first two numbers.
    QCOMPARE(LegacyYarvReader::StringListToRanges({"10,20", "7", "a,3", "4,5,6"}), QList<int>({10, 20, 4, 5}));
}

void TestProjectFile::MutatedFilesNeverCrashTheReader()
{
    // A small project whose sources need no decoding (missing files), so that
    // each read is quick, then many damaged copies of its file.
    ProjectManager& pm = *mManager;
    // Missing files need no decoding, so each read of a damaged copy is quick.
    QList<ParseSourceData> records;
    for (int i = 0; i < 2; ++i)
    {
        ParseSourceData data;
        data.path = QStringLiteral("/nonexistent-tessarin-media/shot%1.mov").arg(i);
        records.append(data);
    }
    pm.DoAddSourceTimelinesCmd(records);
    QUuid const folder = pm.DoAddFolderCmd(QStringLiteral("F"), QUuid(), {});
    QUuid const edit = pm.DoAddTimelineCmd(QStringLiteral("T"), folder);
    Timeline* timeline = pm.FindTimelineById(edit)->TimelinePtr();
    timeline->SetPlaybackRangeByFrame(0, 10);
    timeline->InsertRangeBookmark(1, 2);
    // Strokes of every type on the background give the stroke and path readers work in every copy.
    timeline->BackgroundFrameBookmark()->strokes = EveryStroke();
    // The seed project's sources wait at most 2 s for a parse; init restores the default for later
    // cases.
    Project::SetParseTimeout(2000);
    QString const path = SavePath(QStringLiteral("seed.zeph"));
    pm.SetProjectPath(path);
    QVERIFY(pm.SaveProject());
    QByteArray const seed = ReadAll(path);

    // A fixed seed makes every run damage the file the same way; TESSARIN_FUZZ_ROUNDS overrides
    // the 300 rounds.
    std::mt19937 random(20261207);
    int const rounds = qEnvironmentVariableIntValue("TESSARIN_FUZZ_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("TESSARIN_FUZZ_ROUNDS")
                           : 300;
    int accepted = 0;
    QString const mutated = SavePath(QStringLiteral("mutated.zeph"));
    for (int round = 0; round < rounds; ++round)
    {
        QByteArray bytes = seed;
        // One to eight edits per round: replace a byte, remove 1 to 16 bytes, insert one of 25
        // characters that matter to JSON, numbers or Base64, or copy a 40-byte slice to another
        // place.
        int const edits = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < edits; ++i)
        {
            int const at = static_cast<int>(random() % bytes.size());
            switch (random() % 4)
            {
            case 0:
                bytes[at] = static_cast<char>(random());
                break;
            case 1:
                bytes.remove(at, 1 + static_cast<int>(random() % 16));
                break;
            case 2:
                // The literal holds exactly 25 characters, so random() % 25 never reaches its
                // terminating zero.
                bytes.insert(at, "0123456789-.e,;{}[]\"AZ+/="[random() % 25]);
                break;
            default:
                bytes.insert(at, bytes.mid(static_cast<int>(random() % bytes.size()), 40));
                break;
            }
        }
        WriteAll(mutated, bytes);
        // A fresh project each round, whose parse requests are answered at once as parsed, so no
        // read waits on media.
        Project project;
        connect(&project, &Project::ParseSourceRequested, &project, [](TimelineItem* item) {
            item->SourcePtr()->SetParsed(true);
            emit item->SourcePtr()->Parsed();
        });
        accepted += project.ImportProject(mutated, true) ? 1 : 0;
        QString saved;
        QJsonObject root;
        // Whatever was read is written back too, so the writer meets what the reader let through.
        project.WriteProject(root);
    }
    qInfo() << rounds << "mutated files," << accepted << "accepted";
    // At least one damaged copy must still be accepted, so the rounds reach past the first
    // refusal.
    QVERIFY(accepted > 0);
}

void TestProjectFile::HostilePathDataIsRefused_data()
{
    // Each row: the Base64 text of a stroke's path and whether the stroke is kept.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("kept");
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    auto row = [](char const* name, QByteArray const& bytes, bool kept) {
        QTest::newRow(name) << QString::fromLatin1(bytes.toBase64()) << kept;
    };
    QPainterPath curve;
    curve.moveTo(0, 0);
    curve.cubicTo(1, 1, 2, 2, 3, 3);
    curve.addRect(5, 5, 2, 2);
    row("curve and rectangle", PathData(curve), true);
    row("empty path", PathData(QPainterPath()), true);
    // A one-element path ends in '=' padding, checked so the next row has padding to remove.
    QString const valid = QString::fromLatin1(RawPath(1, {{0, 1.0, 1.0}}).toBase64());
    QVERIFY(valid.endsWith('='));
    QTest::newRow("Base64 without its padding") << valid.left(valid.indexOf('=')) << false;
    // '*' takes the place of the ninth character and is no Base64 character.
    QTest::newRow("Base64 with a stray character") << valid.left(8) + "*" + valid.mid(9) << false;
    // 2^30 announced with only one element present, and -1 announced with none.
    row("count far beyond the data", RawPath(1 << 30, {{0, 0.0, 0.0}}), false);
    row("negative count", RawPath(-1, {}), false);
    // Two bytes after a complete path, and a path one byte short.
    row("bytes left over", RawPath(1, {{0, 1.0, 1.0}}) + "xx", false);
    row("bytes missing", RawPath(1, {{0, 1.0, 1.0}}).chopped(1), false);
    // A zero count followed by start and fill rule is refused, while the library's own empty path
    // (the row above) is kept.
    row("empty count with a trailer", RawPath(0, {}), false);
    // Element types outside 0 to 3, and a first element that is no move.
    row("element type 4", RawPath(2, {{0, 1.0, 1.0}, {4, 2.0, 2.0}}), false);
    row("negative element type", RawPath(2, {{0, 1.0, 1.0}, {-1, 2.0, 2.0}}), false);
    row("first element not a move", RawPath(1, {{1, 1.0, 1.0}}), false);
    // A curve must be followed by two curve-data elements: a line after it, a single data element,
    // or data with no curve before it are refused.
    row("curve without its data", RawPath(3, {{0, 0.0, 0.0}, {2, 1.0, 1.0}, {1, 2.0, 2.0}}), false);
    row("curve cut short", RawPath(3, {{0, 0.0, 0.0}, {2, 1.0, 1.0}, {3, 2.0, 2.0}}), false);
    row("data without a curve", RawPath(2, {{0, 0.0, 0.0}, {3, 1.0, 1.0}}), false);
    // Every coordinate must be finite.
    row("nan coordinate", RawPath(2, {{0, 0.0, 0.0}, {1, nan, 1.0}}), false);
    row("infinite coordinate", RawPath(2, {{0, 0.0, 0.0}, {1, 1.0, -inf}}), false);
    // The sub-path start must name an existing element, and the fill rule must be one Qt knows (0
    // or 1).
    row("sub-path start beyond the elements", RawPath(1, {{0, 0.0, 0.0}}, 1), false);
    row("unknown fill rule", RawPath(1, {{0, 0.0, 0.0}}, 0, 7), false);
}

void TestProjectFile::HostilePathDataIsRefused()
{
    QFETCH(QString, path);
    QFETCH(bool, kept);
    StrokeData stroke;
    QCOMPARE(StrokeDataCodec::ReadStroke(StrokeWithPath(path), stroke), kept);
    if (kept)
    {
        // What is kept saves back to the same text.
        QCOMPARE(QString::fromLatin1(PathData(stroke.path).toBase64()), path);
    }
}

void TestProjectFile::MutatedPathDataReadsBackExactlyOrNotAtAll()
{
    QPainterPath seed;
    seed.moveTo(0.5, 0.25);
    seed.lineTo(1, 2);
    seed.cubicTo(3, 4, 5, 6, 7, 8);
    seed.addEllipse(QRectF(0.1, 0.2, 0.3, 0.4));
    // The seed holds a move, a line, a cubic and an ellipse, so every element type appears.
    QByteArray const bytes = PathData(seed);
    // A fixed seed keeps the rounds the same on every run.
    std::mt19937 random(7);
    int kept = 0;
    for (int round = 0; round < 4000; ++round)
    {
        QByteArray mutated = bytes;
        int const edits = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < edits; ++i)
        {
            // One to three edits: replace a byte, cut the rest off, change byte 3, or repeat up to
            // 20 bytes in place; an edit that leaves nothing restores the seed.
            int const at = static_cast<int>(random() % mutated.size());
            switch (random() % 4)
            {
            case 0:
                mutated[at] = static_cast<char>(random());
                break;
            case 1:
                mutated.truncate(at);
                break;
            case 2:
                // QDataStream writes the leading count big-endian, so byte 3 is its lowest byte:
                // the count becomes a value from 0 to 31.
                if (mutated.size() > 3)
                {
                    mutated[3] = static_cast<char>(random() % 32); // another element count
                }
                break;
            default:
                mutated.insert(at, mutated.mid(at, 20));
                break;
            }
            if (mutated.isEmpty())
            {
                mutated = bytes;
            }
        }
        StrokeData stroke;
        QString const text = QString::fromLatin1(mutated.toBase64());
        // A refused path is an accepted outcome; only what is kept is checked.
        if (!StrokeDataCodec::ReadStroke(StrokeWithPath(text), stroke))
        {
            continue;
        }
        ++kept;
        // A lone move is an empty path to the library, and saves as one.
        QVERIFY(QString::fromLatin1(PathData(stroke.path).toBase64()) == text || stroke.path.isEmpty());
        for (int i = 0; i < stroke.path.elementCount(); ++i)
        {
            // No kept element has a NaN or infinite coordinate.
            QVERIFY(std::isfinite(stroke.path.elementAt(i).x) && std::isfinite(stroke.path.elementAt(i).y));
        }
    }
    // At least one damaged path must be kept, so the checks above ran.
    QVERIFY(kept > 0);
}

void TestProjectFile::ClipBookmarksStaySortedAndLayoutKnown()
{
    QUuid const id = QUuid::createUuid();
    QJsonArray frames;
    // Frames 9, 4, 9 and 2, each with a stroke whose first point carries its frame number.
    for (int frame : {9, 4, 9, 2})
    {
        frames.append(QJsonObject {{"frame", frame}, {"strokes", QJsonArray {StrokeObject(QString("%1,1;").arg(frame))}}});
    }
    QString const path = SavePath(QStringLiteral("order.zeph"));
    // Layout 99 is no known layout.
    WriteAll(path, Json({{"_meta", Meta()},
                         {"viewer", QJsonObject {{"layout", 99}}},
                         {"sources", QJsonArray {QJsonObject {{"_id", id.toString()}, {"path", Media("h264_cfr25.mp4")}}}},
                         {"z_bookmarks", QJsonArray {QJsonObject {{"parent", id.toString()}, {"clip_index", 0},
                                                                  {"frame_data", frames}}}}}));
    Settings::currentViewerLayout = 3;
    QVERIFY(mManager->OpenProject(path));
    // An unknown layout is read as 0, whatever the setting held before.
    QCOMPARE(Settings::currentViewerLayout, 0);
    TimelineItem* item = mManager->ProjectPtr()->FindSourceTimelineById(id);
    QVERIFY(item);
    QList<int> read;
    for (FrameBookmark const* bookmark : item->SourceClip()->FrameBookmarkList())
    {
        read.append(bookmark->frame);
    }
    // Sorted, with the second 9 merged into the first.
    QCOMPARE(read, QList<int>({2, 4, 9}));
    // Of the frame named twice, the first in the file is kept.
    QCOMPARE(item->TimelinePtr()->FrameBookmarkAt(9)->strokes.first().points.first(), QPointF(9, 1));
}

void TestProjectFile::SourceGivenUpWhileParsingKeepsItsId()
{
    // A source whose parse never answers is given up, but its parser may
    // still answer under its id later.
    Project project;
    // 30 ms and no handler connected: the parse is never answered and the source is given up.
    Project::SetParseTimeout(30);
    QList<ParseSourceData> records(1);
    records[0].path = QStringLiteral("/nonexistent-tessarin-media/slow.mov");
    records[0].id = QUuid::createUuid();
    project.AddSourceTimelines(records);
    Project::SetParseTimeout(Project::DEFAULT_PARSE_TIMEOUT_MS);
    QVERIFY(!project.FindSourceTimelineById(records.at(0).id));

    // From here parses are answered at once, so only the ids decide what is read below.
    connect(&project, &Project::ParseSourceRequested, &project, [](TimelineItem* item) {
        item->SourcePtr()->SetParsed(true);
        emit item->SourcePtr()->Parsed();
    });
    QUuid const other = QUuid::createUuid();
    QJsonDocument const document(QJsonObject {
        {"_meta", Meta()},
        {"sources", QJsonArray {QJsonObject {{"_id", records.at(0).id.toString()}, {"path", "/nonexistent-tessarin-media/again.mov"}},
                                QJsonObject {{"_id", other.toString()}, {"path", "/nonexistent-tessarin-media/other.mov"}}}}});
    QSignalSpy warnings(Logger::GetInstance(), &Logger::WarningLogged);
    // The first source reuses the given-up source's id: it is skipped with one warning while the
    // other is read. The given-up source is not in the project, yet its id still counts as taken.
    QVERIFY(project.ReadProject(document, SavePath(QStringLiteral("x.zeph")), false));
    QVERIFY(!project.FindSourceTimelineById(records.at(0).id));
    QVERIFY(project.FindSourceTimelineById(other));
    QCOMPARE(warnings.count(), 1);
    QCOMPARE(warnings.at(0).at(0).toString(), QStringLiteral("ID already exists in project... Skipping."));
}

void TestProjectFile::SaveFailingPartWayKeepsTheOldFile()
{
    QTemporaryDir dir;
    QString const path = dir.filePath(QStringLiteral("p.zeph"));
    // A first save of a small file, under 2000 bytes.
    mManager->SetProjectPath(path);
    mManager->SetNotes(QStringLiteral("small"));
    QVERIFY(mManager->SaveProject());
    QByteArray const old = ReadAll(path);
    QVERIFY(old.size() < 2000);
    // 300000 characters of notes push the file far past the 4096-byte limit set next.
    mManager->SetNotes(QString(300000, QLatin1Char('n')));
    QSignalSpy errors(Logger::GetInstance(), &Logger::ErrorLogged);
    {
        // The limit holds only inside this block, so the save after it can write the whole file.
        FileSizeLimit limit(4096);
        QVERIFY(!mManager->SaveProject());
    }
    QCOMPARE(errors.count(), 1);
    // The system's reason, which Qt does not keep for a write cut short.
    QCOMPARE(errors.at(0).at(0).toString(),
             QStringLiteral("Failed to write project file: %1 (%2)").arg(path, qt_error_string(EFBIG)));
    // The failed save leaves the old bytes in place.
    QCOMPARE(ReadAll(path), old);
    // No temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({QStringLiteral("p.zeph")}));
    QVERIFY(mManager->SaveProject());
    QVERIFY(ReadAll(path).size() > 300000);

    // A folder that takes no new file or folder, whoever runs the test: the
    // reason too.
    QString const closed = QStringLiteral("/proc/self");
    // No file can be made in /proc/self, nor a folder below it: the first path fails at opening
    // for write, the second at creating its folder. Each message must end with a system reason in
    // parentheses, not "Unknown error".
    for (auto const& [project, prefix] :
         {std::pair(closed + "/p.zeph", QStringLiteral("Failed to open project file for write: %1/p.zeph (").arg(closed)),
          std::pair(closed + "/new/p.zeph", QStringLiteral("Failed to create project directory: %1/new (").arg(closed))})
    {
        mManager->SetProjectPath(project);
        errors.clear();
        QVERIFY(!mManager->SaveProject());
        QCOMPARE(errors.count(), 1);
        QString const message = errors.at(0).at(0).toString();
        QVERIFY2(message.startsWith(prefix) && message.endsWith(QLatin1Char(')')) && message.size() > prefix.size() + 1
                     && !message.contains(QStringLiteral("Unknown error")),
                 qPrintable(message));
    }
}

void TestProjectFile::OlderFilesWithExtremeFramesAndUnquotedLists()
{
    int const lowest = std::numeric_limits<int>::min();
    QUuid const id = QUuid::createUuid();
    // Every frame is the lowest int; a frame that low counted from 1 has no 0-based frame, so the
    // source is read without its stored state.
    QJsonObject const legacy {
        {"_meta", Meta("vorna", 1)},
        {"sources", QJsonArray {QJsonObject {{"_id", id.toString()}, {"path", Media("h264_cfr25.mp4")},
                                             {"frame", lowest}, {"range_start", lowest}, {"range_end", lowest},
                                             {"bookmarks", QJsonArray {QJsonObject {{"frame", 1}, {"strokes", QJsonArray {
                                                 StrokeObject("1e300,0;-1e300,0;", 5), StrokeObject("3e38,0;-3e38,0;", 5)}}}}}}}},
        {"timelines", QJsonArray {QJsonObject {{"name", "T"}, {"frame", lowest}, {"range_start", lowest},
                                               {"range_end", 5}, {"elements", QJsonArray {QJsonObject {{"source_id", id.toString()}}}}}}}};
    QString const vorna = SavePath(QStringLiteral("extreme.vorna"));
    WriteAll(vorna, Json(legacy));
    // Both arrows (type 5) sit on bookmark 1, read as frame 0: 1e300 does not fit a float and that
    // stroke goes, 3e38 does and stays.
    QVERIFY(mManager->OpenProject(vorna));
    TimelineItem* item = mManager->ProjectPtr()->FindSourceTimelineById(id);
    QVERIFY(item);
    QCOMPARE(item->SourcePtr()->CutInFrame(), 0); // no stored state
    // Arrows: points no float holds fail; an arrow as long as floats go reads.
    QCOMPARE(item->TimelinePtr()->FrameBookmarkAt(0)->strokes.size(), 1);
    // The timeline with the lowest frames is still read.
    QCOMPARE(mManager->ProjectPtr()->Timelines().size(), 1);

    // A bookmark file written by hand: the frames unquoted, extreme numbers.
    QString const bmk = SavePath(QStringLiteral("hand.bmk"));
    // Frames: the lowest int goes, 2 and 3 become 1 and 2. Ranges: the pair with the lowest int
    // goes, and "5,6" starts at 4. The lowest current, start and end do not stop the import.
    WriteAll(bmk, QStringLiteral("[main]\nmediaPath=%1\nframes=-2147483648,2,3\nranges=\"-2147483648,4\", \"5,6\"\n"
                                 "current=-2147483648\nstart=-2147483648\nend=-2147483648\n")
                      .arg(Media("h264_cfr25.mp4"))
                      .toUtf8());
    // A new project first, so the import's source is the only one.
    mManager->NewProject(false);
    QVERIFY(mManager->ImportProject(bmk, true));
    QCOMPARE(mManager->ProjectPtr()->SourceTimelines().size(), 1);
    TimelineItem* marked = mManager->ProjectPtr()->SourceTimelines().first();
    QList<int> frames;
    for (FrameBookmark const* bookmark : marked->SourceClip()->FrameBookmarkList())
    {
        frames.append(bookmark->frame);
    }
    QCOMPARE(frames, QList<int>({1, 2}));
    QCOMPARE(marked->TimelinePtr()->RangeBookmarkList().size(), 1);
    QCOMPARE(marked->TimelinePtr()->RangeBookmarkList().first()->startFrame, 4);
}
void TestProjectFile::MissingMediaKeepsWhatTheFileHeld()
{
    // Media offline when the project opens (an unmounted drive): a save
    // writes back what the file held, and the media finds it all when it is
    // there again.
    QString const offline = SavePath(QStringLiteral("drive/late.mp4"));
    QUuid const late = QUuid::createUuid();
    QUuid const here = QUuid::createUuid();
    QUuid const cut = QUuid::createUuid();
    QJsonObject const root {
        {"_meta", Meta()},
        {"sources",
         QJsonArray {QJsonObject {{"_id", late.toString()}, {"path", offline}, {"playback_frame", 33},
                                  {"cut_in_frame", 5}, {"cut_out_frame", 80}, {"output_id", -1},
                                  {"range_bookmarks", "10,20"}},
                     // Written without a cut out: to the end.
                     QJsonObject {{"_id", here.toString()}, {"path", Media("h264_cfr25.mp4")},
                                  {"playback_frame", 0}, {"cut_in_frame", 3}, {"output_id", -1}}}},
        {"timelines",
         QJsonArray {QJsonObject {{"_id", cut.toString()}, {"name", "Cut"}, {"playback_frame", 7},
                                  {"range_start_frame", 4}, {"range_end_frame", 150}, {"output_id", -1},
                                  {"tracks", QJsonArray {QJsonObject {{"clips", QJsonArray {
                                      QJsonObject {{"source_id", late.toString()}},
                                      QJsonObject {{"source_id", here.toString()}}}}}}}}}},
        {"z_bookmarks", QJsonArray {QJsonObject {{"parent", late.toString()}, {"clip_index", 0},
                                                 {"frame_data", QJsonArray {QJsonObject {
                                                     {"frame", 12}, {"strokes", QJsonArray {StrokeObject("1,2;")}}}}}}}}};
    QString const path = SavePath(QStringLiteral("show.zeph"));
    WriteAll(path, Json(root));

    QVERIFY(mManager->OpenProject(path));
    // The second source was stored without a cut out and reads 99, the end of its media.
    QCOMPARE(mManager->ProjectPtr()->FindSourceTimelineById(here)->SourcePtr()->CutOutFrame(), 99);
    QSignalSpy warnings(Logger::GetInstance(), &Logger::WarningLogged);
    // The late source's media is missing, so the save writes back what the file held for it, with
    // one warning naming its path.
    QVERIFY(mManager->SaveProject());
    QJsonObject const saved = QJsonDocument::fromJson(ReadAll(path)).object();
    QJsonObject lateObject;
    for (QJsonValue const& value : saved.value("sources").toArray())
    {
        if (value.toObject().value("_id").toString() == late.toString())
        {
            lateObject = value.toObject();
        }
    }
    QCOMPARE(lateObject.value("path").toString(), offline);
    QCOMPARE(lateObject.value("cut_in_frame").toInt(), 5);
    QCOMPARE(lateObject.value("cut_out_frame").toInt(), 80);
    QCOMPARE(lateObject.value("playback_frame").toInt(), 33);
    QCOMPARE(lateObject.value("range_bookmarks").toString(), QStringLiteral("10,20"));
    // The edit keeps its range and playback frame, though its first clip's media is missing.
    QJsonObject const cutObject = saved.value("timelines").toArray().first().toObject();
    QCOMPARE(cutObject.value("range_start_frame").toInt(), 4);
    QCOMPARE(cutObject.value("range_end_frame").toInt(), 150);
    QCOMPARE(cutObject.value("playback_frame").toInt(), 7);
    // The bookmark group on the missing source is written back too.
    QCOMPARE(saved.value("z_bookmarks").toArray().size(), 1);
    QCOMPARE(warnings.count(), 1);
    QCOMPARE(warnings.at(0).at(0).toString(), QStringLiteral("Saved without its media, as it was read: %1").arg(offline));

    // The drive is back: refreshed in this session, or opened again.
    QVERIFY(QDir().mkpath(QFileInfo(offline).absolutePath()));
    // The missing media is put in place.
    QVERIFY(QFile::copy(Media("h264_cfr25.mp4"), offline));
    for (bool const reopen : {false, true})
    {
        if (reopen)
        {
            QVERIFY(mManager->OpenProject(path));
        }
        else
        {
            // In this session RefreshSource parses the late source again; the reopen reads the
            // file saved above, so both ways must find the stored state.
            mManager->RefreshSource(late);
        }
        Project* project = mManager->ProjectPtr();
        TimelineItem* back = project->FindSourceTimelineById(late);
        QVERIFY(back && !back->SourcePtr()->HasErrors());
        QCOMPARE(back->SourcePtr()->CutInFrame(), 5);
        QCOMPARE(back->SourcePtr()->CutOutFrame(), 80);
        QCOMPARE(back->TimelinePtr()->PlaybackFrame(), 33);
        QVERIFY(back->TimelinePtr()->FrameBookmarkAt(12));
        Timeline* edit = project->FindTimelineById(cut, false)->TimelinePtr();
        QCOMPARE(edit->PlaybackRangeStartFrame(), 4);
        QCOMPARE(edit->PlaybackRangeEndFrame(), 150);
        QCOMPARE(edit->PlaybackFrame(), 7);
    }
}

void TestProjectFile::SourceTimedOutKeepsWhatTheFileHeld()
{
    // No engine answers: the parse of the file's source is given up, but the
    // source stays with its cuts, bookmarks and the clip that uses it.
    Project project;
    QUuid const slow = QUuid::createUuid();
    QUuid const cut = QUuid::createUuid();
    QString const media = QStringLiteral("/nonexistent-tessarin-media/slow.mov");
    QJsonDocument const document(QJsonObject {
        {"_meta", Meta()},
        {"sources", QJsonArray {QJsonObject {{"_id", slow.toString()}, {"name", "Slow one"}, {"path", media},
                                             {"playback_frame", 33}, {"cut_in_frame", 5}, {"cut_out_frame", 80},
                                             {"output_id", -1}}}},
        {"timelines", QJsonArray {QJsonObject {
                          {"_id", cut.toString()}, {"range_start_frame", 4}, {"range_end_frame", 150},
                          {"output_id", -1},
                          {"tracks", QJsonArray {QJsonObject {
                                         {"clips", QJsonArray {QJsonObject {{"source_id", slow.toString()}}}}}}}}}},
        {"z_bookmarks",
         QJsonArray {QJsonObject {{"parent", slow.toString()}, {"clip_index", 0},
                                  {"frame_data", QJsonArray {QJsonObject {{"frame", 12}, {"strokes", QJsonArray {}}}}}},
                     QJsonObject {{"parent", cut.toString()}, {"clip_index", 0},
                                  {"frame_data", QJsonArray {QJsonObject {{"frame", 2}, {"strokes", QJsonArray {}}}}}}}}});
    Project::SetParseTimeout(30);
    // 30 ms and nothing connected: no parse is ever answered. Unlike a source given up in
    // AddSourceTimelines (see SourceGivenUpWhileParsingKeepsItsId), a source read from a project
    // file stays, with its error.
    QVERIFY(project.ReadProject(document, SavePath(QStringLiteral("slow.zeph")), true));
    Project::SetParseTimeout(Project::DEFAULT_PARSE_TIMEOUT_MS);

    TimelineItem* item = project.FindSourceTimelineById(slow);
    QVERIFY(item);
    QCOMPARE(item->Name(), QStringLiteral("Slow one"));
    QCOMPARE(item->SourcePtr()->ErrorString(), QStringLiteral("Media parsing failed"));
    QCOMPARE(item->SourceClip()->FrameBookmarkList().size(), 1);
    Timeline* edit = project.FindTimelineById(cut, false)->TimelinePtr();
    QCOMPARE(edit->ClipCount(), 1);
    QCOMPARE(edit->ClipAtIndex(0)->FrameBookmarkList().size(), 1);

    QJsonObject root;
    project.WriteProject(root);
    // Written back, the source and the clip that uses it hold what the file held, and both
    // bookmark groups stay.
    QJsonObject const source = root.value("sources").toArray().first().toObject();
    QCOMPARE(source.value("_id").toString(), slow.toString());
    QCOMPARE(source.value("path").toString(), media);
    QCOMPARE(source.value("cut_in_frame").toInt(), 5);
    QCOMPARE(source.value("cut_out_frame").toInt(), 80);
    QCOMPARE(source.value("playback_frame").toInt(), 33);
    QJsonObject const timeline = root.value("timelines").toArray().first().toObject();
    QCOMPARE(timeline.value("range_end_frame").toInt(), 150);
    QCOMPARE(timeline.value("tracks").toArray().first().toObject().value("clips").toArray().first().toObject()
                 .value("source_id").toString(),
             slow.toString());
    QCOMPARE(root.value("z_bookmarks").toArray().size(), 2);
}

void TestProjectFile::ImportAddsOnlyTheSources()
{
    ProjectManager& pm = *mManager;
    QUuid const mine = pm.DoAddTimelineCmd(QStringLiteral("Mine"), QUuid());
    pm.SetDefaultTimeline(mine);
    Project* project = pm.ProjectPtr();
    // The top folders' expanded states before the import.
    QList<bool> expanded;
    for (FolderItem const* folder : project->TopLevelFolders())
    {
        expanded << folder->IsExpanded();
    }

    QUuid const folder = QUuid::createUuid();
    QUuid const theirs = QUuid::createUuid();
    QUuid const source = QUuid::createUuid();
    QString const path = SavePath(QStringLiteral("other.zeph"));
    // The file's folder list starts with the top-level expanded flags, all false, then a folder
    // "Theirs" holding the source; its timeline is marked default and uses the source.
    WriteAll(path, Json(QJsonObject {
                       {"_meta", Meta()},
                       {"folders", QJsonArray {QJsonArray {false, false, false},
                                               QJsonObject {{"_id", folder.toString()}, {"name", "Theirs"}}}},
                       {"sources", QJsonArray {QJsonObject {{"_id", source.toString()}, {"parent_id", folder.toString()},
                                                            {"path", Media("h264_cfr25.mp4")}, {"output_id", -1}}}},
                       {"timelines", QJsonArray {QJsonObject {
                                         {"_id", theirs.toString()}, {"name", "Theirs"}, {"is_default", true},
                                         {"output_id", -1},
                                         {"tracks", QJsonArray {QJsonObject {{"clips", QJsonArray {QJsonObject {
                                                                                {"source_id", source.toString()}}}}}}}}}}}));
    // The import keeps the same project and adds only the source, placed in SOURCES rather than in
    // the file's folder; the file's timeline, folder, default and expanded flags are not taken.
    QVERIFY(pm.ImportProject(path, false));
    QCOMPARE(pm.ProjectPtr(), project);
    QVERIFY(project->FindSourceTimelineById(source));
    QCOMPARE(project->FindSourceTimelineById(source)->ParentId(), project->SourceTimelineFolder()->Id());
    QCOMPARE(project->DefaultTimelineId(), mine);
    QVERIFY(!project->FindTimelineById(theirs, true));
    QVERIFY(!project->FindFolderById(folder));
    QList<bool> after;
    for (FolderItem const* top : project->TopLevelFolders())
    {
        after << top->IsExpanded();
    }
    QCOMPARE(after, expanded);
}

void TestProjectFile::SaveOverAFileChangedOnDiskNeedsAYes()
{
    ProjectManager& pm = *mManager;
    QString const path = SavePath(QStringLiteral("shared.zeph"));
    pm.SetProjectPath(path);
    pm.DoAddFolderCmd(QStringLiteral("First"), QUuid(), {});
    // A first save records what the file held.
    QVERIFY(pm.SaveProject());

    // Another player saves the same file.
    QByteArray const theirs = ReadAll(path).replace("First", "Other");
    // Another writer changes the bytes on disk.
    WriteAll(path, theirs);
    pm.DoAddFolderCmd(QStringLiteral("Mine"), QUuid(), {});
    QSignalSpy warnings(Logger::GetInstance(), &Logger::WarningLogged);
    QVERIFY(!pm.SaveProject()); // nobody to ask: never overwritten
    QCOMPARE(ReadAll(path), theirs);
    QVERIFY(!pm.IsUndoClean());
    // One warning, the file untouched and the undo stack still dirty.
    QCOMPARE(warnings.count(), 1);

    QStringList asked;
    bool overwrite = false;
    // The question gets the path; its answer decides whether the changed file is overwritten.
    pm.SetOverwriteChangedFileQuestion([&asked, &overwrite](QString const& file) {
        asked << file;
        return overwrite;
    });
    QVERIFY(!pm.SaveProject());
    QCOMPARE(asked, QStringList {path});
    QCOMPARE(ReadAll(path), theirs);
    overwrite = true;
    // With a yes the save overwrites, and the undo stack is clean.
    QVERIFY(pm.SaveProject());
    QVERIFY(ReadAll(path).contains("Mine"));
    QVERIFY(pm.IsUndoClean());

    // Its own save is no change; nor is a touch that leaves the bytes.
    asked.clear();
    // Only the modification time moves; the bytes are those last saved, and the save goes through
    // without asking: a newer time alone is no change.
    QFile touched(path);
    QVERIFY(touched.open(QIODevice::ReadWrite));
    QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    touched.close();
    QVERIFY(pm.SaveProject());
    QVERIFY(asked.isEmpty());

    // Changed after it was opened.
    QVERIFY(pm.OpenProject(path));
    // After a reopen the file as read is the reference: changing it again asks again, and a no
    // keeps it.
    WriteAll(path, theirs);
    overwrite = false;
    QVERIFY(!pm.SaveProject());
    QCOMPARE(asked, QStringList {path});
    QCOMPARE(ReadAll(path), theirs);

    // Saved as another file: the file chooser asked about that one.
    pm.SetProjectPath(SavePath(QStringLiteral("elsewhere.zeph")));
    // A save to another path is not asked about: the count stays at one.
    QVERIFY(pm.SaveProject());
    QCOMPARE(asked.size(), 1);
}


namespace
{
// Folders nested `depth` deep below the project folder, in the current format
// or (with the parent named after the child) the older one.
QJsonArray FolderChain(int depth, bool legacy, QList<QUuid>& ids)
{
    // Current-format lists start with the top-level expanded flags; the older format has none. The
    // first folder names no parent and goes to the project folder; each next one names the one
    // before, so the chain is depth levels deep.
    QJsonArray folders;
    if (!legacy)
    {
        folders.append(QJsonArray {true, true, true});
    }
    for (int i = 0; i < depth; ++i)
    {
        ids.append(QUuid::createUuid());
        QJsonObject folder {{"_id", ids.last().toString()}, {"name", QString("level %1").arg(i + 1)}, {"index", 0}};
        if (i > 0)
        {
            folder.insert("parent_id", ids.at(i - 1).toString());
        }
        folders.append(folder);
    }
    return folders;
}
} // namespace

void TestProjectFile::DeepFolderTreesAreRefusedWhole()
{
    int const deepest = Project::MAXIMUM_FOLDER_DEPTH;
    QUuid const kept = mManager->DoAddFolderCmd(QStringLiteral("Keep me"), QUuid(), {});
    Project const* project = mManager->ProjectPtr();
    // One level too deep, in either format: open and import are both refused, one error each, the
    // first naming the limit; the open project keeps its folder and not even the chain's first
    // level is added.
    for (bool const legacy : {false, true})
    {
        QList<QUuid> ids;
        QString const tooDeep = SavePath(legacy ? "deep.vorna" : "deep.zeph");
        WriteAll(tooDeep, Json({{"_meta", Meta(legacy ? "vorna" : "zeph")},
                                {"folders", FolderChain(deepest + 1, legacy, ids)}}));
        LoggedMessages errors(&Logger::ErrorLogged);
        QVERIFY(!mManager->OpenProject(tooDeep));
        QVERIFY(!mManager->ImportProject(tooDeep, false));
        QCOMPARE(mManager->ProjectPtr(), project);
        QVERIFY(mManager->FindFolderById(kept));
        QVERIFY(!mManager->FindFolderById(ids.first()));
        QCOMPARE(errors.Count(), 2);
        QVERIFY(errors.Messages().first().contains(QString::number(deepest)));
    }

    // As deep as allowed: the whole chain opens and survives a save.
    QList<QUuid> ids;
    // Exactly at the limit the chain opens, each folder under the one before (index deepest - 2 is
    // the bottom's parent), and survives a save and a reopen.
    QString const path = SavePath("deepest.zeph");
    WriteAll(path, Json({{"_meta", Meta()}, {"folders", FolderChain(deepest, false, ids)}}));
    QVERIFY(mManager->OpenProject(path));
    FolderItem* bottom = mManager->FindFolderById(ids.last());
    QVERIFY(bottom);
    QCOMPARE(mManager->ProjectPtr()->FindFolderById(ids.at(deepest - 2))->ChildItems(), QList<ProjectItem*>{bottom});
    QVERIFY(mManager->ProjectPtr()->IsDescendentOfFolder(ids.last(), mManager->FindFolderById(ids.first())));
    QVERIFY(mManager->SaveProject());
    QVERIFY(mManager->OpenProject(path));
    QCOMPARE(mManager->FindFolderById(ids.last())->ParentId(), ids.at(deepest - 2));

    // The older format read by its path: refused as deep, or read whole into
    // the project without taking its path.
    Project* project2 = mManager->ProjectPtr();
    LoggedMessages errors(&Logger::ErrorLogged);
    // The older reader refuses the too-deep file and a missing one, the latter with its own
    // message.
    QVERIFY(!project2->ImportLegacyVornaProject(SavePath("deep.vorna"), false));
    QVERIFY(!project2->ImportLegacyVornaProject(SavePath("none.vorna"), false));
    QCOMPARE(errors.Messages().last(),
             QString("Failed to open project. File does not exist: %1").arg(SavePath("none.vorna")));
    QList<QUuid> legacyIds;
    QString const legacy = SavePath("deepest.vorna");
    WriteAll(legacy, Json({{"_meta", Meta("vorna")}, {"folders", FolderChain(deepest, true, legacyIds)}}));
    // At the limit the older chain is read into the open project, which keeps its path.
    QVERIFY(project2->ImportLegacyVornaProject(legacy, false));
    QCOMPARE(Settings::projectPath, path);
    QCOMPARE(project2->FindFolderById(legacyIds.last())->ParentId(), legacyIds.at(deepest - 2));
}

void TestProjectFile::ManyRangeBookmarksReadSortedOnce()
{
    // Written out of order with repeats, as only a hand-made file holds them.
    QStringList numbers;
    QList<QPair<int, int>> expected;
    // 4001 pairs counting down, start i % 2000 and end i % 3. As 2000 is no multiple of 3, pairs
    // with one start differ in their end: all are distinct, each start comes twice, 0 three times.
    for (int i = 4000; i >= 0; --i)
    {
        numbers << QString::number(i % 2000) << QString::number(i % 3);
        expected.append({i % 2000, i % 3});
    }
    std::sort(expected.begin(), expected.end());
    // Sorted with repeats removed; every pair is kept as written, even where the end is below the
    // start.
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    QUuid const id = QUuid::createUuid();
    QString const path = SavePath("ranges.zeph");
    WriteAll(path, Json({{"_meta", Meta()},
                         {"sources", QJsonArray {QJsonObject {{"_id", id.toString()},
                                                              {"path", Media("h264_cfr25.mp4")},
                                                              {"playback_frame", 0},
                                                              {"range_bookmarks", numbers.join(',')}}}}}));
    QVERIFY(mManager->OpenProject(path));
    TimelineItem* item = mManager->ProjectPtr()->FindSourceTimelineById(id);
    QVERIFY(item);
    QList<QPair<int, int>> read;
    for (RangeBookmark const* range : item->TimelinePtr()->RangeBookmarkList())
    {
        read.append({range->startFrame, range->endFrame});
    }
    // Read back once each, in sorted order.
    QCOMPARE(read, expected);
}

namespace
{
// What the resident memory grew by at its peak while the call ran, in kB.
long long PeakGrowthKilobytes(std::function<void()> const& call)
{
    BenchMemory::PeakSampler sampler({});
    long long const before = BenchMemory::ResidentKilobytes();
    call();
    sampler.Stop();
    return sampler.PeakKilobytes() - before;
}

// Lists far longer than the clip, up to the size cap: the clip takes one
// bookmark per frame, the rest is dropped with a warning, and the reader
// never holds a string per entry (gigabytes for these files). As below, the
// bound holds in the optimised build only.
constexpr long long MAXIMUM_LIST_GROWTH_KILOBYTES = 300 * 1024;
} // namespace

void TestProjectFile::BookmarkFileListsReadAsQSettingsReadsThem_data()
{
    // Each row is the raw text after "frames=" and "ranges=". The expected bookmarks come from
    // QSettings reading the same file, so no row states its answer; rows cover quoting, escapes,
    // comments, typed values, continued lines, the at sign, spaces and frames outside the clip.
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<QByteArray>("ranges");
    QTest::newRow("as written") << QByteArray("\"1,5,5,x\"") << QByteArray("\"10,20\", 7");
    QTest::newRow("unquoted") << QByteArray(" 1 , 2 ,, 3 ,") << QByteArray("10,20");
    QTest::newRow("quoted parts") << QByteArray("\"1\", \" 2 \",4\"0\"") << QByteArray("\" 4 , 6 \",\"9,8,7\"");
    QTest::newRow("escaped") << QByteArray("1\\,2,3") << QByteArray("\"4,5\"\\, \"6,7\"");
    QTest::newRow("comment") << QByteArray("1,2 ; 3") << QByteArray("\"4,5\" ; \"6,7\"");
    QTest::newRow("typed") << QByteArray("@Invalid()") << QByteArray("@Invalid()");
    QTest::newRow("out of the clip") << QByteArray("0,-4,2147483647,99999") << QByteArray("\"0,5\",\"-1,2\"");
    QTest::newRow("continued line") << QByteArray("1,\\\n 2,3") << QByteArray("\"4,5\",\\\n\"6,7\"");
    QTest::newRow("line break in quotes") << QByteArray("\"1,\n2\",3") << QByteArray("\"4,\n5\", \"6,7\"");
    QTest::newRow("number escapes") << QByteArray("\\x31,\\62,\\x0033,1\\x30") << QByteArray("\"\\x34,5\",\"\\66,7\"");
    QTest::newRow("escaped at sign") << QByteArray("@@1,2,@3") << QByteArray("\"@@4,5\",\"6,7\"");
    QTest::newRow("at sign alone") << QByteArray("@,2") << QByteArray("@, \"6,7\"");
    QTest::newRow("byte array") << QByteArray("\"@ByteArray(1,3)\"") << QByteArray("\"6,7\"");
    QTest::newRow("byte array of ranges") << QByteArray("1") << QByteArray("\"@ByteArray(4,5)\"");
    QTest::newRow("string") << QByteArray("\"@String(4,5)\"") << QByteArray("\"6,7\"");
    QTest::newRow("unclosed type") << QByteArray("@ByteArray(1,3") << QByteArray("\"6,7\"");
    QTest::newRow("quoted spaces") << QByteArray("\" \",2,\" 3 \"") << QByteArray("\" ,4,5\", \"6 , 7\"");
    QTest::newRow("spaces and tabs") << QByteArray("\t1 \t, 2\\t , 3\\ ") << QByteArray(" \"4,5\" \t,  8,9 \t");
    QTest::newRow("octal overflow") << QByteArray("\\1000061,2") << QByteArray("\"6,7\"");
    QTest::newRow("other escapes") << QByteArray("1\\q2,\\x,3\\") << QByteArray("\"4\\,5\"");
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    QTest::newRow("non-ASCII") << QByteArray("\xc3\xa9" "1,2,\\x00e9") << QByteArray("\"4,5\xc3\xa9\",\"6,7\"");
}

void TestProjectFile::BookmarkFileListsReadAsQSettingsReadsThem()
{
    // The lists are read past QSettings: what is read is what QSettings and
    // the list rules give for the same file.
    QFETCH(QByteArray, frames);
    QFETCH(QByteArray, ranges);
    // The mediaPath line comes first, so the file names a source.
    CheckReadAsQSettingsReadsIt("[main]\nmediaPath=" + Media("h264_cfr25.mp4").toUtf8() + "\nframes=" + frames +
                                "\nranges=" + ranges + "\n");
}

void TestProjectFile::CheckReadAsQSettingsReadsIt(QByteArray const& text)
{
    QString const bmk = SavePath(QStringLiteral("lists.bmk"));
    WriteAll(bmk, text);
    QList<int> expectedFrames;
    QList<QPair<int, int>> expectedRanges;
    {
        QSettings file(bmk, QSettings::IniFormat);
        QVariant const value = file.value("main/frames");
        // Unquoted commas make QSettings return a string list, joined back before the list rules
        // apply; frames count from 1, so each is lowered by one.
        for (int frame : LegacyYarvReader::StringToFrames(value.typeId() == QMetaType::QStringList
                                                         ? value.toStringList().join(',')
                                                         : value.toString()))
        {
            expectedFrames.append(frame - 1);
        }
        QList<int> const ends = LegacyYarvReader::StringListToRanges(file.value("main/ranges").toStringList());
        // Ranges pair their ends; a pair is kept only when both ends are above 0, then each end is
        // lowered by one.
        for (int i = 0; i + 1 < ends.size(); i += 2)
        {
            if (ends.at(i) > 0 && ends.at(i + 1) > 0)
                expectedRanges.append({ends.at(i) - 1, ends.at(i + 1) - 1});
        }
    }
    QVERIFY(mManager->ImportProject(bmk, true));
    QCOMPARE(mManager->ProjectPtr()->SourceTimelines().size(), 1);
    Timeline* timeline = mManager->ProjectPtr()->SourceTimelines().first()->TimelinePtr();
    // Frames outside the clip are dropped and repeats merged, as the reader does; ranges are only
    // sorted.
    expectedFrames.removeIf([timeline](int frame) { return frame < 0 || frame >= timeline->FrameCount(); });
    std::sort(expectedFrames.begin(), expectedFrames.end());
    expectedFrames.erase(std::unique(expectedFrames.begin(), expectedFrames.end()), expectedFrames.end());
    std::sort(expectedRanges.begin(), expectedRanges.end());
    QList<int> readFrames;
    for (FrameBookmark const* bookmark : timeline->FrameBookmarkList())
    {
        readFrames.append(bookmark->frame);
    }
    QList<QPair<int, int>> readRanges;
    for (RangeBookmark const* range : timeline->RangeBookmarkList())
    {
        readRanges.append({range->startFrame, range->endFrame});
    }
    QCOMPARE(readFrames, expectedFrames);
    QCOMPARE(readRanges, expectedRanges);
}

void TestProjectFile::BookmarkFileKeysReadAsQSettingsReadsThem_data()
{
    // Each row is a whole file, with @media@ replaced by a real path: escaped names, keys outside
    // the section, repeats where the last wins, comments, quoted line breaks, continued lines, a
    // byte order mark, CRLF, spaces, and look-alike keys.
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("escaped names") << QByteArray("[%6Dain]\nmediaPath=@media@\n%66rames=1,3\n%U0072anges=\"4,5\"\n");
    QTest::newRow("outside the section")
        << QByteArray("[main]\nmediaPath=@media@\n[General]\nmain/frames=2,3\nmain\\ranges=\"4,5\"\n");
    QTest::newRow("last line kept") << QByteArray("[main]\nmediaPath=@media@\nframes=1\nframes=3,4\n[other]\nframes=7\n"
                                                  "[main]\nranges=\"4,5\"\nranges=\"6,7\"\n");
    QTest::newRow("comments") << QByteArray("[main] ; shot\nmediaPath=@media@\n;frames=1,2\n  ; ranges=\"1,2\"\n"
                                            "frames=2 ; 5\ncurrent=1;frames=9\nranges=\"4,5\";\"6,7\"\n");
    QTest::newRow("line break in quotes") << QByteArray("[main]\nmediaPath=@media@\nframes=\"1,\n2\"\nranges=\"4,\n5\"\n");
    QTest::newRow("continued line") << QByteArray("[main]\nmediaPath=@media@\nframes=1,\\\n2,3\nranges=\"4,5\"\n");
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf[main]\nmediaPath=@media@\nframes=2\nranges=\"4,5\"\n");
    QTest::newRow("CRLF") << QByteArray("[main]\r\nmediaPath=@media@\r\nframes=1,\\\r\n2\r\nranges=\"4,5\"\r\n");
    QTest::newRow("spaces around the key") << QByteArray("[ main ]\nmediaPath=@media@\n  frames  =  1 , 2\n\tranges\t= 4,5\n");
    QTest::newRow("other keys alike") << QByteArray("[main]\nmediaPath=@media@\nFrames=1\nframes/x=2\nmain/frames=3\n"
                                                    "[main/sub]\nframes=4\n");
}

void TestProjectFile::BookmarkFileKeysReadAsQSettingsReadsThem()
{
    // However a line spells the two keys, it is the line QSettings reads
    // as them.
    QFETCH(QByteArray, text);
    // QByteArray::replace changes the fetched text in place before the check.
    CheckReadAsQSettingsReadsIt(text.replace("@media@", Media("h264_cfr25.mp4").toUtf8()));
}

void TestProjectFile::BookmarkFileListsNeverReachQSettings_data()
{
    QTest::addColumn<QByteArray>("text");
    // Each row puts into the lists text QSettings treats specially: a comment, escapes, an at
    // sign, escaped section and key names.
    QTest::newRow("comment") << QByteArray("[main]\nframes=1,2,3;x\nranges=\"1,2\",\"3,4\";x\n");
    QTest::newRow("escapes") << QByteArray("[main]\nframes=1,2,3,\\\\\nranges=\"1,2\",\"3,4\",\\\\\n");
    QTest::newRow("at sign") << QByteArray("[main]\nframes=@@x,1,2,3\nranges=@@x,\"1,2\",\"3,4\"\n");
    QTest::newRow("escaped names") << QByteArray("[%6Dain]\n%66rames=1,2,3\nranges=\"1,2\",\"3,4\"\n");
}

void TestProjectFile::BookmarkFileListsNeverReachQSettings()
{
    // QSettings makes a string of every entry: it never sees the lists.
    QFETCH(QByteArray, text);
    // current=4 follows the lists as an ordinary line.
    BookmarkFileLists const lists(text + "current=4\n");
    QVERIFY(lists.HasFrames());
    QVERIFY(lists.HasRanges());
    // OtherLines is what is left for QSettings: it holds current=4 and none of the list text,
    // while Frames and Ranges hold the lists' raw text.
    QVERIFY2(!lists.OtherLines().contains("1,2"), lists.OtherLines().constData());
    QVERIFY2(lists.OtherLines().contains("current=4"), lists.OtherLines().constData());
    QVERIFY(lists.Frames().contains("1,2,3"));
    QVERIFY(lists.Ranges().contains("\"3,4\""));
}

namespace
{
// A bookmark file whose "frames" list is the clip's frames over and over, up
// to a size that shows how the list is read; how many entries it holds.
qsizetype WriteHugeFrameList(QString const& path, QByteArray const& head, QByteArray const& before,
                             QByteArray const& after, qsizetype size)
{
    // One round names frames 1 to 100000, each followed by a comma, more than any clip here has:
    // CheckHugeFrameListImport requires under 100000.
    QByteArray round;
    for (int frame = 1; frame <= 100000; ++frame)
    {
        round += QByteArray::number(frame) + ',';
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(head + "frames=" + before) < 0)
    {
        return -1;
    }
    qsizetype entries = 0;
    // Rounds are written until the file reaches size, so it may pass size by up to one round;
    // entries counts every round written.
    while (file.size() < size)
    {
        if (file.write(round) != round.size())
        {
            return -1;
        }
        entries += 100000;
    }
    // current=3 follows the list and is read as playback frame 2.
    return file.write(after + "\ncurrent=3\n") > 0 ? entries : -1;
}

// These files are read with no string per entry and no bookmark past the
// clip: what grows is the file's bytes and the clip's bookmarks (a string per
// entry grew by 220-455 MB for these files). Checked in the optimised build
// only: a sanitizer build keeps freed memory in quarantine (up to 256 MB) and
// pads every allocation, so its resident memory says nothing of the reader.
constexpr long long MAXIMUM_SPELLING_GROWTH_KILOBYTES = 100 * 1024;
constexpr qsizetype SPELLING_FILE_SIZE = 8 * 1024 * 1024;
} // namespace

void TestProjectFile::HugeBookmarkFileListReadInBoundedMemoryInEverySpelling_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("moreDropped"); // entries past the clip's that are no number
    // Four spellings of the list's edges: a comment after it, an escape after it, an at-sign entry
    // before it, and the whole list in quotes.
    QTest::newRow("comment") << QByteArray() << QByteArray(";x") << 0;
    // The escape after the last comma is one more entry that is no number.
    QTest::newRow("escape") << QByteArray() << QByteArray("\\\\") << 1;
    QTest::newRow("at sign") << QByteArray("@@x,") << QByteArray() << 0;
    QTest::newRow("quoted") << QByteArray("\"") << QByteArray("\" ; x") << 0;
}

void TestProjectFile::HugeBookmarkFileListReadInBoundedMemoryInEverySpelling()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(int, moreDropped);
    QString const bmk = SavePath(QStringLiteral("huge-spelled.bmk"));
    QByteArray const head = "[main]\nmediaPath=" + Media("h264_cfr25.mp4").toUtf8() + "\nranges=\"10,20\", 7\n";
    // 8 MiB of list, far past any clip.
    qsizetype const entries = WriteHugeFrameList(bmk, head, before, after, SPELLING_FILE_SIZE);
    QVERIFY(entries > 0);
    CheckHugeFrameListImport(bmk, entries, moreDropped, MAXIMUM_SPELLING_GROWTH_KILOBYTES);
}

void TestProjectFile::CheckHugeFrameListImport(QString const& bmk, qsizetype entries, int moreDropped,
                                               long long maximumGrowthKilobytes)
{
    LoggedMessages warnings(&Logger::WarningLogged);
    bool imported = false;
    long long const growth = PeakGrowthKilobytes([&] { imported = mManager->ImportProject(bmk, true); });
    QVERIFY(imported);
    QVERIFY2(TimingBounds::SANITIZED || growth < maximumGrowthKilobytes,
             qPrintable(QStringLiteral("grew by %1 kB").arg(growth)));
    QCOMPARE(mManager->ProjectPtr()->SourceTimelines().size(), 1);
    Timeline* timeline = mManager->ProjectPtr()->SourceTimelines().first()->TimelinePtr();
    int const frames = timeline->FrameCount();
    // The clip is shorter than one round, so every frame of it is named and gets exactly one
    // bookmark, the first and last included.
    QVERIFY(frames > 0 && frames < 100000);
    QCOMPARE(timeline->FrameBookmarkList().size(), frames);
    QVERIFY(timeline->FrameBookmarkAt(0) && timeline->FrameBookmarkAt(frames - 1));
    // The lines around the list read as before.
    QCOMPARE(timeline->RangeBookmarkList().size(), 1);
    QCOMPARE(timeline->PlaybackFrame(), 2);
    QCOMPARE(warnings.Count(), 1);
    // The one warning counts every entry past the clip, plus the row's entries that are no number.
    QVERIFY2(warnings.Messages().first().contains(QString::number(entries - frames + moreDropped)),
             qPrintable(warnings.Messages().first()));
}

void TestProjectFile::HugeBookmarkFileRangeListReadInBoundedMemory()
{
    // More different ranges than any clip keeps, then one short range over
    // and over, and a comment after them.
    QString const bmk = SavePath(QStringLiteral("huge-ranges.bmk"));
    qsizetype entries = 0;
    {
        QFile file(bmk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("[main]\nmediaPath=" + Media("h264_cfr25.mp4").toUtf8() + "\nranges=") > 0);
        QByteArray chunk;
        // LIMIT + 10 distinct pairs: entry k is "k+1,k+2" counted from 1, read as (k, k+1).
        for (; entries < ProjectFileFormat::MINIMUM_RANGE_BOOKMARK_LIMIT + 10; ++entries)
        {
            chunk += '"' + QByteArray::number(entries + 1) + ',' + QByteArray::number(entries + 2) + "\",";
        }
        QVERIFY(file.write(chunk) == chunk.size());
        // Then "1,2" ten thousand times per chunk until 16 MiB; entries counts every one.
        chunk = QByteArray("\"1,2\",").repeated(10000);
        while (file.size() < 2 * SPELLING_FILE_SIZE)
        {
            QVERIFY(file.write(chunk) == chunk.size());
            entries += 10000;
        }
        // A comment ends the ranges line, and frames=2 after it must still be read.
        QVERIFY(file.write(";x\nframes=2\n") > 0);
    }
    LoggedMessages warnings(&Logger::WarningLogged);
    bool imported = false;
    long long const growth = PeakGrowthKilobytes([&] { imported = mManager->ImportProject(bmk, true); });
    QVERIFY(imported);
    QVERIFY2(TimingBounds::SANITIZED || growth < MAXIMUM_SPELLING_GROWTH_KILOBYTES,
             qPrintable(QStringLiteral("grew by %1 kB").arg(growth)));
    Timeline* timeline = mManager->ProjectPtr()->SourceTimelines().first()->TimelinePtr();
    QList<RangeBookmark*> const& ranges = timeline->RangeBookmarkList();
    // Only the first LIMIT distinct pairs are kept, (0,1) up to (LIMIT-1, LIMIT); the ten extra
    // pairs and every repeat are counted in the one warning.
    QCOMPARE(ranges.size(), ProjectFileFormat::MINIMUM_RANGE_BOOKMARK_LIMIT);
    QCOMPARE(ranges.first()->startFrame, 0);
    QCOMPARE(ranges.last()->endFrame, ProjectFileFormat::MINIMUM_RANGE_BOOKMARK_LIMIT);
    // frames=2 gives one bookmark.
    QCOMPARE(timeline->FrameBookmarkList().size(), 1);
    QCOMPARE(warnings.Count(), 1);
    QVERIFY2(warnings.Messages().first().contains(
                 QString::number(entries - ProjectFileFormat::MINIMUM_RANGE_BOOKMARK_LIMIT)),
             qPrintable(warnings.Messages().first()));
}

void TestProjectFile::BookmarkFileBookmarksArriveInOneChange()
{
    // Every frame of the clip, last first, then some again: sorted and made
    // one per frame in one go, and the timeline tells of it once.
    QString const bmk = SavePath(QStringLiteral("every-frame.bmk"));
    QByteArray frames;
    // Frames 100 down to 1, then 1, 50 and 100 again.
    for (int frame = 100; frame >= 1; --frame)
    {
        frames += QByteArray::number(frame) + ',';
    }
    WriteAll(bmk, "[main]\nmediaPath=" + Media("h264_cfr25.mp4").toUtf8() + "\nframes=" + frames + "1,50,100\n");
    int changes = 0;
    // The hook is made when the parse is requested, before the bookmarks are set, so the count
    // covers their arrival.
    connect(mManager->ProjectPtr(), &Project::ParseSourceRequested, this, [&changes](TimelineItem* item) {
        connect(item->TimelinePtr(), &Timeline::BookmarksChanged, item, [&changes] { ++changes; });
    });
    QVERIFY(mManager->ImportProject(bmk, true));
    Timeline* timeline = mManager->ProjectPtr()->SourceTimelines().first()->TimelinePtr();
    // Frames past the clip are dropped, so at most the clip's length.
    int const count = std::min(timeline->FrameCount(), 100);
    QList<int> expected;
    for (int frame = 0; frame < count; ++frame)
    {
        expected.append(frame);
    }
    QList<int> read;
    for (FrameBookmark const* bookmark : timeline->FrameBookmarkList())
    {
        read.append(bookmark->frame);
        // On a source's own clip the timeline frame equals the clip frame.
        QCOMPARE(bookmark->timelineFrame, bookmark->frame);
    }
    QCOMPARE(read, expected);
    // The bookmarks arrive in one change.
    QCOMPARE(changes, 1);
}

void TestProjectFile::HugeBookmarkFileListReadInBoundedMemory()
{
    QString const bmk = SavePath(QStringLiteral("huge-list.bmk"));
    QByteArray const head = "[main]\nmediaPath=" + Media("h264_cfr25.mp4").toUtf8() + "\nranges=\"10,20\", 7\n";
    // 40 MiB of frame list, no extra spelling, against the larger bound.
    qsizetype const entries = WriteHugeFrameList(bmk, head, {}, {}, 40 * 1024 * 1024);
    QVERIFY(entries > 0);
    CheckHugeFrameListImport(bmk, entries, 0, MAXIMUM_LIST_GROWTH_KILOBYTES);
}

void TestProjectFile::HugeRangeBookmarkTextReadInBoundedMemory()
{
    QString const zeph = SavePath(QStringLiteral("huge-ranges.zeph"));
    QUuid const id = QUuid::createUuid();
    qsizetype entries = 0;
    {
        QByteArray ranges;
        // Reserved up front so building the 28 MiB text does not keep reallocating.
        ranges.reserve(29 * 1024 * 1024);
        // Short entries, as many as fit: 100 ranges over and over.
        for (int i = 0; ranges.size() < 28 * 1024 * 1024; ++i, ++entries)
        {
            // Entry i is (i % 10, i / 10 % 10): a hundred distinct pairs, repeated every hundred
            // entries.
            ranges += QByteArray::number(i % 10) + ',' + QByteArray::number(i / 10 % 10) + ',';
        }
        QByteArray json = Json({{"_meta", Meta()},
                                {"sources", QJsonArray {QJsonObject {{"_id", id.toString()},
                                                                     {"path", Media("h264_cfr25.mp4")},
                                                                     {"playback_frame", 0},
                                                                     {"range_bookmarks", "@ranges@"}}}}});
        // The text is spliced in for the placeholder, so QJsonDocument never builds the huge
        // string.
        WriteAll(zeph, json.replace("@ranges@", ranges));
    }
    LoggedMessages warnings(&Logger::WarningLogged);
    bool opened = false;
    long long const growth = PeakGrowthKilobytes([&] { opened = mManager->OpenProject(zeph); });
    QVERIFY(opened);
    QVERIFY2(TimingBounds::SANITIZED || growth < MAXIMUM_LIST_GROWTH_KILOBYTES, qPrintable(QStringLiteral("grew by %1 kB").arg(growth)));
    TimelineItem* item = mManager->ProjectPtr()->FindSourceTimelineById(id);
    QVERIFY(item);
    // The hundred distinct pairs are kept; the warning gives entries minus the range limit.
    QCOMPARE(item->TimelinePtr()->RangeBookmarkList().size(), 100);
    QCOMPARE(warnings.Count(), 1);
    qsizetype const dropped = entries - ProjectFileFormat::MINIMUM_RANGE_BOOKMARK_LIMIT;
    QVERIFY2(warnings.Messages().first().contains(QString::number(dropped)), qPrintable(warnings.Messages().first()));
}

namespace
{
// A project file of one source whose clip names the given frames, each
// with a stroke that tells which entry it is.
QByteArray FrameBookmarkProject(QUuid const& id, QString const& mediaPath, QList<int> const& frames)
{
    QByteArray entries;
    // About 24 bytes reserved per entry.
    entries.reserve(frames.size() * 24);
    for (qsizetype i = 0; i < frames.size(); ++i)
    {
        // The array text is built by hand and put in place of the quoted placeholder, quotes
        // included, so frame_data becomes a real array without a QJsonArray of every entry.
        entries += (i > 0 ? ",{\"frame\":" : "{\"frame\":") + QByteArray::number(frames.at(i)) + '}';
    }
    QByteArray json = Json({{"_meta", Meta()},
                            {"sources", QJsonArray {QJsonObject {{"_id", id.toString()}, {"path", mediaPath}}}},
                            {"z_bookmarks", QJsonArray {QJsonObject {{"parent", id.toString()},
                                                                     {"clip_index", 0},
                                                                     {"frame_data", "@entries@"}}}}});
    return json.replace("\"@entries@\"", '[' + entries + ']');
}
} // namespace

void TestProjectFile::ProjectFrameBookmarksBoundedByTheClip()
{
    // Far more entries than the clip has frames, most past its end, the
    // first frames named again at the end: one bookmark per frame of the
    // clip, the first entry of each, and one warning with the count.
    QUuid const id = QUuid::createUuid();
    QList<int> frames;
    // Frames 300000 down to 0, then 0, 1 and 2 again: 300004 entries for 300001 frames.
    for (int frame = 300000; frame >= 0; --frame)
    {
        frames.append(frame);
    }
    frames.append({0, 1, 2});
    QString const zeph = SavePath(QStringLiteral("many-frames.zeph"));
    QByteArray json = FrameBookmarkProject(id, Media("h264_cfr25.mp4"), frames);
    // The entry read first for frame 2 holds a stroke; its repeat does not.
    json.replace("{\"frame\":2}", "{\"frame\":2,\"strokes\":[@stroke@]}");
    // The stroke array is written compactly and its brackets stripped, leaving the object to stand
    // inside the strokes brackets.
    json.replace("@stroke@", QJsonDocument(QJsonArray {StrokeObject("2,1;")}).toJson(QJsonDocument::Compact).mid(1).chopped(1));
    WriteAll(zeph, json);
    LoggedMessages warnings(&Logger::WarningLogged);
    QVERIFY(mManager->OpenProject(zeph));
    TimelineItem* item = mManager->ProjectPtr()->FindSourceTimelineById(id);
    QVERIFY(item);
    int const count = item->SourcePtr()->FrameCount();
    // The clip is shorter than 300000 frames but longer than the three named again.
    QVERIFY(count > 3 && count < 300000);
    QList<int> read;
    for (FrameBookmark const* bookmark : item->SourceClip()->FrameBookmarkList())
    {
        read.append(bookmark->frame);
    }
    QList<int> expected;
    for (int frame = 0; frame < count; ++frame)
    {
        expected.append(frame);
    }
    QCOMPARE(read, expected);
    QCOMPARE(item->TimelinePtr()->FrameBookmarkAt(2)->strokes.size(), 1);
    QCOMPARE(warnings.Count(), 1);
    // The warning counts the 300001 distinct frames less those kept.
    QVERIFY2(warnings.Messages().first().contains(QString::number(300001 - count)),
             qPrintable(warnings.Messages().first()));
}

void TestProjectFile::ProjectFrameBookmarksOfMissingMediaBounded()
{
    // Its media missing, the clip's length is not known: it keeps what the
    // file held up to a limit, for the next save.
    QUuid const id = QUuid::createUuid();
    QList<int> frames;
    // LIMIT + 5000 entries, written from the highest frame down.
    int const entries = ProjectFileFormat::UNKNOWN_LENGTH_FRAME_BOOKMARK_LIMIT + 5000;
    for (int frame = entries - 1; frame >= 0; --frame)
    {
        frames.append(frame);
    }
    QString const zeph = SavePath(QStringLiteral("missing-media.zeph"));
    WriteAll(zeph, FrameBookmarkProject(id, SavePath(QStringLiteral("gone.mp4")), frames));
    LoggedMessages warnings(&Logger::WarningLogged);
    // The media does not exist, so the clip's length is unknown.
    QVERIFY(mManager->OpenProject(zeph));
    TimelineItem* item = mManager->ProjectPtr()->FindSourceTimelineById(id);
    QVERIFY(item);
    QList<FrameBookmark*> const bookmarks = item->SourceClip()->FrameBookmarkList();
    // The first LIMIT entries of the file are kept, frames entries-1 down to 5000; the 5000 lowest
    // frames come last and are dropped with the warning.
    QCOMPARE(bookmarks.size(), ProjectFileFormat::UNKNOWN_LENGTH_FRAME_BOOKMARK_LIMIT);
    // The file's first entries are kept, sorted.
    QCOMPARE(bookmarks.first()->frame, 5000);
    QCOMPARE(bookmarks.last()->frame, entries - 1);
    QCOMPARE(warnings.Count(), 1);
    QVERIFY2(warnings.Messages().first().contains(QStringLiteral("5000")), qPrintable(warnings.Messages().first()));
}

// Supplies main and the application object that timers and the event loop need.
QTEST_MAIN(TestProjectFile)
#include "tst_projectfile.moc"
