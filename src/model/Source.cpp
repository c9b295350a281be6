/*
 * Source keeps one media file or image sequence: its resolved absolute and relative paths, one
 * record per file with the streams a parse found, the duration, the cut points and an error state.
 * The constructor resolves the paths and builds the records, marking missing files. Parsing code
 * later fills the records through MergeDecodedFileInfo and the setters. Timing queries
 * (FrameCount, FrameStep, FrameRate) use the first file's parsed video stream when there is one,
 * and otherwise the image-sequence rate in use on the calling thread, which a HandedFrameRate can
 * override for a scope. The file records sit behind a recursive mutex because the locked lookups
 * call one another.
 */
#include "model/Source.h"

#include "app/FileHelpers.h"
#include "app/Logger.h"
#include "app/Settings.h"
#include "app/TimeHelpers.h"
#include "media/AvHelpers.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace
{
// The stream lists of a record own their elements alone: frames keep pointers
// to them (VideoStreamInfoAtIndex), and a list shared with a copy would move
// to new memory at its next non-const access, leaving those pointers behind.
template <typename T>
QList<T> Unshared(QList<T> const& list)
{
    // Building from an iterator range gives a list with its own buffer instead of one shared with
    // the argument.
    return QList<T>(list.cbegin(), list.cend());
}

// Whether a media path (a file, or an image sequence's pattern) names at
// least one file on disk; a path that does not parse names none.
bool AnyFileExists(QString const& mediaPath)
{
    // A file or directory at the exact path counts at once.
    if (QFileInfo::exists(mediaPath))
    {
        return true;
    }
    // A path that does not exist as given and has no whitespace inside it after trimming names no
    // file; only a path with inner whitespace is parsed into a file list.
    if (!mediaPath.trimmed().contains(QRegularExpression(QStringLiteral("\\s"))))
    {
        return false;
    }
    QList<QString> paths;
    // False when the parse fails or yields no paths; true as soon as one parsed path exists.
    return FileHelpers::ParseMediaPath(mediaPath, paths) &&
           std::any_of(paths.cbegin(), paths.cend(), [](QString const& path) { return QFileInfo::exists(path); });
}

// The rate handed to this thread (Source::HandedFrameRate); 0 while none
// is: every rate handed is a setting's, at least its minimum, above 0.
thread_local double handedImageSequenceFrameRate = 0.0;
} // namespace

// A null id gets a fresh one. The sequence frame rate is fixed here from the rate in use on the
// constructing thread.
Source::Source(QString const& mediaPath, QString const& relativeMediaPath, QUuid const& id, QObject* parent)
    : QObject(parent)
    , mId(id.isNull() ? QUuid::createUuid() : id)
    , mMediaPath(mediaPath)
    , mRelativeMediaPath(relativeMediaPath)
    , mImageSequenceFrameRate(ImageSequenceFrameRateInUse())
{
    // The path relative to the current source root wins over the stored
    // absolute one when it leads to the media, so a moved project finds its
    // media again; one that leads nowhere (a project copied to a folder at
    // another depth) leaves the absolute path, which may still hold.
    QString const absolute = FileHelpers::AbsoluteSourcePath(mRelativeMediaPath);
    if (!absolute.isEmpty() && AnyFileExists(absolute))
    {
        mMediaPath = absolute;
    }
    else if (mRelativeMediaPath.isEmpty() || AnyFileExists(mMediaPath))
    {
        // Reached when there is no relative path or the absolute one still leads to media: the
        // relative path is derived again so it follows the current source root.
        mRelativeMediaPath = FileHelpers::RelativeSourcePath(mMediaPath);
    }
    // Otherwise neither path leads to the media: both stay as given, so a
    // save writes them back as they were read.

    QList<QString> paths;
    // An unparsable path leaves error 1 and no file records, so the later queries see an empty
    // file list.
    if (!FileHelpers::ParseMediaPath(mMediaPath, paths) || paths.isEmpty())
    {
        mErrorCode = 1;
        Logger::GetInstance()->Error(QStringLiteral("Failed to create source: Invalid file path"));
        return;
    }

    // The first file decides whether the whole source is a sequence and, for a sequence, its color
    // space.
    mIsImageSequence = FileHelpers::IsImageSequence(paths.first());
    if (mIsImageSequence)
    {
        mIsLinearColorSpace = FileHelpers::IsLinearColorSpace(paths.first());
    }

    for (QString const& path : paths)
    {
        SourceFileInfo info;
        info.filePath = path;
        if (!QFileInfo::exists(path))
        {
            info.errorCode = 1;
            ++mMissingFileCount;
        }
        mFiles.append(info);
    }
    // Error 1 applies only when every file is missing; 3 missing frames out of 100 keep error 0
    // with a missing count of 3.
    if (mMissingFileCount == mFiles.size())
    {
        mErrorCode = 1;
    }
}

