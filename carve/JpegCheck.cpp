#include "carve/JpegCheck.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwell {

namespace {

constexpr std::uint64_t kSector = 512;

std::uint64_t AlignUp(std::uint64_t v) { return (v + kSector - 1) / kSector * kSector; }

// A byte after FF that makes a marker: not a stuffed 00, a fill FF or a restart.
bool MarkerByte(std::uint8_t m) { return m != 0x00 && m != 0xFF && (m < 0xD0 || m > 0xD7); }

// Calls marker(i, the byte after FF) for each i in [i, count) where a marker
// begins, in order, while it returns true; data[count] must be readable. Stops
// short of the last few positions, which the caller tests one by one; false
// when marker did. A vector of positions at a time: in other data a marker is
// a few hundred bytes from the last, and a call per FF byte would cost more
// than the scan.
template <typename Marker>
bool EachMarkerNarrow(const std::uint8_t* data, std::size_t count, std::size_t& i, Marker& marker) {
#if defined(__SSE2__)
    const __m128i ff = _mm_set1_epi8(static_cast<char>(0xFF)), zero = _mm_setzero_si128();
    const __m128i rstMask = _mm_set1_epi8(static_cast<char>(0xF8)), rst = _mm_set1_epi8(static_cast<char>(0xD0));
    for (; i + 16 <= count; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
        const __m128i notMarker = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, zero), _mm_cmpeq_epi8(b, ff)),
                                               _mm_cmpeq_epi8(_mm_and_si128(b, rstMask), rst));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(notMarker, _mm_cmpeq_epi8(a, ff))));
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (!marker(at, data[at + 1])) return false;
        }
    }
#endif
    return true;
}

#if defined(__x86_64__)
template <typename Marker>
[[gnu::target("avx2")]] bool EachMarkerWide(const std::uint8_t* data, std::size_t count, std::size_t& i, Marker& marker) {
    const __m256i ff = _mm256_set1_epi8(static_cast<char>(0xFF)), zero = _mm256_setzero_si256();
    const __m256i rstMask = _mm256_set1_epi8(static_cast<char>(0xF8)), rst = _mm256_set1_epi8(static_cast<char>(0xD0));
    for (; i + 32 <= count; i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 1));
        const __m256i notMarker = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(b, zero), _mm256_cmpeq_epi8(b, ff)),
                                                  _mm256_cmpeq_epi8(_mm256_and_si256(b, rstMask), rst));
        auto mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_andnot_si256(notMarker, _mm256_cmpeq_epi8(a, ff))));
        for (; mask != 0; mask &= mask - 1) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (!marker(at, data[at + 1])) return false;
        }
    }
    return true;
}
#endif

// The stretches free of markers (other than stuffed 00, fill FF and restarts)
// that end at an end marker, as (first byte, the end marker), from `from` up to
// `to`; none that begins past reach.
void FindStretches(VolumeCursor& c, std::uint64_t from, std::uint64_t to, std::uint64_t reach,
                   std::vector<std::pair<std::uint64_t, std::uint64_t>>& stretches) {
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
#endif
    std::uint64_t clean = from;
    // A marker m at q; false once no later stretch can begin by reach.
    auto marker = [&](std::uint64_t q, std::uint8_t m) {
        if (m == 0xD9 && AlignUp(clean) <= q) stretches.emplace_back(clean, q);
        clean = q + 2;
        return AlignUp(clean) <= reach;
    };
    for (std::uint64_t q = from; q + 1 < to && AlignUp(clean) <= reach;) {
        std::uint64_t blockStart = 0, size = 0;
        const std::uint8_t* block = c.BlockAt(q, blockStart, size);
        if (block == nullptr) return;
        // Positions whose next byte is in this block too.
        const std::uint64_t stop = std::min(to - 1, blockStart + size - 1);
        const std::uint8_t* data = block + (q - blockStart);
        const auto count = static_cast<std::size_t>(stop - q);
        auto here = [&](std::size_t i, std::uint8_t m) { return marker(q + i, m); };
        std::size_t i = 0;
#if defined(__x86_64__)
        if (wide && !EachMarkerWide(data, count, i, here)) return;
#endif
        if (!EachMarkerNarrow(data, count, i, here)) return;
        for (; i < count; ++i)
            if (data[i] == 0xFF && MarkerByte(data[i + 1]) && !marker(q + i, data[i + 1])) return;
        q = stop;
        // The block's last byte: its next one is in the next block.
        if (q + 1 < to && q == blockStart + size - 1) {
            if (block[q - blockStart] == 0xFF) {
                const std::uint8_t m = c.At(q + 1);
                if (MarkerByte(m) && !marker(q, m)) return;
            }
            ++q;
        }
    }
}

