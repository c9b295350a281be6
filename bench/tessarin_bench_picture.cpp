/*
 * Gives a decoded picture's visible size, an MD5 over only its visible bytes, and a short name for
 * its pixel format. Md5 hashes one scan line at a time, so the padding past the visible width of
 * each line never enters the hash.
 */
#include "BenchPicture.h"

#include "media/frames/VideoFrame.h"
#include "model/VideoStreamInfo.h"

#include <QCryptographicHash>

namespace
{

// Only the first rowBytes of each of the first rows lines are hashed.
void AddRows(QCryptographicHash& hash, QImage const& plane, int rowBytes, int rows)
{
    for (int row = 0; row < rows; ++row)
    {
        hash.addData(QByteArrayView(plane.constScanLine(row), rowBytes));
    }
}

} // namespace

namespace BenchPicture
{

int Height(VideoFrame const& frame)
{
    return frame.planes[0].height();
}

int Width(VideoFrame const& frame)
{
    QImage const& luma = frame.planes[0];
    // The stride in pixels: a 2048-byte luma line at one byte per pixel gives 2048, even for a
    // 1920-wide picture.
    int const widest = static_cast<int>(luma.bytesPerLine() / VideoFramePixelFormatBytesPerPixel(frame.pixelFormat));
    VideoStreamInfo const* stream = frame.streamInfo;
    // The stream's width is taken only when it fits within the stride and its height matches the
    // plane's; otherwise the stride width stands.
    if (stream && stream->width > 0 && stream->width <= widest && stream->height == luma.height())
    {
        return stream->width;
    }
    return widest;
}

QString Md5(VideoFrame const& frame)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    int const width = Width(frame);
    int const height = Height(frame);
    if (frame.pixelFormat == VideoFramePixelFormat::YUV420P)
    {
        AddRows(hash, frame.planes[0], width, height);
        // Chroma planes are half size, rounded up: width 1921 gives 961 bytes per row.
        AddRows(hash, frame.planes[1], (width + 1) / 2, (height + 1) / 2);
        AddRows(hash, frame.planes[2], (width + 1) / 2, (height + 1) / 2);
    }
    else
    {
        AddRows(hash, frame.planes[0], width * VideoFramePixelFormatBytesPerPixel(frame.pixelFormat), height);
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString FormatName(VideoFramePixelFormat format)
{
    switch (format)
    {
    case VideoFramePixelFormat::RGB24:
        return QStringLiteral("rgb24");
    case VideoFramePixelFormat::RGBA:
        return QStringLiteral("rgba");
    case VideoFramePixelFormat::YUV420P:
        return QStringLiteral("yuv420p");
    }
    // A format outside the switch gives an empty name.
    return QString();
}

} // namespace BenchPicture