double Source::DefaultFrameStep()
{
    return AvHelpers::FrameRateToFrameStep(ImageSequenceFrameRateInUse());
}

double Source::ImageSequenceFrameRateInUse()
{
    // A handed rate above 0 wins over the global setting.
    return handedImageSequenceFrameRate > 0.0 ? handedImageSequenceFrameRate : Settings::imageSequenceFrameRate;
}

// Saves the rate already handed and installs the new one; the destructor restores the saved rate,
// so nested scopes unwind in order.
Source::HandedFrameRate::HandedFrameRate(double imageSequenceFrameRate)
    : mPrevious(handedImageSequenceFrameRate)
{
    handedImageSequenceFrameRate = imageSequenceFrameRate;
}

Source::HandedFrameRate::~HandedFrameRate()
{
    handedImageSequenceFrameRate = mPrevious;
}

QUuid Source::Id() const
{
    return mId;
}

QString Source::MediaPath() const
{
    // The stored path is made absolute on each call; HasMediaPath compares absolute forms, so
    // different spellings of one path match.
    return QFileInfo(mMediaPath).absoluteFilePath();
}

QString Source::RelativeMediaPath() const
{
    return mRelativeMediaPath;
}

QString Source::MediaName() const
{
    return QFileInfo(mMediaPath).fileName();
}

bool Source::HasMediaPath(QString const& path) const
{
    return QFileInfo(path).absoluteFilePath() == MediaPath();
}

void Source::UpdateRelativeMediaPath()
{
    mRelativeMediaPath = FileHelpers::RelativeSourcePath(mMediaPath);
}

int Source::FileCount() const
{
    return mFiles.size();
}

bool Source::FileExists(int fileIndex) const
{
    if (fileIndex < 0 || fileIndex >= mFiles.size())
    {
        return false;
    }
    // Checks the disk now, not the record's error flag.
    return QFileInfo::exists(mFiles.at(fileIndex).filePath);
}

QString Source::FilePath(int fileIndex) const
{
    if (fileIndex < 0 || fileIndex >= mFiles.size())
    {
        return QString();
    }
    return QFileInfo(mFiles.at(fileIndex).filePath).absoluteFilePath();
}

QString Source::FileName(int fileIndex) const
{
    if (fileIndex < 0 || fileIndex >= mFiles.size())
    {
        return QString();
    }
    return QFileInfo(mFiles.at(fileIndex).filePath).fileName();
}

QList<QString> Source::FilePaths() const
{
    QList<QString> paths;
    paths.reserve(mFiles.size());
    for (int i = 0; i < mFiles.size(); ++i)
    {
        paths.append(FilePath(i));
    }
    return paths;
}

bool Source::FileParsed(int fileIndex) const
{
    std::lock_guard<std::recursive_mutex> const locker(mFileRecordMutex);
    if (fileIndex < 0 || fileIndex >= mFiles.size())
    {
        return false;
    }
    return mFiles.at(fileIndex).parsed;
}

bool Source::HasFilePath(QString const& path) const
{
    QFileInfo const wanted(path);
    // Compares as QFileInfo equality does, not as plain text.
    return std::any_of(mFiles.cbegin(), mFiles.cend(),
                       [&wanted](SourceFileInfo const& file) { return QFileInfo(file.filePath) == wanted; });
}

long long Source::Duration() const
{
    // A sequence lasts its file count times whole microseconds per frame: at 24 fps, 1e6/24
    // truncates to 41,666, so 100 files give 4,166,600 µs. A rate of 0 or NaN fails the test and
    // gives 0.
    if (mIsImageSequence)
    {
        if (!(mImageSequenceFrameRate > 0.0))
        {
            return 0;
        }
        auto const wholeFrameDuration = static_cast<long long>(1e6 / mImageSequenceFrameRate);
        return static_cast<long long>(mFiles.size()) * wholeFrameDuration;
    }
    return mDuration;
}

