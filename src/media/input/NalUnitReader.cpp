/*
 * Finds the key facts of H.264 and HEVC access units: whether a packet can start decoding (IDR,
 * random access, recovery point) and whether HEVC output may be unsure. The constructor reads the
 * stream's extradata: an avcC/hvcC record sets the length-prefix size and, for HEVC, feeds its
 * parameter sets through ReadUnit; start-code extradata goes through Read. Read splits a packet
 * into units by length prefix or start code, and ReadUnit records each unit's findings in the
 * AccessUnit. SPS and PPS units also update reader state (sub-layers, output flag) that later
 * packets' results depend on, so extradata and packets must reach the same reader in stream order.
 */
#include "media/input/NalUnitReader.h"

#include <algorithm>
#include <vector>

namespace
{

// Exp-Golomb and fixed-width reads over a NAL unit's payload with the
// emulation-prevention bytes taken out.
class BitReader
{
public:
    // Drops emulation-prevention bytes: a 3 after two zeros is skipped and the zero count
    // restarts, so 00 00 03 01 reads as 00 00 01.
    BitReader(uint8_t const* data, int size)
    {
        mBytes.reserve(static_cast<std::size_t>(size));
        int zeros = 0;
        for (int i = 0; i < size; ++i)
        {
            if (zeros >= 2 && data[i] == 3)
            {
                zeros = 0;
                continue;
            }
            zeros = data[i] == 0 ? zeros + 1 : 0;
            mBytes.push_back(data[i]);
        }
    }

    bool Failed() const { return mFailed; }
    // A partly read byte still counts as left, since mBit / 8 rounds down; the min keeps the
    // subtraction from wrapping.
    std::size_t BytesLeft() const { return mBytes.size() - std::min(mBytes.size(), mBit / 8); }

    unsigned Bit()
    {
        // Past the end every bit reads 0 and the reader stays failed, so callers check Failed
        // after a run of reads.
        if (mBit / 8 >= mBytes.size())
        {
            mFailed = true;
            return 0;
        }
        unsigned const bit = (mBytes[mBit / 8] >> (7 - mBit % 8)) & 1U;
        ++mBit;
        return bit;
    }

    unsigned Bits(int count)
    {
        unsigned value = 0;
        for (int i = 0; i < count; ++i)
        {
            value = (value << 1) | Bit();
        }
        return value;
    }

    // Counts leading zeros, then adds the next that many bits to 2^zeros - 1: bits 0 0 1 1 1 give
    // zeros 2, then 3, so 3 + 3 = 6. More than 31 zeros would overflow the shift, so it fails
    // instead.
    unsigned Golomb()
    {
        int zeros = 0;
        while (Bit() == 0 && !mFailed)
        {
            if (++zeros > 31)
            {
                mFailed = true;
                return 0;
            }
        }
        return ((1U << zeros) - 1) + Bits(zeros);
    }

private:
    std::vector<uint8_t> mBytes;
    std::size_t mBit = 0;
    bool mFailed = false;
};

// Walks an SEI unit's messages (each: its type and size as runs of 0xff plus
// a byte, then the payload) up to the first of type wanted: true with bits at
// its payload.
bool FindSeiMessage(BitReader& bits, unsigned wanted)
{
    // Needs at least a type and a size byte, so a lone trailing byte ends the walk.
    while (bits.BytesLeft() > 1 && !bits.Failed())
    {
        unsigned payloadType = 0;
        unsigned byte = 0;
        // Bytes ff ff 05 give 255 + 255 + 5 = 515.
        while ((byte = bits.Bits(8)) == 0xff && !bits.Failed())
        {
            payloadType += 255;
        }
        payloadType += byte;
        unsigned payloadSize = 0;
        while ((byte = bits.Bits(8)) == 0xff && !bits.Failed())
        {
            payloadSize += 255;
        }
        payloadSize += byte;
        if (bits.Failed())
        {
            return false;
        }
        if (payloadType == wanted)
        {
            return true;
        }
        // Skips the payload of any other message, byte by byte.
        for (unsigned i = 0; i < payloadSize && !bits.Failed(); ++i)
        {
            bits.Bits(8);
        }
    }
    return false;
}

// NAL unit and SEI message types from the H.264 and HEVC standards; HEVC types 16 to 23 are the
// random-access pictures, of which 16 to 20 are BLA and IDR.
int const H264_IDR = 5;
int const H264_SEI = 6;
int const H264_SEI_RECOVERY_POINT = 6;
int const HEVC_BLA_FIRST = 16;
int const HEVC_IDR_LAST = 20;
int const HEVC_RANDOM_ACCESS_LAST = 23;
int const HEVC_SPS = 33;
int const HEVC_PPS = 34;
int const HEVC_SEI_PREFIX = 39;
int const HEVC_SEI_PICTURE_TIMING = 1;

} // namespace

