/*
 * Reads a volume through a one-block cache and searches it for byte strings. Blocks that lie
 * wholly inside a caller-set memory window are served from it; all others are read from the
 * reader. Load fills the cache, and BlockAt, At, Le, Equals and Find all read through it, using
 * block_ and blockSize_ only after a Load of the block they need. Find searches each cached block
 * in place with a vector filter on the needle's first and last bytes, and checks starts that cross
 * into the next block byte by byte. SetWindow clears the cache, so the next Load sees the new
 * window.
 */
#include "carve/VolumeCursor.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwell {

namespace {
// Where needle (two bytes or more) begins in [data, data + size), given that
// [data, from) holds none. Candidates are the positions whose first and last
// needle bytes match, a vector at a time: in noise one position in 65536 is
// one, so a scan runs at memory speed where a search for the first byte alone
// stops every 256 bytes.
const std::uint8_t* FindTail(const std::uint8_t* data, std::size_t size, const std::uint8_t* needle, std::size_t length,
                             std::size_t from) {
    // A plain scalar scan starting at from, which handles whatever starts the vector loops leave
    // over.
    for (std::size_t i = from; i + length <= size; ++i)
        if (data[i] == needle[0] && std::memcmp(data + i, needle, length) == 0) return data + i;
    return nullptr;
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] const std::uint8_t* FindWide(const std::uint8_t* data, std::size_t size,
                                                     const std::uint8_t* needle, std::size_t length) {
    // FindBytes guarantees 2 <= length <= size here, so this subtraction does not wrap.
    const std::size_t lastStart = size - length;
    const __m256i first = _mm256_set1_epi8(static_cast<char>(needle[0]));
    const __m256i last = _mm256_set1_epi8(static_cast<char>(needle[length - 1]));
    std::size_t i = 0;
    // Both 32-byte loads stay inside the data: the second one ends at i + 31 + length - 1, which
    // is at most lastStart + length - 1 = size - 1.
    for (; i + 31 <= lastStart; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + length - 1));
        // Bit k is set when position i + k matches both the needle's first byte and its last byte.
        auto mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            // Set bits are taken lowest first, so the earliest match wins; only the middle length
            // - 2 bytes are left to compare.
            if (std::memcmp(data + at + 1, needle + 1, length - 2) == 0) return data + at;
        }
    }
    // The starts from i onward have too few bytes left for a full pair of vector loads.
    return FindTail(data, size, needle, length, i);
}
#endif

const std::uint8_t* FindNarrow(const std::uint8_t* data, std::size_t size, const std::uint8_t* needle, std::size_t length) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const std::size_t lastStart = size - length;
    const __m128i first = _mm_set1_epi8(static_cast<char>(needle[0]));
    const __m128i last = _mm_set1_epi8(static_cast<char>(needle[length - 1]));
    // This uses the same bound as the wide loop, with sixteen starts per step; without SSE2 the
    // whole range goes to FindTail.
    for (; i + 15 <= lastStart; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + length - 1));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(data + at + 1, needle + 1, length - 2) == 0) return data + at;
        }
    }
#endif
    return FindTail(data, size, needle, length, i);
}

const std::uint8_t* FindBytes(const std::uint8_t* data, std::size_t size, const std::uint8_t* needle, std::size_t length) {
    // An empty needle, or one longer than the data, finds nothing.
    if (length == 0 || length > size) return nullptr;
    if (length == 1) return static_cast<const std::uint8_t*>(std::memchr(data, needle[0], size));
#if defined(__x86_64__)
    // The CPU is probed only once, on the first call.
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) return FindWide(data, size, needle, length);
#endif
    return FindNarrow(data, size, needle, length);
}
}  // namespace

VolumeCursor& VolumeCursor::operator=(const VolumeCursor& other) {
    if (this == &other) return *this;
    reader_ = other.reader_;
    end_ = other.end_;
    cached_ = other.cached_;
    loads_ = other.loads_;
    data_ = other.data_;
    blockSize_ = other.blockSize_;
    // A block held in other's own buffer is repointed into the copy just made; a block served from
    // a window keeps pointing into that shared window.
    block_ = other.block_ == other.data_.data() ? data_.data() : other.block_;
    windowStart_ = other.windowStart_;
    window_ = other.window_;
    windowSize_ = other.windowSize_;
    return *this;
}