// A Huffman table as T.81 builds it (Annex C) and reads it (F.2.2.3): for each
// code length the smallest and largest code and where its symbols begin.
struct Huffman {
    bool defined = false;
    std::array<std::int32_t, 17> minCode{};
    std::array<std::int32_t, 17> maxCode{};  // -1: no code of that length
    std::array<std::uint16_t, 17> first{};
    std::array<std::uint8_t, 256> symbols{};
    // By the next 8 bits: the length of the code they begin with (0: longer
    // than 8) and its symbol.
    std::array<std::uint8_t, 256> fastLength{};
    std::array<std::uint8_t, 256> fastSymbol{};

    bool Build(const std::uint8_t* counts, const std::uint8_t* values, std::size_t total) {
        std::int32_t code = 0;
        std::size_t k = 0;
        for (int l = 1; l <= 16; ++l) {
            const int n = counts[l - 1];
            minCode[l] = code;
            first[l] = static_cast<std::uint16_t>(k);
            maxCode[l] = n > 0 ? code + n - 1 : -1;
            code += n;
            k += static_cast<std::size_t>(n);
            if (code > (1 << l) || k > 256) return false;  // more codes than the length has
            code <<= 1;
        }
        if (k != total) return false;
        std::copy(values, values + total, symbols.begin());
        fastLength.fill(0);
        for (int l = 1; l <= 8; ++l)
            for (std::int32_t c = minCode[l]; c <= maxCode[l]; ++c)
                for (int low = 0; low < (1 << (8 - l)); ++low) {
                    const std::size_t index = static_cast<std::size_t>(c << (8 - l) | low);
                    fastLength[index] = static_cast<std::uint8_t>(l);
                    fastSymbol[index] = symbols[first[l] + static_cast<std::size_t>(c - minCode[l])];
                }
        defined = true;
        return true;
    }
};

// Where the decoder stands between two symbols.
struct ScanState {
    std::uint64_t pos = 0;            // the next byte to read, from the picture's start
    std::uint32_t mcu = 0;            // MCUs complete
    std::uint32_t sinceRestart = 0;
    // Full words: the decoder stores and tests these on every symbol, and
    // bytes side by side would be read back through one wider load.
    std::uint32_t acc = 0;            // bits read and not used: the low `bits` of it
    std::uint32_t bits = 0;
    std::uint32_t block = 0;          // within the MCU
    std::uint32_t k = 0;              // the block's next coefficient; 0 is its DC
    std::uint32_t nextRestart = 0;
    std::array<std::int32_t, 4> dc{};  // each component's last DC value
};

struct Mark {
    std::uint64_t at;   // a sector boundary, from the picture's start
    ScanState state;    // the last state that had read nothing at or past it
};

// The sector boundaries the decoder passed most recently: where the first of
// two pieces may end.
class Marks {
public:
    explicit Marks(std::size_t keep) : keep_(std::max<std::size_t>(1, keep)) {}

    void Begin(std::uint64_t start, std::uint64_t pos) {
        list_.clear();
        have_ = false;
        next_ = AlignUp(start + pos) - start;
    }
    void At(const ScanState& s) {
        while (s.pos > next_) {
            if (have_) Keep(next_, last_);
            next_ += kSector;
        }
        last_ = s;
        have_ = true;
    }
    void End(std::uint64_t failedAt) {
        if (have_ && next_ <= failedAt) Keep(next_, last_);
    }
    const std::deque<Mark>& List() const { return list_; }

private:
    void Keep(std::uint64_t at, const ScanState& s) {
        list_.push_back({at, s});
        if (list_.size() > keep_) list_.pop_front();
    }
    std::size_t keep_;
    std::deque<Mark> list_;
    std::uint64_t next_ = 0;
    ScanState last_;
    bool have_ = false;
};