NalUnitReader::NalUnitReader(AVCodecParameters const* parameters)
{
    // Any other codec returns before mCodec is set.
    if (!parameters || (parameters->codec_id != AV_CODEC_ID_H264 && parameters->codec_id != AV_CODEC_ID_HEVC))
    {
        return;
    }
    mCodec = parameters->codec_id;
    uint8_t const* extra = parameters->extradata;
    int const size = parameters->extradata_size;
    // A first byte of 1 is the configuration record's version; start-code extradata begins with a
    // zero byte.
    if (extra && size >= 7 && extra[0] == 1)
    {
        // avcC / hvcC: a configuration record, then length-prefixed units.
        if (mCodec == AV_CODEC_ID_H264)
        {
            // lengthSizeMinusOne sits in the low two bits of byte 4 (avcC) or byte 21 (hvcC).
            mLengthSize = (extra[4] & 3) + 1;
        }
        else if (size >= 23)
        {
            mLengthSize = (extra[21] & 3) + 1;
            ReadExtradata(extra, size);
        }
        else
        {
            // An hvcC shorter than its 23-byte header leaves the reader unusable.
            mCodec = AV_CODEC_ID_NONE;
        }
    }
    else if (extra && size > 0)
    {
        // Parameter sets in start codes.
        Read(extra, size);
    }
}

bool NalUnitReader::IsUsable() const
{
    return mCodec != AV_CODEC_ID_NONE;
}

bool NalUnitReader::IsHevc() const
{
    return mCodec == AV_CODEC_ID_HEVC;
}

bool NalUnitReader::OutputFlagPresent() const
{
    return mOutputFlagPresent;
}

int NalUnitReader::SubLayers() const
{
    return mSubLayers;
}

void NalUnitReader::ReadExtradata(uint8_t const* data, int size)
{
    // hvcC: 22 bytes of header, then arrays of units by type.
    int at = 22;
    // Each array has one byte of type, a two-byte unit count, then units with two-byte lengths; a
    // truncated array ends the read.
    int const arrays = data[at++];
    for (int a = 0; a < arrays && at + 3 <= size; ++a)
    {
        int const count = data[at + 1] << 8 | data[at + 2];
        at += 3;
        for (int i = 0; i < count && at + 2 <= size; ++i)
        {
            int const length = data[at] << 8 | data[at + 1];
            at += 2;
            if (at + length > size)
            {
                return;
            }
            // Only the reader state that SPS and PPS units set matters here.
            AccessUnit ignored;
            ReadUnit(data + at, length, ignored);
            at += length;
        }
    }
}