double Source::DurationInSeconds() const
{
    return static_cast<double>(Duration()) / 1e6;
}

QString Source::DurationString() const
{
    long long duration = Duration();
    // Adding 5000 µs rounds to the nearest hundredth; the bound keeps the sum within long long.
    // For example, 3,723,456,789 µs becomes 3,723,461,789: 3723 s prints "01:02:03" and 461,789 /
    // 10,000 gives ".46".
    if (duration < 9223372036854770808LL)
    {
        duration += 5000; // round to the nearest hundredth
    }
    long long const seconds = duration / 1000000;
    long long const hundredths = (duration - seconds * 1000000) / 10000;
    QChar const fill(u'0');
    return QStringLiteral("%1:%2:%3.%4")
        .arg(seconds / 3600, 2, 10, fill)
        .arg((seconds / 60) % 60, 2, 10, fill)
        .arg(seconds % 60, 2, 10, fill)
        .arg(hundredths, 2, 10, fill);
}

int Source::DescribingFileIndex() const
{
    std::lock_guard<std::recursive_mutex> const locker(mFileRecordMutex);
    // In a sequence, the first file whose parse found video describes it, since earlier frames may
    // be unparsed or failed; otherwise, or when no file has video, file 0 does.
    if (mIsImageSequence)
    {
        for (int i = 0; i < mFiles.size(); ++i)
        {
            if (!mFiles.at(i).videoStreams.isEmpty())
            {
                return i;
            }
        }
    }
    return 0;
}

SourceFileInfo const* Source::DescribingFile() const
{
    // Null when there are no files. The callers in this file hold the recursive mutex while they
    // use the pointer.
    return mFiles.isEmpty() ? nullptr : &mFiles.at(DescribingFileIndex());
}

bool Source::DescribingFileHasVideo() const
{
    std::lock_guard<std::recursive_mutex> const locker(mFileRecordMutex);
    SourceFileInfo const* file = DescribingFile();
    return file && !file->videoStreams.isEmpty();
}

VideoStreamInfo const* Source::TimingVideoStream() const
{
    std::lock_guard<std::recursive_mutex> const locker(mFileRecordMutex);
    // Only a non-sequence with video is timed by a stream, always the first video stream of file
    // 0.
    if (mIsImageSequence || !DescribingFileHasVideo())
    {
        return nullptr;
    }
    VideoStreamInfo const& stream = mFiles.first().videoStreams.first();
    // An unparsed record has step 0, which would put every frame at time 0.
    return stream.frameStep > 0.0 && stream.frameRate > 0.0 ? &stream : nullptr;
}

int Source::FrameCount() const
{
    std::lock_guard<std::recursive_mutex> const locker(mFileRecordMutex);
    if (mFiles.isEmpty())
    {
        return 0;
    }
    if (DescribingFileHasVideo())
    {
        // A sequence has one frame per file; a video file has its first video stream's count.
        return mIsImageSequence ? mFiles.size() : mFiles.first().videoStreams.first().frameCount;
    }
    if (!mIsImageSequence && !mFiles.first().audioStreams.isEmpty())
    {
        // Audio alone is counted in frames of the image-sequence rate. Six
        // seconds of sound parse as 5,999,999 µs: a frame that the duration
        // reaches within a microsecond is whole.
        return static_cast<int>((static_cast<double>(mDuration) + 1.0) / DefaultFrameStep());
    }
    return 0;
}

double Source::FrameStep() const
{
    return FrameStep(ImageSequenceFrameRateInUse());
}

double Source::FrameStep(double imageSequenceFrameRate) const
{
    VideoStreamInfo const* stream = TimingVideoStream();
    // Images, audio-only sources and unparsed video fall back to the rate passed in.
    return stream ? stream->frameStep : AvHelpers::FrameRateToFrameStep(imageSequenceFrameRate);
}

double Source::FrameRate() const
{
    VideoStreamInfo const* stream = TimingVideoStream();
    return stream ? stream->frameRate : ImageSequenceFrameRateInUse();
}

