/*
 * Gathers the application's file and path rules around the global Settings. It covers where the
 * user folder, config, temp and log files live, the recent file and project lists, which files
 * count as media or projects by extension, filter strings for file dialogs, and the expansion of
 * image sequence patterns into one path per frame. The recent lists are trimmed to their counts
 * after loading and after each addition, and each change is written back to the config file.
 * Drops, URL lists and text files of paths are filtered into paths the player can import.
 */
#include "app/FileHelpers.h"

#include "app/Logger.h"
#include "app/PlatformIntegration.h"
#include "app/Settings.h"
#include "app/UserFileGuard.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

#include <algorithm>

namespace
{
// Compares the text after the last dot, ignoring case; a name without a dot has an empty suffix.
bool HasSuffixIn(QString const& path, QStringList const& extensions)
{
    return extensions.contains(QFileInfo(path).suffix(), Qt::CaseInsensitive);
}

// Keeps the order given: "mp4" becomes "*.mp4".
QStringList FilterPatterns(QStringList const& extensions)
{
    QStringList patterns;
    for (QString const& extension : extensions)
        patterns.append(QString("*.%1").arg(extension));
    return patterns;
}

QString SortedFilterPatterns(QStringList const& extensions)
{
    QStringList patterns = FilterPatterns(extensions);
    patterns.sort();
    return patterns.join(' ');
}

// The count is clamped to 0..maximum and written back, then the oldest entries are dropped from
// the end; a count of 12 with a maximum of 10 keeps 10 entries.
void TrimRecentList(QStringList& list, int& count, int maximum)
{
    count = qBound(0, count, maximum);
    while (list.size() > count)
        list.removeLast();
}

// The path is stored absolute and moved to the front, so reopening a file does not add a second
// copy; matching is by exact text. The list is trimmed before it is saved.
void AddToRecentList(QStringList& list, QString const& path, void (*trim)())
{
    if (path.isEmpty())
        return;

    QString const absolutePath = QFileInfo(path).absoluteFilePath();
    list.removeOne(absolutePath);
    list.prepend(absolutePath);
    trim();
    FileHelpers::SaveUserSettings();
}

// The folder of an existing file, otherwise the root folder, also for an empty path.
QString DirPathOrRoot(QString const& filePath)
{
    QFileInfo const info(filePath);
    return !filePath.isEmpty() && info.exists() ? info.absolutePath() : FileHelpers::GetRootDir();
}

// One item of a frame range: "n" or "first-last" (empty parts dropped, so no
// negative frames). Only the list form refuses more than two numbers.
enum class RangeParse
{
    Ok,
    WrongCount,
    NotANumber
};

// Splits on '-' with empty parts dropped: "12" gives 12-12, "-5" gives 5-5, and "3-1" gives a
// reversed range that FrameCount turns into zero frames. With extraNumbersAllowed, "1-5-9" reads
// as 1-5. A number beyond int range fails as NotANumber.
RangeParse ParseFrameRange(QString const& item, bool extraNumbersAllowed, qint64& first, qint64& last)
{
    QStringList const numbers = item.split('-', Qt::SkipEmptyParts);
    if (numbers.isEmpty() || (!extraNumbersAllowed && numbers.size() > 2))
        return RangeParse::WrongCount;

    bool firstOk = false;
    bool lastOk = true;
    first = numbers[0].toInt(&firstOk, 10);
    last = numbers.size() > 1 ? numbers[1].toInt(&lastOk, 10) : first;
    return firstOk && lastOk ? RangeParse::Ok : RangeParse::NotANumber;
}

// Inclusive count: 1-3 is 3 frames.
qint64 FrameCount(qint64 first, qint64 last)
{
    return first > last ? 0 : last - first + 1;
}
} // namespace

// ---- User configuration ----

void FileHelpers::LoadUserSettings()
{
    // The override path taken from the environment variable named by CONFIG_OVERRIDE_PATH_ENV_VAR
    // is passed along with the normal config file; the recent lists are then cut to the counts
    // just read.
    QString const overridePath = QProcessEnvironment::systemEnvironment().value(CONFIG_OVERRIDE_PATH_ENV_VAR);
    Settings::ReadUserConfig(GetUserConfigFilePath(), overridePath);
    UpdateRecentFiles();
    UpdateRecentProjects();
}