NalUnitReader::AccessUnit NalUnitReader::Read(uint8_t const* data, int size)
{
    AccessUnit unit;
    if (!IsUsable() || !data || size <= 0)
    {
        return unit;
    }
    if (mLengthSize > 0)
    {
        int at = 0;
        while (at + mLengthSize <= size)
        {
            unsigned length = 0;
            for (int i = 0; i < mLengthSize; ++i)
            {
                length = (length << 8) | data[at + i];
            }
            at += mLengthSize;
            // A length past the end returns before readable is set.
            if (length > static_cast<unsigned>(size - at))
            {
                return unit;
            }
            ReadUnit(data + at, static_cast<int>(length), unit);
            at += static_cast<int>(length);
        }
        // Readable only when the last unit ends exactly at size; spare bytes too few for a length
        // prefix leave it unset.
        unit.readable = at == size;
        return unit;
    }
    // Start codes: 00 00 01, units end where the next start code begins
    // (its leading zero bytes belong to no unit).
    int start = -1;
    for (int i = 0; i + 2 < size; ++i)
    {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
        {
            if (start >= 0)
            {
                int end = i;
                // Trailing zeros belong to the next start code (00 00 00 01), not to this unit.
                while (end > start && data[end - 1] == 0)
                {
                    --end;
                }
                ReadUnit(data + start, end - start, unit);
            }
            start = i + 3;
            // With the loop's own step, this moves past the three start-code bytes.
            i += 2;
        }
    }
    if (start < 0)
    {
        return unit;
    }
    // The last unit runs to the end of the data.
    ReadUnit(data + start, size - start, unit);
    unit.readable = true;
    return unit;
}

void NalUnitReader::ReadUnit(uint8_t const* unit, int size, AccessUnit& info)
{
    if (size < 2)
    {
        return;
    }
    if (mCodec == AV_CODEC_ID_H264)
    {
        int const type = unit[0] & 0x1f;
        if (type == H264_IDR)
        {
            info.instantRefresh = true;
        }
        else if (type == H264_SEI)
        {
            BitReader bits(unit + 1, size - 1);
            if (FindSeiMessage(bits, H264_SEI_RECOVERY_POINT))
            {
                unsigned const frames = bits.Golomb(); // recovery_frame_cnt
                if (!bits.Failed())
                {
                    // Capped at 65536.
                    info.recoveryFrames = static_cast<int>(std::min(frames, 1U << 16));
                }
            }
        }
        return;
    }
    // HEVC's type is in bits 1 to 6 of its two-byte header, so payloads start at unit + 2.
    int const type = (unit[0] >> 1) & 0x3f;
    if (type >= HEVC_BLA_FIRST && type <= HEVC_RANDOM_ACCESS_LAST)
    {
        info.randomAccess = true;
        // IDR and BLA (types 16 to 20) refresh at once; CRA only allows random access.
        info.instantRefresh = info.instantRefresh || type <= HEVC_IDR_LAST;
    }
    else if (type == HEVC_SPS && size > 2)
    {
        // sps_video_parameter_set_id (4 bits), sps_max_sub_layers_minus1 (3).
        mSubLayers = std::max(mSubLayers, ((unit[2] >> 1) & 7) + 1);
    }
    else if (type == HEVC_PPS)
    {
        BitReader bits(unit + 2, size - 2);
        bits.Golomb(); // pps_pic_parameter_set_id
        bits.Golomb(); // pps_seq_parameter_set_id
        bits.Bit();    // dependent_slice_segments_enabled_flag
        bool const outputFlagPresent = bits.Bit() != 0;
        // A set that cannot be read may allow it as well.
        mOutputFlagPresent = mOutputFlagPresent || outputFlagPresent || bits.Failed();
    }
    else if (type == HEVC_SEI_PREFIX)
    {
        BitReader bits(unit + 2, size - 2);
        info.unsureOutput = info.unsureOutput || FindSeiMessage(bits, HEVC_SEI_PICTURE_TIMING);
    }
    // Reached only for HEVC; once any PPS has set the flag, every later unit of two bytes or more
    // marks its access unit unsure.
    info.unsureOutput = info.unsureOutput || mOutputFlagPresent;
}
