// TESSARIN_TEST: xvfb
// The project browser on the real project manager and engine: every edit is one
// undo step whose undo and redo give back the saved project byte for byte;
// drops on the tree and the clip list; the project dialogs; Save Source As.

#include "support/ModalAnswer.h"
#include "support/TestFiles.h"
#include "support/TestMedia.h"

#include "app/FileHelpers.h"
#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "model/Clip.h"
#include "model/FolderItem.h"
#include "model/FrameBookmark.h"
#include "model/ParseSourceData.h"
#include "model/ProjectManager.h"
#include "model/Timeline.h"
#include "model/TimelineItem.h"
#include "model/Track.h"
#include "panels/AboutDialog.h"
#include "panels/AudioOverrideLineEdit.h"
#include "panels/DuplicateSourceOptionsDialog.h"
#include "panels/FlatButton.h"
#include "panels/ProjectPanel.h"
#include "panels/ProjectSettingsDialog.h"
#include "panels/ProjectTreeWidget.h"
#include "panels/SideBarWidget.h"
#include "panels/TimelineOverviewListWidget.h"
#include "panels/TimelineOverviewPanel.h"
#include "panels/TimelinePanel.h"
#include "panels/TimelinePropertiesPanel.h"
#include "panels/TimelineViewWidget.h"
#include "panels/UiHelpers.h"

#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>

#include <functional>
#include <memory>

namespace
{
// Resolves a bare media name through TestMedia::Path; the name goes through Latin-1, so callers
// pass plain ASCII file names such as "tone.wav".
QString Media(char const* name)
{
    return TestMedia::Path(QString::fromLatin1(name));
}

using TestFiles::ReadAll;

// Sends a drag enter, a move and, when asked, a drop at pos to a widget;
// returns whether the drop (or, without one, the move) was accepted.
bool Drag(QWidget* target, QMimeData* data, QPoint const& pos, bool drop = true)
{
    // The enter event goes first because a widget that refuses it never sees the move or drop. The
    // events only point at the mime data, so the caller keeps it alive and owns it, usually
    // through a unique_ptr.
    QDragEnterEvent enter(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
    {
        return false;
    }
    QDragMoveEvent move(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    // With drop false the widget is left hovering after the move. TreeRefusesForeignAndStaleDrops
    // uses this to change the project between the hover and a later drop it sends by hand.
    if (!drop)
    {
        return move.isAccepted();
    }
    QDropEvent dropEvent(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropEvent);
    return dropEvent.isAccepted();
}

QMimeData* UrlData(QStringList const& paths)
{
    // The returned QMimeData is new and owned by the caller; each path becomes a local-file URL,
    // so a directory and a file look alike until the receiver checks them.
    auto* data = new QMimeData();
    QList<QUrl> urls;
    for (QString const& path : paths)
    {
        urls.append(QUrl::fromLocalFile(path));
    }
    data->setUrls(urls);
    return data;
}

// Clicks the button of the next message box whose text is given, with the
// mouse, as soon as the box shows; the text the box said is kept.
void AnswerNextMessageBox(QString const& button, QString* said)
{
    // The timer has no parent and polls every 10 ms, because the call that opens the box blocks in
    // its own event loop; polling is the only way to reach the box from here. Once a box is found,
    // the timer stops and deletes itself, so each call answers just one box.
    auto* poll = new QTimer();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button, said] {
        // Only a QMessageBox that is the active modal widget ends the polling; while no box is up,
        // each tick returns and the timer keeps running.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
        {
            return;
        }
        poll->stop();
        poll->deleteLater();
        *said = box->text();
        for (QAbstractButton* candidate : box->buttons())
        {
            // Mnemonic ampersands are removed before comparing, so a button labelled "&Cancel"
            // matches "Cancel". If no button matches, nothing is clicked and the box stays open.
            if (candidate->text().remove(QLatin1Char('&')) == button)
            {
                QTest::mouseClick(candidate, Qt::LeftButton);
            }
        }
    });
    poll->start(10);
}

QMimeData* IdData(QString const& format, QList<QUuid> const& ids)
{
    auto* data = new QMimeData();
    // The id list is encoded with UiHelpers::WriteIdList under the given format, the same encoding
    // the panels read back. Ownership of the new object passes to the caller.
    data->setData(format, UiHelpers::WriteIdList(ids));
    return data;
}
} // namespace

// Qt Test runs the slots in the order they are declared, with init before each one and cleanup
// after it. Each test therefore starts from a new temporary directory, a new project manager and a
// newly shown side bar.
class TestProjectPanel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void TreeEditsAreSingleUndoSteps();
    void ImportsAndDropsOnTheTree();
    void TreeRefusesForeignAndStaleDrops();
    void ClipListEditsAndDrops();
    void AudioOverrideDrops();
    void DuplicateKeepsItsOptions();
    void ProjectSettingsDialogClampsAndNeverWritesThePath();
    void DialogsNameTheirControlsAndTheApplication();
    void SaveSourceAsNeverLosesAFile();
    void ContextMenuActsOnTheRow();
    void SaveOverAChangedFileAsksFirst();
    void ClosingAProjectAsksByTheSetting();
    void SavedProjectsGetTheirExtension();

private:
    // The panel, its tree and the undo stack are looked up again on each call instead of being
    // cached, so they always belong to the manager and side bar of the current test.
    ProjectPanel* Panel() const { return mSideBar->ProjectPanelPtr(); }
    ProjectTreeWidget* Tree() const { return Panel()->TreeWidget(); }
    QUndoStack* Stack() const { return mManager->UndoStackPtr(); }
    // Saves the project to mProjectPath and returns the file's bytes. If the save fails, it
    // returns a fixed marker, so two failed saves still compare equal to each other and differ
    // from any real project file.
    QByteArray Saved();
    // Runs an edit and checks that it is one undo step, that undo gives the
    // saved project of before and redo the one of after, byte for byte.
    void CheckOneStep(char const* what, std::function<void()> const& edit);
    QList<QUuid> AddSources(QStringList const& names, QUuid const& folder = QUuid());
    // The row of an id once the rows are rebuilt from the project.
    ProjectTreeWidgetItem* Row(QUuid const& id) const
    {
        Panel()->FlushPendingRefresh();
        return Tree()->FindItemById(id);
    }
    void Select(QList<QUuid> const& ids);
    QUuid NewEditTimelineWithClips(QList<QUuid> const& sources);
    QPoint RowCentre(QUuid const& id) const;

    // The temporary directory holds the project file and any copied media. cleanup destroys it
    // last, after the window and the manager that write into it.
    std::unique_ptr<QTemporaryDir> mDir;
    std::unique_ptr<ProjectManager> mManager;
    std::unique_ptr<QWidget> mWindow;
    // Owned by mWindow through the layout; it is valid only between init and the mWindow.reset()
    // in cleanup.
    SideBarWidget* mSideBar = nullptr;
    QString mProjectPath;
};

void TestProjectPanel::initTestCase()
{
    // Checked once for the whole run: every test imports this file, so a missing file would fail
    // them all for an unrelated reason.
    QVERIFY(QFileInfo::exists(Media("h264_cfr25.mp4")));
    // These globals are turned off so that importing or dropping media does not start playback,
    // resize the window or activate it, any of which could move rows or steal focus while a test
    // is running.
    Settings::autoPlayEnabled = false;
    Settings::resizeToFit = false;
    Settings::activateWindowOnFileDrop = false;
}

