/*
 * Wraps a real-time pitch-preserving stretcher for interleaved float audio. FillInputBuffer splits
 * the bytes into per-channel input. Process feeds that input to the stretcher in pieces and clears
 * it. Retrieve, called after each piece, gathers the stretched output back into one interleaved
 * buffer, leaving out the stretcher's start delay. FillOutputBuffer hands that buffer out as bytes
 * and empties it. Reset restarts the stretcher and primes it with silence, so the calls go fill
 * input, Process, then take output.
 */
#include "media/audio/AudioStretcher.h"

#include "app/Settings.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cstring>

namespace
{
// 1024 + 8192 + 8192: more than one process() call of the finer engine gives.
size_t const BUFFER_FRAMES = 17408;
// Input is fed in pieces of at most this many frames. Feeding only what
// getSamplesRequired() asks for means a few frames per call while the
// stretcher warms up, hundreds of calls for one tick's audio.
size_t const PROCESS_FRAMES = 1024;
} // namespace

AudioStretcher::AudioStretcher(QObject* parent)
    : AudioStretcher(AudioOutputFormat::FromSettings(), parent)
{
}

// Real-time mode with the finer engine, starting at time ratio 1 and pitch scale 1.
AudioStretcher::AudioStretcher(AudioOutputFormat const& format, QObject* parent)
    : QObject(parent)
    , mStretcher(std::make_unique<RubberBand::RubberBandStretcher>(
          static_cast<size_t>(format.sampleRate), static_cast<size_t>(format.channelCount),
          RubberBand::RubberBandStretcher::OptionProcessRealTime | RubberBand::RubberBandStretcher::OptionEngineFiner,
          1.0, 1.0))
{
    // Process never passes more than PROCESS_FRAMES per call, so the stretcher can size its own
    // buffers for that.
    mStretcher->setMaxProcessSize(PROCESS_FRAMES);
    size_t const channels = static_cast<size_t>(format.channelCount);
    mInput.resize(channels);
    for (std::vector<float>& channel : mInput)
    {
        // Reserved so one tick's pushes up to BUFFER_FRAMES per channel need no reallocation.
        channel.reserve(BUFFER_FRAMES);
    }
    mInputPointers.assign(channels, nullptr);
    // Output buffers have a fixed size of BUFFER_FRAMES; the pointers taken below stay valid only
    // while these vectors are not resized.
    mOutputBuffers.assign(channels, std::vector<float>(BUFFER_FRAMES, 0.0f));
    for (std::vector<float>& buffer : mOutputBuffers)
    {
        mOutputPointers.push_back(buffer.data());
    }
    mOutput.reserve(BUFFER_FRAMES * channels);
    // Reset here too, so even the first output begins at the first input sample.
    Reset();
}

AudioStretcher::~AudioStretcher() = default;

void AudioStretcher::Reset()
{
    mStretcher->reset();
    // Read after reset(): the silence to feed before real input, and the output frames to discard
    // before real output appears.
    mStartPad = static_cast<long long>(mStretcher->getPreferredStartPad());
    mStartDelay = static_cast<long long>(mStretcher->getStartDelay());
    for (std::vector<float>& channel : mInput)
    {
        // Replaces any unprocessed input with mStartPad frames of silence per channel.
        channel.assign(static_cast<size_t>(mStartPad), 0.0f);
    }
    mOutput.clear();
    // Feeds the silence at once; its output is counted against mStartDelay by Retrieve.
    Process();
}

void AudioStretcher::Process()
{
    // All channels hold the same frame count, since FillInputBuffer and Reset grow them together.
    size_t const count = mInput.front().size();
    size_t offset = 0;
    while (offset < count)
    {
        // For example, 2500 queued frames go in as pieces of 1024, 1024 and 452.
        size_t const chunk = std::min(count - offset, PROCESS_FRAMES);
        for (size_t channel = 0; channel < mInput.size(); ++channel)
        {
            mInputPointers[channel] = mInput[channel].data() + offset;
        }
        // The final flag stays false: the stream is never marked as ended.
        mStretcher->process(mInputPointers.data(), chunk, false);
        offset += chunk;
        // Draining after each piece keeps output from one piece within the fixed output buffers.
        Retrieve();
    }
    for (std::vector<float>& channel : mInput)
    {
        channel.clear();
    }
}

void AudioStretcher::Retrieve()
{
    // At low speeds one call can make more than the buffers hold: take it in
    // buffer-sized pieces.
    int available = 0;
    while ((available = mStretcher->available()) > 0)
    {
        size_t const frames =
            mStretcher->retrieve(mOutputPointers.data(), std::min(static_cast<size_t>(available), BUFFER_FRAMES));
        // Stops rather than looping again when the stretcher gives nothing despite reporting
        // frames available.
        if (frames == 0)
        {
            return;
        }
        // For example, with 3000 frames of delay left, a batch of 1024 is dropped whole and 1976
        // remain; later, a batch of 1024 with 200 left keeps frames 200 to 1023.
        size_t const dropped = static_cast<size_t>(std::min<long long>(mStartDelay, static_cast<long long>(frames)));
        mStartDelay -= static_cast<long long>(dropped);
        for (size_t frame = dropped; frame < frames; ++frame)
        {
            for (std::vector<float> const& buffer : mOutputBuffers)
            {
                // Frame-major, channel-minor order re-interleaves the channels.
                mOutput.push_back(buffer[frame]);
            }
        }
    }
}

void AudioStretcher::FillInputBuffer(QByteArray const& bytes)
{
    size_t const channels = mInput.size();
    // For example, 2 channels and 4100 bytes give 4100 / 8 = 512 frames, and the last 4 bytes are
    // ignored.
    size_t const frames = static_cast<size_t>(bytes.size()) / (channels * sizeof(float));
    auto const* samples = reinterpret_cast<unsigned char const*>(bytes.constData());
    for (size_t frame = 0; frame < frames; ++frame)
    {
        for (size_t channel = 0; channel < channels; ++channel)
        {
            // The array's data need not be float-aligned.
            float sample = 0.0f;
            std::memcpy(&sample, samples + (frame * channels + channel) * sizeof(float), sizeof(float));
            mInput[channel].push_back(sample);
        }
    }
}

void AudioStretcher::FillOutputBuffer(QByteArray& bytes)
{
    // Bytes are the floats in their in-memory layout, interleaved as Retrieve stored them.
    bytes.append(reinterpret_cast<char const*>(mOutput.data()), static_cast<qsizetype>(mOutput.size() * sizeof(float)));
    mOutput.clear();
}

void AudioStretcher::SetPlaybackMultiplier(float multiplier)
{
    if (multiplier <= 0.0f)
    {
        return; // a speed is never zero or negative; the direction is separate
    }
    mMultiplier = multiplier;
    // The time ratio is the inverse of speed: a multiplier of 2 gives 0.5, so output is half as
    // long.
    mStretcher->setTimeRatio(1.0f / multiplier);
}

float AudioStretcher::PlaybackMultiplier() const
{
    return mMultiplier;
}

int AudioStretcher::SamplesRequired() const
{
    // The stretcher's size_t count, narrowed to int.
    return static_cast<int>(mStretcher->getSamplesRequired());
}
