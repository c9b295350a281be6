/*
 * Decides whether a file can be played by opening it through MediaInput, letting
 * AvHelpers::FindStreamInfo parse its streams, and looking for an audio or video stream whose
 * codec has a decoder. The open deadline covers the open and the stream search only. Each failure
 * after the regular-file check leaves a readable reason through SetReason, and once Open succeeds
 * the input is closed on both the found and not-found paths.
 */
#include "media/input/MediaProbe.h"

#include "media/AvHelpers.h"
#include "media/input/MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace
{
// FORMAT_REFUSED is an ordinary FFmpeg code (demuxer not found), so it is matched first to report
// a refused format rather than FFmpeg's generic text.
QString ErrorText(int error)
{    if (error == MediaInput::FORMAT_REFUSED)
    {
        return QStringLiteral("not a media format the player reads");
    }
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof(text));
    return QString::fromUtf8(text);
}

void SetReason(QString* reason, QString const& text)
{
    if (reason)
    {
        *reason = text;
    }
}
} // namespace

bool MediaProbe::HasStreamWithDecoder(QString const& path, int cacheMegabytes, QString* reason,
                                      std::function<bool()> stopRequested)
{
    if (!MediaInput::IsRegularFile(path))
    {
        SetReason(reason, QStringLiteral("not a regular file"));
        return false;
    }
    MediaInput input;
    input.SetStopQuery(std::move(stopRequested));
    AVFormatContext* context = nullptr;
    int const opened = input.Open(&context, path);
    if (opened < 0)
    {
        SetReason(reason, ErrorText(opened));
        return false;
    }

    int const found = AvHelpers::FindStreamInfo(context, cacheMegabytes);
    // From here only a stop can interrupt the input.
    input.EndOpening();

    bool decodable = false;
    if (found < 0)
    {
        SetReason(reason, ErrorText(found));
    }
    else
    {
        for (unsigned int s = 0; s < context->nb_streams && !decodable; ++s)
        {
            AVStream const* const stream = context->streams[s];
            AVMediaType const type = stream->codecpar->codec_type;
            // An attached picture (cover art) is a video stream that holds one image, so it does
            // not count as playable.
            decodable = !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
                        (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO) &&
                        avcodec_find_decoder(stream->codecpar->codec_id) != nullptr;
        }
        if (!decodable)
        {
            SetReason(reason, QStringLiteral("no decodable audio or video stream"));
        }
    }
    input.Close(&context);
    return decodable;
}
