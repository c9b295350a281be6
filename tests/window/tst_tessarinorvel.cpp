/*
 * Drives one main window, built with a media path, through a whole run. initTestCase first points
 * HOME and the config directory at a temporary folder, writes a user key-binding file and plants
 * the remains of an interrupted export. Only then does it construct the window, so the window's
 * start-up reads all three. The slots then run in declaration order against that single shared
 * window and its console, and some rely on what earlier ones left, such as the most recent file or
 * the console's text. cleanupTestCase shuts the window down and checks the binding and settings
 * files written on the way out. main sets a scale factor of 2 before the application exists, so
 * the device-pixel checks hold.
 */
#include "support/TestMedia.h"

#include "app/ConsoleOutput.h"
#include "app/ConsoleWindow.h"
#include "app/FileHelpers.h"
#include "app/KeyBindings.h"
#include "app/Logger.h"
#include "app/Settings.h"
#include "media/engine/AvManager.h"
#include "media/export/ExportJournal.h"
#include "media/export/ExportTargetLock.h"
#include "media/export/FileIdentity.h"
#include "model/ProjectManager.h"
#include "model/Timeline.h"
#include "model/TimelineItem.h"
#include "panels/PreferencesDialog.h"
#include "viewer/ViewerWidget.h"
#include "window/MonitorPanel.h"
#include "window/TessarinOrvel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

class TestTessarinOrvel : public QObject
{
    Q_OBJECT

private:
    // Serves as HOME and config root for the whole run; its files go only when the test object is
    // destroyed at the end of main.
    QTemporaryDir mHome;
    // The one window every slot shares, created in initTestCase after the environment and files
    // are in place and reset in cleanupTestCase after Shutdown.
    std::unique_ptr<TessarinOrvel> mWindow;