void VolumeCursor::SetWindow(std::uint64_t start, const std::uint8_t* data, std::size_t size) {
    // A block served from the old window must not outlive it; and what is
    // read for a window depends on it alone, not on what was read before.
    cached_ = UINT64_MAX;
    windowStart_ = start;
    window_ = data;
    // A null window has size zero, so Load never serves blocks from it.
    windowSize_ = data == nullptr ? 0 : size;
}

bool VolumeCursor::Load(std::uint64_t block) {
    if (block == cached_) return true;
    std::uint64_t at = block * kBlock;
    // A block past the volume end is refused, and the cache keeps its previous block.
    if (at >= end_) return false;
    // The last block is cut short at end_.
    const auto size = static_cast<std::size_t>(std::min(kBlock, end_ - at));
    // A block is served from the window, without a read, only when the whole block lies inside it.
    if (window_ != nullptr && at >= windowStart_ && at + size <= windowStart_ + windowSize_) {
        block_ = window_ + (at - windowStart_);
    } else {
        data_.resize(size);
        reader_.ReadAt(static_cast<std::int64_t>(at), data_.data(), data_.size());
        block_ = data_.data();
    }
    blockSize_ = size;
    cached_ = block;
    ++loads_;
    return true;
}

const std::uint8_t* VolumeCursor::BlockAt(std::uint64_t pos, std::uint64_t& blockStart, std::uint64_t& size) {
    if (pos >= end_ || !Load(pos / kBlock)) return nullptr;
    blockStart = pos / kBlock * kBlock;
    size = blockSize_;
    return block_;
}

std::uint8_t VolumeCursor::At(std::uint64_t pos) {
    // Bytes past end_ read as 0, which cannot be told apart from a real zero byte; this is why
    // Equals and Find check end_ themselves.
    if (pos >= end_ || !Load(pos / kBlock)) return 0;
    return block_[pos % kBlock];
}

std::uint64_t VolumeCursor::Le(std::uint64_t pos, int width) {
    std::uint64_t v = 0;
    // The value is little-endian, so the highest byte is shifted in first. For example, bytes 34
    // 12 at pos with width 2 give 0x1234.
    for (int i = width; i-- > 0;) v = v << 8 | At(pos + i);
    return v;
}

bool VolumeCursor::Equals(std::uint64_t pos, const char* text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (At(pos + i) != static_cast<std::uint8_t>(text[i])) return false;
    // Without this check, a text containing zero bytes could match the zeros that At returns past
    // end_.
    return pos + size <= end_;
}

std::uint64_t VolumeCursor::Find(std::uint64_t from, std::uint64_t limit, const std::uint8_t* needle,
                                 std::size_t size) {
    // Returns the needle's first start in [from, limit), or limit when there is none. Only whole
    // matches that end before end_ count, though a match may run past limit.
    limit = std::min(limit, end_);
    if (size == 0 || from >= limit) return limit;
    for (std::uint64_t pos = from; pos < limit;) {
        if (!Load(pos / kBlock)) return limit;
        const std::uint64_t blockStart = pos / kBlock * kBlock;
        const std::size_t in = static_cast<std::size_t>(pos - blockStart);
        // Candidate starts in [in, stop) of this block.
        const std::size_t stop = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize_, in + (limit - pos)));
        // Those whose whole needle lies in the block are searched in place; the
        // few that run into the next block are compared byte by byte.
        const std::size_t inside = blockSize_ >= size ? std::min(stop, blockSize_ - size + 1) : in;
        // For a 4-byte needle in a 100-byte block entered at in = 0, with limit far off: stop =
        // 100 and inside = 97. FindBytes then scans 100 bytes for starts 0 to 96, and starts 97 to
        // 99 go to the loop below. If the block is shorter than the needle, inside = in and every
        // start goes byte by byte.
        if (inside > in) {
            if (const std::uint8_t* hit = FindBytes(block_ + in, inside - in + size - 1, needle, size))
                return blockStart + static_cast<std::uint64_t>(hit - block_);
        }
        for (std::size_t q = std::max(in, inside); q < stop; ++q) {
            const std::uint64_t at = blockStart + q;
            bool whole = true;
            for (std::size_t k = 0; k < size && whole; ++k) whole = At(at + k) == needle[k];
            if (whole && at + size <= end_) return at;
            // This puts the current block back in the cache, since At may have replaced it with
            // the next block.
            Load(at / kBlock);
        }
        // The next pass begins at the following block, or at limit, which ends the loop.
        pos = blockStart + stop;
    }
    return limit;
}

}  // namespace tarnwell