void TestProjectPanel::init()
{
    mDir = std::make_unique<QTemporaryDir>();
    QVERIFY(mDir->isValid());
    mManager = std::make_unique<ProjectManager>();
    mManager->NewProject(false);
    mWindow = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(mWindow.get());
    mSideBar = new SideBarWidget(mManager.get(), nullptr, mWindow.get());
    layout->addWidget(mSideBar);
    mWindow->resize(360, 800);
    mWindow->show();
    // Row rectangles and itemAt are only meaningful once the window is exposed, and the drag
    // helpers aim at those positions.
    QVERIFY(QTest::qWaitForWindowExposed(mWindow.get()));
    mProjectPath = mDir->filePath(QStringLiteral("project.zeph"));
    // The path is set before the first refresh, so every save made through Saved() writes into
    // this test's temporary directory.
    mManager->SetProjectPath(mProjectPath);
    Panel()->RefreshProject();
}

void TestProjectPanel::cleanup()
{
    // The window and the side bar inside it go first, because they point at the manager; the
    // manager is shut down before it is freed.
    mWindow.reset();
    mManager->Shutdown();
    mManager.reset();
    // Clears the global project path so the next test does not start with this test's path.
    Settings::projectPath.clear();
    mDir.reset();
}

QByteArray TestProjectPanel::Saved()
{
    if (!mManager->SaveProject())
    {
        return QByteArray("<save failed>");
    }
    return ReadAll(mProjectPath);
}

void TestProjectPanel::CheckOneStep(char const* what, std::function<void()> const& edit)
{
    // The bytes are taken before the index: Saved only writes the file and does not push anything
    // onto the undo stack.
    QByteArray const before = Saved();
    int const index = Stack()->index();
    edit();
    // Index and count must both equal the old index plus one. For example, an index of 3 must
    // become 4 with exactly 4 commands, so the edit added a single command and left no redo tail.
    QVERIFY2(Stack()->index() == index + 1, what);
    QVERIFY2(Stack()->count() == index + 1, what);
    QByteArray const after = Saved();
    // An edit that pushes a command but writes identical bytes would let the undo and redo checks
    // below pass without testing anything, so the bytes must differ.
    QVERIFY2(after != before, what);
    Stack()->undo();
    QVERIFY2(Saved() == before, what);
    Stack()->redo();
    QVERIFY2(Saved() == after, what);
}

// Builds one parse record per media name. A null folder means the sources root. Because
// addToDefaultTimeline is false, no clip lands in any timeline.
QList<QUuid> TestProjectPanel::AddSources(QStringList const& names, QUuid const& folder)
{
    QList<ParseSourceData> records;
    for (QString const& name : names)
    {
        ParseSourceData data;
        data.path = Media(name.toLatin1().constData());
        data.parentId = folder.isNull() ? mManager->SourceTimelineFolderId() : folder;
        data.addToDefaultTimeline = false;
        records.append(data);
    }
    // All the records go through one command, so adding several sources is a single undo step.
    mManager->DoAddSourceTimelinesCmd(records);
    QList<QUuid> ids;
    FolderItem* parent = mManager->FindFolderById(folder.isNull() ? mManager->SourceTimelineFolderId() : folder);
    for (ProjectItem* item : parent->ChildItems())
    {
        if (item->ItemType() == ProjectItemType::SourceTimeline)
        {
            ids.append(item->Id());
        }
    }
    // The new timelines are taken as the last ones of their folder. For example, if the folder
    // held 1 source and 2 are added, the ids list has 3 entries and mid(1) returns the 2 new ones.
    return ids.mid(ids.size() - names.size());
}

void TestProjectPanel::Select(QList<QUuid> const& ids)
{
    // Clearing first makes the selection exactly the given ids. Row flushes any pending refresh,
    // so rows rebuilt by an earlier command are found.
    Tree()->clearSelection();
    for (QUuid const& id : ids)
    {
        ProjectTreeWidgetItem* row = Row(id);
        QVERIFY(row);
        row->setSelected(true);
    }
}

QUuid TestProjectPanel::NewEditTimelineWithClips(QList<QUuid> const& sources)
{
    // The timeline goes under the timelines root and the sources are inserted at -1. The id is
    // returned so callers can open the timeline or drop onto it.
    QUuid const id = mManager->DoAddTimelineCmd(QStringLiteral("Edit"), mManager->TimelineFolderId());
    Timeline* timeline = mManager->FindTimelineById(id)->TimelinePtr();
    mManager->DoInsertClipsCmd(timeline, sources, -1);
    return id;
}

QPoint TestProjectPanel::RowCentre(QUuid const& id) const
{
    ProjectTreeWidgetItem* row = Row(id);
    // Returns a null QPoint, the top-left corner, when the id has no row, so a drop aimed at a
    // missing row lands on whatever is at the origin.
    return row ? Tree()->visualItemRect(row).center() : QPoint();
}

void TestProjectPanel::TreeEditsAreSingleUndoSteps()
{
    QList<QUuid> const sources = AddSources({"h264_cfr25.mp4", "tone.wav"});
    QCOMPARE(sources.size(), 2);
    Panel()->RefreshProject();
    QUuid const project = mManager->ProjectFolderId();

    // New Folder on a selected folder makes an empty subfolder.
    Select({project});
    // The project root is selected, so New Folder creates its folder directly under the root.
    CheckOneStep("new folder", [this] { Panel()->NewFolder(); });
    FolderItem* root = mManager->FindFolderById(project);
    QList<FolderItem*> folders;
    root->ChildFolders(folders);
    QVERIFY(!folders.isEmpty());
    // The folder just created is expected to be the root's last child folder.
    QUuid const userFolder = folders.last()->Id();
    QCOMPARE(folders.last()->ChildCount(), 0);

    // Move to New Folder on one timeline makes the folder in the timeline's
    // folder and moves the timeline into it.
    mManager->SetFolderExpanded(mManager->SourceTimelineFolderId(), true);
    Select({sources.first()});
    CheckOneStep("move to new folder", [this] { Panel()->NewFolder(); });
    TimelineItem* moved = mManager->FindTimelineById(sources.first());
    FolderItem* holder = mManager->FindFolderById(moved->ParentId());
    QVERIFY(holder && !holder->IsRootFolder());

    mManager->SetFolderExpanded(userFolder, true); // a new row is shown, so its folder opens
    Select({userFolder});
    CheckOneStep("new timeline", [this] { Panel()->NewTimeline(); });

    // A blank name keeps a folder's name and changes nothing; a source's blank
    // name gives it back its media name, a real rename is one step.
    Panel()->RefreshProject();
    ProjectTreeWidgetItem* folderRow = Row(userFolder);
    QString const folderName = folderRow->Name();
    int const index = Stack()->index();
    // Spaces only: no command is pushed and the row shows the old name again, as the next two
    // checks confirm.
    folderRow->setText(0, QStringLiteral("   "));
    QCOMPARE(Stack()->index(), index);
    QCOMPARE(Row(userFolder)->Text(), folderName);
    // Surrounding spaces are trimmed, as the stored name "Shots" shows.
    CheckOneStep("rename", [this, userFolder] { Row(userFolder)->setText(0, QStringLiteral("  Shots  ")); });
    QCOMPARE(mManager->FindFolderById(userFolder)->Name(), QStringLiteral("Shots"));
    CheckOneStep("rename source", [this, &sources] { Row(sources.last())->setText(0, QStringLiteral("Tone A")); });
    // A blank name on a source is a real step: it restores the media file name, unlike the blank
    // folder name above, which pushed nothing.
    CheckOneStep("blank source name", [this, &sources] { Row(sources.last())->setText(0, QStringLiteral("  ")); });
    QCOMPARE(mManager->FindTimelineById(sources.last())->Name(), QStringLiteral("tone.wav"));

    // A tree move, as the tree asks for it after its own drag.
    CheckOneStep("tree move", [this, &sources, userFolder] {
        // Emitting the signal directly runs the panel's move handling without a real drag. The
        // source is moved to index 0 of the user folder.
        Q_EMIT Tree()->MoveProjectItemsRequested({sources.last()}, userFolder, 0);
    });
    QCOMPARE(mManager->FindTimelineById(sources.last())->ParentId(), userFolder);

    CheckOneStep("duplicate", [this, &sources] { Panel()->DuplicateSource(sources.first()); });

    // A mixed selection with a root folder deletes what it may, in one step.
    Panel()->RefreshProject();
    // The timelines root is one of the selected items. It survives, while the user folder and the
    // source are deleted, and all of this happens in one step.
    Select({userFolder, sources.first(), mManager->TimelineFolderId()});
    CheckOneStep("delete mixed", [this] { Panel()->DeleteItems(); });
    QVERIFY(!mManager->FindFolderById(userFolder));
    QVERIFY(!mManager->FindTimelineById(sources.first()));
    QVERIFY(mManager->FindFolderById(mManager->TimelineFolderId()));
}

