// TESSARIN_TEST: xvfb
#include "PreferencesFixture.h"

#include "app/Logger.h"
#include "media/input/AvParser.h"
#include "media/decode/VideoDecoder.h"
#include "media/frames/VideoFrame.h"
#include "model/Source.h"
#include "panels/KeySequenceLineEdit.h"
#include "support/TestMedia.h"
#include "../viewer/ViewerTestRig.h"
#include "window/TessarinOrvel.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTextStream>

#include <unistd.h>

using namespace PreferencesFixture;

namespace
{
// The flag main looks for in argv[1]; ReadByNewProcess passes it so that the same test binary runs
// PrintStored instead of the test suite.
char const* const PRINT_STORED_FLAG = "--print-stored";

// The second process: reads the user files as the player's start-up does and
// prints what it got.
int PrintStored(int argc, char** argv)
{
    // The settings are read and the rendering mode is latched before the QApplication exists, so
    // the printed hardwareRenderingInUse line reflects the stored value at start, not anything
    // changed later in the run.
    FileHelpers::LoadUserSettings();
    Settings::LatchHardwareRendering();
    QApplication app(argc, argv);
    // A fresh KeyBindings filled only from the user bindings file, so the dump shows what that
    // file holds rather than any binding set in another process.
    KeyBindings bindings;
    bindings.ReadUserKeyBindings();
    QTextStream out(stdout);
    // The settings dump comes first and the bindings dump second, one entry per line, and the
    // hardware line comes last; callers compare the leading lines with their own dumps and search
    // the rest.
    for (QString const& line : StoredSettingsDump() + KeyBindingsDump(bindings))
        out << line << '\n';
    out << "hardwareRenderingInUse=" << (Settings::HardwareRenderingInUse() ? "true" : "false") << '\n';
    return 0;
}

// What a new process of the player reads from the user files.
QStringList ReadByNewProcess()
{
    // Runs this same executable as a child process with the system environment copied. HOME and
    // XDG_CONFIG_HOME, set in initTestCase, carry over, so the child reads the temporary config.
    // The offscreen platform lets it build a QApplication without a display.
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(PRINT_STORED_FLAG)});
    // Waits at most 60 seconds. A timeout or a nonzero exit yields an empty list, so callers'
    // comparisons fail instead of the test hanging.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
    {
        qWarning() << "second process failed:" << process.readAllStandardError();
        return {};
    }
    // Empty pieces are skipped, so the trailing newline of the last line adds no empty entry to
    // the list.
    return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
} // namespace

// init gives each test function, and each data row, a new BoundTable and PreferencesDialog. The
// one mHome directory lasts the whole run, so settings and bindings files written by one test are
// still there for the next.
class TestPreferencesDialog : public QObject
{
    Q_OBJECT

private:
    // Serves as HOME and config root for the run; the directory is removed when the test object is
    // destroyed.
    QTemporaryDir mHome;
    // Owns the bindings the dialog edits; the dialog gets a pointer into it, so it must outlive
    // mDialog, which cleanup ensures.
    std::unique_ptr<BoundTable> mTable;
    std::unique_ptr<PreferencesDialog> mDialog;

    // Looks up a child of the current dialog by object name through the fixture's Find.
    template <typename T>
    T* Get(char const* name) { return Find<T>(mDialog.get(), name); }

    // The same dialog object is reopened after each OK or cancel in a test, so each call checks
    // how a later opening fills its controls; it returns false if the window is not exposed in
    // time.
    bool Open()
    {
        mDialog->show();
        return QTest::qWaitForWindowExposed(mDialog.get());
    }

    // Goes through a real mouse click on the button, the same path as user input, rather than
    // calling the dialog's slot.
    void ClickOk() { QTest::mouseClick(Get<QPushButton>("okButton"), Qt::LeftButton); }

    // The dialog's own page for the control, so that it can take key input
    // the way the user gives it.
    void ShowPage(char const* pageName)
    {
        // Pages such as project, annotation and export have no row in the list, so tests reach
        // them by setting the stack directly.
        auto* stack = Get<QStackedWidget>("preferencesStackedWdg");
        stack->setCurrentWidget(Get<QWidget>(pageName));
    }