enum class Stop { Eoi, Broken, OutOfData };

struct Outcome {
    Stop stop = Stop::Broken;
    std::uint64_t at = 0;   // Eoi: the picture's length; otherwise where its data stops holding
    bool inScan = false;    // it stopped inside decoded entropy-coded data
};

// Reads a picture from its start, optionally in two pieces: the bytes from
// breakAt on lie gap bytes further on.
class Walker {
public:
    Walker(VolumeCursor& cursor, std::uint64_t start, std::uint64_t fileLimit)
        : first_(&cursor), second_(&cursor), start_(start), fileLimit_(fileLimit) {}

    void UseForSecondPiece(VolumeCursor* c) { second_ = c; }
    void Split(std::uint64_t breakAt, std::uint64_t gap) {
        breakAt_ = breakAt;
        gap_ = gap;
    }

    // Marker segments from p up to the EOI; scans are decoded where they can be.
    Outcome Walk(std::uint64_t p, Marks* marks);
    // The scan that stopped, from a state of it on, then what follows it.
    Outcome Resume(ScanState s);

    int Segments() const { return segments_; }
    bool FrameSeen() const { return frameSeen_; }
    std::uint64_t ScanStart() const { return scanStart_; }

private:
    struct Scan {
        std::uint32_t mcus = 0;
        std::uint8_t blocks = 0;  // per MCU
        std::array<std::uint8_t, 10> dc{}, ac{};  // tables of each block of an MCU
        std::array<std::uint8_t, 10> component{};  // and its component, by place in the scan
        // The largest quantized value each coefficient of a component can
        // have: a larger one is no picture's.
        std::array<std::array<std::int32_t, 64>, 4> largest{};
    };

    bool Byte(std::uint64_t x, std::uint8_t& b) {
        if (x >= fileLimit_) return false;
        const bool second = x >= breakAt_;
        const std::uint64_t disk = start_ + x + (second ? gap_ : 0);
        Span& span = second ? secondSpan_ : firstSpan_;
        VolumeCursor& c = second ? *second_ : *first_;
        if (disk - span.start >= span.size || span.loads != c.Loads()) {
            span.data = c.BlockAt(disk, span.start, span.size);
            if (span.data == nullptr) {
                span.size = 0;
                return false;
            }
            span.loads = c.Loads();
        }
        b = span.data[disk - span.start];
        return true;
    }
    bool Fail(Stop stop, std::uint64_t at) {
        failStop_ = stop;
        failAt_ = at;
        return false;
    }
    [[gnu::noinline]] bool Fill(ScanState& s);
    [[gnu::always_inline]] int Symbol(ScanState& s, const Huffman& h);
    [[gnu::always_inline]] void TopUp(ScanState& s);
    [[gnu::always_inline]] bool Receive(ScanState& s, int n, std::int32_t& value);
    bool Decode(ScanState& s, Marks* marks);
    bool Segment(std::uint8_t marker, const std::vector<std::uint8_t>& body);
    bool SkipScan(std::uint64_t& p);

    // The cursor's block that bytes are read from, while it holds it.
    struct Span {
        const std::uint8_t* data = nullptr;
        std::uint64_t start = 0, size = 0, loads = 0;
    };
    VolumeCursor* first_;
    VolumeCursor* second_;
    Span firstSpan_, secondSpan_;
    std::uint64_t start_, fileLimit_;
    std::uint64_t breakAt_ = UINT64_MAX, gap_ = 0;

