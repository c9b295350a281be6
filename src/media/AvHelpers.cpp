/*
 * Small helpers around the media libraries and the output audio format. Every size and duration
 * conversion goes through AudioOutputFrameSize, which is the bytes of one float sample times the
 * channel count, so sizes and microseconds convert in whole sample frames. The overloads without a
 * format read it from the settings and pass it on to the ones that take it. FindStreamInfo runs
 * the stream probe with each decoder's picture size capped by the cache budget from
 * MaximumPicturePixels.
 */
#include "media/AvHelpers.h"

#include "media/cache/CacheBudget.h"
#include "media/FfmpegLog.h"
#include "media/input/MediaInput.h"

#include "app/Settings.h"

#include <QAudioDevice>
#include <QByteArray>

#include <algorithm>
#include <vector>
#include <QMediaDevices>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/time.h>
}

namespace
{
int const OUTPUT_BYTES_PER_SAMPLE = av_get_bytes_per_sample(AV_SAMPLE_FMT_FLT);
} // namespace

long long AvHelpers::AvGetTime()
{
    return av_gettime_relative();
}

double AvHelpers::FrameRateToFrameStep(double frameRate)
{
    // Gives microseconds between frames: 25 frames a second gives 1 / 25 * 1e6 = 40000.
    return 1.0 / frameRate * 1e6;
}

int AvHelpers::AudioOutputMaxChannelCount()
{
    return QMediaDevices::defaultAudioOutput().maximumChannelCount();
}

AVSampleFormat AvHelpers::AudioOutputSampleFormat()
{
    return AV_SAMPLE_FMT_FLT;
}

int AvHelpers::AudioOutputBytesPerSample()
{
    return OUTPUT_BYTES_PER_SAMPLE;
}

long long AvHelpers::AudioOutputFrameSize(AudioOutputFormat const& format)
{
    return static_cast<long long>(OUTPUT_BYTES_PER_SAMPLE) * format.channelCount;
}

QString AvHelpers::AudioOutputRawFormatName()
{
    // ffmpeg names its raw PCM formats by kind, bits and byte order.
    AVSampleFormat const format = AudioOutputSampleFormat();
    QString kind;
    // With AV_SAMPLE_FMT_FLT this takes the f case: f, then 4 * 8 = 32 bits, then the byte order,
    // which gives f32le on a little-endian machine. u8 has no byte order and returns at once.
    switch (format)
    {
    case AV_SAMPLE_FMT_U8:
        return QStringLiteral("u8");
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
        kind = QStringLiteral("s");
        break;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL:
        kind = QStringLiteral("f");
        break;
    default:
        return QString(); // planar: no raw format reads it interleaved
    }
    return kind + QString::number(av_get_bytes_per_sample(format) * 8) +
           (Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? QStringLiteral("le") : QStringLiteral("be"));
}

QString AvHelpers::AudioOutputChannelLayoutName(int channelCount)
{
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channelCount);
    char name[128] = {};
    int const length = av_channel_layout_describe(&layout, name, sizeof(name));
    av_channel_layout_uninit(&layout);
    // av_channel_layout_describe returns a negative error on failure, and then the name is empty.
    return length > 0 ? QString::fromUtf8(name) : QString();
}

long long AvHelpers::AudioOutputSizeForDuration(long long duration, AudioOutputFormat const& format)
{
    // With 48000 Hz, 2 channels and one second (1e6 µs), this is 48000 samples times 8 bytes =
    // 384000 bytes. The sample count is truncated, so no partial frame is counted.
    auto const samples = static_cast<long long>(format.sampleRate * (duration / 1e6));
    return samples * AudioOutputFrameSize(format);
}

long long AvHelpers::AudioOutputDurationForSize(long long size, AudioOutputFormat const& format)
{
    // 64-bit sample count: an hour of audio already passes 2^31 bytes.
    long long const samples = size / AudioOutputFrameSize(format);
    // 384000 bytes at 48000 Hz stereo is 384000 / 8 = 48000 frames, which is 1000000 µs. A
    // trailing partial frame is dropped by the integer division.
    return static_cast<long long>(static_cast<double>(samples) / format.sampleRate * 1e6);
}

long long AvHelpers::AudioOutputSamplesPerChannel(long long size, AudioOutputFormat const& format)
{
    return size / AudioOutputFrameSize(format);
}

long long AvHelpers::AudioOutputSizeForDuration(long long duration)
{
    return AudioOutputSizeForDuration(duration, AudioOutputFormat::FromSettings());
}

long long AvHelpers::AudioOutputDurationForSize(long long size)
{
    return AudioOutputDurationForSize(size, AudioOutputFormat::FromSettings());
}

long long AvHelpers::AudioOutputSamplesPerChannel(long long size)
{
    return AudioOutputSamplesPerChannel(size, AudioOutputFormat::FromSettings());
}

bool AvHelpers::CanOpenInput(QString const& path)
{
    AVFormatContext* context = nullptr;
    MediaInput input;
    // Only whether the open succeeds matters: a context that opened is closed at once.
    int const result = input.Open(&context, path);
    if (result < 0)
    {
        return false;
    }
    input.Close(&context);
    return true;
}

QString AvHelpers::ErrorText(int error)
{
    // An unknown code gets a text that names its number.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    return QString::fromUtf8(text);
}

int AvHelpers::FindStreamInfo(AVFormatContext* context, int cacheMegabytes)
{
    unsigned int const streamCount = context->nb_streams;
    // avformat_find_stream_info takes one option dictionary per stream. The vector keeps at least
    // one slot, and a file with no streams passes nullptr instead.
    std::vector<AVDictionary*> options(std::max(streamCount, 1U), nullptr);
    QByteArray const maxPixels = QByteArray::number(MaximumPicturePixels(cacheMegabytes));
    for (unsigned int s = 0; s < streamCount; ++s)
    {
        av_dict_set(&options[s], "max_pixels", maxPixels.constData(), 0);
    }
    int result = 0;
    {
        // Its decoders start wherever the file does: what they cannot
        // decode before a key picture is no news (the parse reports a failure).
        FfmpegLog::ThreadQuiet const quiet;
        result = avformat_find_stream_info(context, streamCount > 0 ? options.data() : nullptr);
    }
    // Runs whatever the probe returned, freeing each dictionary av_dict_set made.
    for (AVDictionary*& dictionary : options)
    {
        av_dict_free(&dictionary);
    }
    return result;
}

long long AvHelpers::MaximumPicturePixels(int cacheMegabytes)
{
    // A cache size of zero or less counts as 1 MB, so the cap is never zero.
    long long const cacheBytes = std::max(cacheMegabytes, 1) * CacheBudget::BYTES_PER_MEGABYTE;
    return std::max(cacheBytes / 4, 1LL);
}