    // Changes every control of every page, the hidden ones included.
    void EditEveryControl(int cacheSize = 4096)
    {
        // Where a radio button is pressed, it is picked from the current Settings value so that
        // pressing it changes that value whatever earlier tests left; the test after OK expects
        // every dumped line to differ.
        ShowPage("generalPage");
        TypeInto(Get<QLineEdit>("tempDirLE"), mHome.filePath("tmp-elsewhere"));
        // Defaults to 4096, which EveryControlIsSavedAndReadBackByANewProcess expects;
        // CancelChangesNothing passes 8192 instead.
        TypeInto(Get<QSpinBox>("cacheSizeSB"), QString::number(cacheSize));
        TypeInto(Get<QSpinBox>("numRecentFilesSB"), "7");
        TypeInto(Get<QSpinBox>("numRecentProjectsSB"), "3");
        PressSpace(Settings::confirmOnClose == 2 ? Get<QAbstractButton>("confirmCloseAlwaysRB")
                                                 : Get<QAbstractButton>("confirmCloseDisabledRB"));
        // Space flips each check box from whatever state it holds, so each of these changes
        // whatever its starting value.
        for (char const* name : {"openMediaInNewPlayersCB", "resizeToFitCB", "pausePlaybackOnSeekCB",
                                 "pausePlaybackOnScrubCB", "endlessMouseScrubCB", "panZoomMouseControlsCB",
                                 "hideAnnotationToolbarOnLaunchCB", "highlightCurrentSourceCB",
                                 "playbackControlsSeekRangeStartEndCB", "audioOnBackwardsPlaybackCB",
                                 "hideVolumeControlCB"})
            PressSpace(Get<QAbstractButton>(name));

        ShowPage("projectPage");
        TypeInto(Get<QLineEdit>("sourceRootDirLE"), mHome.filePath("sources"));
        // The decimal separator is taken from the current locale so the spin box parses the text
        // as 29.97, the value later compared with Settings.
        TypeInto(Get<QDoubleSpinBox>("imageSeqFrameRateSpinBox"),
                 QStringLiteral("29") + QLocale().decimalPoint() + QStringLiteral("97"));
        TypeInto(Get<QSpinBox>("timeControlFrameOffsetSB"), "1001");
        for (char const* name : {"addDefaultTimelineCB", "activateDefaultTimelineCB", "restorePanZoomOnProjectLoadCB",
                                 "restoreHoldAnnotationsOnProjectLoadCB"})
            PressSpace(Get<QAbstractButton>(name));

        ShowPage("annotationPage");
        PressSpace(Get<QAbstractButton>("showAnnotationTextBoxCB"));
        TypeInto(Get<QSpinBox>("annotationTextEditWidthSB"), "45");
        TypeInto(Get<QSpinBox>("annotationTextEditHeightSB"), "25");
        PressSpace(Get<QAbstractButton>("annotationDrawArrowTipToBaseCB"));

        ShowPage("exportPage");
        TypeInto(Get<QLineEdit>("ffmpegPathLE"), "/opt/ffmpeg/bin/ffmpeg");
        TypeInto(Get<QLineEdit>("exportOutputDirLE"), mHome.filePath("exports"));
        // The combo must have focus to take the key; Down moves one format on from the current
        // one, so the result depends on the stored format.
        auto* format = Get<QComboBox>("exportContainerCmb");
        format->setFocus();
        QTest::keyClick(format, Qt::Key_Down);
        TypeInto(Get<QSpinBox>("exportDimensionsWidthSB"), "1280");
        TypeInto(Get<QSpinBox>("exportDimensionsHeightSB"), "720");
        PressSpace(Settings::exportViewer ? Get<QAbstractButton>("exportTimelineSourcesRB")
                                          : Get<QAbstractButton>("exportViewerCaptureRB"));
        for (char const* name : {"exportIgnoreRangeCB", "exportExcludeAudioCB", "exportFrameNumberingCB",
                                 "exportExcludeAnnotationsCB", "exportForceOverwriteCB"})
            PressSpace(Get<QAbstractButton>(name));

        ShowPage("networkPage");
        TypeInto(Get<QSpinBox>("portSB"), "18000");
        // initTestCase sets clientApiPortEnabled to false, so in a normal run the enabled button
        // is the one pressed.
        PressSpace(Settings::clientApiPortEnabled ? Get<QAbstractButton>("clientApiDisabledRB")
                                                  : Get<QAbstractButton>("clientApiEnabledRB"));
        TypeInto(Get<QSpinBox>("mayaCmdPortSB"), "30001");
        TypeInto(Get<QSpinBox>("mayaSyncTimeoutSB"), "2500");

        ShowPage("advancedPage");
        TypeInto(Get<QSpinBox>("scrubSpeedNormalSB"), "33");
        TypeInto(Get<QSpinBox>("scrubSpeedAltSB"), "3");
        TypeInto(Get<QSpinBox>("scrubSpeedShiftSB"), "77");
        TypeInto(Get<QSpinBox>("imageSeqThreadCountSB"), "12");
        PressSpace(Settings::audioOnScrubType == 2 ? Get<QAbstractButton>("audioOnScrubViewerRB")
                                                   : Get<QAbstractButton>("audioOnScrubTimeControlRB"));
        PressSpace(Get<QAbstractButton>("projectUndoCB"));
        // The check box is the inverse of hardwareRenderingEnabled, as CancelChangesNothing checks
        // after reopening.
        PressSpace(Get<QAbstractButton>("softwareRendererCB"));
    }