void TestProjectPanel::ImportsAndDropsOnTheTree()
{
    // A directory tree: one folder per level, files into their level's folder.
    QDir base(mDir->path());
    // The layout gives shots one file at its own level, a/deep with one file, and b with one media
    // file and one text file. Expected result: shots holds folders a and b and one timeline; a
    // holds deep; b has no subfolder; notes.txt is not imported.
    QVERIFY(base.mkpath(QStringLiteral("shots/a/deep")));
    QVERIFY(base.mkpath(QStringLiteral("shots/b")));
    QVERIFY(QFile::copy(Media("h264_cfr25.mp4"), base.filePath("shots/clip.mp4")));
    QVERIFY(QFile::copy(Media("numbered_gop250.mp4"), base.filePath("shots/a/deep/deep.mp4")));
    QVERIFY(QFile::copy(Media("h264_cfr25.mp4"), base.filePath("shots/b/other.mp4")));
    QFile text(base.filePath("shots/b/notes.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not media");
    text.close();

    Panel()->RefreshProject();
    QString const shots = base.filePath("shots");
    // Directories dropped on empty space go under the project root, in one step.
    QPoint const empty(20, Tree()->viewport()->height() - 5);
    QVERIFY(!Tree()->itemAt(empty));
    std::unique_ptr<QMimeData> dirs(UrlData({shots}));
    // The whole directory tree, with its folders and three files, must come in as one undo step.
    CheckOneStep("folder import", [&] { QVERIFY(Drag(Tree()->viewport(), dirs.get(), empty)); });
    FolderItem* root = mManager->FindFolderById(mManager->ProjectFolderId());
    QList<FolderItem*> top;
    root->ChildFolders(top);
    QCOMPARE(top.size(), 1);
    FolderItem* shotsFolder = top.first();
    QCOMPARE(shotsFolder->Name(), QStringLiteral("shots"));
    QList<FolderItem*> levels;
    shotsFolder->ChildFolders(levels);
    QCOMPARE(levels.size(), 2);
    QList<TimelineItem*> timelines;
    shotsFolder->ChildTimelines(timelines);
    QCOMPARE(timelines.size(), 1);
    QList<TimelineItem*> all;
    shotsFolder->DescendentTimelines(all);
    QStringList allNames;
    for (TimelineItem* item : all)
    {
        allNames.append(item->Name());
    }
    allNames.sort();
    QCOMPARE(allNames, QStringList({"clip.mp4", "deep.mp4", "other.mp4"}));
    for (FolderItem* level : levels)
    {
        QList<FolderItem*> sub;
        level->ChildFolders(sub);
        QCOMPARE(sub.size(), level->Name() == QLatin1String("a") ? 1 : 0);
    }

    // Undoing and redoing the whole import rebuilds the rows once each, not
    // once per source and folder. A step that parses its sources again also
    // rebuilds them once per refresh interval of the panel (250 ms) while the
    // parse lasts, which a slow machine makes longer.
    QSignalSpy rebuilds(Panel(), &ProjectPanel::ProjectNameChanged);
    auto const checkOneRebuild = [&rebuilds](auto&& step, char const* name) {
        rebuilds.clear();
        QElapsedTimer clock;
        clock.start();
        step();
        QCoreApplication::processEvents();
        int const allowed = 1 + static_cast<int>(clock.elapsed() / 250);
        QVERIFY2(rebuilds.count() >= 1 && rebuilds.count() <= allowed,
                 qPrintable(QStringLiteral("%1: %2 rebuilds in %3 ms")
                                .arg(QLatin1String(name))
                                .arg(rebuilds.count())
                                .arg(clock.elapsed())));
    };
    checkOneRebuild([this] { Stack()->undo(); }, "undo");
    checkOneRebuild([this] { Stack()->redo(); }, "redo");

    // Files dropped on a row go in at that row and open in no viewer.
    Panel()->RefreshProject();
    QUuid const sourcesRoot = mManager->SourceTimelineFolderId();
    // Added after the import so the two new sources follow the imported ones in the sources root.
    QList<QUuid> const existing = AddSources({"h264_cfr25.mp4", "tone.wav"});
    Panel()->RefreshProject();
    QRect const second = Tree()->visualItemRect(Row(existing.last()));
    std::unique_ptr<QMimeData> files(UrlData({Media("numbered_gop250.mp4")}));
    // The drop point is 4 pixels below the top of the second row, so the new source is expected
    // just before that row, at index at - 1.
    CheckOneStep("file drop", [&] { QVERIFY(Drag(Tree()->viewport(), files.get(), second.topLeft() + QPoint(30, 4))); });
    FolderItem* sourcesFolder = mManager->FindFolderById(sourcesRoot);
    QList<ProjectItem*> const children = sourcesFolder->ChildItems();
    int const at = children.indexOf(mManager->FindTimelineById(existing.last()));
    QVERIFY(at > 0);
    auto* dropped = static_cast<TimelineItem*>(children.at(at - 1));
    QCOMPARE(dropped->Name(), QStringLiteral("numbered_gop250.mp4"));
    // A viewport index of -1 and not being the primary timeline show that the drop opened the
    // source in no viewer.
    QCOMPARE(dropped->ViewportIndex(), -1);
    QVERIFY(mManager->PrimaryTimelineItem() != dropped);

    // Files and a directory together are refused on entry; files on the
    // timelines root are refused.
    std::unique_ptr<QMimeData> mixed(UrlData({Media("tone.wav"), shots}));
    // Three refused drags follow. None may push a command, which the stack index checks
    // afterwards.
    int const index = Stack()->index();
    QVERIFY(!Drag(Tree()->viewport(), mixed.get(), empty));
    QVERIFY(!Drag(Tree()->viewport(), files.get(), RowCentre(mManager->TimelineFolderId())));
    // A directory on the sources root is refused.
    QVERIFY(!Drag(Tree()->viewport(), dirs.get(), RowCentre(sourcesRoot)));
    QCOMPARE(Stack()->index(), index);

    // Importing from the panel with a source in the viewer opens the first file
    // in viewer A; with an edit timeline there it opens nothing.
    Panel()->ImportFilesByPath({Media("h264_cfr25.mp4")}, QUuid(), -1, -1, 0, false, QUuid(), -1, -1);
    // This import goes through the panel with no edit timeline in a viewer, so the new source
    // becomes the primary timeline in viewport 0.
    TimelineItem* primary = mManager->PrimaryTimelineItem();
    QVERIFY(primary);
    QVERIFY(primary->IsSourceTimeline());
    QCOMPARE(primary->ViewportIndex(), 0);
    QCOMPARE(primary->Name(), QStringLiteral("h264_cfr25.mp4"));
    QUuid const edit = mManager->DoAddTimelineCmd(QStringLiteral("Edit"), mManager->TimelineFolderId());
    // Once the edit timeline is open in viewport 0 it is primary; the second import must leave it
    // there.
    mManager->DoOpenTimelinesInViewerCmd({edit}, 0, false);
    QCOMPARE(mManager->PrimaryTimelineItem()->Id(), edit);
    Panel()->ImportFilesByPath({Media("numbered_gop250.mp4")}, QUuid(), -1, -1, 0, false, QUuid(), -1, -1);
    QCOMPARE(mManager->PrimaryTimelineItem()->Id(), edit);

    // A dropped folder keeps its whole name: a dot in it is no extension.
    for (QString const name : {QStringLiteral("Shot_010.v2"), QStringLiteral(".review")})
    {
        QVERIFY(base.mkpath(name));
        QVERIFY(QFile::copy(Media("h264_cfr25.mp4"), base.filePath(name + "/plate.mp4")));
        Panel()->RefreshProject();
        Panel()->FlushPendingRefresh();
        QPoint const below(20, Tree()->viewport()->height() - 5);
        QVERIFY(!Tree()->itemAt(below));
        std::unique_ptr<QMimeData> folder(UrlData({base.filePath(name)}));
        QVERIFY(Drag(Tree()->viewport(), folder.get(), below));
        QList<FolderItem*> folders;
        mManager->FindFolderById(mManager->ProjectFolderId())->ChildFolders(folders);
        QStringList names;
        for (FolderItem* item : folders)
        {
            names.append(item->Name());
        }
        QVERIFY2(names.contains(name), qPrintable(names.join(", ")));
    }
}

void TestProjectPanel::TreeRefusesForeignAndStaleDrops()
{
    QList<QUuid> const sources = AddSources({"h264_cfr25.mp4", "tone.wav"});
    QUuid const folder = mManager->DoAddFolderCmd(QStringLiteral("F"), mManager->ProjectFolderId(), {});
    Panel()->RefreshProject();
    // Both spies must stay at zero: no refused drop may request a move or an import.
    QSignalSpy moves(Tree(), &ProjectTreeWidget::MoveProjectItemsRequested);
    QSignalSpy imports(Tree(), &ProjectTreeWidget::ImportFilesByUrlRequested);
    QPoint const onFolder = RowCentre(folder);
    QPoint const onTimelines = RowCentre(mManager->TimelineFolderId());

    // The decision for the tree's own drag: a source into a user folder is
    // fine, into the timelines root it is not; a folder never goes into a root
    // of timelines or sources.
    std::unique_ptr<QMimeData> own(IdData(UiHelpers::PROJECT_VIEW_INTERNAL_MIME_TYPE, {sources.first()}));
    Select({sources.first()});
    // The third argument is the drag's source widget; only the tree itself counts as its own drag.
    // On the centre of a folder row the target is that folder, with index -1.
    ProjectTreeWidget::DropDecision decision = Tree()->DecideDrop(own.get(), onFolder, Tree());
    QCOMPARE(decision.targetId, folder);
    QCOMPARE(decision.index, -1);
    QVERIFY(!Tree()->DecideDrop(own.get(), onTimelines, Tree()).IsValid());

    // The same payload from elsewhere (another widget or instance), garbage,
    // a truncated list, a huge count and unknown ids are all refused.
    QVERIFY(!Tree()->DecideDrop(own.get(), onFolder, nullptr).IsValid());
    QVERIFY(!Tree()->DecideDrop(own.get(), onFolder, mSideBar).IsValid());
    QByteArray const good = UiHelpers::WriteIdList({sources.first()});
    // Each payload in the list is refused both by DecideDrop and by a full enter, move and drop
    // sequence, so the tree never reads past a bad list or acts on an unknown id.
    for (QByteArray const& bad :
         {QByteArray("garbage bytes"), good.left(good.size() - 3), QByteArray::fromHex("ffffffff0000"),
          QByteArray::fromHex("fffffffeffffffffffffffff"), UiHelpers::WriteIdList({QUuid::createUuid()})})
    {
        QMimeData data;
        data.setData(UiHelpers::PROJECT_VIEW_INTERNAL_MIME_TYPE, bad);
        QVERIFY(!Tree()->DecideDrop(&data, onFolder, Tree()).IsValid());
        QVERIFY(!Drag(Tree()->viewport(), &data, onFolder));
    }
    // A synthetic drop has no drag source of this tree: refused.
    QVERIFY(!Drag(Tree()->viewport(), own.get(), onFolder));
    QCOMPARE(moves.count(), 0);

    // A refill during the hover is harmless; a target gone by the drop refuses it.
    std::unique_ptr<QMimeData> files(UrlData({Media("numbered_gop250.mp4")}));
    // Only enter and move: the hover is accepted over the folder. The rows are then rebuilt and
    // the folder deleted before the drop arrives.
    QVERIFY(Drag(Tree()->viewport(), files.get(), onFolder, false));
    Panel()->RefreshProject();
    mManager->DoDeleteFolderCmd(folder);
    // Sent straight to the viewport, without a new enter or move, so the tree has to notice at
    // drop time that its target has gone.
    QDropEvent drop(onFolder, Qt::MoveAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Tree()->viewport(), &drop);
    QVERIFY(!drop.isAccepted());
    QCOMPARE(imports.count(), 0);
}

void TestProjectPanel::ClipListEditsAndDrops()
{
    QList<QUuid> const sources = AddSources({"h264_cfr25.mp4", "tone.wav", "numbered_gop250.mp4"});
    QUuid const editId = NewEditTimelineWithClips(sources);
    Timeline* timeline = mManager->FindTimelineById(editId)->TimelinePtr();
    TimelineOverviewListWidget* list = mSideBar->TimelineViewPtr()->TimelineOverviewPanelPtr()->ListWidget();
    mManager->DoOpenTimelinesInViewerCmd({editId}, 0, false);
    // Opening the timeline in viewer 0 makes the clip list show it; the list may update later,
    // hence QTRY.
    QTRY_COMPARE(list->TimelinePtr(), timeline);
    QCOMPARE(list->count(), 3);
    auto const names = [list] {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
        {
            texts.append(list->item(i)->text());
        }
        return texts;
    };

    // Rows 2 and 3 move up as a block and stay selected.
    list->item(1)->setSelected(true);
    list->item(2)->setSelected(true);
    CheckOneStep("clip move", [list] { list->MoveSelectedUp(); });
    QCOMPARE(names(), QStringList({"tone.wav", "numbered_gop250.mp4", "h264_cfr25.mp4"}));
    list->item(1)->setSelected(true);
    // Only row 1 is moved down, numbered from row 1 to row 2, giving [tone, h264, numbered]; the
    // next check shows the moved clip stays the only one selected, at its new row.
    list->MoveSelectedDown();
    QCOMPARE(names(), QStringList({"tone.wav", "h264_cfr25.mp4", "numbered_gop250.mp4"}));
    QCOMPARE(list->SelectedItemClipIds(), QList<QUuid>({list->item(2)->data(Qt::UserRole).toUuid()}));
    list->item(0)->setSelected(true);
    int index = Stack()->index();
    list->MoveSelectedUp(); // the first row is selected: nothing
    QCOMPARE(Stack()->index(), index);

    // Ascending sort by name: h264_cfr25, numbered_gop250, tone.
    CheckOneStep("sort", [list] { list->SortClips(true); });
    QCOMPARE(names(), QStringList({"h264_cfr25.mp4", "numbered_gop250.mp4", "tone.wav"}));

    // Sorting the sorted list and dropping a clip where it stands change
    // nothing: no step, and the saved project stays saved.
    mManager->SetUndoClean();
    TimelineViewWidget* view = mSideBar->TimelineViewPtr();
    view->TimelinePanelPtr()->TabWidget()->setCurrentIndex(0);
    mWindow->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(mWindow.get()));
    list->clearSelection();
    // The list gets focus through a real click before the test waits for the sort button in the
    // title bar to be visible.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(1)).center());
    QTRY_VERIFY(list->hasFocus());
    // The button is found by position, and its tooltip confirms it is the ascending sort before it
    // is clicked.
    FlatButton* sortAscending = view->TitleBarButtons().at(2);
    QCOMPARE(sortAscending->toolTip(), QStringLiteral("Sort Ascending"));
    QTRY_VERIFY(sortAscending->isVisible());
    index = Stack()->index();
    QTest::mouseMove(sortAscending, sortAscending->rect().center());
    QTest::mouseClick(sortAscending, Qt::LeftButton, Qt::NoModifier, sortAscending->rect().center());
    QCOMPARE(names(), QStringList({"h264_cfr25.mp4", "numbered_gop250.mp4", "tone.wav"}));
    QCOMPARE(Stack()->index(), index);
    QVERIFY(mManager->IsUndoClean());
    list->clearSelection();
    list->item(1)->setSelected(true);
    // The internal reorder payload carries no bytes. Row 1 is selected and dropped at the top of
    // row 1, so it would land where it already is.
    auto reorder = std::make_unique<QMimeData>();
    reorder->setData(UiHelpers::TIMELINE_VIEW_INTERNAL_MIME_TYPE, QByteArray());
    QVERIFY(Drag(list->viewport(), reorder.get(), list->visualItemRect(list->item(1)).topLeft() + QPoint(5, 2)));
    QCOMPARE(names(), QStringList({"h264_cfr25.mp4", "numbered_gop250.mp4", "tone.wav"}));
    QCOMPARE(Stack()->index(), index);
    QVERIFY(mManager->IsUndoClean());

    list->clearSelection();
    list->item(1)->setSelected(true);
    CheckOneStep("clip delete", [list] { list->DeleteSelected(); });
    QCOMPARE(list->count(), 2);

    // Source timelines dropped on a row go in at that row; an edit timeline
    // among them refuses the drop.
    QRect const second = list->visualItemRect(list->item(1));
    // After the delete the list is [h264, tone]. Two sources dropped near the top of row 1 give
    // [h264, tone, numbered, tone].
    std::unique_ptr<QMimeData> timelines(
        IdData(UiHelpers::PROJECT_VIEW_TIMELINES_MIME_TYPE, {sources.at(1), sources.at(2)}));
    CheckOneStep("insert", [&] { QVERIFY(Drag(list->viewport(), timelines.get(), second.topLeft() + QPoint(5, 2))); });
    QCOMPARE(names(), QStringList({"h264_cfr25.mp4", "tone.wav", "numbered_gop250.mp4", "tone.wav"}));
    // One edit timeline in the payload refuses the whole drop, even though the other id is a valid
    // source.
    std::unique_ptr<QMimeData> withEdit(IdData(UiHelpers::PROJECT_VIEW_TIMELINES_MIME_TYPE, {sources.at(0), editId}));
    index = Stack()->index();
    QVERIFY(!Drag(list->viewport(), withEdit.get(), second.center()));
    QCOMPARE(Stack()->index(), index);
    QCOMPARE(list->count(), 4);

    // Files dropped on a row are imported and go in at that row.
    std::unique_ptr<QMimeData> files(UrlData({Media("numbered_gop250.mp4")}));
    QRect const first = list->visualItemRect(list->item(0));
    // Near the top of row 0, so the imported file comes first and the count rises from 4 to 5.
    QVERIFY(Drag(list->viewport(), files.get(), first.topLeft() + QPoint(5, 2)));
    QCOMPARE(list->count(), 5);
    QCOMPARE(list->item(0)->text(), QStringLiteral("numbered_gop250.mp4"));
}