    // Frame and tables.
    struct Component {
        std::uint8_t id, h, v, quant;
    };
    std::vector<Component> components_;
    std::uint16_t width_ = 0, height_ = 0;
    std::uint8_t hMax_ = 1, vMax_ = 1;
    bool frameSeen_ = false;
    bool huffmanSequential_ = false;
    int dcMaxSize_ = 11, acMaxSize_ = 10;
    std::array<Huffman, 4> dcTables_, acTables_;
    std::array<std::array<std::uint16_t, 64>, 4> quant_{};  // zero: not defined
    int precision_ = 8;
    std::uint32_t restartInterval_ = 0;
    Scan scan_;
    bool scanDecodable_ = false;
    std::uint64_t scanStart_ = 0;
    int segments_ = 0;
    std::vector<std::uint8_t> body_;

    Stop failStop_ = Stop::Broken;
    std::uint64_t failAt_ = 0;
};

// One byte of entropy-coded data: FF 00 stands for FF; a marker is no data.
bool Walker::Fill(ScanState& s) {
    std::uint8_t b = 0;
    if (!Byte(s.pos, b)) return Fail(Stop::OutOfData, s.pos);
    if (b == 0xFF) {
        std::uint8_t stuffed = 0;
        if (!Byte(s.pos + 1, stuffed)) return Fail(Stop::OutOfData, s.pos + 1);
        if (stuffed != 0) return Fail(Stop::Broken, s.pos);
        s.pos += 2;
    } else {
        s.pos += 1;
    }
    s.acc = s.acc << 8 | b;
    s.bits += 8;
    return true;
}

// Reads ahead as far as data goes without a marker, at most three bytes; a
// marker or the end of the data is met again, and told, by Fill.
inline void Walker::TopUp(ScanState& s) {
    while (s.bits <= 16) {
        std::uint8_t b = 0, stuffed = 0;
        if (!Byte(s.pos, b)) return;
        if (b == 0xFF) {
            if (!Byte(s.pos + 1, stuffed) || stuffed != 0) return;
            s.pos += 2;
        } else {
            s.pos += 1;
        }
        s.acc = s.acc << 8 | b;
        s.bits += 8;
    }
}

inline int Walker::Symbol(ScanState& s, const Huffman& h) {
    if (s.bits < 8) TopUp(s);
    if (s.bits >= 8) {
        const std::size_t index = (s.acc >> (s.bits - 8)) & 0xFF;
        if (const std::uint8_t length = h.fastLength[index]) {
            s.bits -= length;
            return h.fastSymbol[index];
        }
    }
    std::int32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
        if (s.bits == 0 && !Fill(s)) return -1;
        --s.bits;
        code = code << 1 | static_cast<std::int32_t>((s.acc >> s.bits) & 1);
        if (code <= h.maxCode[l]) return h.symbols[h.first[l] + static_cast<std::size_t>(code - h.minCode[l])];
    }
    Fail(Stop::Broken, s.pos);  // no code of this table begins so
    return -1;
}

// The n bits of a value, extended to its sign (T.81 F.2.2.1).
inline bool Walker::Receive(ScanState& s, int n, std::int32_t& value) {
    if (n == 0) {
        value = 0;
        return true;
    }
    const auto need = static_cast<std::uint32_t>(n);
    if (s.bits < need) TopUp(s);
    while (s.bits < need)
        if (!Fill(s)) return false;
    s.bits -= static_cast<std::uint32_t>(n);
    value = static_cast<std::int32_t>((s.acc >> s.bits) & ((1u << n) - 1));
    if (value < (1 << (n - 1))) value -= (1 << n) - 1;
    return true;
}

