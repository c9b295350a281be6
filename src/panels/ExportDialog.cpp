/*
 * Builds the export form: the output path, the format, the resolution, the input and frame
 * choices, and a three-pane log. Export checks the resolved path, packs the widget values into an
 * ExportProperties and emits ExportRequested. The dialog never starts or runs an export itself.
 * SetExporting switches between idle and exporting; while exporting, a timer polls the progress
 * fields of the request it was handed and shows them on the bar. Close, Escape and Stop all go
 * through a confirmation before CancelRequested is emitted. Each time the dialog is shown it
 * checks for the ffmpeg executable and restores its saved geometry.
 */
#include "panels/ExportDialog.h"

#include "app/FileHelpers.h"
#include "app/Settings.h"
#include "media/export/ExportManager.h"
#include "media/export/ExportProperties.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace
{
// The bar runs from 0 to 1000. UpdateProgress multiplies the weighted progress by 10, so progress
// values on a 0 to 100 scale fill it exactly.
int const PROGRESS_MAXIMUM = 1000;
// How often, in milliseconds, UpdateProgress polls the request while an export runs.
int const PROGRESS_INTERVAL_MS = 100;
} // namespace

// The "Timeline" resolution button uses the global export size until SetTimelineWidthHeight gives
// a real timeline size.
ExportDialog::ExportDialog(QWidget* parent)
    : QDialog(parent)
    , mTimelineWidth(Settings::exportGlobalWidth)
    , mTimelineHeight(Settings::exportGlobalHeight)
{
    // Requests may also travel through queued connections.
    qRegisterMetaType<ExportProperties>("ExportProperties");
    setWindowTitle(QStringLiteral("Export"));
    setMinimumSize(500, 460);
    // Only the interval is set here; SetExporting starts and stops the timer.
    mProgressTimer.setInterval(PROGRESS_INTERVAL_MS);
    CreateWidgets();
    CreateLayout();
    CreateConnections();
    // RefreshUi sets the row visibility for the initial format and input, and fills the resolved
    // path label.
    RefreshUi();
    // Shows only the pane the selector points at; at start that is General, with data 0.
    OnOutputDisplayTypeChanged();
}

ExportDialog::~ExportDialog() = default;