void TestProjectPanel::AudioOverrideDrops()
{
    QList<QUuid> const sources = AddSources({"tone.wav"});
    // An empty edit timeline receives the override. A second edit timeline, Other, is only used in
    // the payload that must be refused.
    QUuid const editId = NewEditTimelineWithClips({});
    QUuid const otherId = mManager->DoAddTimelineCmd(QStringLiteral("Other"), mManager->TimelineFolderId());
    mManager->DoOpenTimelinesInViewerCmd({editId}, 0, false);
    TimelinePropertiesPanel* properties = mSideBar->TimelineViewPtr()->TimelinePropertiesPanelPtr();
    QTRY_VERIFY(properties->TimelinePtr() == mManager->FindTimelineById(editId)->TimelinePtr());
    AudioOverrideLineEdit* edit = properties->AudioOverrideEdit();
    QCOMPARE(edit->ParentTimelineId(), editId);

    int const index = Stack()->index();
    std::unique_ptr<QMimeData> itself(IdData(UiHelpers::PROJECT_VIEW_TIMELINES_MIME_TYPE, {editId}));
    std::unique_ptr<QMimeData> two(IdData(UiHelpers::PROJECT_VIEW_TIMELINES_MIME_TYPE, {sources.first(), otherId}));
    // Both refusals are checked on the stack index: the timeline itself as its own override, and a
    // payload with two ids even though one of them is a source.
    QVERIFY(!Drag(edit, itself.get(), edit->rect().center()));
    QVERIFY(!Drag(edit, two.get(), edit->rect().center()));
    QCOMPARE(Stack()->index(), index);
    std::unique_ptr<QMimeData> one(IdData(UiHelpers::PROJECT_VIEW_TIMELINES_MIME_TYPE, {sources.first()}));
    // A single source dropped on the field is one undo step, and the field then shows the source's
    // name.
    CheckOneStep("audio override", [&] { QVERIFY(Drag(edit, one.get(), edit->rect().center())); });
    QCOMPARE(edit->text(), QStringLiteral("tone.wav"));
}