// Decodes the current scan from s to its last MCU (T.81 F.2.2). The values do
// not matter, only that every code exists in its table, every block has at
// most 64 coefficients, and the restart markers come in turn where due.
bool Walker::Decode(ScanState& io, Marks* marks) {
    // On a local copy, which the inlined readers keep in registers.
    ScanState s = io;
    struct WriteBack {
        ScanState& to;
        const ScanState& from;
        ~WriteBack() { to = from; }
    } writeBack{io, s};
    for (;;) {
        // k and block are tested one at a time: one test of both would load
        // them as one word right after they were stored apart, which stalls.
        if (s.k == 0) {
            if (marks) marks->At(s);
            if (s.block == 0) {
                if (s.mcu == scan_.mcus) {
                    s.bits = 0;  // the padding of the last byte
                    return true;
                }
                if (restartInterval_ > 0 && s.sinceRestart == restartInterval_) {
                    s.bits = 0;
                    std::uint8_t a = 0, b = 0;
                    while (Byte(s.pos, a) && Byte(s.pos + 1, b) && a == 0xFF && b == 0xFF) ++s.pos;  // fill bytes
                    if (!Byte(s.pos, a) || !Byte(s.pos + 1, b)) return Fail(Stop::OutOfData, s.pos);
                    if (a != 0xFF || b != 0xD0 + s.nextRestart) return Fail(Stop::Broken, s.pos);
                    s.pos += 2;
                    s.nextRestart = (s.nextRestart + 1) & 7;
                    s.sinceRestart = 0;
                    s.dc = {};
                    continue;
                }
            }
            const int size = Symbol(s, dcTables_[scan_.dc[s.block]]);
            if (size < 0) return false;
            if (size > dcMaxSize_) return Fail(Stop::Broken, s.pos);
            std::int32_t diff = 0;
            if (!Receive(s, size, diff)) return false;
            const std::uint8_t c = scan_.component[s.block];
            s.dc[c] += diff;
            if (std::abs(s.dc[c]) > scan_.largest[c][0]) return Fail(Stop::Broken, s.pos);
            s.k = 1;
        } else {
            const int rs = Symbol(s, acTables_[scan_.ac[s.block]]);
            if (rs < 0) return false;
            const int run = rs >> 4, size = rs & 15;
            if (size == 0) {
                if (run == 0) {
                    s.k = 64;  // end of block
                } else if (run == 15 && s.k + 16 <= 64) {
                    s.k += 16;
                } else {
                    return Fail(Stop::Broken, s.pos);
                }
            } else {
                if (size > acMaxSize_ || s.k + run > 63) return Fail(Stop::Broken, s.pos);
                std::int32_t value = 0;
                if (!Receive(s, size, value)) return false;
                s.k += static_cast<std::uint32_t>(run);
                if (std::abs(value) > scan_.largest[scan_.component[s.block]][s.k]) return Fail(Stop::Broken, s.pos);
                ++s.k;
            }
        }
        if (s.k >= 64) {
            s.k = 0;
            if (++s.block == scan_.blocks) {
                s.block = 0;
                ++s.mcu;
                ++s.sinceRestart;
            }
        }
    }
}