    // The console is its own top-level window, so it is looked up each time rather than kept; the
    // null result after shutdown is what cleanupTestCase checks.
    ConsoleWindow* Console() const
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* console = qobject_cast<ConsoleWindow*>(widget))
                return console;
        return nullptr;
    }

    // Assumes the console and its output widget exist; after shutdown Console() is null and this
    // would dereference it.
    QString ConsoleText() const { return Console()->findChild<ConsoleOutput*>()->toPlainText(); }

    // Types the command key by key and presses Return, the same input path a user takes; a failing
    // QCOMPARE here returns only from this helper, not from the calling slot.
    void RunCommand(QString const& command)
    {
        auto* line = Console()->findChild<QLineEdit*>();
        // Without clearing, text left from the previous command would be prefixed to this one.
        line->clear();
        QTest::keyClicks(line, command);
        QCOMPARE(line->text(), command);
        QTest::keyClick(line, Qt::Key_Return);
    }

    // Matches the exact text, "..." included; callers dereference the result unchecked, so a
    // renamed action fails as a crash rather than a comparison.
    QAction* ActionWithText(QString const& text) const
    {
        for (QAction* action : mWindow->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    }

    static QString Media(QString const& name) { return TestMedia::Dir() + QLatin1Char('/') + name; }

    // What an export killed in its move leaves: the user's frame set aside in
    // the export's temporary folder, with the journal of a process that is gone.
    void LeaveInterruptedExport(QString const& framePath)
    {
        // One name serves as the export folder, the journal's name and the prefix of the set-aside
        // folder, so PathFor, Begin and the kept path agree.
        QString const name = QStringLiteral("1700000000000");
        QString const exportDir = FileHelpers::GetUserTempDirPath() + "/" + name;
        // For the frame used here this gives <temp>/<name>/<name>_replaced/out.0007.png.
        QString const keptPath = exportDir + "/" + name + "_replaced/" + QFileInfo(framePath).fileName();
        QVERIFY(QDir().mkpath(QFileInfo(keptPath).absolutePath()));
        // The frame's own folder is created empty: the frame exists only as its set-aside copy
        // until start-up recovery moves it back.
        QVERIFY(QDir().mkpath(QFileInfo(framePath).absolutePath()));
        QFile frame(keptPath);
        QVERIFY(frame.open(QIODevice::WriteOnly));
        frame.write("the user's frame");
        frame.close();
        QString const journalPath = ExportJournal::PathFor(exportDir, name);
        {
            ExportJournal journal(journalPath);
            // Begin records the same lock path that the lock file is written to at the end, beside
            // the output folder for out.png.
            QVERIFY(journal.Begin(name, ExportTargetLock::LockPath(QFileInfo(framePath).absolutePath(), "out.png")));
            QVERIFY(journal.RecordSetAside(framePath, FileIdentity::Of(keptPath)));
        }
        // Its owner: a process that has ended.
        QProcess shell;
        // The shell prints its own process id; once it has finished, that id belongs to a process
        // that has ended.
        shell.start("sh", {"-c", "echo $$"});
        QVERIFY(shell.waitForFinished(60000));
        QFile file(journalPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The journal's first line is tab-separated with "owner" first; its second field is
        // swapped for the ended shell's id, so the journal has no live owner.
        QList<QByteArray> lines = file.readAll().split('\n');
        file.close();
        QList<QByteArray> owner = lines[0].split('\t');
        QCOMPARE(owner[0], QByteArray("owner"));
        // trimmed drops the newline echo prints after the id.
        owner[1] = shell.readAllStandardOutput().trimmed();
        lines[0] = owner.join('\t');
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(lines.join('\n'));
        file.close();
        // And its lock, left beside the output.
        ProcessIdentity gone = ProcessIdentity::Current();
        gone.pid = owner[1].toLongLong();
        QFile lock(ExportTargetLock::LockPath(QFileInfo(framePath).absolutePath(), "out.png"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // The lock holds the identity's text followed by a journal= entry with the percent-encoded
        // journal path, which ties the lock to that journal.
        lock.write(gone.ToText() + "journal=" + QUrl::toPercentEncoding(journalPath) + "\n");
    }

    // Where the interrupted export's frame belongs; recovery at start must put the user's content
    // back at this path.
    QString InterruptedFramePath() const { return mHome.filePath("shots/out.0007.png"); }

    // Created right after the window is constructed and before the event loop runs, so the
    // viewer's first FirstPicturePainted cannot be missed.
    std::unique_ptr<QSignalSpy> mFirstPictures;

private Q_SLOTS:
    void initTestCase()
    {
        // Everything below must come before TessarinOrvel is constructed, because the bindings
        // file and the interrupted export are read at its start-up.
        QVERIFY(mHome.isValid());
        // Never touch the real user's files.
        qputenv("HOME", mHome.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", mHome.filePath(".config").toUtf8());
        Settings::clientApiPortEnabled = false;
        Settings::consoleShowOnType = 0; // no pop-ups while testing
        // The offscreen platform has no OpenGL: the window's viewer draws in software.
        Settings::hardwareRenderingEnabled = false;
        // Called after the flag is cleared, so the value it latches is the software choice.
        Settings::LatchHardwareRendering();

        // A user binding and a clash, read at start-up.
        QString const bindingsPath = KeyBindings::GetUserKeyBindingsPath();
        QVERIFY(QDir().mkpath(QFileInfo(bindingsPath).absolutePath()));
        QSettings bindings(bindingsPath, QSettings::IniFormat);
        // The user's F11 goes to the console; Space for mute clashes with Play/Pause, which keeps
        // Space as everyOfferedCommandHasItsShortcut checks.
        bindings.setValue("user_bindings/toggleConsole", "F11");
        bindings.setValue("user_bindings/toggleMute", "Space");
        bindings.sync();

        // Planted before the window exists so that its start-up finds it.
        LeaveInterruptedExport(InterruptedFramePath());

        mWindow = std::make_unique<TessarinOrvel>(QList<QString>{Media("h264_cfr25.mp4")});
        mFirstPictures = std::make_unique<QSignalSpy>(mWindow->MonitorPanelPtr()->ViewerWidgetPtr(),
                                                      &ViewerWidget::FirstPicturePainted);
        QTRY_VERIFY_WITH_TIMEOUT(mWindow->isVisible(), 5000); // shown once the event loop runs
        QVERIFY(QTest::qWaitForWindowExposed(mWindow.get()));
        QVERIFY(Console() != nullptr);
    }

    void cleanupTestCase()
    {
        // Shutdown also removes the console window, so no top-level console is left to find.
        mWindow->Shutdown();
        QVERIFY(Console() == nullptr);
        // Both files are written at shutdown.
        QSettings bindings(KeyBindings::GetUserKeyBindingsPath(), QSettings::IniFormat);
        // The saved bindings carry version 1, keep the user's F11 and drop the clashing Space for
        // mute, which reads back empty.
        QCOMPARE(bindings.value("main/version").toInt(), 1);
        QCOMPARE(bindings.value("user_bindings/toggleConsole").toString(), QString("F11"));
        QCOMPARE(bindings.value("user_bindings/toggleMute").toString(), QString());
        QSettings settings(FileHelpers::GetUserConfigFilePath(), QSettings::IniFormat);
        // The config file holds exactly these four groups, in the order childGroups returns them.
        QCOMPARE(settings.childGroups(), (QStringList{"main", "menu", "preferences", "timeControl"}));
        // Destroyed only after the checks, so only what Shutdown wrote is examined.
        mWindow.reset();
    }

    void startupPathIsImportedAfterShow()
    {
        // The start-up media path is handed to the project manager once shown.
        QTRY_COMPARE_WITH_TIMEOUT(FileHelpers::MostRecentFilePath(), Media("h264_cfr25.mp4"), 5000);
        QVERIFY(QFileInfo(FileHelpers::GetUserConfigDirPath()).isDir());
        // The title is the open timeline's name.
        QTRY_COMPARE(mWindow->windowTitle(), QString("h264_cfr25.mp4"));
    }

    // The spy must reach one and still read one after the cache covers the end frame's time, so
    // filling the cache does not signal a second first picture.
    void theCacheFillsOnceTheFirstPictureIsPainted()
    {
        QTRY_COMPARE_WITH_TIMEOUT(mFirstPictures->count(), 1, 20000);
        auto* manager = mWindow->findChild<ProjectManager*>();
        QTRY_VERIFY(manager->PrimaryTimelineItem() != nullptr);
        Timeline* timeline = manager->PrimaryTimelineItem()->TimelinePtr();
        // The time of the last frame comes from TimeAtFrame at EndFrame; the cache is polled for
        // up to 20 s until it covers that time.
        long long const lastTime = timeline->TimeAtFrame(timeline->EndFrame(), false);
        QVERIFY(QTest::qWaitFor([timeline, lastTime] { return timeline->VideoCacheCoversTime(lastTime); }, 20000));
        QCOMPARE(mFirstPictures->count(), 1);
    }

    // Checks the recovery done at start: the frame's content is back, the temp folder has no
    // subfolder left, the console names the folder and the file, and the lock is gone.
    void anInterruptedExportIsUndoneAtStart()
    {
        QFile frame(InterruptedFramePath());
        QVERIFY(frame.open(QIODevice::ReadOnly));
        QCOMPARE(frame.readAll(), QByteArray("the user's frame"));
        // An empty list means the export folder, with its _replaced folder inside, was removed.
        QCOMPARE(QDir(FileHelpers::GetUserTempDirPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
        QVERIFY2(ConsoleText().contains(QStringLiteral("Interrupted export found: 1 of 1 set-aside files put back in %1")
                                            .arg(QFileInfo(InterruptedFramePath()).absolutePath())),
                 qPrintable(ConsoleText()));
        QVERIFY2(ConsoleText().contains(QStringLiteral("Interrupted export: put back %1, a file it had set aside")
                                            .arg(InterruptedFramePath())),
                 qPrintable(ConsoleText()));
        QVERIFY(!QFileInfo::exists(
            ExportTargetLock::LockPath(QFileInfo(InterruptedFramePath()).absolutePath(), "out.png")));
    }

    // At scale 2, 1920x1080 device pixels become 960x540 logical; 1601x1001 halves to 800.5x500.5
    // and gives 800x500; the window's top-left must not move while it resizes.
    void viewerSizesAreInDevicePixels()
    {
        // The test runs at a device-pixel ratio of 2 (see main()).
        QCOMPARE(mWindow->devicePixelRatioF(), 2.0);
        MonitorPanel* panel = mWindow->MonitorPanelPtr();
        QPoint const topLeft = mWindow->geometry().topLeft();
        mWindow->ResizeViewer(1920, 1080);
        QTRY_COMPARE(panel->ViewerSize(), QSize(960, 540));
        QCOMPARE(mWindow->geometry().topLeft(), topLeft);
        mWindow->ResizeViewer(1601, 1001); // odd pixels round down
        QTRY_COMPARE(panel->ViewerSize(), QSize(800, 500));
    }

    void everyOfferedCommandHasItsShortcut()
    {
        // One action per player command, and four without a binding.
        QCOMPARE(mWindow->actions().size(), 96);
        QList<QKeySequence> inForce;
        for (QAction* action : mWindow->actions())
            inForce.append(action->shortcuts());
        // Every non-empty default sequence of every other row must be a shortcut of some window
        // action.
        KeyBindings defaults;
        for (KeySequence const* row : defaults.GetKeySequences())
        {
            bool const unbound = row->type == KeySequenceType::ToggleMute ||
                                 row->type == KeySequenceType::ToggleConsole ||
                                 row->type == KeySequenceType::IncreaseToolSize ||
                                 row->type == KeySequenceType::DecreaseToolSize;
            for (QKeySequence const& sequence : row->defaultSequences)
                QVERIFY2(sequence.isEmpty() || unbound || inForce.contains(sequence), qPrintable(row->name));
        }
        QAction* const console = ActionWithText("Console");
        // The user's F11 replaces the console's default rather than joining it: only one shortcut.
        QCOMPARE(console->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::Key_F11)});
        QCOMPARE(ActionWithText("Play/Pause")->shortcuts(), QList<QKeySequence>{QKeySequence(Qt::Key_Space)});
        QVERIFY(ActionWithText("Mute")->shortcut().isEmpty()); // lost Space to Play/Pause
        // The platform's standard Open sequence, whatever key it maps to.
        QCOMPARE(ActionWithText("Open File...")->shortcut(), QKeySequence(QKeySequence::Open));
        QCOMPARE(ActionWithText("Zoom In")->shortcuts().size(), 2);
        QVERIFY(ActionWithText("Fullscreen")->isCheckable());
        QVERIFY(ActionWithText("About...")->shortcut().isEmpty());

        // The user's key brings the console up.
        Console()->hide();
        mWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mWindow.get()));
        QTest::keyClick(mWindow.get(), Qt::Key_F11);
        QTRY_VERIFY_WITH_TIMEOUT(Console()->isVisible(), 3000);
        // The default no longer applies.
        Console()->hide();
        mWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mWindow.get()));
        // A shortcut runs while its key is delivered: had F10 kept its action,
        // the console would show by now.
        QTest::keyClick(mWindow.get(), Qt::Key_F10);
        QVERIFY(Console()->isHidden());
    }

    // Commands match exactly, lowercase and untrimmed: "Clear", " clear", "clear ", empty text and
    // an unknown command leave the output unchanged.
    void consoleCommands()
    {
        Logger::GetInstance()->Error("something failed");
        QVERIFY(ConsoleText().endsWith("[ERROR] something failed\n"));
        QString const before = ConsoleText();
        for (QString const ignored : {"Clear", " clear", "clear ", "", "about us"})
            RunCommand(ignored);
        QCOMPARE(ConsoleText(), before);

        // "clear" empties the output entirely.
        RunCommand("clear");
        QCOMPARE(ConsoleText(), QString());

        Logger::GetInstance()->Output("before about\n");
        // "about" replaces the output instead of appending to it: the line logged just before is
        // gone and the report starts at the top.
        RunCommand("about");
        QString const about = ConsoleText();
        QVERIFY2(about.startsWith("Tessarin ORVEL v1.0.6\n\n"), qPrintable(about));
        QVERIFY(!about.contains("before about"));
        // Each line is a substring check; values such as the cache size of 512 are those in force
        // in this test's environment.
        for (QString const line : {"Monitors: ", "Cache Size: 512\n", "VSync: ", "GTC: 1 (0)\n", "RTC: 1 (1)\n",
                                   "Port: 17176 (0)\n", "Maya CommandPort: 20240\n"})
            QVERIFY2(about.contains(line), qPrintable(line));

        // "cache" appends to the output: the about report is still its start.
        RunCommand("cache");
        QVERIFY(ConsoleText().startsWith(about));
        QVERIFY(ConsoleText().contains("Playback Time: "));

        auto* engine = mWindow->findChild<AvManager*>();
        QSignalSpy reset(engine, &AvManager::ResetAudioOutputDeviceRequested);
        // "reset audio" does nothing but request the reset, emitting exactly one signal.
        RunCommand("reset audio");
        QCOMPARE(reset.size(), 1);
    }

    void acceptedCacheSizeReachesTheOpenTimeline()
    {
        auto* manager = mWindow->findChild<ProjectManager*>();
        QTRY_VERIFY(manager->PrimaryTimelineItem() != nullptr);
        Timeline* timeline = manager->PrimaryTimelineItem()->TimelinePtr();
        QTRY_COMPARE(timeline->CacheSize(), Settings::cacheSize);
        // Picks whichever of 1024 and 2048 differs from the current size, e.g. 512 gives 1024 and
        // 1024 gives 2048, so pressing OK always changes the value.
        int const wanted = Settings::cacheSize == 1024 ? 2048 : 1024;

        mWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mWindow.get()));
        // Ctrl+Comma opens the dialog as a child of the window, so findChild can reach it.
        QTest::keyClick(mWindow.get(), Qt::Key_Comma, Qt::ControlModifier); // "Preferences..."
        auto* dialog = mWindow->findChild<PreferencesDialog*>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        auto* cacheSize = dialog->findChild<QSpinBox*>("cacheSizeSB");
        // Ctrl+A selects the spin box's text so the typed digits replace it rather than being
        // added to it.
        QTest::keyClick(cacheSize, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(cacheSize, QString::number(wanted));
        QTest::mouseClick(dialog->findChild<QPushButton*>("okButton"), Qt::LeftButton);
        QTRY_VERIFY(dialog->isHidden());
        // No wait is needed: once the dialog is hidden, both the setting and the open timeline
        // already hold the new size.
        QCOMPARE(Settings::cacheSize, wanted);
        QCOMPARE(timeline->CacheSize(), wanted);
    }

    void messagesFromOtherInstances()
    {
        // Message handling follows: {"noargs"} only restores a minimized window; a list mixing an
        // empty entry, media and an unknown path opens the media and reports the unknown path as
        // an error.
        QString const other = Media("vfr.mkv");
        mWindow->showMinimized();
        mWindow->ProcessMessageFromOtherInstance({"noargs"});
        QVERIFY(!mWindow->isMinimized()); // brought back to the front, nothing opened
        QCOMPARE(FileHelpers::MostRecentFilePath(), Media("h264_cfr25.mp4"));

        mWindow->ProcessMessageFromOtherInstance({"", other, "/not/media.txt2"});
        QCOMPARE(FileHelpers::MostRecentFilePath(), other);
        // What is neither media nor a project is said, not silently dropped.
        QVERIFY(ConsoleText().contains(
            "[ERROR] Not opened, neither a movie nor a project file the window opens: /not/media.txt2"));

        // A ".txt" argument lists the paths to import.
        QString const list = mHome.filePath("list.txt");
        QFile file(list);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(("  " + Media("h264_cfr25.mp4") + "\n\n" + Media("vfr.mkv") + "\n").toUtf8());
        file.close();
        mWindow->ProcessMessageFromOtherInstance({list});
        QCOMPARE(FileHelpers::MostRecentFilePath(), Media("h264_cfr25.mp4"));
    }

    // What the window does not open is said as an error (shown by the
    // console's default choice) with its reason, and the title keeps naming
    // what is open. The console comes up without taking the keyboard.
    void refusedPathsAreShownAndKeepTheTitle()
    {
        Console()->hide();
        mWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mWindow.get()));
        QString const title = mWindow->windowTitle();
        // A transport stream, an audio file and an image from a sequence are each refused with the
        // same error and its path.
        for (QString const& path : {Media("numbered_mpeg2.ts"), Media("tone.wav"), Media("seq_png/img.0001.png")})
        {
            mWindow->ProcessMessageFromOtherInstance({path});
            QVERIFY2(ConsoleText().contains(
                         "[ERROR] Not opened, neither a movie nor a project file the window opens: " + path),
                     qPrintable(path));
        }
        // A missing file gets its own "File not found" error, and the title still names what was
        // open before.
        QString const missing = mHome.filePath("missing_clip.mp4");
        mWindow->ProcessMessageFromOtherInstance({missing});
        QVERIFY(ConsoleText().contains("[ERROR] File not found: " + missing));
        QCOMPARE(mWindow->windowTitle(), title);

        // A line that pops the console up leaves the main window active.
        Console()->findChild<QComboBox*>()->setCurrentIndex(1); // errors only
        // The console is shown, then the main window activated, then an error logged; once events
        // are processed the main window must still be the active one.
        Console()->show();
        mWindow->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(mWindow.get()));
        Logger::GetInstance()->Error("one more refusal");
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::activeWindow(), mWindow.get());

        // A file that opens as nothing the player reads leaves no name.
        QFile garbage(mHome.filePath("garbage.mp4"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // 64 KiB of one repeated byte: a media extension with no readable media inside.
        garbage.write(QByteArray(64 * 1024, '\x5a'));
        garbage.close();
        // Saved and put back around the call, so later slots see the value they had before.
        int const confirm = Settings::confirmOnClose;
        Settings::confirmOnClose = 2; // replaced without a question
        mWindow->ProcessMessageFromOtherInstance({garbage.fileName()});
        Settings::confirmOnClose = confirm;
        // Waits for the console to name the file; the title must not pick the name up.
        QTRY_VERIFY(ConsoleText().contains(garbage.fileName()));
        QVERIFY2(!mWindow->windowTitle().contains("garbage"), qPrintable(mWindow->windowTitle()));
    }
};

int main(int argc, char* argv[])
{
    // Sizes asked for in device pixels must come out right on a high-density screen.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestTessarinOrvel test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_tessarinorvel.moc"