void TestProjectPanel::DuplicateKeepsItsOptions()
{
    QList<QUuid> const sources = AddSources({"h264_cfr25.mp4"});
    Timeline* original = mManager->FindTimelineById(sources.first())->TimelinePtr();
    // The original gets one bookmark at frame 5 with one stroke. The two duplicates below must
    // carry neither, and must not change the original's stroke.
    mManager->DoInsertFrameBookmarkCmd(original, 5);
    QCOMPARE(original->FrameBookmarkList().size(), 1);
    StrokeData stroke;
    stroke.points = {QPointF(1, 2), QPointF(3, 4)};
    original->FrameBookmarkList().first()->strokes.append(stroke);

    DuplicateSourceOptionsDialog dialog(sources.first(), Panel());
    connect(&dialog, &DuplicateSourceOptionsDialog::DuplicateSourceRequested, Panel(), &ProjectPanel::DuplicateSource);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Each click toggles a box. The checks below, with no bookmarks on the copies and
    // dupSrcAnnotations false after closing, show both options end up off.
    QTest::mouseClick(dialog.AnnotationsCheckBox(), Qt::LeftButton);
    QTest::mouseClick(dialog.FrameBookmarksCheckBox(), Qt::LeftButton);
    int const index = Stack()->index();
    QTest::mouseClick(dialog.DuplicateButton(), Qt::LeftButton);
    // Two clicks give two steps, and the dialog stays open for more.
    QTest::mouseClick(dialog.DuplicateButton(), Qt::LeftButton);
    QVERIFY(dialog.isVisible());
    QCOMPARE(Stack()->index(), index + 2);
    QList<TimelineItem*> timelines;
    mManager->FindFolderById(mManager->SourceTimelineFolderId())->ChildTimelines(timelines);
    QCOMPARE(timelines.size(), 3);
    for (TimelineItem* item : timelines)
    {
        int const expected = item->Id() == sources.first() ? 1 : 0;
        QCOMPARE(item->TimelinePtr()->FrameBookmarkList().size(), expected);
    }
    // The original's single stroke remains after two duplicates.
    QCOMPARE(original->FrameBookmarkList().first()->strokes.size(), 1);
    QTest::mouseClick(dialog.CloseButton(), Qt::LeftButton);
    QVERIFY(!Settings::dupSrcAnnotations);

    // Redo after the options changed rebuilds the same duplicate.
    Stack()->undo();
    Settings::dupSrcAnnotations = true;
    Settings::dupSrcFrameBookmarks = true;
    Stack()->redo();
    timelines.clear();
    mManager->FindFolderById(mManager->SourceTimelineFolderId())->ChildTimelines(timelines);
    QCOMPARE(timelines.size(), 3);
    for (TimelineItem* item : timelines)
    {
        QCOMPARE(item->TimelinePtr()->FrameBookmarkList().size(), item->Id() == sources.first() ? 1 : 0);
    }

    // The options never reach the settings file.
    QVERIFY(FileHelpers::SaveUserSettings());
    QByteArray const file = ReadAll(FileHelpers::GetUserConfigFilePath());
    QVERIFY(!file.isEmpty());
    QVERIFY(!file.contains("dupSrc"));
}