// The segments that decoding needs: tables, frame, restart interval, scan header.
bool Walker::Segment(std::uint8_t m, const std::vector<std::uint8_t>& b) {
    const std::size_t n = b.size();
    if (m == 0xC4) {
        for (std::size_t i = 0; i < n;) {
            if (i + 17 > n) return false;
            const int kind = b[i] >> 4, id = b[i] & 15;
            std::size_t total = 0;
            for (int l = 0; l < 16; ++l) total += b[i + 1 + l];
            if (kind > 1 || id > 3 || i + 17 + total > n) return false;
            Huffman& h = kind == 0 ? dcTables_[id] : acTables_[id];
            if (!h.Build(&b[i + 1], &b[i + 17], total)) return false;
            i += 17 + total;
        }
        return true;
    }
    if (m == 0xDB) {
        for (std::size_t i = 0; i < n;) {
            const int wide = b[i] >> 4, id = b[i] & 15;
            const std::size_t size = wide ? 128 : 64;
            if (wide > 1 || id > 3 || i + 1 + size > n) return false;
            for (std::size_t k = 0; k < 64; ++k)
                quant_[id][k] = static_cast<std::uint16_t>(wide ? b[i + 1 + 2 * k] << 8 | b[i + 2 + 2 * k] : b[i + 1 + k]);
            i += 1 + size;
        }
        return true;
    }
    if (m == 0xDD) {
        if (n != 2) return false;
        restartInterval_ = std::uint32_t(b[0]) << 8 | b[1];
        return true;
    }
    if (m == 0xDA) {
        if (!frameSeen_ || n < 1) return false;
        const std::size_t count = b[0];
        if (count < 1 || count > 4 || n != 4 + 2 * count) return false;
        scan_ = {};
        scanDecodable_ = huffmanSequential_;
        std::uint32_t blocks = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t id = b[1 + 2 * i], dc = b[2 + 2 * i] >> 4, ac = b[2 + 2 * i] & 15;
            auto c = std::find_if(components_.begin(), components_.end(), [&](const Component& x) { return x.id == id; });
            if (c == components_.end()) return false;
            if (dc > 3 || ac > 3 || !dcTables_[dc].defined || !acTables_[ac].defined) {
                scanDecodable_ = false;  // tables this walk does not have (motion JPEG leaves them out)
                continue;
            }
            const std::uint32_t perMcu = count == 1 ? 1u : std::uint32_t(c->h) * c->v;
            if (blocks + perMcu > 10) return false;  // T.81 allows ten blocks in an MCU
            for (std::uint32_t k = 0; k < perMcu; ++k, ++blocks) {
                scan_.dc[blocks] = dc;
                scan_.ac[blocks] = ac;
                scan_.component[blocks] = static_cast<std::uint8_t>(i);
            }
            // No DCT coefficient of samples of this precision exceeds 1024
            // (times 16 for 12 bits); the encoder divided it by the quantizer
            // and rounded. A little is allowed for inexact transforms.
            const std::int32_t range = (1024 << (precision_ - 8)) * 17 / 16;
            for (std::size_t k = 0; k < 64; ++k) {
                const std::uint16_t q = c->quant < 4 ? quant_[c->quant][k] : 0;
                scan_.largest[i][k] = q > 0 ? range / q + 1 : range * 2;
            }
            if (count == 1) {
                // One component alone: its own blocks in raster order, one per MCU.
                const std::uint32_t w = (std::uint32_t(width_) * c->h + hMax_ - 1) / hMax_;
                const std::uint32_t h = (std::uint32_t(height_) * c->v + vMax_ - 1) / vMax_;
                scan_.mcus = ((w + 7) / 8) * ((h + 7) / 8);
            }
        }
        if (count > 1)
            scan_.mcus = ((width_ + 8u * hMax_ - 1) / (8u * hMax_)) * ((height_ + 8u * vMax_ - 1) / (8u * vMax_));
        scan_.blocks = static_cast<std::uint8_t>(blocks);
        const std::uint8_t ss = b[n - 3], se = b[n - 2], approx = b[n - 1];
        if (ss != 0 || se != 63 || approx != 0) scanDecodable_ = false;
        if (blocks == 0) scanDecodable_ = false;
        return true;
    }
    // A start of frame.
    if (frameSeen_ || n < 6) return false;
    frameSeen_ = true;
    const std::uint8_t precision = b[0];
    height_ = static_cast<std::uint16_t>(b[1] << 8 | b[2]);
    width_ = static_cast<std::uint16_t>(b[3] << 8 | b[4]);
    const std::size_t count = b[5];
    if (count < 1 || count > 4 || n != 6 + 3 * count || width_ == 0) return false;
    hMax_ = vMax_ = 1;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t id = b[6 + 3 * i], h = b[7 + 3 * i] >> 4, v = b[7 + 3 * i] & 15;
        if (h < 1 || h > 4 || v < 1 || v > 4) return false;
        components_.push_back({id, h, v, b[8 + 3 * i]});
        hMax_ = std::max(hMax_, h);
        vMax_ = std::max(vMax_, v);
    }
    // Baseline and extended sequential with Huffman coding are decoded; the
    // others (progressive, lossless, arithmetic) are walked by their markers.
    huffmanSequential_ = (m == 0xC0 || m == 0xC1) && (precision == 8 || precision == 12) && height_ > 0;
    precision_ = precision == 12 ? 12 : 8;
    dcMaxSize_ = precision + 3;
    acMaxSize_ = precision + 2;
    return true;
}