double Source::ImageSequenceFrameRate() const
{
    return mImageSequenceFrameRate;
}

long long Source::CutIn() const
{
    return mCutIn;
}

long long Source::CutOut() const
{
    long long const cutOut = mCutOut;
    // A negative cut out means none, so the end of the last frame is used.
    if (cutOut >= 0)
    {
        return cutOut;
    }
    return TimeHelpers::FrameToFrameEndTime(FrameCount() - 1, FrameStep());
}

int Source::CutInFrame() const
{
    return mCutInFrame;
}

int Source::CutOutFrame() const
{
    // With no cut out, the last frame is the cut-out frame.
    return mCutOut < 0 ? FrameCount() - 1 : mCutOutFrame.load();
}

bool Source::IsFullRange() const
{
    return mCutInFrame == 0 && CutOutFrame() == FrameCount() - 1;
}

void Source::SetCutInFrame(int frame)
{
    // The cut in is clamped to at least 0, to no more than the cut out, and to the last frame once
    // the frame count is known. For example, frame 250 on a 200-frame source with no cut out
    // becomes 199. The time is then recomputed from the frame step, and the signal fires only on a
    // change.
    int value = std::max(frame, 0);
    int const cutOutFrame = mCutOutFrame;
    if (cutOutFrame >= 0 && cutOutFrame < value)
    {
        value = cutOutFrame;
    }
    // A stored cut in may come from a longer render of the same file.
    int const frameCount = FrameCount();
    if (frameCount > 0)
    {
        value = std::min(value, frameCount - 1);
    }
    if (value == mCutInFrame)
    {
        return;
    }
    mCutInFrame = value;
    mCutIn = TimeHelpers::FrameToFrameStartTime(value, FrameStep());
    emit CutInOutChanged();
}

void Source::SetCutOutFrame(int frame)
{
    // A negative frame, or one at or past the last frame, clears the cut out to -1, so the cut
    // then follows the source's length; otherwise the value is at least the cut in. With 100
    // frames, 99 gives -1, and 40 with a cut in of 50 gives 50.
    int const value = (frame < 0 || frame >= FrameCount() - 1) ? -1 : std::max(frame, mCutInFrame.load());
    if (value == mCutOutFrame)
    {
        return;
    }
    mCutOutFrame = value;
    mCutOut = value >= 0 ? TimeHelpers::FrameToFrameEndTime(value, FrameStep()) : -1;
    emit CutInOutChanged();
}

void Source::SetAudioDelay(long long delay)
{
    mAudioDelay = delay;
}

long long Source::AudioDelay() const
{
    return mAudioDelay;
}

int Source::VideoStreamCount() const
{
    std::lock_guard<std::recursive_mutex> const locker(mFileRecordMutex);
    SourceFileInfo const* file = DescribingFile();
    return file ? file->videoStreams.size() : 0;
}

int Source::AudioStreamCount() const
{
    std::lock_guard<std::recursive_mutex> const locker(mFileRecordMutex);
    return (mIsImageSequence || mFiles.isEmpty()) ? 0 : mFiles.first().audioStreams.size();
}

int Source::FirstVideoStreamIndex() const
{
    std::lock_guard<std::recursive_mutex> const locker(mFileRecordMutex);
    return DescribingFileHasVideo() ? DescribingFile()->videoStreams.first().streamIndex : -1;
}

AudioStreamInfo* Source::AudioStreamInfoAtIndex(int fileIndex, int streamIndex)
{
    std::lock_guard<std::recursive_mutex> const locker(mFileRecordMutex);
    SourceFileInfo* file = FileInfoAtIndex(fileIndex);
    if (!file || streamIndex < 0 || streamIndex >= file->audioStreams.size())
    {
        return nullptr;
    }
    // The pointer leads into the record's own stream list and stays valid only while that list
    // keeps its buffer (see Unshared).
    return &file->audioStreams[streamIndex];
}

VideoStreamInfo* Source::VideoStreamInfoAtIndex(int fileIndex, int streamIndex)
{
    std::lock_guard<std::recursive_mutex> const locker(mFileRecordMutex);
    SourceFileInfo* file = FileInfoAtIndex(fileIndex);
    if (!file || streamIndex < 0 || streamIndex >= file->videoStreams.size())
    {
        return nullptr;
    }
    return &file->videoStreams[streamIndex];
}