void TestProjectPanel::ProjectSettingsDialogClampsAndNeverWritesThePath()
{
    // Saving first means the file and its bytes exist before the dialog changes anything.
    QVERIFY(Panel()->SaveProjectAsByPath(mProjectPath));
    QByteArray const oldBytes = ReadAll(mProjectPath);
    ProjectSettingsDialog dialog(mManager.get(), nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.ProjectPathEdit()->text(), mProjectPath);

    // Out-of-range values reach the project clamped; Cancel changes nothing.
    dialog.FrameRateSpinBox()->setValue(500.0);
    dialog.FrameNumberOffsetSpinBox()->setValue(5000000);
    // Rejecting throws away the two out-of-range values; the frame rate stays at its default.
    dialog.reject();
    QCOMPARE(mManager->ImageSequenceFrameRate(), Settings::defaultImageSequenceFrameRate);
    dialog.show();
    dialog.FrameRateSpinBox()->setValue(0.1);
    dialog.FrameNumberOffsetSpinBox()->setValue(-20);
    dialog.accept();
    // Accepted values are clamped: 0.1 becomes 1.0 and -20 becomes 0, and at the other end 500
    // becomes 120 and 5000000 becomes 999999.
    QCOMPARE(mManager->ImageSequenceFrameRate(), 1.0);
    QCOMPARE(mManager->TimeControlFrameOffset(), 0);
    dialog.show();
    dialog.FrameRateSpinBox()->setValue(500.0);
    dialog.FrameNumberOffsetSpinBox()->setValue(5000000);
    dialog.accept();
    QCOMPARE(mManager->ImageSequenceFrameRate(), 120.0);
    QCOMPARE(mManager->TimeControlFrameOffset(), 999999);

    // Save As while the dialog is open, then OK and Save: the old file keeps
    // its bytes and the new one takes the change.
    QVERIFY(Panel()->SaveProjectAsByPath(mProjectPath));
    QByteArray const savedBytes = ReadAll(mProjectPath);
    dialog.show();
    QString const newPath = mDir->filePath(QStringLiteral("renamed.zeph"));
    // The path field of the open dialog follows the Save As to the new file.
    QVERIFY(Panel()->SaveProjectAsByPath(newPath));
    QCOMPARE(dialog.ProjectPathEdit()->text(), newPath);
    dialog.NotesEdit()->setPlainText(QStringLiteral("after save as"));
    dialog.accept();
    // The plain Save writes to the new path: the old file keeps savedBytes and the new one gets
    // the notes. oldBytes differs from savedBytes because of the clamped values saved in between.
    Panel()->SaveProject();
    QCOMPARE(FileHelpers::ProjectPath(), newPath);
    QCOMPARE(ReadAll(mProjectPath), savedBytes);
    QVERIFY(ReadAll(newPath).contains("after save as"));
    QVERIFY(oldBytes != savedBytes);

    // What the user types survives an import and its parse; the fields left
    // alone still follow the project, and another project loads its own.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The text is typed with real key events, so the dialog sees user edits, not values set in
    // code.
    QTest::mouseClick(dialog.NotesEdit()->viewport(), Qt::LeftButton);
    QTest::keyClick(dialog.NotesEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dialog.NotesEdit(), QStringLiteral("typed while a file arrives"));
    QTest::mouseClick(dialog.FrameNumberOffsetSpinBox(), Qt::LeftButton);
    QTest::keyClick(dialog.FrameNumberOffsetSpinBox(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dialog.FrameNumberOffsetSpinBox(), QStringLiteral("12"));
    QSignalSpy updates(mManager.get(), &ProjectManager::ProjectUpdated);
    QString const moved = mDir->filePath(QStringLiteral("moved.zeph"));
    QVERIFY(Panel()->SaveProjectAsByPath(moved));
    // The import and its parse send ProjectUpdated while the dialog is open. The test waits for
    // the update and for parsing to finish.
    Panel()->ImportFilesByPath({Media("h264_cfr25.mp4")}, QUuid(), -1, -2, 0, false, QUuid(), -1, -1);
    QTRY_VERIFY(!updates.isEmpty());
    QTRY_VERIFY(!mManager->SourceParsingInProgress());
    // The typed notes and offset survive the update, while the untouched path field follows the
    // Save As to moved.zeph.
    QCOMPARE(dialog.NotesEdit()->toPlainText(), QStringLiteral("typed while a file arrives"));
    QCOMPARE(dialog.FrameNumberOffsetSpinBox()->value(), 12);
    QCOMPARE(dialog.ProjectPathEdit()->text(), moved);
    // A new project brings its own values: the notes are cleared and the path field shows the new
    // project's path.
    mManager->NewProject(true);
    QCOMPARE(dialog.NotesEdit()->toPlainText(), QString());
    QCOMPARE(dialog.ProjectPathEdit()->text(), FileHelpers::ProjectPath());
}

void TestProjectPanel::DialogsNameTheirControlsAndTheApplication()
{
    ProjectSettingsDialog settings(mManager.get(), nullptr);
    // Each object name is looked up with findChild and must be the same widget the accessor
    // returns.
    QCOMPARE(settings.findChild<QLineEdit*>(QStringLiteral("projectPathLineEdit")), settings.ProjectPathEdit());
    QCOMPARE(settings.findChild<QLineEdit*>(QStringLiteral("sourceRootDirLineEdit")), settings.SourceRootDirEdit());
    QCOMPARE(settings.findChild<QDoubleSpinBox*>(QStringLiteral("frameRateDoubleSpinBox")),
             settings.FrameRateSpinBox());
    QCOMPARE(settings.findChild<QSpinBox*>(QStringLiteral("frameNumberOffsetSB")),
             settings.FrameNumberOffsetSpinBox());
    QCOMPARE(settings.findChild<QPlainTextEdit*>(QStringLiteral("notesTextEdit")), settings.NotesEdit());
    QCOMPARE(settings.findChild<QPushButton*>(QStringLiteral("sourceRootDirBtn"))->text(), QStringLiteral("Browse..."));
    // Both reset buttons must exist and read "Default"; the name in the failure message shows
    // which one is wrong.
    for (char const* name : {"frameRateDefaultBtn", "frameNumberOffsetDefaultBtn"})
    {
        QPushButton const* button = settings.findChild<QPushButton*>(QString::fromLatin1(name));
        QVERIFY2(button && button->text() == QStringLiteral("Default"), name);
    }

    // The about dialog takes the application's title, version and font.
    QString const title = Settings::applicationTitle;
    QVERIFY(!title.isEmpty());
    AboutDialog about(nullptr);
    // The window title is built from the application title.
    QCOMPARE(about.windowTitle(), QStringLiteral("About ") + title);
    QStringList labels;
    for (QLabel const* label : about.findChildren<QLabel*>())
    {
        labels.append(label->text());
    }
    QVERIFY(labels.contains(Settings::applicationVersion));
    QString const family = Settings::generalFont.family();
    // At least one label must contain the title and the 20pt size and must not contain the raw
    // placeholder. It must also not name Segoe UI, unless that is the general font's family. On
    // failure, all label texts are printed.
    QVERIFY2(std::any_of(labels.cbegin(), labels.cend(),
                         [&](QString const& text) {
                             return text.contains(title) &&
                                    text.contains(QStringLiteral("font-size:20pt;")) &&
                                    !text.contains(QStringLiteral("&lt;Application Name&gt;")) &&
                                    (family == QStringLiteral("Segoe UI") || !text.contains(QStringLiteral("Segoe UI")));
                         }),
             qPrintable(labels.join(QLatin1Char('|'))));
    QTextBrowser const* text = about.findChild<QTextBrowser*>();
    QVERIFY(text && text->isReadOnly());
    QString const plain = text->toPlainText();
    // The browser's plain text must contain the title, the Qt runtime version and the current
    // year, and must have no '<', so the text is rendered and no markup shows through.
    QVERIFY2(plain.contains(title) && plain.contains(Settings::QT_RUNTIME_VERSION) &&
                 plain.contains(QString::number(QDate::currentDate().year())) && !plain.contains(QLatin1Char('<')),
             qPrintable(plain));
    QVERIFY(text->toHtml().contains(QStringLiteral("12pt")));
}

void TestProjectPanel::SaveSourceAsNeverLosesAFile()
{
    QString const copy = mDir->filePath(QStringLiteral("source.mp4"));
    // The source is a copy inside the temporary directory, so this test can delete it later to
    // make a copy fail.
    QVERIFY(QFile::copy(Media("h264_cfr25.mp4"), copy));
    QList<ParseSourceData> records(1);
    records[0].path = copy;
    records[0].parentId = mManager->SourceTimelineFolderId();
    records[0].addToDefaultTimeline = false;
    mManager->DoAddSourceTimelinesCmd(records);
    QList<TimelineItem*> timelines;
    mManager->FindFolderById(mManager->SourceTimelineFolderId())->ChildTimelines(timelines);
    QCOMPARE(timelines.size(), 1);
    QUuid const id = timelines.first()->Id();
    QByteArray const original = ReadAll(copy);
    QVERIFY(!original.isEmpty());

    // Onto itself, also through another spelling of the path: nothing happens.
    QVERIFY(!Panel()->SaveSourceAsByPath(id, copy));
    QVERIFY(!Panel()->SaveSourceAsByPath(id, mDir->path() + QStringLiteral("/./source.mp4")));
    QCOMPARE(ReadAll(copy), original);

    // A good copy replaces an existing target.
    QString const target = mDir->filePath(QStringLiteral("target.mp4"));
    QFile existing(target);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("old target");
    existing.close();
    // The existing target is replaced with the source's full bytes.
    QVERIFY(Panel()->SaveSourceAsByPath(id, target));
    QCOMPARE(ReadAll(target), original);

    // A copy that fails leaves the target as it was and no stray file.
    QFile::remove(target);
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("old target");
    existing.close();
    // With the source removed the copy has to fail. The target keeps its old bytes, and no file
    // with ".part" in its name, hidden ones included, is left in the directory.
    QVERIFY(QFile::remove(copy));
    QVERIFY(!Panel()->SaveSourceAsByPath(id, target));
    QCOMPARE(ReadAll(target), QByteArray("old target"));
    QCOMPARE(QDir(mDir->path()).entryList(QDir::Files | QDir::Hidden).filter(".part").size(), 0);
}

void TestProjectPanel::ContextMenuActsOnTheRow()
{
    QList<QUuid> const sources = AddSources({"h264_cfr25.mp4", "tone.wav"});
    Panel()->RefreshProject();
    // The first source is opened in viewer A. The menu built for the second source's row must not
    // offer Remove From Viewer for it.
    mManager->DoOpenTimelinesInViewerCmd({sources.first()}, 0, false);
    Panel()->RefreshProject();
    Select({sources.last()});
    QList<QAction*> const actions = Panel()->ContextMenuActions();
    QStringList texts;
    QAction* saveAs = nullptr;
    for (QAction* action : actions)
    {
        texts.append(action->text());
        if (action->text() == QLatin1String("Save Source As..."))
        {
            saveAs = action;
        }
    }
    QVERIFY(!texts.contains(QStringLiteral("Remove From Viewer")));
    QVERIFY(texts.contains(QStringLiteral("Open in Viewer A")));
    QVERIFY(saveAs);
    // The row's own source, not the one in the viewer.
    QCOMPARE(saveAs->data().toUuid(), sources.last());

    Select({sources.first()});
    texts.clear();
    for (QAction* action : Panel()->ContextMenuActions())
    {
        texts.append(action->text());
    }
    QVERIFY(texts.contains(QStringLiteral("Remove From Viewer")));
    QVERIFY(!texts.contains(QStringLiteral("Open in Viewer A")));
    // The row of the source open in viewer A shows "A" in its second column.
    QCOMPARE(Row(sources.first())->text(1), QStringLiteral("A"));
}
void TestProjectPanel::SaveOverAChangedFileAsksFirst()
{
    QVERIFY(mManager->SaveProject());
    // Another player saved the project meanwhile.
    QByteArray const theirs = ReadAll(mProjectPath) + "\n";
    {
        QFile file(mProjectPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(theirs);
    }
    // An unsaved change, so there is something to save over the changed file.
    mManager->DoAddFolderCmd(QStringLiteral("Mine"), QUuid(), {});

    QString said;
    AnswerNextMessageBox(QStringLiteral("Cancel"), &said);
    Panel()->SaveProject();
    // The question names the file by its native path. After Cancel the file keeps the other
    // writer's bytes and the change stays unsaved.
    QVERIFY(said.contains(QDir::toNativeSeparators(mProjectPath)));
    QCOMPARE(ReadAll(mProjectPath), theirs);
    QVERIFY(!mManager->IsUndoClean());

    said.clear();
    AnswerNextMessageBox(QStringLiteral("Overwrite"), &said);
    Panel()->SaveProject();
    QVERIFY(!said.isEmpty());
    // Overwrite writes the folder into the file and marks the stack clean.
    QVERIFY(ReadAll(mProjectPath).contains("Mine"));
    QVERIFY(mManager->IsUndoClean());
}


void TestProjectPanel::ClosingAProjectAsksByTheSetting()
{
    mManager->SetUndoClean();
    {
        // Nothing unsaved: no question, unless the setting says always.
        ModalAnswer cancel(QMessageBox::Cancel);
        // Trace: nothing is unsaved and the setting is at its default, so close is allowed without
        // asking. With 0 it asks even then, the answer is Cancel and close is refused; this makes
        // one question, about unsaved changes.
        QVERIFY(Panel()->ConfirmProjectClose());
        Settings::confirmOnClose = 0;
        QVERIFY(!Panel()->ConfirmProjectClose());
        QCOMPARE(cancel.Asked(), 1);
        QVERIFY(cancel.LastText().contains(QStringLiteral("unsaved changes")));

        // Unsaved: asked by default, never with 2; Cancel keeps the project.
        Settings::confirmOnClose = 2;
        // Unsaved now. With 2, close is allowed without asking; with 1 it asks, Cancel refuses,
        // and the count becomes 2.
        AddSources({QStringLiteral("h264_cfr25.mp4")});
        QVERIFY(Panel()->ConfirmProjectClose());
        Settings::confirmOnClose = 1;
        QVERIFY(!Panel()->ConfirmProjectClose());
        QCOMPARE(cancel.Asked(), 2);
    }
    {
        // Discard allows closing but saves nothing, so the stack stays unclean.
        ModalAnswer discard(QMessageBox::Discard);
        QVERIFY(Panel()->ConfirmProjectClose());
        QVERIFY(!mManager->IsUndoClean()); // discarding writes nothing
    }
    // Save answers the third question: close is allowed, the stack is clean and the file names the
    // added source.
    ModalAnswer save(QMessageBox::Save);
    QVERIFY(Panel()->ConfirmProjectClose());
    QCOMPARE(save.Asked(), 1);
    QVERIFY(mManager->IsUndoClean());
    QVERIFY(ReadAll(mProjectPath).contains("h264_cfr25.mp4"));
}

void TestProjectPanel::SavedProjectsGetTheirExtension()
{
    // A name typed without the extension would not open as a project again.
    QString const bare = mDir->filePath(QStringLiteral("show"));
    // "show" is written as "show.zeph", no file without the extension is created, and the project
    // path points at the .zeph file.
    QVERIFY(Panel()->SaveProjectAsByPath(bare));
    QVERIFY(QFile::exists(bare + QStringLiteral(".zeph")));
    QVERIFY(!QFile::exists(bare));
    QCOMPARE(FileHelpers::ProjectPath(), bare + QStringLiteral(".zeph"));
    QString const dotted = mDir->filePath(QStringLiteral("Shot_010.v2"));
    // "Shot_010.v2" also gets ".zeph" appended; the part after the dot does not count as an
    // extension.
    QVERIFY(Panel()->SaveProjectAsByPath(dotted));
    QVERIFY(QFile::exists(dotted + QStringLiteral(".zeph")));

    // Dotted version names are common: "cut.v2" is written as "cut.v2.zeph",
    // and when that is another project the user is asked first.
    QString const cut = mDir->filePath(QStringLiteral("cut.v2"));
    QString const other = cut + QStringLiteral(".zeph");
    // A different project is placed at cut.v2.zeph, so the save to "cut.v2" runs into an existing
    // file it did not choose by that name.
    QByteArray const otherBytes("{\"_meta\": {\"format\": \"zeph\", \"version\": 1}, \"other\": true}");
    {
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(otherBytes), otherBytes.size());
    }
    {
        ModalAnswer no(QMessageBox::No);
        // No: the save fails, one question shows the exact text, the other file keeps its bytes,
        // the project path stays on Shot_010.v2.zeph, and no bare "cut.v2" file is written.
        QVERIFY(!Panel()->SaveProjectAsByPath(cut));
        QCOMPARE(no.Asked(), 1);
        QCOMPARE(no.LastText(), QStringLiteral("cut.v2.zeph already exists.\nDo you want to replace it?"));
        QCOMPARE(ReadAll(other), otherBytes);
        QCOMPARE(FileHelpers::ProjectPath(), dotted + QStringLiteral(".zeph"));
        QVERIFY(!QFile::exists(cut));
    }
    {
        ModalAnswer yes(QMessageBox::Yes);
        // Yes: the other file is replaced and becomes the project path.
        QVERIFY(Panel()->SaveProjectAsByPath(cut));
        QCOMPARE(yes.Asked(), 1);
        QVERIFY(ReadAll(other) != otherBytes);
        QCOMPARE(FileHelpers::ProjectPath(), other);

        // A name that has the extension was chosen as it is: no question.
        QVERIFY(Panel()->SaveProjectAsByPath(other));
        QCOMPARE(yes.Asked(), 1);
    }
}

// QTEST_MAIN creates the application object and runs the slots of TestProjectPanel; the moc
// include compiles the Q_OBJECT class declared in this file.
QTEST_MAIN(TestProjectPanel)
#include "tst_projectpanel.moc"
