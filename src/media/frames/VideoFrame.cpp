/*
 * Builds VideoFrame objects from decoded planes, copied or adopted. A copy keeps its source's
 * strided layout in pool buffers wrapped by QImages, or, when packed, one tight buffer without
 * images. An adopted frame owns the converter's buffer or keeps the decoder's picture alive and
 * wraps it read-only. Missing planes or a non-positive size give the black 1 x 1 frame instead.
 */
#include "media/frames/VideoFrame.h"

#include "model/VideoStreamInfo.h"

#include <cstring>
#include <limits>

namespace
{

// Copies rows bytes wide from a plane with its own stride into a tight or
// strided destination; in one piece when both strides match the row.
void CopyRows(uint8_t* destination, int destinationStride, uint8_t const* source, int sourceStride, int rowBytes,
              int rows)
{
    // Equal strides mean no padding on either side, so all rows form one contiguous run.
    if (sourceStride == rowBytes && destinationStride == rowBytes)
    {
        std::memcpy(destination, source, static_cast<size_t>(rowBytes) * rows);
        return;
    }
    for (int row = 0; row < rows; ++row)
    {
        // Only rowBytes of each row are copied: source padding is dropped and destination padding
        // is left as it was.
        std::memcpy(destination + static_cast<size_t>(row) * destinationStride,
                    source + static_cast<size_t>(row) * sourceStride, rowBytes);
    }
}

// Chroma of 4:2:0 covers odd sizes with one more row and column.
int HalfRoundedUp(int size)
{
    return (size + 1) / 2;
}

bool HasPlaneData(uint8_t const* const* planes, int const* lineSizes, VideoFramePixelFormat format)
{
    if (!planes || !lineSizes)
    {
        return false;
    }
    // The format alone sets the plane count: three for YUV420P, one for any other.
    int const planeCount = format == VideoFramePixelFormat::YUV420P ? 3 : 1;
    for (int i = 0; i < planeCount; ++i)
    {
        // A null plane or a zero or negative line size counts as no data.
        if (!planes[i] || lineSizes[i] <= 0)
        {
            return false;
        }
    }
    return true;
}

} // namespace

VideoFrame::VideoFrame(uint8_t const* const* sourcePlanes, int const* lineSizes, int width, int height,
                       VideoFramePixelFormat format, long long packetStart, VideoStreamInfo* stream, bool packed)
    : pixelFormat(format)
    , packetStartTime(packetStart)
    , packetEndTime(packetStart)
    , streamInfo(stream)
{
    // An empty frame keeps width and height at 1 and gets no plane buffers.
    if (!HasPlaneData(sourcePlanes, lineSizes, format) || width <= 0 || height <= 0)
    {
        MakeEmpty();
        return;
    }
    this->width = width;
    this->height = height;
    if (packed)
    {
        CopyPacked(sourcePlanes, lineSizes, width, height);
    }
    else
    {
        CopyPlanes(sourcePlanes, lineSizes, height);
    }
    if (stream)
    {
        // Without stream info the end time stays at the start; otherwise, e.g., start 1000 with a
        // frameStep of 40 ends at 1040.
        packetEndTime = packetStart + static_cast<long long>(stream->frameStep);
    }
}

VideoFrame::VideoFrame(VideoFramePlanes adopted, int width, int height, VideoFramePixelFormat format,
                       long long packetStart, VideoStreamInfo* stream)
    : pixelFormat(format)
    , packetStartTime(packetStart)
    , packetEndTime(packetStart)
    , streamInfo(stream)
{
    uint8_t const* const data[3] = {adopted.data[0], adopted.data[1], adopted.data[2]};
    // A buffer holds the planes from its first byte on.
    bool const held = adopted.buffer ? adopted.buffer.get() == adopted.data[0] : adopted.picture != nullptr;
    if (!HasPlaneData(data, adopted.lineSizes, format) || width <= 0 || height <= 0 || !held)
    {
        MakeEmpty();
        return;
    }
    // Without a buffer of its own the frame points into the decoder's picture, so its images are
    // built over const data.
    bool const readOnly = !adopted.buffer;
    decodedPicture = std::move(adopted.picture);
    int const planeCount = format == VideoFramePixelFormat::YUV420P ? 3 : 1;
    for (int i = 0; i < planeCount; ++i)
    {
        // The first plane owns the buffer; the others lie inside it.
        planeData[i] = i == 0 && !readOnly ? std::move(adopted.buffer) : VideoFrameBufferPool::Borrow(adopted.data[i]);
    }
    int lineSizes[3] = {adopted.lineSizes[0], adopted.lineSizes[1], adopted.lineSizes[2]};
    WrapPlanes(height, readOnly, lineSizes);
    byteSize = adopted.byteSize;
    if (stream)
    {
        packetEndTime = packetStart + static_cast<long long>(stream->frameStep);
    }
}