bool FileHelpers::SaveUserSettings()
{
    return Settings::WriteUserConfig(GetUserConfigFilePath());
}

QString FileHelpers::GetRootDir()
{
    QStringList const documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    // The first documents folder, or the home folder when the platform lists none.
    return QDir(documents.isEmpty() ? QDir::homePath() : documents.first()).absolutePath();
}

QString FileHelpers::GetUserDirPath()
{
    return QString("%1/%2").arg(GetRootDir(), Settings::userDirName);
}

QString FileHelpers::GetUserConfigDirPath()
{
    QString const userDirPath = GetUserDirPath();
    return userDirPath.isEmpty() ? QString() : QString("%1/config").arg(userDirPath);
}

QString FileHelpers::GetUserConfigFilePath()
{
    QString const configDirPath = GetUserConfigDirPath();
    return configDirPath.isEmpty() ? QString() : QString("%1/%2.ini").arg(configDirPath, Settings::userDirName);
}

void FileHelpers::UpdateRecentFiles()
{
    TrimRecentList(Settings::recentFiles, Settings::numRecentFiles, MAXIMUM_RECENT_FILES);
}

void FileHelpers::UpdateRecentProjects()
{
    TrimRecentList(Settings::recentProjects, Settings::numRecentProjects, MAXIMUM_RECENT_PROJECTS);
}

// ---- Folders and paths ----

QString FileHelpers::GetUserTempDirPath()
{
    // An empty setting falls back to the temp folder inside the user folder.
    return Settings::tempDirPath.isEmpty() ? GetDefaultUserTempDirPath() : Settings::tempDirPath;
}

QString FileHelpers::GetDefaultUserTempDirPath()
{
    QString const userDirPath = GetUserDirPath();
    return userDirPath.isEmpty() ? QString() : QString("%1/temp").arg(userDirPath);
}

void FileHelpers::SetUserTempDirPath(QString const& path)
{
    Settings::tempDirPath = path;
}

QString FileHelpers::GetExportDirPath()
{
    // Without a set export folder, exports go to the user folder.
    return Settings::exportDirPath.isEmpty() ? GetUserDirPath() : Settings::exportDirPath;
}

QString FileHelpers::GetLogFilePath()
{
    QString const tempDirPath = GetUserTempDirPath();
    return tempDirPath.isEmpty() ? QString() : QString("%1/%2.log").arg(tempDirPath, Settings::applicationName);
}

bool FileHelpers::CreateDirectoryAt(QString const& path)
{
    // Creates missing parent folders too; returns true when the folder already exists.
    return QDir().mkpath(path);
}

bool FileHelpers::RemoveDirectoryAt(QString const& path)
{
    // Removes only an empty folder and returns false otherwise.
    return QDir().rmdir(path);
}

QString FileHelpers::ProjectPath()
{
    return Settings::projectPath;
}

QString FileHelpers::ProjectDirPath()
{
    return Settings::projectPath.isEmpty() ? QString() : QFileInfo(Settings::projectPath).absolutePath();
}

QString FileHelpers::SourceRootDirPath()
{
    return Settings::sourceRootDirPath;
}

bool FileHelpers::IsSourceRootDirPathValid()
{
    // An unset root counts as valid; a set one must be an existing folder.
    return Settings::sourceRootDirPath.isEmpty() || QFileInfo(Settings::sourceRootDirPath).isDir();
}

QString FileHelpers::ResolvedSourceRootDirPath()
{
    QString const& root = Settings::sourceRootDirPath;
    // A root that is not an existing folder is ignored in favour of the project folder, which is
    // empty when projectPath is unset.
    return !root.isEmpty() && QFileInfo(root).isDir() ? root : ProjectDirPath();
}

// Empty when there is no usable root, or when relativeFilePath cannot form a relative path, as for
// a path on another drive.
QString FileHelpers::RelativeSourcePath(QString const& path)
{
    QString const root = ResolvedSourceRootDirPath();
    if (path.isEmpty() || root.isEmpty() || !QFileInfo::exists(root))
        return QString();

    QString const relativePath = QDir(root).relativeFilePath(path);
    return QDir::isRelativePath(relativePath) ? relativePath : QString();
}

