#include "support/FileSizeLimit.h"

#include "media/export/ExportOutputFiles.h"

#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

class TestExportOutputFiles : public QObject
{
    Q_OBJECT

private slots:
    void AFailedMoveSaysWhy();
    void AFullDriveOnAnotherFileSystemSaysSo();
};

namespace
{
void WriteBytes(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}
} // namespace

void TestExportOutputFiles::AFailedMoveSaysWhy()
{
    QTemporaryDir dir;
    QString const rendered = dir.filePath("rendered.mp4");
    WriteBytes(rendered, "movie");
    QString reason;
    // A folder that is not there: the system's words.
    QVERIFY(!ExportOutputFiles::MoveIntoPlace(rendered, dir.filePath("gone/out.mp4"), true, "tag", {}, &reason));
    QCOMPARE(reason, QString::fromLocal8Bit(std::strerror(ENOENT)));
    // Something in its place that may not be replaced.
    QVERIFY(QDir(dir.path()).mkdir("taken"));
    reason.clear();
    QVERIFY(!ExportOutputFiles::MoveIntoPlace(rendered, dir.filePath("taken"), true, "tag", {}, &reason));
    QCOMPARE(reason, QString("a folder is in its place"));
    WriteBytes(dir.filePath("out.mp4"), "user's");
    reason.clear();
    QVERIFY(!ExportOutputFiles::MoveIntoPlace(rendered, dir.filePath("out.mp4"), false, "tag", {}, &reason));
    QCOMPARE(reason, QString("a file is already in its place"));
    QVERIFY(QFileInfo::exists(rendered));
}

void TestExportOutputFiles::AFullDriveOnAnotherFileSystemSaysSo()
{
    // The rendered file on one file system, its place on another: the move
    // is a copy, which the file size limit stops half-way as a full drive
    // would.
    QTemporaryDir here;
    QTemporaryDir there(QStringLiteral("/dev/shm/tessarin-XXXXXX"));
    struct stat hereStat {};
    struct stat thereStat {};
    if (!there.isValid() || stat(QFile::encodeName(here.path()).constData(), &hereStat) != 0 ||
        stat(QFile::encodeName(there.path()).constData(), &thereStat) != 0 || hereStat.st_dev == thereStat.st_dev)
    {
        QSKIP("no second file system to move across");
    }
    QString const rendered = there.filePath("rendered.mp4");
    WriteBytes(rendered, QByteArray(256 * 1024, 'x'));
    QString const output = here.filePath("out.mp4");
    QString reason;
    {
        FileSizeLimit const limit(64 * 1024);
        QVERIFY(!ExportOutputFiles::MoveIntoPlace(rendered, output, true, "tag", {}, &reason));
    }
    QCOMPARE(reason, QString::fromLocal8Bit(std::strerror(EFBIG)));
    // Nothing at the output that could be taken for it, and the file kept.
    QCOMPARE(QDir(here.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
    QCOMPARE(QFileInfo(rendered).size(), 256 * 1024);
}

QTEST_MAIN(TestExportOutputFiles)
#include "tst_exportoutputfiles.moc"
