#include "support/TestMedia.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStringList>

namespace TestMedia
{

QString Dir()
{
    QString const fromEnvironment = QProcessEnvironment::systemEnvironment().value("TESSARIN_TEST_MEDIA_DIR");
    return fromEnvironment.isEmpty() ? QStringLiteral(TESSARIN_TEST_MEDIA_DIR) : fromEnvironment;
}

QString Path(QString const& name)
{
    return QDir(Dir()).filePath(name);
}

QString ScriptsDir()
{
    return QStringLiteral(TESSARIN_TEST_SCRIPTS_DIR);
}

namespace
{

// ffmpeg's framemd5 lines of a generated file are the same for every test,
// share and build tree that asks: the first to ask keeps them in the media
// folder under a name made of the whole command and the file's size and time
// of change, and the others read them there. A file outside that folder is
// always decoded.
QString KeptReferencePath(QString const& path, QStringList const& arguments)
{
    QFileInfo const file(path);
    QDir const media(Dir());
    if (!file.isFile() || !file.absoluteFilePath().startsWith(media.absolutePath() + '/'))
    {
        return {};
    }
    QCryptographicHash key(QCryptographicHash::Md5);
    key.addData(arguments.join(QChar(0x1f)).toUtf8());
    key.addData(QByteArray::number(file.size()) + ' ' +
                QByteArray::number(file.lastModified().toMSecsSinceEpoch()));
    return media.filePath(".references/" + QString::fromLatin1(key.result().toHex()) + ".framemd5");
}

QStringList RunFrameMd5(QString const& path, QStringList const& inputOptions, QStringList const& outputOptions)
{
    QStringList arguments{"-nostdin", "-v", "error"};
    arguments << inputOptions << "-i" << path << "-map" << "0:v:0" << "-fps_mode" << "passthrough"
              << "-enc_time_base" << "-1"
              // Pictures in other formats converted as the player converts them.
              << "-sws_flags" << "bilinear+full_chroma_int+accurate_rnd" << outputOptions << "-f" << "framemd5"
              << "-";
    QString const keptPath = KeptReferencePath(path, arguments);
    QByteArray output;
    QFile kept(keptPath);
    if (!keptPath.isEmpty() && kept.open(QIODevice::ReadOnly))
    {
        output = kept.readAll();
    }
    else
    {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", arguments);
        if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        {
            return {};
        }
        output = ffmpeg.readAllStandardOutput();
        if (!keptPath.isEmpty() && QDir().mkpath(QFileInfo(keptPath).path()))
        {
            // Written whole under a temporary name, then renamed: a test
            // beside this one reads all of it or none.
            QSaveFile save(keptPath);
            if (save.open(QIODevice::WriteOnly) && save.write(output) == output.size())
            {
                save.commit();
            }
        }
    }
    QStringList md5s;
    for (QString const& line : QString::fromUtf8(output).split('\n'))
    {
        if (line.startsWith('#') || line.trimmed().isEmpty())
        {
            continue;
        }
        md5s << line.section(',', -1).trimmed();
    }
    return md5s;
}

} // namespace

QStringList FrameMd5(QString const& path, QStringList const& inputOptions)
{
    return RunFrameMd5(path, inputOptions, {"-pix_fmt", "yuv420p"});
}

QStringList FrameMd5As(QString const& path, QString const& pixelFormat, QString const& filters)
{
    return RunFrameMd5(path, {}, {"-vf", filters, "-pix_fmt", pixelFormat});
}

} // namespace TestMedia