void ExportDialog::CreateWidgets()
{
    mOutputDirEdit = new QLineEdit(this);
    mOutputDirEdit->setObjectName(QStringLiteral("outputDir"));
    mOutputDirEdit->setPlaceholderText(QStringLiteral("<default>"));
    mSelectPathButton = new QToolButton(this);
    mSelectPathButton->setObjectName(QStringLiteral("selectPath"));
    mSelectPathButton->setText(QStringLiteral("..."));
    mSelectPathButton->setToolTip(QStringLiteral("Set Output File Path"));
    mShowInFolderButton = new QPushButton(this);
    mShowInFolderButton->setObjectName(QStringLiteral("showInFolder"));
    mShowInFolderButton->setIcon(QIcon(QStringLiteral(":/icons/folder.png")));
    mShowInFolderButton->setToolTip(QStringLiteral("Show in Folder"));

    mFileNameEdit = new QLineEdit(this);
    mFileNameEdit->setObjectName(QStringLiteral("fileName"));
    mFileNameEdit->setPlaceholderText(QStringLiteral("output"));
    mDotLabel = new QLabel(QStringLiteral("."), this);
    mPaddingCombo = new QComboBox(this);
    mPaddingCombo->setObjectName(QStringLiteral("padding"));
    // Each item's text is that many '#' signs, which OutputFilePath uses. Its data is the digit
    // count, which ImageSequencePadding returns.
    for (int digits = 1; digits <= 6; ++digits)
    {
        mPaddingCombo->addItem(QString(digits, QLatin1Char('#')), digits);
    }
    // The setting is a digit count and the combo is indexed from 0. For example, a setting of 4
    // gives index 3 ("####"), and anything out of range is clamped to 1 to 6 digits.
    mPaddingCombo->setCurrentIndex(std::clamp(Settings::exportImagePadding - 1, 0, 5));
    mFormatCombo = new QComboBox(this);
    mFormatCombo->setObjectName(QStringLiteral("format"));
    mFormatCombo->addItems(Settings::EXPORT_FILE_FORMATS);
    // For a non-editable combo this selects only an item whose text matches; otherwise the current
    // item stays as it was.
    mFormatCombo->setCurrentText(Settings::exportFileFormat);
    mForceOverwriteCheck = new QCheckBox(QStringLiteral("Force overwrite"), this);
    mForceOverwriteCheck->setObjectName(QStringLiteral("forceOverwrite"));
    mForceOverwriteCheck->setChecked(Settings::exportForceOverwrite);
    mResolvedPathLabel = new QLabel(QStringLiteral("<resolved output path>"), this);
    mResolvedPathLabel->setObjectName(QStringLiteral("resolvedPath"));

    // Both spins share the range from Settings. A value outside that range is clamped by QSpinBox
    // when it is set.
    auto const makeSizeSpin = [this](QString const& name, int value) {
        auto* spin = new QSpinBox(this);
        spin->setObjectName(name);
        spin->setRange(Settings::MINIMUM_EXPORT_RESOLUTION, Settings::MAXIMUM_EXPORT_RESOLUTION);
        // H.264 in 4:2:0 takes even sizes only.
        spin->setSingleStep(2);
        spin->setMinimumWidth(50);
        spin->setValue(value);
        return spin;
    };
    mWidthSpin = makeSizeSpin(QStringLiteral("width"), Settings::exportGlobalWidth);
    mHeightSpin = makeSizeSpin(QStringLiteral("height"), Settings::exportGlobalHeight);
    mTimelineButton = new QPushButton(QStringLiteral("Timeline"), this);
    mTimelineButton->setObjectName(QStringLiteral("matchTimeline"));
    mDefaultButton = new QPushButton(QStringLiteral("Default"), this);
    mDefaultButton->setObjectName(QStringLiteral("matchDefault"));

    mTimelineSourcesRadio = new QRadioButton(QStringLiteral("Timeline Sources"), this);
    mTimelineSourcesRadio->setObjectName(QStringLiteral("timelineSources"));
    mViewerCaptureRadio = new QRadioButton(QStringLiteral("Viewer Capture"), this);
    mViewerCaptureRadio->setObjectName(QStringLiteral("viewerCapture"));
    mAllFramesRadio = new QRadioButton(QStringLiteral("All Frames"), this);
    mAllFramesRadio->setObjectName(QStringLiteral("allFrames"));
    mSteppedRadio = new QRadioButton(QStringLiteral("Stepped (Bookmarks)"), this);
    mSteppedRadio->setObjectName(QStringLiteral("stepped"));
    mOnlyBookmarksRadio = new QRadioButton(QStringLiteral("Only Bookmarks"), this);
    mOnlyBookmarksRadio->setObjectName(QStringLiteral("onlyBookmarks"));
    // The input pair and the frame choices are two separate choices.
    auto* inputGroup = new QButtonGroup(this);
    inputGroup->addButton(mTimelineSourcesRadio);
    inputGroup->addButton(mViewerCaptureRadio);
    auto* framesGroup = new QButtonGroup(this);
    framesGroup->addButton(mAllFramesRadio);
    framesGroup->addButton(mSteppedRadio);
    framesGroup->addButton(mOnlyBookmarksRadio);
    // The frame choice always starts at All Frames, while the input choice is restored from
    // Settings::exportViewer.
    mAllFramesRadio->setChecked(true);
    (Settings::exportViewer ? mViewerCaptureRadio : mTimelineSourcesRadio)->setChecked(true);

    mIgnoreRangeCheck = new QCheckBox(QStringLiteral("Ignore Range"), this);
    mIgnoreRangeCheck->setObjectName(QStringLiteral("ignoreRange"));
    mIgnoreRangeCheck->setChecked(Settings::exportIgnoreRange);
    mExcludeAudioCheck = new QCheckBox(QStringLiteral("Exclude Audio"), this);
    mExcludeAudioCheck->setObjectName(QStringLiteral("excludeAudio"));
    mExcludeAudioCheck->setChecked(Settings::exportExcludeAudio);
    mExcludeAnnotationsCheck = new QCheckBox(QStringLiteral("Exclude Annotations"), this);
    mExcludeAnnotationsCheck->setObjectName(QStringLiteral("excludeAnnotations"));
    mExcludeAnnotationsCheck->setChecked(Settings::exportExcludeAnnotations);

    // Each item's data is a pane index into mLogPanes. Both OnOutputDisplayTypeChanged and
    // AppendToOutput rely on that 0, 1, 2 mapping.
    mLogSelector = new QComboBox(this);
    mLogSelector->setObjectName(QStringLiteral("logSelector"));
    mLogSelector->addItem(QStringLiteral("General"), 0);
    mLogSelector->addItem(QStringLiteral("Audio"), 1);
    mLogSelector->addItem(QStringLiteral("Video"), 2);
    mClearButton = new QPushButton(QStringLiteral("Clear"), this);
    mClearButton->setObjectName(QStringLiteral("clear"));
    char const* const paneNames[3] = {"generalLog", "audioLog", "videoLog"};
    for (int i = 0; i < 3; ++i)
    {
        mLogPanes[i] = new QPlainTextEdit(this);
        mLogPanes[i]->setObjectName(QLatin1String(paneNames[i]));
        mLogPanes[i]->setReadOnly(true);
    }
    mProgressBar = new QProgressBar(this);
    mProgressBar->setObjectName(QStringLiteral("progress"));
    mProgressBar->setRange(0, PROGRESS_MAXIMUM);
    mProgressBar->setValue(0);
    mProgressBar->hide();
    mExportButton = new QPushButton(QStringLiteral("Export"), this);
    mExportButton->setObjectName(QStringLiteral("export"));
    // Export and Close are neither focusable nor auto-default, so pressing Return in a line edit
    // does not trigger either of them.
    mExportButton->setFocusPolicy(Qt::NoFocus);
    mExportButton->setAutoDefault(false);
    mCloseButton = new QPushButton(QStringLiteral("Close"), this);
    mCloseButton->setObjectName(QStringLiteral("close"));
    mCloseButton->setFocusPolicy(Qt::NoFocus);
    mCloseButton->setAutoDefault(false);
}