QString FileHelpers::AbsoluteSourcePath(QString const& path)
{
    QString const root = ResolvedSourceRootDirPath();
    // Only relative paths are resolved; an absolute one gives an empty string.
    if (path.isEmpty() || root.isEmpty() || QDir::isAbsolutePath(path))
        return QString();

    return QFileInfo(root + "/" + path).absoluteFilePath();
}

// ---- Recent lists ----

void FileHelpers::AddRecentFile(QString const& path)
{
    // The trim function is passed so that each list is cut to its own count.
    AddToRecentList(Settings::recentFiles, path, &UpdateRecentFiles);
}

void FileHelpers::AddRecentProject(QString const& path)
{
    AddToRecentList(Settings::recentProjects, path, &UpdateRecentProjects);
}

void FileHelpers::ClearRecentFiles()
{
    Settings::recentFiles.clear();
    SaveUserSettings();
}

void FileHelpers::ClearRecentProjects()
{
    Settings::recentProjects.clear();
    SaveUserSettings();
}

QString FileHelpers::MostRecentFilePath()
{
    // Empty string when the list is empty.
    return Settings::recentFiles.value(0);
}

QString FileHelpers::MostRecentProjectPath()
{
    return Settings::recentProjects.value(0);
}

QString FileHelpers::MostRecentFileDirPath()
{
    QList<QString> paths;
    // The newest entry may be an image sequence pattern, so it is expanded and the folder of its
    // first frame is used; a parse failure is logged and falls back to the root folder.
    if (Settings::recentFiles.isEmpty() || !ParseMediaPath(Settings::recentFiles.first(), paths) || paths.isEmpty())
        return GetRootDir();
    return DirPathOrRoot(paths.first());
}

QString FileHelpers::MostRecentProjectDirPath()
{
    return DirPathOrRoot(MostRecentProjectPath());
}

// ---- File types ----

bool FileHelpers::IsSupportedMediaFilePath(QString const& path)
{
    return HasSuffixIn(path, VIDEO_FILE_EXTENSIONS);
}

bool FileHelpers::IsSupportedMediaExtension(QString const& extension)
{
    return VIDEO_FILE_EXTENSIONS.contains(extension, Qt::CaseInsensitive);
}

bool FileHelpers::IsImageSequence(QString const& path)
{
    return !path.isEmpty() && HasSuffixIn(path, IMAGE_FILE_EXTENSIONS);
}

bool FileHelpers::IsLinearColorSpace(QString const& path)
{
    return !path.isEmpty() && HasSuffixIn(path, LINEAR_COLOR_SPACE_EXTENSIONS);
}

bool FileHelpers::IsSupportedProjectFilePath(QString const& path)
{
    return HasSuffixIn(path, PROJECT_FILE_EXTENSIONS);
}

bool FileHelpers::IsSupportedProjectExtension(QString const& extension)
{
    return PROJECT_FILE_EXTENSIONS.contains(extension, Qt::CaseInsensitive);
}

// ---- Dialog filters ----

QString FileHelpers::ProjectFileFilterExtensions()
{
    return FilterPatterns(PROJECT_FILE_EXTENSIONS).join(' ');
}

QString FileHelpers::ProjectFileFilters()
{
    return QString("Project Files (%1);;All Files (*.*)").arg(ProjectFileFilterExtensions());
}

QString FileHelpers::DefaultProjectFileFilter()
{
    return QString("Project Files (%1)").arg(ProjectFileFilterExtensions());
}

QString FileHelpers::SaveProjectFileExtension()
{
    // Projects are saved with the first listed extension.
    return PROJECT_FILE_EXTENSIONS.first();
}

QString FileHelpers::SaveProjectFileFilters()
{
    return QString("Project Files (*.%1);;All Files (*.*)").arg(SaveProjectFileExtension());
}

QString FileHelpers::DefaultSaveProjectFileFilter()
{
    return QString("Project Files (*.%1)").arg(SaveProjectFileExtension());
}

QString FileHelpers::VideoFileFilterExtensions()
{
    return SortedFilterPatterns(VIDEO_FILE_EXTENSIONS);
}

QString FileHelpers::ImageFileFilterExtensions()
{
    return SortedFilterPatterns(IMAGE_FILE_EXTENSIONS);
}

QString FileHelpers::AudioFileFilterExtensions()
{
    return SortedFilterPatterns(AUDIO_FILE_EXTENSIONS);
}