// Entropy-coded data not decoded: it runs to the next marker that is neither a
// stuffed FF 00 nor a restart marker.
bool Walker::SkipScan(std::uint64_t& p) {
    static const std::uint8_t ff = 0xFF;
    for (;;) {
        std::uint8_t b = 0, next = 0;
        if (breakAt_ == UINT64_MAX) {
            const std::uint64_t end = std::min(start_ + fileLimit_, first_->End());
            const std::uint64_t at = first_->Find(start_ + p, end, &ff, 1);
            if (at + 1 >= end) return Fail(Stop::OutOfData, end - start_);
            p = at - start_;
        } else {
            while (Byte(p, b) && b != 0xFF) ++p;
        }
        if (!Byte(p, b) || !Byte(p + 1, next)) return Fail(Stop::OutOfData, p);
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
            p += next == 0xFF ? 1 : 2;
            continue;
        }
        return true;
    }
}

Outcome Walker::Walk(std::uint64_t p, Marks* marks) {
    for (;;) {
        std::uint8_t ff = 0, m = 0;
        if (!Byte(p, ff) || !Byte(p + 1, m)) return {Stop::OutOfData, p, false};
        if (ff != 0xFF) return {Stop::Broken, p, false};
        if (m == 0xFF) {  // fill byte
            ++p;
            continue;
        }
        if (m == 0xD9) {
            if (segments_ == 0) return {Stop::Broken, p, false};
            return {Stop::Eoi, p + 2, false};
        }
        if (m == 0x00 || m == 0xD8) return {Stop::Broken, p, false};
        if ((m >= 0xD0 && m <= 0xD7) || m == 0x01) {
            p += 2;
            continue;
        }
        std::uint8_t hi = 0, lo = 0;
        if (!Byte(p + 2, hi) || !Byte(p + 3, lo)) return {Stop::OutOfData, p, false};
        const std::uint32_t length = std::uint32_t(hi) << 8 | lo;
        if (length < 2) return {Stop::Broken, p, false};
        const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (frame || m == 0xC4 || m == 0xDB || m == 0xDD || m == 0xDA) {
            body_.resize(length - 2);
            for (std::uint32_t i = 0; i < length - 2; ++i)
                if (!Byte(p + 4 + i, body_[i])) return {Stop::OutOfData, p, false};
            if (!Segment(m, body_)) return {Stop::Broken, p, false};
        }
        p += 2 + length;
        ++segments_;
        if (m != 0xDA) continue;
        scanStart_ = p;
        if (!scanDecodable_) {
            if (!SkipScan(p)) return {failStop_, failAt_, false};
            continue;
        }
        ScanState s;
        s.pos = p;
        if (marks) marks->Begin(start_, p);
        if (!Decode(s, marks)) {
            if (marks) marks->End(failAt_);
            return {failStop_, failAt_, true};
        }
        p = s.pos;
    }
}

Outcome Walker::Resume(ScanState s) {
    if (!Decode(s, nullptr)) return {failStop_, failAt_, true};
    // What follows may define other tables: walk it on a copy, so that the
    // next try starts from this scan's tables again.
    Walker rest = *this;
    return rest.Walk(s.pos, nullptr);
}

// Text (or nothing): no entropy-coded data looks so. Whether a stretch can
// hold a piece of the picture is told by this before it is decoded.
bool LooksLikeText(VolumeCursor& c, std::uint64_t from, std::uint64_t to) {
    if (to - from < 16) return false;
    std::uint64_t plain = 0, zero = 0;
    for (std::uint64_t p = from; p < to; ++p) {
        const std::uint8_t b = c.At(p);
        if ((b >= 0x20 && b < 0x7F) || (b >= 0x09 && b <= 0x0D)) ++plain;
        if (b == 0) ++zero;
    }
    return zero == to - from || plain * 10 >= (to - from) * 9;
}