void ExportDialog::CreateLayout()
{
    auto* outputForm = new QFormLayout();
    auto* dirRow = new QHBoxLayout();
    dirRow->addWidget(mOutputDirEdit, 1);
    dirRow->addWidget(mSelectPathButton);
    dirRow->addWidget(mShowInFolderButton);
    outputForm->addRow(QStringLiteral("Output Dir:"), dirRow);
    auto* nameRow = new QHBoxLayout();
    nameRow->addWidget(mFileNameEdit, 1);
    nameRow->addWidget(mDotLabel);
    nameRow->addWidget(mPaddingCombo);
    nameRow->addWidget(mFormatCombo);
    nameRow->addWidget(mForceOverwriteCheck);
    outputForm->addRow(QStringLiteral("File Name:"), nameRow);
    outputForm->addRow(QString(), mResolvedPathLabel);

    auto* options = new QGroupBox(QStringLiteral("Options"), this);
    // The form is kept as a member so RefreshUi can hide whole rows. Multi-widget rows are wrapped
    // in a QWidget so each row has a single handle for setRowVisible.
    mOptionsForm = new QFormLayout(options);
    mResolutionRow = new QWidget(options);
    auto* resolution = new QHBoxLayout(mResolutionRow);
    resolution->setContentsMargins(0, 0, 0, 0);
    resolution->addWidget(mWidthSpin);
    resolution->addWidget(new QLabel(QStringLiteral("x"), mResolutionRow));
    resolution->addWidget(mHeightSpin);
    resolution->addWidget(mTimelineButton);
    resolution->addWidget(mDefaultButton);
    resolution->addStretch(1);
    mOptionsForm->addRow(QStringLiteral("Resolution:"), mResolutionRow);
    mInputRow = new QWidget(options);
    auto* input = new QHBoxLayout(mInputRow);
    input->setContentsMargins(0, 0, 0, 0);
    input->addWidget(mTimelineSourcesRadio);
    input->addWidget(mViewerCaptureRadio);
    input->addStretch(1);
    mOptionsForm->addRow(QStringLiteral("Input:  "), mInputRow);
    mFramesRow = new QWidget(options);
    auto* frames = new QHBoxLayout(mFramesRow);
    frames->setContentsMargins(0, 0, 0, 0);
    frames->addWidget(mAllFramesRadio);
    frames->addWidget(mSteppedRadio);
    frames->addWidget(mOnlyBookmarksRadio);
    frames->addStretch(1);
    mOptionsForm->addRow(QString(), mFramesRow);
    mOptionsForm->addRow(QString(), mIgnoreRangeCheck);
    mOptionsForm->addRow(QString(), mExcludeAudioCheck);
    mOptionsForm->addRow(QString(), mExcludeAnnotationsCheck);

    auto* log = new QGroupBox(QStringLiteral("Output Log"), this);
    auto* logLayout = new QVBoxLayout(log);
    auto* logBar = new QHBoxLayout();
    logBar->addWidget(mLogSelector);
    logBar->addStretch(1);
    logBar->addWidget(mClearButton);
    logLayout->addLayout(logBar);
    // All three panes sit in the same layout, and OnOutputDisplayTypeChanged keeps only one of
    // them visible.
    for (QPlainTextEdit* pane : mLogPanes)
    {
        logLayout->addWidget(pane);
    }

    // Index 0 of this row is the leading stretch that SetExporting sets to zero while the progress
    // bar shows.
    mButtonRow = new QHBoxLayout();
    mButtonRow->addStretch(1);
    mButtonRow->addWidget(mProgressBar, 1);
    mButtonRow->addWidget(mExportButton);
    mButtonRow->addWidget(mCloseButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(outputForm);
    layout->addWidget(options);
    layout->addWidget(log, 1);
    layout->addLayout(mButtonRow);
}

void ExportDialog::CreateConnections()
{
    // Editing the path fields refreshes the resolved path label. A format change goes through
    // RefreshUi, which also refreshes that label.
    connect(mOutputDirEdit, &QLineEdit::textChanged, this, &ExportDialog::UpdateOutputPath);
    connect(mFileNameEdit, &QLineEdit::textChanged, this, &ExportDialog::UpdateOutputPath);
    connect(mPaddingCombo, &QComboBox::currentIndexChanged, this, &ExportDialog::UpdateOutputPath);
    connect(mSelectPathButton, &QToolButton::clicked, this, &ExportDialog::SelectOutputFilePath);
    connect(mShowInFolderButton, &QPushButton::clicked, this, &ExportDialog::ShowInFolder);
    connect(mFormatCombo, &QComboBox::currentIndexChanged, this, &ExportDialog::RefreshUi);
    connect(mTimelineSourcesRadio, &QRadioButton::clicked, this, &ExportDialog::RefreshUi);
    connect(mViewerCaptureRadio, &QRadioButton::clicked, this, &ExportDialog::RefreshUi);
    connect(mTimelineButton, &QPushButton::clicked, this, &ExportDialog::MatchTimelineResolution);
    connect(mDefaultButton, &QPushButton::clicked, this, &ExportDialog::MatchGlobalResolution);
    connect(mLogSelector, &QComboBox::currentIndexChanged, this, &ExportDialog::OnOutputDisplayTypeChanged);
    connect(mClearButton, &QPushButton::clicked, this, &ExportDialog::ClearOutputText);
    connect(mExportButton, &QPushButton::clicked, this, &ExportDialog::Export);
    // Close goes through Cancel. While an export runs this button reads "Stop" and asks for
    // confirmation instead of closing.
    connect(mCloseButton, &QPushButton::clicked, this, &ExportDialog::Cancel);
    // Runs only between the two SetExporting calls.
    connect(&mProgressTimer, &QTimer::timeout, this, &ExportDialog::UpdateProgress);
}

// ---- Sizes and progress ----

void ExportDialog::SetWidthHeight(int width, int height)
{
    // Sets width and height through the spins, so their range rules apply.
    mWidthSpin->setValue(width);
    mHeightSpin->setValue(height);
}

void ExportDialog::SetTimelineWidthHeight(int width, int height)
{
    // A width or height below 2 counts as unknown and falls back to the global export size. For
    // example, (0, 1080) becomes (global width, 1080).
    mTimelineWidth = width < 2 ? Settings::exportGlobalWidth : width;
    mTimelineHeight = height < 2 ? Settings::exportGlobalHeight : height;
}

void ExportDialog::MatchTimelineResolution()
{
    SetWidthHeight(mTimelineWidth, mTimelineHeight);
}

void ExportDialog::MatchGlobalResolution()
{
    SetWidthHeight(Settings::exportGlobalWidth, Settings::exportGlobalHeight);
}

// Weights are stored in the order audio, video, stage, final. UpdateProgress multiplies them with
// the progress fields in that same order.
void ExportDialog::SetProgressBarWeights(float audio, float video, float stage, float final)
{
    mWeights[0] = audio;
    mWeights[1] = video;
    mWeights[2] = stage;
    mWeights[3] = final;
}

void ExportDialog::SetProgressBarValue(int value)
{
    mProgressBar->setValue(value);
}

void ExportDialog::UpdateProgress()
{
    // There is no request outside an export, so there is nothing to show.
    if (!mRequest)
    {
        return;
    }
    // The weights are taken relative to their sum, so that a finished
    // export fills the bar exactly, whatever weights the monitor passed.
    float const sum = mWeights[0] + mWeights[1] + mWeights[2] + mWeights[3];
    // A weight sum of zero or less would make the division meaningless, so the bar is left
    // unchanged.
    if (sum <= 0.0f)
    {
        return;
    }
    double const progress = mRequest->audioProgress * mWeights[0] + mRequest->videoProgress * mWeights[1] +
                            mRequest->stageProgress * mWeights[2] + mRequest->finalProgress * mWeights[3];
    // Worked example: weights 1, 1, 0, 0 with audio at 100 and video at 50 give progress 150 and
    // sum 2, so the bar shows round(10 × 150 / 2) = 750 of 1000.
    long const value = std::lround(10.0 * progress / sum);
    // A value outside the bar's range is dropped, and the bar keeps its last value.
    if (value >= 0 && value <= PROGRESS_MAXIMUM)
    {
        mProgressBar->setValue(static_cast<int>(value));
    }
}

void ExportDialog::SetExporting(bool exporting, ExportProperties* request)
{
    if (exporting)
    {
        // The request is not owned here. It is read on every timer tick, so it must stay valid
        // until SetExporting(false).
        mRequest = request;
        mProgressBar->setValue(0);
        mProgressTimer.start();
    }
    else
    {
        // The bar shows where the export ended before the request goes.
        UpdateProgress();
        mRequest = nullptr;
        mProgressTimer.stop();
    }
    mExporting = exporting;
    // These controls are locked while exporting; Stop, the log and the log selector stay usable.
    mOutputDirEdit->setEnabled(!exporting);
    mSelectPathButton->setEnabled(!exporting);
    mWidthSpin->setEnabled(!exporting);
    mHeightSpin->setEnabled(!exporting);
    mIgnoreRangeCheck->setEnabled(!exporting);
    mProgressBar->setVisible(exporting);
    // Export is hidden during an export, which leaves Stop as the only action.
    mExportButton->setVisible(!exporting);
    mCloseButton->setText(exporting ? QStringLiteral("Stop") : QStringLiteral("Close"));
    // The leading stretch gives way to the bar while it shows.
    mButtonRow->setStretch(0, exporting ? 0 : 1);
}

bool ExportDialog::IsExporting() const
{
    return mExporting;
}

// ---- Paths ----

QString ExportDialog::OutputDirPath() const
{
    QString const text = mOutputDirEdit->text();
    QString path;
    // An empty field means the default export directory. A relative one is placed under it, for
    // example "renders" becomes "<export dir>/renders". An absolute path is used as it is. The
    // result is always made absolute and cleaned.
    if (text.isEmpty())
    {
        path = FileHelpers::GetExportDirPath();
    }
    else if (QDir::isRelativePath(text))
    {
        path = QStringLiteral("%1/%2").arg(FileHelpers::GetExportDirPath(), text);
    }
    else
    {
        path = text;
    }
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString ExportDialog::OutputFileName() const
{
    QString const text = mFileNameEdit->text();
    // An empty name field falls back to the placeholder "output".
    return text.isEmpty() ? mFileNameEdit->placeholderText() : text;
}

bool ExportDialog::IsImageSequence() const
{
    // Only png and jpg count as image sequences, and only wav counts as audio-only (IsAudioOnly).
    // Every other format is treated as a movie.
    QString const format = Extension();
    return format == QLatin1String("png") || format == QLatin1String("jpg");
}

bool ExportDialog::IsAudioOnly() const
{
    return Extension() == QLatin1String("wav");
}

QString ExportDialog::Extension() const
{
    return mFormatCombo->currentText();
}

int ExportDialog::ImageSequencePadding() const
{
    return mPaddingCombo->currentData().toInt();
}

QString ExportDialog::ImageSequencePaddingStr() const
{
    return mPaddingCombo->currentText();
}

QString ExportDialog::OutputFilePath() const
{
    // For a sequence the padding pattern goes between the name and the extension, for example
    // "/out/shot.####.png". Otherwise the path is the directory, name and extension, for example
    // "/out/shot.wav".
    QString const path = IsImageSequence() ? QStringLiteral("%1/%2.%3.%4").arg(OutputDirPath(), OutputFileName(),
                                                                                 ImageSequencePaddingStr(), Extension())
                                           : QStringLiteral("%1/%2.%3").arg(OutputDirPath(), OutputFileName(), Extension());
    return QFileInfo(path).absoluteFilePath();
}

void ExportDialog::UpdateOutputPath()
{
    mResolvedPathLabel->setText(OutputFilePath());
}

void ExportDialog::SelectOutputFilePath()
{
    QString start = OutputFilePath();
    // If the resolved directory does not exist yet, the file dialog opens in the default export
    // directory instead.
    if (!QFileInfo(start).absoluteDir().exists())
    {
        start = QStringLiteral("%1/%2.%3").arg(FileHelpers::GetExportDirPath(), OutputFileName(), Extension());
    }
    // The filter offers only the current format, for example "PNG (*.png)".
    QString const filter = QStringLiteral("%1 (*.%2)").arg(Extension().toUpper(), Extension());
    QString const chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Export File Path"), start, filter);
    if (!chosen.isEmpty())
    {
        SetOutputFilePath(chosen);
    }
}

// Only the directory and the base name are taken from the chosen path; the format combo keeps its
// own choice. completeBaseName drops only the last suffix. Setting the texts refreshes the
// resolved path through textChanged.
void ExportDialog::SetOutputFilePath(QString const& path)
{
    QFileInfo const info(path);
    mOutputDirEdit->setText(info.absolutePath());
    mFileNameEdit->setText(info.completeBaseName());
}

void ExportDialog::ShowInFolder()
{
    QString const file = OutputFilePath();
    QString const folder = OutputDirPath();
    // Reveals the output file if it exists, otherwise its directory. If neither exists, an error
    // is written to the General log.
    if (QFileInfo::exists(file))
    {
        FileHelpers::ShowInFolder(file);
    }
    else if (QFileInfo(folder).isDir())
    {
        FileHelpers::ShowInFolder(folder);
    }
    else
    {
        AppendToOutput(QStringLiteral("Output directory does not exist: %1").arg(folder), ExportLoggingMsgType::General,
                       true);
    }
}

// ---- Rows ----

void ExportDialog::RefreshUi()
{
    // wav hides the resolution and input rows. The frame choices and Exclude Annotations show only
    // for viewer capture. Only Bookmarks also needs an image sequence. Exclude Audio shows only
    // for movie formats.
    bool const notWav = !IsAudioOnly();
    bool const viewer = mViewerCaptureRadio->isChecked();
    bool const sequence = IsImageSequence();
    mOptionsForm->setRowVisible(mResolutionRow, notWav);
    mOptionsForm->setRowVisible(mInputRow, notWav);
    mOptionsForm->setRowVisible(mFramesRow, notWav && viewer);
    mOptionsForm->setRowVisible(mExcludeAnnotationsCheck, notWav && viewer);
    mOnlyBookmarksRadio->setVisible(viewer && sequence);
    // isVisibleTo(this) is used rather than isVisible, so the check is correct even while the
    // dialog itself is hidden, as it is during construction.
    if (mOnlyBookmarksRadio->isChecked() && !mOnlyBookmarksRadio->isVisibleTo(this))
    {
        mAllFramesRadio->setChecked(true); // a hidden choice is never in force
    }
    mOptionsForm->setRowVisible(mExcludeAudioCheck, notWav && !sequence);
    mDotLabel->setVisible(sequence);
    mPaddingCombo->setVisible(sequence);
    UpdateOutputPath();
}

// ---- Log ----

void ExportDialog::AppendToOutput(QString const& message, ExportLoggingMsgType type, bool isError)
{
    QString const text = isError ? QStringLiteral("[ERROR] %1").arg(message) : message;
    // Video messages go to pane 2, audio messages to pane 1, and anything else to pane 0
    // (General).
    int const pane = type == ExportLoggingMsgType::Video ? 2 : type == ExportLoggingMsgType::Audio ? 1 : 0;
    mLogPanes[pane]->appendPlainText(text);
    if (isError && pane == 0)
    {
        // A General error switches the selector to the General pane. The index change fires
        // OnOutputDisplayTypeChanged, which brings that pane into view.
        mLogSelector->setCurrentIndex(mLogSelector->findData(0));
    }
}

void ExportDialog::ClearOutputText()
{
    for (QPlainTextEdit* pane : mLogPanes)
    {
        pane->clear();
    }
}

void ExportDialog::OnOutputDisplayTypeChanged()
{
    // The selector's data is the pane index; see the mapping in AppendToOutput.
    int const shown = mLogSelector->currentData().toInt();
    for (int i = 0; i < 3; ++i)
    {
        mLogPanes[i]->setVisible(i == shown);
    }
}

// ---- Export and stop ----

void ExportDialog::Export()
{
    // A second click while an export runs is ignored, so only one request is emitted per export.
    if (mExporting)
    {
        return;
    }
    // Every attempt starts with empty logs, so any errors shown belong to this attempt.
    ClearOutputText();
    QString const path = OutputFilePath();
    if (path.isEmpty())
    {
        QMessageBox::critical(this, QStringLiteral("Error"), QStringLiteral("The output path is not set."));
        AppendToOutput(QStringLiteral("Export failed. The output path is not set."), ExportLoggingMsgType::General, true);
        return;
    }
    if (QDir::isRelativePath(path))
    {
        AppendToOutput(QStringLiteral("Export failed. Invaild Output Path: %1").arg(path), ExportLoggingMsgType::General,
                       true);
        return;
    }
    bool const sequence = IsImageSequence();
    // The existence check applies only to single files; a sequence path holds the padding pattern.
    // For sequences, the checkbox is passed on as overwriteExisting instead.
    if (QFileInfo::exists(path) && !mForceOverwriteCheck->isChecked() && !sequence)
    {
        AppendToOutput(QStringLiteral("Export failed. Output file already exists (enable force overwrite to continue)."),
                       ExportLoggingMsgType::General, true);
        return;
    }
    ExportProperties properties;
    properties.outputFilePath = path;
    properties.width = mWidthSpin->value();
    properties.height = mHeightSpin->value();
    // Each option is read whether or not its row is currently shown; the receiver gets the
    // checkbox states as they are.
    properties.noAudio = mExcludeAudioCheck->isChecked();
    properties.excludeAnnotations = mExcludeAnnotationsCheck->isChecked();
    properties.ignoreRange = mIgnoreRangeCheck->isChecked();
    properties.viewerCapture = mViewerCaptureRadio->isChecked();
    // framesMode is 0 for All Frames, 1 for Only Bookmarks and 2 for Stepped.
    properties.framesMode = mOnlyBookmarksRadio->isChecked() ? 1 : mSteppedRadio->isChecked() ? 2 : 0;
    properties.imageSequence = sequence;
    if (sequence)
    {
        properties.imageDirPath = OutputDirPath();
        properties.imageBaseName = OutputFileName();
        properties.imagePadding = ImageSequencePadding();
        properties.imageExtension = Extension();
        properties.imageNumberingType = Settings::exportImageNumberingType;
        properties.overwriteExisting = mForceOverwriteCheck->isChecked();
    }
    // Encoder quality and preset come from Settings, not from this dialog.
    properties.h264Quality = Settings::h264Quality;
    properties.h264Preset = Settings::h264Preset;
    // ExportProperties was registered in the constructor, so receivers may take this signal
    // through a queued connection.
    emit ExportRequested(properties);
}

bool ExportDialog::ConfirmStop()
{
    // Returns false when no export runs, so a stop is only confirmed while there is something to
    // stop.
    if (!mExporting)
    {
        return false;
    }
    return QMessageBox::question(this, QStringLiteral("Stop Export"), QStringLiteral("Stop the export process?"),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void ExportDialog::Cancel()
{
    // When idle, Close just closes the dialog; during an export it asks first and leaves the
    // dialog open.
    if (!mExporting)
    {
        close();
        return;
    }
    if (ConfirmStop())
    {
        emit CancelRequested();
    }
}

// Escape lands here. During an export the dialog stays open unless the stop is confirmed; once
// confirmed, CancelRequested is emitted and the dialog still closes.
void ExportDialog::reject()
{
    if (mExporting)
    {
        if (!ConfirmStop())
        {
            return;
        }
        emit CancelRequested();
    }
    else if (mEncoderMissing)
    {
        // Leaving the dialog while the encoder is missing clears the log; showEvent writes the
        // message again on the next show.
        ClearOutputText();
    }
    QDialog::reject();
}

// ---- Showing and closing ----

void ExportDialog::showEvent(QShowEvent* event)
{
    // The geometry is empty before the first hide or close, so the first show keeps the default
    // placement.
    if (!mSavedGeometry.isEmpty())
    {
        restoreGeometry(mSavedGeometry);
    }
    mShownOnce = true;
    QString const configured = Settings::ffmpegExePath;
    // The check uses ExportManager's resolved path, while the error message names the configured
    // setting. With no usable file, Export stays disabled until the next show.
    QFileInfo const encoder(ExportManager::FfmpegExecutablePath());
    if (!encoder.filePath().isEmpty() && encoder.isFile())
    {
        mEncoderMissing = false;
        mExportButton->setEnabled(true);
    }
    else
    {
        ClearOutputText();
        AppendToOutput(configured.isEmpty() ? QStringLiteral("The ffmpeg path is not set (Preferences->Export)")
                                            : QStringLiteral("The ffmpeg path does not exist: %1").arg(configured),
                       ExportLoggingMsgType::General, true);
        mEncoderMissing = true;
        mExportButton->setEnabled(false);
    }
    // The export directory may have changed since the dialog was last shown, so the resolved path
    // is recomputed.
    UpdateOutputPath();
    QDialog::showEvent(event);
}

void ExportDialog::closeEvent(QCloseEvent* event)
{
    // Geometry is saved on both close and hide, so whichever happens, showEvent restores the last
    // placement.
    SaveGeometry();
    QDialog::closeEvent(event);
}

void ExportDialog::hideEvent(QHideEvent* event)
{
    SaveGeometry();
    QDialog::hideEvent(event);
}

void ExportDialog::SaveGeometry()
{
    mSavedGeometry = saveGeometry();
}