QString FileHelpers::MediaFileFilterExtensions()
{
    // Video and image patterns are merged before sorting.
    return SortedFilterPatterns(VIDEO_FILE_EXTENSIONS + IMAGE_FILE_EXTENSIONS);
}

QString FileHelpers::MediaFileFilters()
{
    return QString("Video Files (%1);;All Files (*.*)").arg(VideoFileFilterExtensions());
}

QString FileHelpers::DefaultMediaFileFilter()
{
    return QString("Video Files (%1)").arg(VideoFileFilterExtensions());
}

// ---- Media paths, drops and lists ----

bool FileHelpers::IsImageSequencePattern(QString const& path)
{
    // The text after the last dot holds a blank: frames follow the suffix.
    QStringList const parts = path.trimmed().split('.', Qt::SkipEmptyParts);
    // Example: "shot.####.exr 1-100" splits into "shot", "####" and "exr 1-100"; the last part
    // holds a blank, so it is a pattern, while "shot.exr" is not.
    static QRegularExpression const whiteSpace("\\s");
    return parts.size() > 1 && parts.last().contains(whiteSpace);
}

bool FileHelpers::ParseMediaPath(QString const& path, QList<QString>& paths)
{
    Logger* const logger = Logger::GetInstance();
    QString const trimmed = path.trimmed();

    // A name made only of dots has no parts at all: as invalid as one without a dot.
    if (trimmed.split('.', Qt::SkipEmptyParts).size() <= 1)
    {
        logger->Error(QString("Failed to parse source path. Invalid file naming: %1").arg(path));
        return false;
    }
    // A plain file path is added as it stands, without checking that it exists.
    if (!IsImageSequencePattern(trimmed))
    {
        paths.append(trimmed);
        return true;
    }

    // An image sequence pattern: prefix, a run of "#" (the padding), the suffix,
    // then a frame range or a parenthesised list of ranges and frames.
    qsizetype const dot = trimmed.lastIndexOf('.');
    // For example, "a.exr 1-3" has its last dot at index 1 and is refused.
    if (dot < 2)
    {
        logger->Error(QString("Failed to parse source path (1): %1").arg(path));
        return false;
    }

    // Worked example: for "/r/shot.####.exr 1-3" the last dot is the one before "exr" and four '#'
    // precede it, so padding is 4 and the prefix is "/r/shot.". With no '#', padding is 0 and
    // frame numbers are written unpadded.
    qsizetype hashStart = dot;
    while (hashStart > 0 && trimmed[hashStart - 1] == '#')
        --hashStart;
    int const padding = int(dot - hashStart);
    QString const prefix = trimmed.left(hashStart);
    // Every path is padded to this width: a run of a thousand "#" would make
    // each of a million paths kilobytes long.
    if (padding > Settings::MAXIMUM_IMAGE_SEQ_PADDING)
    {
        logger->Error(QString("Failed to parse source path. Frame padding wider than %1: %2")
                          .arg(Settings::MAXIMUM_IMAGE_SEQ_PADDING)
                          .arg(path));
        return false;
    }

    static QRegularExpression const whiteSpace("\\s");
    // The text from the last dot is split on blanks into ".exr" and then the range, so the suffix
    // keeps its dot.
    QStringList const tokens = trimmed.mid(dot).split(whiteSpace, Qt::SkipEmptyParts);
    if (tokens.size() < 2)
    {
        logger->Error(QString("Failed to parse source path (2): %1").arg(path));
        return false;
    }
    QString const& suffix = tokens.first();

    QList<QPair<qint64, qint64>> ranges;
    qint64 frameCount = 0;
    if (!trimmed.endsWith(')'))
    {
        qint64 first = 0;
        qint64 last = 0;
        // The single-range form reads only the first token after the suffix.
        if (ParseFrameRange(tokens[1], true, first, last) != RangeParse::Ok)
        {
            logger->Error(QString("Failed to parse source path (6): %1").arg(path));
            return false;
        }
        ranges.append({first, last});
        frameCount = FrameCount(first, last);
    }
    else
    {
        static QRegularExpression const parentheses("[\\(\\)]");
        // "shot.##.png (1-3 7)" splits into the part before "(" and "1-3 7"; any other number of
        // sections, such as from a second pair of parentheses, is refused. Those items give 1-3
        // and 7, four frames.
        QStringList const sections = trimmed.split(parentheses, Qt::SkipEmptyParts);
        if (sections.size() != 2)
        {
            logger->Error(QString("Failed to parse source path (3): %1").arg(path));
            return false;
        }
        for (QString const& item : sections[1].split(whiteSpace, Qt::SkipEmptyParts))
        {
            qint64 first = 0;
            qint64 last = 0;
            switch (ParseFrameRange(item, false, first, last))
            {
            case RangeParse::WrongCount:
                logger->Error(QString("Failed to parse source path (4): %1").arg(path));
                return false;
            case RangeParse::NotANumber:
                logger->Error(QString("Failed to parse source path (5): %1").arg(path));
                return false;
            case RangeParse::Ok:
                break;
            }
            ranges.append({first, last});
            // Overlapping items are counted and later listed once per item, so "(1-3 2)" yields
            // frame 2 twice.
            frameCount += FrameCount(first, last);
        }
    }

    // A typing slip such as 1-100000000 must not try to build millions of paths.
    if (frameCount > MAXIMUM_IMAGE_SEQUENCE_FRAMES)
    {
        logger->Error(QString("Failed to parse source path. Too many frames (%1, at most %2): %3")
                          .arg(frameCount)
                          .arg(MAXIMUM_IMAGE_SEQUENCE_FRAMES)
                          .arg(path));
        return false;
    }

    // Frames without files are allowed (a render still running), but only so
    // many beyond the files there are: the paths held follow the real files.
    if (frameCount > IMAGE_SEQUENCE_FRAMES_WITHOUT_FILES)
    {
        QFileInfo const pattern(prefix);
        // Counts the files in the prefix's folder that start with its file-name part and end in
        // the suffix; with the prefix "/r/shot." and ".exr", that is "shot.*.exr".
        qint64 const files = QDir(pattern.path())
                                 .entryList({pattern.fileName() + QLatin1Char('*') + suffix}, QDir::Files)
                                 .size();
        if (frameCount > files + IMAGE_SEQUENCE_FRAMES_WITHOUT_FILES)
        {
            logger->Error(QString("Failed to parse source path. Too many frames (%1) for the %2 files found: %3")
                              .arg(frameCount)
                              .arg(files)
                              .arg(path));
            return false;
        }
    }

    // New paths are appended after any already in the list.
    paths.reserve(paths.size() + frameCount);
    for (auto const& [first, last] : ranges)
    {
        for (qint64 frame = first; frame <= last; ++frame)
            paths.append(prefix + QString::number(frame).rightJustified(padding, '0') + suffix);
    }
    return true;
}