    // Opens the codec sub-dialog for the current format and changes its values.
    void EditCodecSettings(QString* title)
    {
        // The handler is registered before the click that opens the modal sub-dialog, so it runs
        // on that window once shown and closes it. The last title seen is written to the caller's
        // string, so only the latest call's title survives.
        WhenModalShown([title](QWidget* modal) {
            *title = modal->windowTitle();
            // Which children exist tells the two kinds of sub-dialog apart: the image-sequence one
            // has padding and numbering, the codec one has preset and quality combos. The tests
            // then expect padding 6, numbering type 2, preset 5 from End and quality 0 from Home.
            if (auto* padding = modal->findChild<QSpinBox*>("imagePaddingSB"))
            {
                TypeInto(padding, "6");
                PressSpace(modal->findChild<QAbstractButton*>("matchFrameRB"));
            }
            if (auto* preset = modal->findChild<QComboBox*>("codecPresetCmb"))
            {
                QTest::keyClick(preset, Qt::Key_End);
                QTest::keyClick(modal->findChild<QComboBox*>("codecQualityCmb"), Qt::Key_Home);
            }
            // Closing keeps the edits as the dialog's working values only;
            // EncodingOptionsFollowTheFormat checks that they reach Settings just on OK.
            modal->close();
        });
        QTest::mouseClick(Get<QPushButton>("exportCodecSettingsBtn"), Qt::LeftButton);
    }

private Q_SLOTS:
    // The window's OpenGL viewer loads the driver; keep it mapped so that what
    // it still holds at exit is not read as a leak of ours.
    void cleanupTestCase() { ViewerTestRig::KeepOpenGLDriverLoaded(); }
    // HOME and XDG_CONFIG_HOME are pointed into the temporary directory before anything is saved,
    // so no test writes the real user files, and child processes inherit them. The rendering mode
    // is latched once here, which SoftwareRendererAppliesAtTheNextStart relies on.
    void initTestCase()
    {
        QVERIFY(mHome.isValid());
        qputenv("HOME", mHome.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", mHome.filePath(".config").toUtf8());
        Settings::clientApiPortEnabled = false;
        Settings::LatchHardwareRendering();
    }

    // The dialog is built with the temporary home path and the table's bindings, which its
    // keyboard page edits.
    void init()
    {
        mTable = std::make_unique<BoundTable>();
        mDialog = std::make_unique<PreferencesDialog>(mHome.path(), &mTable->Bindings());
    }

    // The dialog goes first because it holds a pointer to the table's bindings.
    void cleanup()
    {
        mDialog.reset();
        mTable.reset();
    }

    // The list shows four rows while the stack holds seven pages. Network and advanced sit at
    // stack indices 5 and 6, so a row number is not a stack index. Rows are clicked out of order,
    // 2, 1, 3 and 0, to check each maps to its own page.
    void ListOffersFourPages()
    {
        QVERIFY(Open());
        QCOMPARE(mDialog->windowTitle(), QStringLiteral("Preferences"));
        auto* list = Get<QListWidget>("menuListWdg");
        auto* stack = Get<QStackedWidget>("preferencesStackedWdg");
        QStringList rows;
        for (int row = 0; row < list->count(); ++row)
            rows.append(list->item(row)->text());
        QCOMPARE(rows, (QStringList{"General", "Keyboard", "Network", "Advanced"}));
        QCOMPARE(stack->count(), 7);

        QList<QWidget*> const pages = {Get<QWidget>("generalPage"), Get<QWidget>("keyboardPage"),
                                       Get<QWidget>("networkPage"), Get<QWidget>("advancedPage")};
        for (int row : {2, 1, 3, 0})
        {
            QRect const rect = list->visualItemRect(list->item(row));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
            QCOMPARE(stack->currentWidget(), pages.at(row));
        }
        QCOMPARE(stack->indexOf(pages.at(2)), 5);
        QCOMPARE(stack->indexOf(pages.at(3)), 6);
        // The advanced page, opened by its row, says what needs a restart.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(3)).center());
        QCOMPARE(Get<QGroupBox>("advancedOptionsGroupBox")->title(), QStringLiteral("Options (requires restart)"));

        // These controls stay hidden, yet EditEveryControl still sets them and their values are
        // saved.
        for (char const* hidden : {"confirmCloseGroupBox", "openMediaInNewPlayersCB", "hideAnnotationToolbarOnLaunchCB",
                                   "highlightCurrentSourceCB", "projectUndoCB", "imageSeqThreadCountGroupBox"})
            QVERIFY2(Get<QWidget>(hidden)->isHidden(), hidden);
        // Neither OK nor Cancel is a default or autoDefault button, so Enter in a field does not
        // close the dialog.
        QVERIFY(!Get<QPushButton>("okButton")->isDefault() && !Get<QPushButton>("okButton")->autoDefault());
        QVERIFY(!Get<QPushButton>("cancelButton")->autoDefault());
    }

    void EveryControlIsSavedAndReadBackByANewProcess()
    {
        QVERIFY(Open());
        // A dump of every setting taken before editing; after OK each line is compared with its
        // counterpart, so both dumps must keep the same length and order.
        QStringList const before = AllSettingsDump();
        // The booleans are copied so that each can be checked as flipped, whatever the earlier
        // tests left.
        bool const boolsBefore[] = {Settings::openMediaInNewPlayers, Settings::resizeToFit,
                                    Settings::hideAnnotationToolbarOnLaunch, Settings::addDefaultTimeline,
                                    Settings::showAnnotationTextBox, Settings::exportForceOverwrite,
                                    Settings::projectUndoEnabled, Settings::hardwareRenderingEnabled,
                                    Settings::hideVolumeControl};
        // Counts CacheSizeChanged from this point; after OK the test expects exactly one emission
        // for the single cache edit.
        QSignalSpy cacheChanged(mDialog.get(), &PreferencesDialog::CacheSizeChanged);
        EditEveryControl();
        // The encoding values of the codec sub-dialog, for both kinds of format.
        auto* format = Get<QComboBox>("exportContainerCmb");
        // Home jumps to the first format, then two Downs reach the image format, so both
        // sub-dialogs are edited before Up leaves "mov" as the format to save.
        QTest::keyClick(format, Qt::Key_Home); // "mp4"
        QString title;
        EditCodecSettings(&title);
        QTest::keyClick(format, Qt::Key_Down);
        QTest::keyClick(format, Qt::Key_Down); // "png"
        EditCodecSettings(&title);
        QCOMPARE(title, QStringLiteral("Image Sequence Settings"));
        QTest::keyClick(format, Qt::Key_Up); // "mov"
        ClickOk();
        QVERIFY(mDialog->isHidden());
        QCOMPARE(cacheChanged.count(), 1);

        // Every variable changed, each to the entered value.
        QStringList const after = AllSettingsDump();
        // Each line must differ from its counterpart, which holds only because EditEveryControl
        // picks every change against the current value.
        for (int i = 0; i < before.size(); ++i)
            QVERIFY2(before.at(i) != after.at(i), qPrintable(after.at(i)));
        QCOMPARE(Settings::tempDirPath, mHome.filePath("tmp-elsewhere"));
        QCOMPARE(Settings::cacheSize, 4096);
        QCOMPARE(Settings::numRecentFiles, 7);
        QCOMPARE(Settings::numRecentProjects, 3);
        QCOMPARE(Settings::openMediaInNewPlayers, !boolsBefore[0]);
        QCOMPARE(Settings::resizeToFit, !boolsBefore[1]);
        QCOMPARE(Settings::hideAnnotationToolbarOnLaunch, !boolsBefore[2]);
        QCOMPARE(Settings::addDefaultTimeline, !boolsBefore[3]);
        QCOMPARE(Settings::showAnnotationTextBox, !boolsBefore[4]);
        QCOMPARE(Settings::exportForceOverwrite, !boolsBefore[5]);
        QCOMPARE(Settings::projectUndoEnabled, !boolsBefore[6]);
        QCOMPARE(Settings::hardwareRenderingEnabled, !boolsBefore[7]);
        QCOMPARE(Settings::hideVolumeControl, !boolsBefore[8]);
        QCOMPARE(Settings::defaultSourceRootDirPath, mHome.filePath("sources"));
        QCOMPARE(Settings::defaultImageSequenceFrameRate, 29.97);
        QCOMPARE(Settings::defaultTimeControlFrameOffset, 1001);
        // The spin box holds the scaler times 100: 45 is saved as 0.45 and 25 as 0.25.
        QCOMPARE(Settings::annotationTextBoxWidthScaler, 0.45f);
        QCOMPARE(Settings::annotationTextBoxHeightScaler, 0.25f);
        QCOMPARE(Settings::ffmpegExePath, QStringLiteral("/opt/ffmpeg/bin/ffmpeg"));
        QCOMPARE(Settings::exportDirPath, mHome.filePath("exports"));
        QCOMPARE(Settings::exportFileFormat, QStringLiteral("mov"));
        QCOMPARE(Settings::exportGlobalWidth, 1280);
        QCOMPARE(Settings::exportGlobalHeight, 720);
        QCOMPARE(Settings::clientApiPort, 18000);
        QCOMPARE(Settings::mayaCommandPort, quint16(30001));
        // The offset port is not edited in the dialog; entering 30001 as the command port leads
        // the test to expect 30007.
        QCOMPARE(Settings::mayaOffsetPort, quint16(30007));
        QCOMPARE(Settings::mayaSyncTimeout, 2500);
        QCOMPARE(Settings::scrubFrameInterval, 33);
        QCOMPARE(Settings::scrubFrameIntervalAlt, 3);
        QCOMPARE(Settings::scrubFrameIntervalShift, 77);
        QCOMPARE(Settings::imageSequenceThreadCount, 12);
        // These four come from EditCodecSettings: Home on quality gives 0, End on preset gives 5,
        // padding 6, and matchFrameRB gives numbering type 2.
        QCOMPARE(Settings::h264Quality, 0);
        QCOMPARE(Settings::h264Preset, 5);
        QCOMPARE(Settings::exportImagePadding, 6);
        QCOMPARE(Settings::exportImageNumberingType, 2);

        // The stored ones are in the file, and a new process reads them back.
        QSettings file(SettingsPath(), QSettings::IniFormat);
        QCOMPARE(file.value("preferences/cacheSize").toInt(), 4096);
        QCOMPARE(file.value("preferences/mayaCommandPort").toInt(), 30001);
        // Only the leading lines are compared because the child's output ends with the extra
        // hardwareRenderingInUse line.
        QStringList const read = ReadByNewProcess();
        QStringList const expected = StoredSettingsDump() + KeyBindingsDump(mTable->Bindings());
        QCOMPARE(read.mid(0, expected.size()), expected);

        // The next opening shows what is stored.
        QVERIFY(Open());
        QCOMPARE(Get<QSpinBox>("cacheSizeSB")->value(), 4096);
        QCOMPARE(Get<QSpinBox>("annotationTextEditWidthSB")->value(), 45);
        QCOMPARE(Get<QComboBox>("exportContainerCmb")->currentText(), QStringLiteral("mov"));
    }

    // Stored values below each control's range: 256 shows as 512, a width of 120 as 240, and the
    // scaler 0.3 as 30. OK then saves the shown values, and 0.3 stays 0.3 because 30 maps back to
    // it.
    void OutOfRangeValuesShowAndSaveClamped()
    {
        Settings::cacheSize = 256;
        Settings::exportGlobalWidth = 120;
        Settings::annotationTextBoxWidthScaler = 0.3f;
        QSignalSpy cacheChanged(mDialog.get(), &PreferencesDialog::CacheSizeChanged);
        QVERIFY(Open());
        QCOMPARE(Get<QSpinBox>("cacheSizeSB")->value(), 512);
        QCOMPARE(Get<QSpinBox>("exportDimensionsWidthSB")->value(), 240);
        QCOMPARE(Get<QSpinBox>("annotationTextEditWidthSB")->value(), 30);
        ClickOk();
        QCOMPARE(Settings::cacheSize, 512);
        QCOMPARE(Settings::exportGlobalWidth, 240);
        QCOMPARE(Settings::annotationTextBoxWidthScaler, 0.3f);
        // Clamping counts as a real change, so opening and pressing OK emits the signal once.
        QCOMPARE(cacheChanged.count(), 1); // 256 became 512

        // Once per real change.
        QVERIFY(Open());
        TypeInto(Get<QSpinBox>("cacheSizeSB"), "1024");
        ClickOk();
        QCOMPARE(cacheChanged.count(), 2);
        QVERIFY(Open());
        ClickOk();
        QCOMPARE(cacheChanged.count(), 2);
        QCOMPARE(QSettings(SettingsPath(), QSettings::IniFormat).value("preferences/cacheSize").toInt(), 1024);
    }

    // Three ways to dismiss the dialog without OK, each run as its own row with a fresh dialog.
    void CancelChangesNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel button") << "button";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close button") << "close";
    }

    void CancelChangesNothing()
    {
        QFETCH(QString, how);
        // Both files exist and hold what is in force.
        QVERIFY(Open());
        ClickOk();
        QByteArray const settingsFile = ReadFile(SettingsPath());
        QByteArray const bindingsFile = ReadFile(BindingsPath());
        QStringList const settings = AllSettingsDump();
        QStringList const bindings = KeyBindingsDump(mTable->Bindings());
        QList<QKeySequence> const muteShortcuts = mTable->Action(KeySequenceType::ToggleMute)->shortcuts();

        QVERIFY(Open());
        // 8192 differs from the 4096 an earlier test may have left, so the cache edit is a real
        // change.
        EditEveryControl(8192);
        ShowPage("exportPage");
        // The format is set directly rather than by key, so each sub-dialog opened is known
        // regardless of the stored format.
        Get<QComboBox>("exportContainerCmb")->setCurrentText("mp4");
        QString title;
        EditCodecSettings(&title);
        QCOMPARE(title, QStringLiteral("Codec Settings (h264)"));
        Get<QComboBox>("exportContainerCmb")->setCurrentText("png");
        EditCodecSettings(&title);
        QCOMPARE(title, QStringLiteral("Image Sequence Settings"));
        ShowPage("keyboardPage");
        auto* commands = Get<QListWidget>("keyboardCommandListWdg");
        // Ctrl+Q is added to Toggle Mute; a count of 2 shows the working list gained it while the
        // action keeps its old shortcuts until OK.
        commands->setCurrentItem(commands->findItems("Toggle Mute", Qt::MatchExactly).value(0));
        QTest::keyClick(Get<KeySequenceLineEdit>("pressShortcutKeysLE"), Qt::Key_Q, Qt::ControlModifier);
        QTest::mouseClick(Get<QPushButton>("assignShortcutBtn"), Qt::LeftButton);
        QCOMPARE(Get<QComboBox>("assignedShortcutCmb")->count(), 2);

        // Escape goes to the command list, a child of the dialog; close() returns true only if the
        // dialog accepts the close event.
        if (how == "button")
            QTest::mouseClick(Get<QPushButton>("cancelButton"), Qt::LeftButton);
        else if (how == "escape")
            QTest::keyClick(Get<QListWidget>("keyboardCommandListWdg"), Qt::Key_Escape);
        else
            QVERIFY(mDialog->close());
        QVERIFY(mDialog->isHidden());

        // After the dismissal the variables, bindings, the action's shortcuts and both files must
        // match byte for byte what was in force before.
        QCOMPARE(AllSettingsDump(), settings);
        QCOMPARE(KeyBindingsDump(mTable->Bindings()), bindings);
        QCOMPARE(mTable->Action(KeySequenceType::ToggleMute)->shortcuts(), muteShortcuts);
        QCOMPARE(ReadFile(SettingsPath()), settingsFile);
        QCOMPARE(ReadFile(BindingsPath()), bindingsFile);

        // The next opening shows the stored values and the bindings in force,
        // and its OK does not apply the cancelled edits.
        QVERIFY(Open());
        QCOMPARE(Get<QSpinBox>("cacheSizeSB")->value(), Settings::cacheSize);
        QCOMPARE(Get<QLineEdit>("tempDirLE")->text(), Settings::tempDirPath);
        QCOMPARE(Get<QAbstractButton>("softwareRendererCB")->isChecked(), !Settings::hardwareRenderingEnabled);
        commands->setCurrentItem(commands->findItems("Toggle Mute", Qt::MatchExactly).value(0));
        QCOMPARE(Get<QComboBox>("assignedShortcutCmb")->count(), 1);
        // OK with nothing edited must leave the dumps as they were, proving no cancelled edit was
        // kept to be applied later.
        ClickOk();
        QCOMPARE(AllSettingsDump(), settings);
        QCOMPARE(KeyBindingsDump(mTable->Bindings()), bindings);
    }

    // Edits must survive a minimise and restore and still be applied by OK, so hiding the window
    // this way must not act as a cancel.
    void MinimisingKeepsUnsavedEdits()
    {
        QVERIFY(Open());
        int const stored = Settings::cacheSize;
        TypeInto(Get<QSpinBox>("cacheSizeSB"), QString::number(stored + 1000));
        ShowPage("keyboardPage");
        auto* commands = Get<QListWidget>("keyboardCommandListWdg");
        commands->setCurrentItem(commands->findItems("Toggle Mute", Qt::MatchExactly).value(0));
        QTest::keyClick(Get<KeySequenceLineEdit>("pressShortcutKeysLE"), Qt::Key_Q, Qt::ControlModifier);
        QTest::mouseClick(Get<QPushButton>("assignShortcutBtn"), Qt::LeftButton);

        mDialog->showMinimized();
        // QTRY_ is used because window-state changes come back from the platform asynchronously;
        // processEvents then runs any pending show events before the checks.
        QTRY_VERIFY(mDialog->isMinimized());
        mDialog->showNormal();
        QTRY_VERIFY(!mDialog->isMinimized());
        QCoreApplication::processEvents();

        QCOMPARE(Get<QSpinBox>("cacheSizeSB")->value(), stored + 1000);
        commands->setCurrentItem(commands->findItems("Toggle Mute", Qt::MatchExactly).value(0));
        QStringList shortcuts;
        auto* combo = Get<QComboBox>("assignedShortcutCmb");
        for (int i = 0; i < combo->count(); ++i)
            shortcuts.append(combo->itemText(i));
        QVERIFY(shortcuts.contains("Ctrl+Q"));
        ClickOk();
        QCOMPARE(Settings::cacheSize, stored + 1000);
        QVERIFY(mTable->Action(KeySequenceType::ToggleMute)->shortcuts().contains(QKeySequence("Ctrl+Q")));
    }

    // The check is skipped for root, since removing write permission from a folder does not stop
    // root from writing.
    void FailedWriteIsReportedAndChangesNothing()
    {
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QVERIFY(Open());
        ClickOk();
        QString const configDir = FileHelpers::GetUserConfigDirPath();
        QByteArray const settingsFile = ReadFile(SettingsPath());
        QByteArray const bindingsFile = ReadFile(BindingsPath());
        // After the first OK the config folder holds exactly the two files; the list is compared
        // again to show that the failed save left no extra file behind.
        QStringList const files = QDir(configDir).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(files.size(), 2);
        QStringList const settings = AllSettingsDump();
        QStringList const bindings = KeyBindingsDump(mTable->Bindings());

        // The guard restores write permission on any exit, a failing check included, so later
        // tests and the removal of the temporary directory still work.
        auto const writable = qScopeGuard([configDir] {
            QFile::setPermissions(configDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        // With only read and execute on the folder, the test expects both saves on OK to fail.
        QVERIFY(QFile::setPermissions(configDir, QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(Open());
        TypeInto(Get<QSpinBox>("cacheSizeSB"), QString::number(Settings::cacheSize + 512));
        ShowPage("keyboardPage");
        QTest::keyClick(Get<KeySequenceLineEdit>("pressShortcutKeysLE"), Qt::Key_Q, Qt::ControlModifier);
        QTest::mouseClick(Get<QPushButton>("assignShortcutBtn"), Qt::LeftButton);
        // The spies are made just before OK so they count only this save attempt.
        QSignalSpy cacheChanged(mDialog.get(), &PreferencesDialog::CacheSizeChanged);
        QSignalSpy errors(Logger::GetInstance(), &Logger::ErrorLogged);
        ClickOk();

        // The report is found by object name; QTRY_ waits for it to be shown, and its text must
        // name both file paths.
        auto* report = mDialog->findChild<QMessageBox*>("saveFailedMessageBox");
        QVERIFY(report);
        QTRY_VERIFY(report->isVisible());
        QVERIFY(report->text().contains(SettingsPath()));
        QVERIFY(report->text().contains(BindingsPath()));
        QVERIFY(!errors.isEmpty());
        // A failed save keeps the dialog open and emits no CacheSizeChanged, and the variables and
        // bindings keep their old values.
        QVERIFY(mDialog->isVisible()); // not closed as if saved
        QCOMPARE(cacheChanged.count(), 0);
        QCOMPARE(AllSettingsDump(), settings);
        QCOMPARE(KeyBindingsDump(mTable->Bindings()), bindings);
        // Write permission is restored before the files are read back and before the retry.
        QVERIFY(QFile::setPermissions(configDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(ReadFile(SettingsPath()), settingsFile);
        QCOMPARE(ReadFile(BindingsPath()), bindingsFile);
        QCOMPARE(QDir(configDir).entryList(QDir::Files | QDir::Hidden), files);

        // Once the folder is writable again, OK saves the edits still shown.
        QTest::mouseClick(report->button(QMessageBox::Ok), Qt::LeftButton);
        ClickOk();
        QVERIFY(mDialog->isHidden());
        QCOMPARE(cacheChanged.count(), 1);
        QCOMPARE(QSettings(SettingsPath(), QSettings::IniFormat).value("preferences/cacheSize").toInt(),
                 Settings::cacheSize);
        QCOMPARE(QDir(configDir).entryList(QDir::Files | QDir::Hidden), files);
    }

    // Both writers return false on failure: first through a folder without write permission, then
    // through a path whose parent is a plain file.
    void WritersReportTheirStatus()
    {
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QString const configDir = FileHelpers::GetUserConfigDirPath();
        // Both files are saved once while the folder is writable, so the failing calls below try
        // to replace existing files.
        QVERIFY(FileHelpers::SaveUserSettings());
        QVERIFY(mTable->Bindings().WriteUserKeyBindings());
        auto const writable = qScopeGuard([configDir] {
            QFile::setPermissions(configDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
        QVERIFY(QFile::setPermissions(configDir, QFile::ReadOwner | QFile::ExeOwner));
        bool const settingsSaved = FileHelpers::SaveUserSettings();
        bool const bindingsSaved = mTable->Bindings().WriteUserKeyBindings();
        QVERIFY(QFile::setPermissions(configDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(!settingsSaved);
        QVERIFY(!bindingsSaved);
        // A folder that cannot be made: its parent is a plain file.
        QFile plain(mHome.filePath("plain-file"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // The folder cannot be made because "plain-file" is a regular file, so WriteUserConfig
        // must return false.
        QVERIFY(!Settings::WriteUserConfig(mHome.filePath("plain-file/config/settings.ini")));
    }

    // The rendering mode is latched at start: after OK the stored value is false, yet this process
    // keeps its mode, while a new process starts in software. The second half switches it back.
    void SoftwareRendererAppliesAtTheNextStart()
    {
        Settings::hardwareRenderingEnabled = true;
        QVERIFY(Settings::HardwareRenderingInUse()); // latched at the start of this run
        QVERIFY(Open());
        QVERIFY(!Get<QAbstractButton>("softwareRendererCB")->isChecked());
        ShowPage("advancedPage");
        // Clicked at a point near the left edge, at mid-height, so that the click lands inside the
        // check box itself.
        QTest::mouseClick(Get<QAbstractButton>("softwareRendererCB"), Qt::LeftButton, {},
                          QPoint(8, Get<QWidget>("softwareRendererCB")->height() / 2));
        QVERIFY(Get<QAbstractButton>("softwareRendererCB")->isChecked());
        ClickOk();

        QCOMPARE(Settings::hardwareRenderingEnabled, false);
        QCOMPARE(QSettings(SettingsPath(), QSettings::IniFormat).value("preferences/hardwareRenderingEnabled").toBool(),
                 false);
        // This run keeps its mode: a decoder opened now still gives the
        // frames the running viewer draws.
        QVERIFY(Settings::HardwareRenderingInUse());
        // The source is parsed before the decoder opens it, and the decoder is set to forward and
        // seeked to 0 before frames are requested.
        Source source(TestMedia::Path("h264_cfr25.mp4"), QString(), QUuid());
        AvParser().Parse(&source, 0);
        VideoDecoder decoder(false);
        decoder.Initialize();
        std::shared_ptr<VideoFrame> first;
        // Only the first non-null frame is kept; later ones are ignored.
        QObject::connect(&decoder, &VideoDecoder::VideoFrameDecoded, [&first](std::shared_ptr<VideoFrame> const& frame) {
            if (!first && frame)
                first = frame;
        });
        QVERIFY(decoder.OpenSource(&source, 0, 0));
        decoder.SetDecodeForward(true);
        decoder.Seek(0);
        // At most 1000 decode calls, stopping at end of stream or at the first frame, so a missing
        // frame fails the check instead of looping.
        for (int guard = 0; guard < 1000 && !first; ++guard)
            if (decoder.DecodeNext() == VideoDecoder::STATUS_END_REACHED)
                break;
        decoder.Shutdown();
        QVERIFY(first);
        // The frame is expected in YUV420P, the format the decoder gives in the mode this run
        // latched.
        QCOMPARE(first->pixelFormat, VideoFramePixelFormat::YUV420P);

        // A new process starts in software.
        QVERIFY(ReadByNewProcess().contains("hardwareRenderingInUse=false"));

        // And back.
        QVERIFY(Open());
        QVERIFY(Get<QAbstractButton>("softwareRendererCB")->isChecked());
        PressSpace(Get<QAbstractButton>("softwareRendererCB"));
        ClickOk();
        QVERIFY(Settings::hardwareRenderingEnabled);
        QVERIFY(ReadByNewProcess().contains("hardwareRenderingInUse=true"));
    }

    // The format decides which encoding controls show: mp4 shows the codec combo, holding only
    // h264, and the settings button; wav hides both; png hides the codec combo but keeps the
    // button, which opens the image-sequence settings.
    void EncodingOptionsFollowTheFormat()
    {
        Settings::exportFileFormat = "mp4";
        Settings::exportImagePadding = 4;
        Settings::exportImageNumberingType = 0;
        Settings::h264Preset = 3;
        Settings::h264Quality = 1;
        QVERIFY(Open());
        ShowPage("exportPage");
        auto* format = Get<QComboBox>("exportContainerCmb");
        auto* codec = Get<QComboBox>("exportVideoCodecCmb");
        auto* settingsButton = Get<QPushButton>("exportCodecSettingsBtn");
        QStringList items;
        for (int i = 0; i < format->count(); ++i)
            items.append(format->itemText(i));
        // The formats appear in the order of EXPORT_FILE_FORMATS, and the key moves below rely on
        // it: End gives "wav", two Ups give "png".
        QCOMPARE(items, Settings::EXPORT_FILE_FORMATS);
        QCOMPARE(codec->count(), 1);
        QCOMPARE(codec->itemText(0), QStringLiteral("h264"));
        QVERIFY(codec->isVisible() && settingsButton->isVisible());

        format->setFocus();
        QTest::keyClick(format, Qt::Key_End); // "wav"
        QCOMPARE(format->currentText(), QStringLiteral("wav"));
        QVERIFY(codec->isHidden() && settingsButton->isHidden());
        QTest::keyClick(format, Qt::Key_Up); // "jpg"
        QTest::keyClick(format, Qt::Key_Up); // "png"
        QCOMPARE(format->currentText(), QStringLiteral("png"));
        QVERIFY(codec->isHidden() && settingsButton->isVisible());

        QString title;
        EditCodecSettings(&title);
        QCOMPARE(title, QStringLiteral("Image Sequence Settings"));
        // Sub-dialog edits are working values: Settings keeps 4 and 0 until OK.
        QCOMPARE(Settings::exportImagePadding, 4); // only OK applies them
        QCOMPARE(Settings::exportImageNumberingType, 0);
        QTest::keyClick(format, Qt::Key_Home); // "mp4"
        EditCodecSettings(&title);
        QCOMPARE(title, QStringLiteral("Codec Settings (h264)"));
        QCOMPARE(Settings::h264Preset, 3);
        // The sub-dialog shows the working values again.
        QTest::keyClick(format, Qt::Key_Down);
        QTest::keyClick(format, Qt::Key_Down);
        QTest::keyClick(format, Qt::Key_Down); // "jpg"
        int padding = 0;
        WhenModalShown([&padding](QWidget* modal) {
            padding = modal->findChild<QSpinBox*>("imagePaddingSB")->value();
            modal->close();
        });
        QTest::mouseClick(settingsButton, Qt::LeftButton);
        QCOMPARE(padding, 6);

        // OK commits the format and both sets of working values: padding 6, numbering 2, preset 5
        // and quality 0.
        ClickOk();
        QCOMPARE(Settings::exportFileFormat, QStringLiteral("jpg"));
        QCOMPARE(Settings::exportImagePadding, 6);
        QCOMPARE(Settings::exportImageNumberingType, 2);
        QCOMPARE(Settings::h264Preset, 5);
        QCOMPARE(Settings::h264Quality, 0);
    }

    // The fixture's dialog and table are dropped first, since the window builds its own dialog
    // over its own bindings.
    void WindowOpensOneDialogAndNotInFullScreen()
    {
        mDialog.reset();
        mTable.reset();
        {
            TessarinOrvel window({});
            QTRY_VERIFY(window.isVisible());
            QAction* preferences = nullptr;
            for (QAction* action : window.actions())
                if (action->text() == QStringLiteral("Preferences..."))
                    preferences = action;
            QVERIFY(preferences);
            QCOMPARE(preferences->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));

            // In full screen, triggering the action creates no dialog at all.
            window.showFullScreen();
            QTRY_VERIFY(window.isFullScreen());
            preferences->trigger();
            QVERIFY(!window.findChild<PreferencesDialog*>());
            window.showNormal();
            QTRY_VERIFY(!window.isFullScreen());

            // Once shown, a second trigger while the dialog is open does not create another one.
            preferences->trigger();
            auto* dialog = window.findChild<PreferencesDialog*>();
            QVERIFY(dialog);
            QTRY_VERIFY(dialog->isVisible());
            preferences->trigger();
            QCOMPARE(window.findChildren<PreferencesDialog*>().size(), 1);

            // Its keyboard page edits the window's own bindings.
            auto* edit = dialog->findChild<KeySequenceLineEdit*>("pressShortcutKeysLE");
            auto* commands = dialog->findChild<QListWidget*>("keyboardCommandListWdg");
            commands->setCurrentItem(commands->findItems("Toggle Console", Qt::MatchExactly).value(0));
            QTest::keyClick(edit, Qt::Key_F12);
            QTest::mouseClick(dialog->findChild<QPushButton*>("assignShortcutBtn"), Qt::LeftButton);
            auto* cache = dialog->findChild<QSpinBox*>("cacheSizeSB");
            // A cache value different from the current one is chosen, so OK applies a real change.
            TypeInto(cache, QString::number(Settings::cacheSize == 2048 ? 4096 : 2048));
            QTest::mouseClick(dialog->findChild<QPushButton*>("okButton"), Qt::LeftButton);
            QVERIFY(dialog->isHidden());
            QAction* console = nullptr;
            for (QAction* action : window.actions())
                if (action->text() == QStringLiteral("Console"))
                    console = action;
            QVERIFY(console && console->shortcuts().contains(QKeySequence(Qt::Key_F12)));
            window.close();
        }
    }
};

// When argv[1] is the flag, the binary runs as the child for ReadByNewProcess and never starts the
// test runner; otherwise it runs the tests.
int main(int argc, char* argv[])
{
    if (argc > 1 && qstrcmp(argv[1], PRINT_STORED_FLAG) == 0)
        return PrintStored(argc, argv);
    QApplication app(argc, argv);
    TestPreferencesDialog test;
    // Records this source file's folder so that test data can be found relative to it.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_preferencesdialog.moc"