// The picture in two pieces: every sector boundary shortly before the failure
// may end the first; the second may begin at every later sector boundary that
// precedes an end marker with no other marker between. Second pieces right
// after other data's last marker are tried first (the gap is often a file of
// its own), then the rest, nearest first; the first join that decodes to the
// end marker is taken.
std::optional<MeasuredFile> Join(Walker& w, VolumeCursor& cursor, const Marks& marks, std::uint64_t start,
                                 std::uint64_t limit, const JpegJoinLimits& join) {
    const auto& list = marks.List();
    if (list.empty()) return std::nullopt;
    VolumeCursor second = cursor, scanner = cursor;
    w.UseForSecondPiece(&second);
    const std::uint64_t fileLimit = limit - start;
    const std::uint64_t earliest = list.front().at;
    const std::uint64_t from = start + earliest + kSector;
    const std::uint64_t to = std::min(cursor.End(), from + join.maxGap + (fileLimit - earliest));

    // Stretches free of markers up to an end marker: (first byte, the end marker).
    // No second piece is tried past reach, so neither is a stretch that
    // begins there.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stretches;
    const std::uint64_t reach = start + list.back().at + join.maxGap;
    FindStretches(scanner, from, to, reach, stretches);

    std::uint64_t tries = 0, decoded = 0;
    std::optional<MeasuredFile> found;
    // False when the budget is spent or the join is found.
    auto tryPiece = [&](std::uint64_t piece, std::uint64_t eoi) {
        if (LooksLikeText(scanner, piece, std::min(piece + kSector, eoi))) return true;
        for (auto mark = list.rbegin(); mark != list.rend(); ++mark) {
            const std::uint64_t firstEnd = start + mark->at;
            if (piece < firstEnd + kSector || piece - firstEnd > join.maxGap) continue;
            if (++tries > join.maxTries || decoded > join.maxBytes) return false;
            w.Split(mark->at, piece - firstEnd);
            const Outcome o = w.Resume(mark->state);
            decoded += o.at > mark->state.pos ? o.at - mark->state.pos : 0;
            if (o.stop != Stop::Eoi) continue;
            found = MeasuredFile{};
            found->length = o.at;
            found->pieces = {{start, mark->at}, {piece, o.at - mark->at}};
            return false;
        }
        return true;
    };
    for (const auto& [begin, eoi] : stretches)
        if (!tryPiece(AlignUp(begin), eoi)) return found;
    for (const auto& [begin, eoi] : stretches)
        for (std::uint64_t piece = AlignUp(begin) + kSector; piece <= eoi; piece += kSector)
            if (!tryPiece(piece, eoi)) return found;
    return std::nullopt;
}

}  // namespace

std::optional<MeasuredFile> MeasureJpeg(VolumeCursor& cursor, std::uint64_t start, std::uint64_t limit,
                                        const JpegJoinLimits& join) {
    limit = std::min(limit, cursor.End());
    if (limit <= start + 2) return std::nullopt;
    Walker w(cursor, start, limit - start);
    Marks marks(static_cast<std::size_t>(join.backSectors));
    const Outcome o = w.Walk(2, &marks);
    MeasuredFile file;
    if (o.stop == Stop::Eoi) {
        file.length = o.at;
        return file;
    }
    // Random bytes after FF D8 FF seldom hold two segments in a row.
    if (o.stop == Stop::Broken && w.Segments() < 2 && !w.FrameSeen()) return std::nullopt;
    if (o.stop == Stop::OutOfData && w.Segments() == 0) return std::nullopt;
    if (o.stop == Stop::Broken && o.inScan)
        if (auto joined = Join(w, cursor, marks, start, limit, join)) return joined;
    file.complete = false;
    if (o.stop == Stop::OutOfData) {
        file.length = limit - start;  // all there is: the data ran into the end
    } else {
        // Other data begins at a sector boundary at or before where decoding
        // failed; text decodes a while before it fails, and is left out.
        std::uint64_t boundary = (start + o.at) / kSector * kSector;
        for (std::uint64_t back = 0; back < join.backSectors && boundary >= start + w.ScanStart() + kSector &&
                                     LooksLikeText(cursor, boundary - kSector, boundary);
             ++back)
            boundary -= kSector;
        file.length = boundary > start + w.ScanStart() ? boundary - start : o.at;
    }
    return file;
}

}  // namespace tarnwell