QString FileHelpers::BuildImageSequencePath(QString const& path)
{
    return path;
}

QList<QString> FileHelpers::BuildImageSequencePaths(QList<QString> const& paths)
{
    return paths;
}

QString FileHelpers::BuildImageSequencePathFromHashedPath(QString const& path)
{
    QFileInfo const info(path);
    QString const suffix = info.suffix();
    // An existing file, or one whose name does not end in '#' before its suffix, goes through
    // BuildImageSequencePath.
    if (info.exists() || !path.endsWith("#." + suffix))
        return BuildImageSequencePath(path);

    // completeBaseName keeps everything up to the last dot, so "shot.####.exr" gives "shot.####"
    // and then "shot." once the '#' are cut. The first file by name that starts so and whose
    // suffix ends with the same suffix is returned; otherwise the path comes back as given.
    QString baseName = info.completeBaseName();
    while (baseName.endsWith('#'))
        baseName.chop(1);

    QFileInfoList const candidates =
        QDir(info.absolutePath()).entryInfoList({baseName + "*"}, QDir::Files, QDir::Name);
    for (QFileInfo const& candidate : candidates)
    {
        if (candidate.suffix().endsWith(suffix))
            return candidate.absoluteFilePath();
    }
    return path;
}

QList<QString> FileHelpers::ImportablePaths(QList<QString> const& paths, bool groupImageSequences, bool reverse)
{
    QList<QString> kept;
    for (QString const& path : paths)
    {
        // A trailing '@' keeps a path whatever its extension, with the '@' removed.
        if (path.endsWith(QLatin1Char('@')))
        {
            kept.append(path.chopped(1));
        }
        else if (IsSupportedMediaFilePath(path))
        {
            kept.append(path);
        }
    }
    // Case-insensitive sorting and reversing happen only when grouping.
    if (groupImageSequences)
    {
        kept = BuildImageSequencePaths(kept);
        kept.sort(Qt::CaseInsensitive);
        if (reverse)
        {
            std::reverse(kept.begin(), kept.end());
        }
    }
    return kept;
}