bool Source::IsParsed() const
{
    return mParsed;
}

bool Source::IsImageSequence() const
{
    return mIsImageSequence;
}

bool Source::IsLinearColorSpace() const
{
    return mIsLinearColorSpace;
}

bool Source::HasErrors() const
{
    return mErrorCode != 0;
}

int Source::ErrorCode() const
{
    return mErrorCode;
}

int Source::MissingFileCount() const
{
    return mMissingFileCount;
}

QString Source::ErrorString() const
{
    // Code 1 comes from the constructor or a missing file; codes 2 to 4 come through SetErrorCode
    // or a merged record. Code 0 and unknown codes give an empty string.
    switch (mErrorCode)
    {
    case 1:
        return tr("File not found");
    case 2:
        return tr("Media parsing failed");
    case 3:
        return tr("Failed to open input");
    case 4:
        return tr("Failed to find stream info");
    default:
        return QString();
    }
}

void Source::Reset()
{
    // Clears the records and the parse results but keeps the id, the media path, the cut points
    // and the frame rate.
    mFiles.clear();
    mRelativeMediaPath.clear();
    mDuration = 0;
    mParsedContainerDuration = 0;
    mIsImageSequence = false;
    mParsed = false;
    mErrorCode = 0;
    mMissingFileCount = 0;
}

QString Source::ToString() const
{
    return QString();
}

SourceFileInfo Source::FileInfoCopy(int fileIndex) const
{
    std::lock_guard<std::recursive_mutex> const locker(mFileRecordMutex);
    if (fileIndex < 0 || fileIndex >= mFiles.size())
    {
        return SourceFileInfo();
    }
    SourceFileInfo const& record = mFiles.at(fileIndex);
    // The copy is taken under the lock, and its stream lists are given their own buffers so the
    // caller's copy never shares memory with the record.
    SourceFileInfo copy = record;
    copy.audioStreams = Unshared(record.audioStreams);
    copy.videoStreams = Unshared(record.videoStreams);
    return copy;
}

void Source::MergeDecodedFileInfo(int fileIndex, SourceFileInfo const& file)
{
    std::unique_lock<std::recursive_mutex> locker(mFileRecordMutex);
    if (fileIndex < 0 || fileIndex >= mFiles.size())
    {
        return;
    }
    SourceFileInfo& record = mFiles[fileIndex];
    // Metadata and streams are taken only by the first parsed merge. Later merges change only the
    // error code, so pointers already handed out to stream records are not moved.
    if (!record.parsed && file.parsed)
    {
        record.parsed = true;
        record.metadata = file.metadata;
        record.audioStreams = Unshared(file.audioStreams);
        record.videoStreams = Unshared(file.videoStreams);
    }
    int const previousError = record.errorCode;
    record.errorCode = file.errorCode;
    // The source's error can change only when this file fails while the source has none, or when a
    // failing file now succeeds.
    bool const mayChange = (file.errorCode != 0 && mErrorCode == 0) || (file.errorCode == 0 && previousError != 0);
    if (!mayChange)
    {
        return;
    }
    int error = 0;
    // The source error becomes the first nonzero file code in file order, or 0 when no file fails.
    for (int i = 0; i < mFiles.size() && error == 0; ++i)
    {
        error = mFiles.at(i).errorCode;
    }
    // The exchange stores the new code; nothing is emitted when it equals the old one.
    if (error == mErrorCode.exchange(error))
    {
        return;
    }
    // The mutex is released before emitting, so directly connected slots run without it held.
    locker.unlock();
    emit Updated();
}

SourceFileInfo* Source::FileInfoAtIndex(int fileIndex)
{
    if (fileIndex < 0 || fileIndex >= mFiles.size())
    {
        return nullptr;
    }
    return &mFiles[fileIndex];
}

void Source::SetDuration(long long duration)
{
    mDuration = duration;
}

long long Source::ParsedContainerDuration() const
{
    return mParsedContainerDuration;
}

void Source::SetParsedContainerDuration(long long duration)
{
    mParsedContainerDuration = duration;
}

void Source::SetParsed(bool parsed)
{
    mParsed = parsed;
}

void Source::SetErrorCode(int errorCode)
{
    mErrorCode = errorCode;
}
