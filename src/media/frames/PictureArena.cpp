/*
 * Hands out page-rounded blocks carved from large anonymous mappings. Each piece keeps
 * offset-to-length maps of its free ranges and its retained ranges. Allocate tries a retained
 * range first, then the first free range that fits, then a new piece. Free keeps the block or
 * gives it back, depending on the limit. madvise and munmap run outside mMutex, so the lock guards
 * only the bookkeeping; ranges taken out to be given back stay in mUsed until GiveBack subtracts
 * them.
 */
#include "media/frames/PictureArena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

PictureArena::~PictureArena()
{
    for (Piece const& piece : mPieces)
    {
        munmap(piece.base, piece.size);
    }
}

PictureArena& PictureArena::Instance()
{
    // Never destroyed: pictures may be freed by other statics' destructors.
    static PictureArena* const arena = new PictureArena();
    return *arena;
}

uint8_t* PictureArena::Allocate(size_t size, bool* resident)
{
    // Ranges only ever hold whole pages: with 4096-byte pages, 1,000,000 bytes becomes 1,003,520
    // (245 pages); Free must be passed the same size.
    size = PageRounded(size);
    if (resident)
    {
        *resident = false;
    }
    std::vector<Range> beyondLimit;
    uint8_t* data = nullptr;
    {
        std::lock_guard<std::mutex> const locker(mMutex);
        size_t offset = 0;
        // A freed block that kept its pages first: nothing to fault in.
        for (Piece& piece : mPieces)
        {
            if (Take(piece.retained, size, offset))
            {
                piece.used += size;
                mUsed += size;
                mRetained -= size;
                if (resident)
                {
                    *resident = true;
                }
                // Retained bytes turn into used ones, so mUsed + mRetained is unchanged and
                // nothing needs trimming.
                return piece.base + offset;
            }
        }
        // First fit: pictures of a stream share their size, so the gaps fit
        // the next ones.
        for (Piece& piece : mPieces)
        {
            if (Take(piece.free, size, offset))
            {
                piece.used += size;
                mUsed += size;
                data = piece.base + offset;
                // Free space adds to mUsed, which may push kept pages over the limit; they are
                // taken out here and given back once the lock is released.
                beyondLimit = TakeRetainedBeyondLimit();
                break;
            }
        }
    }
    if (data)
    {
        GiveBack(beyondLimit);
        return data;
    }
    // A new piece, mapped outside the lock; its pages are only backed
    // once written.
    size_t const pieceSize = std::max(PIECE_SIZE, size);
    void* const mapped =
        mmap(nullptr, pieceSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
    {
        return nullptr;
    }
    Piece piece;
    piece.base = static_cast<uint8_t*>(mapped);
    piece.size = pieceSize;
    piece.used = size;
    if (pieceSize > size)
    {
        piece.free.emplace(size, pieceSize - size);
    }
    {
        std::lock_guard<std::mutex> const locker(mMutex);
        mPieces.push_back(std::move(piece));
        mUsed += size;
        beyondLimit = TakeRetainedBeyondLimit();
    }
    GiveBack(beyondLimit);
    return static_cast<uint8_t*>(mapped);
}

void PictureArena::Free(uint8_t* data, size_t size)
{
    size = PageRounded(size);
    {
        std::lock_guard<std::mutex> const locker(mMutex);
        Piece* const piece = PieceOf(data);
        // A pointer outside every piece is ignored: nothing is counted or given back.
        if (!piece)
        {
            return;
        }
        // Kept while the blocks in use and the kept ones, this one among
        // them, stay within the limit.
        if (mUsed + mRetained <= mRetainLimit)
        {
            piece->used -= size;
            mUsed -= size;
            Insert(piece->retained, static_cast<size_t>(data - piece->base), size);
            mRetained += size;
            return;
        }
    }
    // GiveBack takes the block off the used counts and returns its addresses to the piece's free
    // ranges.
    GiveBack({{data, size}});
}

void PictureArena::SetRetainLimit(size_t bytes)
{
    std::vector<Range> beyondLimit;
    {
        std::lock_guard<std::mutex> const locker(mMutex);
        // Raising the limit takes nothing out; lowering it trims kept pages at once.
        mRetainLimit = bytes;
        beyondLimit = TakeRetainedBeyondLimit();
    }
    GiveBack(beyondLimit);
}

size_t PictureArena::RetainLimit() const
{
    std::lock_guard<std::mutex> const locker(mMutex);
    return mRetainLimit;
}

void PictureArena::ReleaseRetained()
{
    std::vector<Range> kept;
    {
        std::lock_guard<std::mutex> const locker(mMutex);
        // With the limit at 0, the excess is capped at mRetained, so every kept range is taken;
        // the limit is restored before the lock is released.
        size_t const limit = mRetainLimit;
        mRetainLimit = 0;
        kept = TakeRetainedBeyondLimit();
        mRetainLimit = limit;
    }
    GiveBack(kept);
}

size_t PictureArena::UsedBytes() const
{
    std::lock_guard<std::mutex> const locker(mMutex);
    return mUsed;
}

size_t PictureArena::RetainedBytes() const
{
    std::lock_guard<std::mutex> const locker(mMutex);
    return mRetained;
}

size_t PictureArena::ReservedBytes() const
{
    std::lock_guard<std::mutex> const locker(mMutex);
    size_t reserved = 0;
    for (Piece const& piece : mPieces)
    {
        reserved += piece.size;
    }
    return reserved;
}

std::vector<PictureArena::Range> PictureArena::TakeRetainedBeyondLimit()
{
    std::vector<Range> taken;
    // Example: 300 MiB in use, 100 MiB kept, limit 350 MiB gives an excess of 50 MiB; the cap
    // keeps blocks in use out of it.
    size_t excess = mUsed + mRetained > mRetainLimit ? mUsed + mRetained - mRetainLimit : 0;
    excess = std::min(excess, mRetained);
    for (Piece& piece : mPieces)
    {
        while (excess > 0 && !piece.retained.empty())
        {
            // From the end of the last range: the front of it stays kept.
            auto const last = std::prev(piece.retained.end());
            // The excess is rounded up to a page, so cuts stay on page boundaries; the last one
            // may overshoot by under a page.
            size_t const length = std::min(last->second, PageRounded(excess));
            size_t const offset = last->first + last->second - length;
            if (length == last->second)
            {
                piece.retained.erase(last);
            }
            else
            {
                last->second -= length;
            }
            // Counted as in use until its pages are back.
            piece.used += length;
            mUsed += length;
            mRetained -= length;
            // The min keeps excess from wrapping below zero when a page-rounded length overshoots
            // it.
            excess -= std::min(excess, length);
            taken.push_back({piece.base + offset, length});
        }
    }
    return taken;
}

void PictureArena::GiveBack(std::vector<Range> const& ranges)
{
    if (ranges.empty())
    {
        return;
    }
    // Dropped before the addresses can be handed out again; taking the
    // address-space lock for reading only, it holds up no other thread's faults.
    for (Range const& range : ranges)
    {
        madvise(range.data, range.size, MADV_DONTNEED);
    }
    std::vector<Range> unmapped;
    {
        std::lock_guard<std::mutex> const locker(mMutex);
        for (Range const& range : ranges)
        {
            Piece* const piece = PieceOf(range.data);
            // Ranges taken out are still counted as used, so TakeEmptyPieces leaves their piece
            // mapped.
            if (!piece)
            {
                continue;
            }
            piece->used -= range.size;
            mUsed -= range.size;
            Insert(piece->free, static_cast<size_t>(range.data - piece->base), range.size);
        }
        // A piece can be found empty only after its counts drop here.
        unmapped = TakeEmptyPieces();
    }
    for (Range const& piece : unmapped)
    {
        munmap(piece.data, piece.size);
    }
}

std::vector<PictureArena::Range> PictureArena::TakeEmptyPieces()
{
    std::vector<Range> empty;
    for (size_t i = 0; i < mPieces.size();)
    {
        Piece& piece = mPieces[i];
        if (piece.used == 0 && piece.retained.empty())
        {
            empty.push_back({piece.base, piece.size});
            // The last piece moves into this slot and i stays, so the moved piece is checked next;
            // piece order is not kept.
            piece = std::move(mPieces.back());
            mPieces.pop_back();
            continue;
        }
        ++i;
    }
    return empty;
}

PictureArena::Piece* PictureArena::PieceOf(uint8_t const* data)
{
    auto const piece = std::find_if(mPieces.begin(), mPieces.end(), [data](Piece const& candidate) {
        return data >= candidate.base && data < candidate.base + candidate.size;
    });
    return piece == mPieces.end() ? nullptr : &*piece;
}

void PictureArena::Insert(Ranges& ranges, size_t offset, size_t length)
{
    // Example: with {0: 4096, 8192: 4096}, inserting 4096 bytes at 4096 joins the next range, then
    // the previous one, leaving {0: 12288}.
    auto next = ranges.lower_bound(offset);
    if (next != ranges.end() && next->first == offset + length)
    {
        length += next->second;
        next = ranges.erase(next);
    }
    if (next != ranges.begin())
    {
        auto const previous = std::prev(next);
        if (previous->first + previous->second == offset)
        {
            offset = previous->first;
            length += previous->second;
            ranges.erase(previous);
        }
    }
    ranges.emplace(offset, length);
}

bool PictureArena::Take(Ranges& ranges, size_t size, size_t& offset)
{
    // Ranges are walked by offset, so the lowest one large enough wins. Example: 4 pages from a
    // 10-page range at 0 give offset 0 and leave 6 pages at 4 pages.
    for (auto it = ranges.begin(); it != ranges.end(); ++it)
    {
        if (it->second < size)
        {
            continue;
        }
        offset = it->first;
        size_t const rest = it->second - size;
        ranges.erase(it);
        if (rest > 0)
        {
            ranges.emplace(offset + size, rest);
        }
        return true;
    }
    return false;
}

size_t PictureArena::PageRounded(size_t size)
{
    // The page size is read once. With 4096: 1 becomes 4096, 4096 stays 4096, 4097 becomes 8192, 0
    // stays 0.
    static size_t const page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}