QList<QUrl> FileHelpers::ValidFileDropUrls(QList<QUrl> urls, bool allowFolder, bool allowProject)
{
    QList<QUrl> valid;
    // A single dropped folder stands for its files, one level deep, sorted by name ignoring case
    // and limited to media files; with allowFolder false, nothing is accepted.
    if (urls.size() == 1 && QFileInfo(urls.first().toLocalFile()).isDir())
    {
        if (!allowFolder)
            return valid;

        QDir const folder(urls.first().toLocalFile());
        QString const folderPath = folder.absolutePath();
        for (QString const& name : folder.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase))
        {
            QString const filePath = QString("%1/%2").arg(folderPath, name);
            if (IsSupportedMediaFilePath(filePath))
                valid.append(QUrl::fromLocalFile(filePath));
        }
        return valid;
    }

    for (QUrl const& url : urls)
    {
        QFileInfo const info(url.toLocalFile());
        // Folders and missing files among several URLs are skipped.
        if (!info.isFile())
            continue;

        if (IsSupportedMediaFilePath(info.filePath()))
        {
            valid.append(url);
        }
        else if (allowProject && IsSupportedProjectFilePath(info.filePath()))
        {
            // An accepted project file replaces the whole result, including any media found before
            // it.
            return {url};
        }
    }
    return valid;
}

QList<QString> FileHelpers::RefusedDropFiles(QList<QUrl> const& urls)
{
    QList<QString> refused;
    for (QUrl const& url : urls)
    {
        QString const path = url.toLocalFile();
        // Only existing local files of neither kind are reported; folders and remote URLs are not.
        if (url.isLocalFile() && QFileInfo(path).isFile() && !IsSupportedMediaFilePath(path) &&
            !IsSupportedProjectFilePath(path))
            refused.append(path);
    }
    return refused;
}

void FileHelpers::ReportRefusedFileType(QString const& path)
{
    Logger::GetInstance()->Error(QStringLiteral("%1 is not a media file type the player opens").arg(path));
}

QList<QString> FileHelpers::UrlsToLocalFiles(QList<QUrl> const& urls)
{
    QList<QString> files;
    for (QUrl const& url : urls)
    {
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
    return files;
}

QList<QString> FileHelpers::FilePathsFromTextFile(QString const& path)
{
    QList<QString> paths;
    // A list of paths is read like a project file: a FIFO or a device named
    // .txt would block the start-up for good.
    QByteArray bytes;
    QString reason;
    // When UserFileGuard refuses the file, with MAXIMUM_PROJECT_FILE_SIZE as the limit, a warning
    // is logged and the list stays empty.
    if (!UserFileGuard::ReadAll(path, UserFileGuard::MAXIMUM_PROJECT_FILE_SIZE, bytes, reason))
    {
        Logger::GetInstance()->Warning(QStringLiteral("Failed to read file list: %1 (%2)").arg(path, reason));
        return paths;
    }
    for (QString line : QString::fromUtf8(bytes).split(QLatin1Char('\n')))
    {
        // Lines are trimmed and blank ones dropped, so CRLF line ends and indentation do not reach
        // the paths.
        line = line.trimmed();
        if (!line.isEmpty())
            paths.append(line);
    }
    return paths;
}

void FileHelpers::ShowInFolder(QString const& path)
{
    QFileInfo const info(path);
    // Missing paths are ignored without a message.
    if (!info.exists())
        return;

    // The path is handed over as data only, never spliced into a script or command line.
    QString const folderPath = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    // A folder is shown as itself and a file by its containing folder; PlatformIntegration gets
    // the full path and a callback that opens that folder with the desktop's default handler.
    PlatformIntegration::ShowInFileManager(info.absoluteFilePath(), [folderPath]
    {
        QDesktopServices::openUrl(QUrl::fromLocalFile(folderPath));
    });
}