void VideoFrame::MakeEmpty()
{
    emptyFrame = true;
    // The end time becomes the largest value, while the start stays the packet start.
    packetEndTime = std::numeric_limits<long long>::max();
    planes[0] = QImage(1, 1, QImage::Format_RGB888);
    planes[0].fill(Qt::black);
}

void VideoFrame::WrapPlanes(int height, bool readOnly, int const* lineSizes)
{
    if (pixelFormat != VideoFramePixelFormat::YUV420P)
    {
        // The image spans the whole line so padding columns belong to it.
        int const bytesPerPixel = VideoFramePixelFormatBytesPerPixel(pixelFormat);
        QImage::Format const imageFormat =
            pixelFormat == VideoFramePixelFormat::RGBA ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
        // The width is the line size over bytes per pixel; e.g., a 7680-byte RGBA line gives 1920
        // pixels. Qt copies a const-data image before any write.
        planes[0] = readOnly ? QImage(static_cast<uchar const*>(planeData[0].get()), lineSizes[0] / bytesPerPixel,
                                      height, lineSizes[0], imageFormat)
                             : QImage(planeData[0].get(), lineSizes[0] / bytesPerPixel, height, lineSizes[0],
                                      imageFormat);
        return;
    }
    int const chromaHeight = HalfRoundedUp(height);
    int const heights[3] = {height, chromaHeight, chromaHeight};
    for (int i = 0; i < 3; ++i)
    {
        // Each YUV plane is a Grayscale8 image as wide as its line; luma has full height, chroma
        // has half, rounded up (1081 rows give 541).
        planes[i] = readOnly ? QImage(static_cast<uchar const*>(planeData[i].get()), lineSizes[i], heights[i],
                                      lineSizes[i], QImage::Format_Grayscale8)
                             : QImage(planeData[i].get(), lineSizes[i], heights[i], lineSizes[i],
                                      QImage::Format_Grayscale8);
    }
}

void VideoFrame::CopyPlanes(uint8_t const* const* sourcePlanes, int const* lineSizes, int height)
{
    if (pixelFormat != VideoFramePixelFormat::YUV420P)
    {
        // The whole strided plane is copied, padding included, so the source line sizes stay valid
        // for the copy.
        size_t const size = static_cast<size_t>(lineSizes[0]) * height;
        planeData[0] = VideoFrameBufferPool::Allocate(size);
        std::memcpy(planeData[0].get(), sourcePlanes[0], size);
        WrapPlanes(height, false, lineSizes);
        byteSize = static_cast<long long>(size);
        return;
    }
    int const chromaHeight = HalfRoundedUp(height);
    int const heights[3] = {height, chromaHeight, chromaHeight};
    for (int i = 0; i < 3; ++i)
    {
        // Example: 1920 x 1080 with line sizes 1920, 960, 960 copies 2,073,600 luma bytes plus
        // 518,400 per chroma plane, 3,110,400 in byteSize.
        size_t const size = static_cast<size_t>(lineSizes[i]) * heights[i];
        planeData[i] = VideoFrameBufferPool::Allocate(size);
        std::memcpy(planeData[i].get(), sourcePlanes[i], size);
        byteSize += static_cast<long long>(size);
    }
    WrapPlanes(height, false, lineSizes);
}

void VideoFrame::CopyPacked(uint8_t const* const* sourcePlanes, int const* lineSizes, int width, int height)
{
    if (pixelFormat != VideoFramePixelFormat::YUV420P)
    {
        int const rowBytes = width * VideoFramePixelFormatBytesPerPixel(pixelFormat);
        byteSize = static_cast<long long>(rowBytes) * height;
        packedData = std::make_unique<uint8_t[]>(static_cast<size_t>(byteSize));
        CopyRows(packedData.get(), rowBytes, sourcePlanes[0], lineSizes[0], rowBytes, height);
        return;
    }
    // Chroma rounds up, so odd sizes keep their last column and row. Example: 5 x 3 gives 3 x 2
    // chroma, 15 + 6 + 6 = 27 bytes.
    int const chromaWidth = HalfRoundedUp(width);
    int const chromaHeight = HalfRoundedUp(height);
    long long const lumaSize = static_cast<long long>(width) * height;
    long long const chromaSize = static_cast<long long>(chromaWidth) * chromaHeight;
    byteSize = lumaSize + 2 * chromaSize;
    packedData = std::make_unique<uint8_t[]>(static_cast<size_t>(byteSize));
    uint8_t* destination = packedData.get();
    // Y, U, then V follow each other without gaps, each at its own tight width.
    CopyRows(destination, width, sourcePlanes[0], lineSizes[0], width, height);
    CopyRows(destination + lumaSize, chromaWidth, sourcePlanes[1], lineSizes[1], chromaWidth, chromaHeight);
    CopyRows(destination + lumaSize + chromaSize, chromaWidth, sourcePlanes[2], lineSizes[2], chromaWidth,
             chromaHeight);
}
