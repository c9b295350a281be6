#pragma once

#include <QString>
#include <QStringList>

// Where the generated test media lies (tests/media/make_test_media.sh).
namespace TestMedia
{
QString Dir();
QString Path(QString const& name);
// The tests' own folder (tests/ of the source tree), for its scripts.
QString ScriptsDir();
// The one-line-per-frame MD5 list `ffmpeg -f framemd5` prints for a file's
// first video stream as yuv420p, in decode order; empty when ffmpeg failed.
QStringList FrameMd5(QString const& path, QStringList const& inputOptions = {});
// The same in another pixel format, through the given filters (e.g. a scale
// that names the matrix and range the input is read by).
QStringList FrameMd5As(QString const& path, QString const& pixelFormat, QString const& filters);
}
