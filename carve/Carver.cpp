/*
 * Searches a volume for files by start signature and works out where each one ends, splitting the
 * work between a pool of search threads and the calling thread. Each worker claims the next piece
 * of the volume and reads it together with an overlap. It then records every sector start where a
 * signature matches, and runs the structure walks and size-field reads for those hits in advance.
 * The caller takes the pieces strictly in index order and decides, from its cursor s, which hits
 * become files; workers may run only a few pieces ahead of the last one taken, and their failures
 * are rethrown in that same order. Starts of types that have only an end signature wait on
 * per-type stacks until that end turns up, the start expires or the scan finishes; Emit, and with
 * it onFound, runs only on the calling thread.
 */
#include "carve/Carver.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace tarnwell {

namespace {
constexpr std::uint64_t kSector = 512;
// Open starts kept per end-signature type; a seventeenth drops the oldest.
constexpr std::size_t kMaxPending = 16;
// Bounds for types that give no approximate size.
constexpr std::uint64_t kDefaultPendingLimit = 64ULL << 20;
// How far past its start a structure walk may reach when the type gives no approximate size.
constexpr std::uint64_t kDefaultStructureLimit = 1ULL << 30;

// Rounds up to the next sector boundary: 1 gives 512, 512 stays 512, 513 gives 1024.
std::uint64_t AlignUp(std::uint64_t v) { return (v + kSector - 1) / kSector * kSector; }
}  // namespace

// A pattern byte 0x2A matches any byte; a pattern longer than the bytes left never matches, so no
// signature matches beyond what was read.
bool Carver::Pattern::Matches(const std::uint8_t* at, std::size_t available) const {
    if (bytes.size() > available) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != 0x2A && bytes[i] != at[i]) return false;
    return true;
}

// Each accepted record gets the next type index and a format chosen from its extension and start
// signature; the cap keeps indices within the uint8_t that hits and found files store. A refused
// record does not stop the rest.
std::vector<std::string> Carver::AddSignatures(const std::vector<SignatureRecord>& records) {
    std::vector<std::string> refused;
    for (const auto& r : records) {
        if (settings_.size() >= kMaxSignatureTypes) {
            refused.push_back("type " + r.extension + ": at most 128 types can be loaded in all");
            continue;
        }
        settings_.push_back(r);
        formats_.push_back(FormatOf(r.extension, r.start));
    }
    return refused;
}

// An extension named by the content wins over the type's; an out-of-range type gives an empty
// string.
std::string Carver::Extension(const FoundFile& f) const {
    if (!f.extension.empty()) return f.extension;
    return f.type < settings_.size() ? settings_[f.type].extension : std::string();
}

std::string Carver::Category(const FoundFile& f) const {
    if (!f.category.empty()) return f.category;
    return f.type < settings_.size() ? settings_[f.type].category : std::string();
}

// The buffer holds any 64-bit start in decimal with room to spare; the space before the dot is
// part of the name as written.
std::string Carver::ItemName(const FoundFile& f) const {
    char text[48];
    std::snprintf(text, sizeof text, "%lld .", static_cast<long long>(f.start));
    return text + Extension(f);
}

// Only the calling thread reaches this, so found_, categoryCounts_ and summary_ are used without a
// lock; the category counted is the override when one was set.
void Carver::Emit(FoundFile file, const std::function<void(const FoundFile&)>& onFound) {
    found_.push_back(file);
    ++categoryCounts_[Category(file)];
    ++summary_.filesFound;
    if (onFound) onFound(file);
}

// What the search threads hand on: every sector start of their piece where a
// type's signature begins, with the structure walk of those that have one done
// already, since neither depends on what was found before.
struct Carver::Chunk {
    // type is the lowest-indexed type whose start matches at at; measured or size is filled
    // depending on how that type is delimited, otherwise both stay empty.
    struct Hit {
        std::uint64_t at = 0;
        std::uint8_t type = 0;
        std::optional<MeasuredFile> measured;  // types with a structure check
        std::uint64_t size = 0;                // types with a size field
    };
    std::uint64_t start = 0, end = 0;
    std::vector<std::uint8_t> buf;  // from start, with the overlap after end
    std::vector<Hit> hits;          // by position
    std::exception_ptr failure;     // a read that threw: raised when the piece's turn comes
};

// Settings shared read-only by all workers for one run, built before any of them starts.
struct Carver::Search {
    VolumeView reader;
    std::uint64_t volumeBytes = 0;
    std::uint64_t chunk = 0;
    // Bytes read past each piece so that a start or end signature beginning in its last bytes can
    // still match in full.
    std::uint64_t overlap = 0;
    // A sector start is tested only once this many bytes from it are in the buffer.
    std::size_t longestStart = 1;
    std::vector<Pattern> starts;
    // Which types can start with each byte: one lookup per sector start.
    std::array<std::vector<std::uint8_t>, 256> byFirstByte;
    // Types whose start signature begins with a wildcard byte; these are tried at every sector
    // start.
    std::vector<std::uint8_t> anyFirstByte;
};

// An explicit workers count is used as given; otherwise the core count is clamped, so a report of
// 0 still gives one thread.
unsigned Carver::WorkerCount() const {
    if (workers > 0) return workers;
    // Past a few cores the source's reads, not the search, set the pace, and
    // each worker holds pieces in memory.
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

void Carver::SearchChunk(const Search& search, VolumeCursor& cursor, Chunk& chunk) const {
    // The piece plus its overlap, cut at the volume end: with 8 MiB pieces, the last piece of a 20
    // MiB volume reads just its 4 MiB.
    const std::size_t n = static_cast<std::size_t>(std::min(search.chunk + search.overlap, search.volumeBytes - chunk.start));
    chunk.buf.resize(n);
    const bool anyFirst = !search.anyFirstByte.empty();
    // Read in steps, each searched while it is still in the cache: a sector
    // start once the longest start signature from it has been read.
    constexpr std::size_t kStep = 1 << 20;
    // s walks sector starts within [start, end) only; the overlap is read but not tested as a
    // start, since the next piece tests it.
    std::uint64_t s = chunk.start;
    for (std::size_t read = 0; read < n;) {
        const std::size_t step = std::min(kStep, n - read);
        search.reader.ReadAt(static_cast<std::int64_t>(chunk.start + read), chunk.buf.data() + read, step);
        read += step;
        for (; s < chunk.end; s += kSector) {
            const std::size_t at = static_cast<std::size_t>(s - chunk.start);
            // Until the last step, a start whose longest signature could run past what has been
            // read waits for the next step; after it, Matches bounds each test by available.
            if (read < n && at + search.longestStart > read) break;
            const auto& candidates = search.byFirstByte[chunk.buf[at]];
            // Skips the sector when no type can begin with this byte.
            if (candidates.empty() && !anyFirst) continue;
            const std::size_t available = n - at;
            // match keeps the lowest matching index, so when types 3 and 7 both match at one
            // sector, 3 wins whichever list finds it.
            int match = -1;
            auto consider = [&](const std::vector<std::uint8_t>& types) {
                for (std::uint8_t t : types)
                    if ((match < 0 || t < match) && search.starts[t].Matches(chunk.buf.data() + at, available)) match = t;
            };
            consider(candidates);
            consider(search.anyFirstByte);
            if (match < 0) continue;
            Chunk::Hit hit;
            hit.at = s;
            hit.type = static_cast<std::uint8_t>(match);
            chunk.hits.push_back(std::move(hit));
        }
    }
    // Structure walks mostly stay within the piece just read.
    cursor.SetWindow(chunk.start, chunk.buf.data(), n);
    for (Chunk::Hit& hit : chunk.hits) {
        const std::size_t t = hit.type;
        const SignatureRecord& r = settings_[t];
        if (formats_[t] != CarveFormat::None) {
            // The walk's limit is the start plus the approximate size, or 1 GiB past the start
            // when the type gives none.
            const std::uint64_t limit = r.approximateSize > 0 ? hit.at + std::uint64_t(r.approximateSize) : hit.at + kDefaultStructureLimit;
            hit.measured = MeasureFile(formats_[t], cursor, hit.at, limit);
        } else if (r.end.empty() && r.sizeBytes > 0) {
            // Only types with no structure and no end signature read a size field here; the main
            // loop judges whether it is plausible.
            hit.size = cursor.Le(hit.at + std::uint64_t(r.sizeOffset), r.sizeBytes);
        }
    }
    // The window is dropped once the walks are done, before the buffer is handed to the caller.
    cursor.ClearWindow();
}

bool Carver::CarveVolume(const VolumeView& reader, ProgressSink& progress, JobControl* control,
                         const std::function<void(const FoundFile&)>& onFound) {
    const std::uint64_t volumeBytes = reader.length();
    // With no types or an empty volume nothing is reset and false is returned.
    if (settings_.empty() || volumeBytes == 0) return false;
    summary_ = {};
    categoryCounts_.clear();
    // Inserts a zero count for every loaded category, so each shows up even when nothing of it is
    // found.
    for (const auto& s : settings_) categoryCounts_[s.category];
    // The reader's failed-sector count is kept across runs; only the difference is reported.
    const std::uint64_t failedBefore = reader.FailedSectors();
    // Rounded down to a sector multiple and at least one sector: chunkBytes of 1000 or of 100 both
    // give 512.
    const std::uint64_t piece = std::max(kSector, chunkBytes / kSector * kSector);

    Search search;
    search.reader = reader;
    search.volumeBytes = volumeBytes;
    search.chunk = piece;
    std::vector<Pattern> ends;
    std::size_t longest = 1;
    for (std::size_t t = 0; t < settings_.size(); ++t) {
        search.starts.push_back({settings_[t].start});
        ends.push_back({settings_[t].end});
        // longest also covers end signatures, so the overlap lets an end found near a piece's end
        // match in full; an 8-byte signature gives 7 bytes of overlap.
        longest = std::max({longest, settings_[t].start.size(), settings_[t].end.size()});
        search.longestStart = std::max(search.longestStart, settings_[t].start.size());
        if (settings_[t].start.size() < 2) continue;  // a single byte would match everywhere
        if (settings_[t].start[0] == 0x2A)
            search.anyFirstByte.push_back(static_cast<std::uint8_t>(t));
        else
            search.byFirstByte[settings_[t].start[0]].push_back(static_cast<std::uint8_t>(t));
    }
    const std::uint64_t overlap = longest - 1;
    search.overlap = overlap;

    // The pieces are searched by the workers in any order and taken here in
    // order, no more than a few ahead of the one in hand.
    const std::uint64_t chunkCount = (volumeBytes + piece - 1) / piece;
    // Never more threads than pieces; with 8 threads, workers may claim pieces up to 10 past the
    // last one taken, which bounds the buffers held.
    const unsigned threads = static_cast<unsigned>(std::min<std::uint64_t>(WorkerCount(), chunkCount));
    const std::uint64_t ahead = std::uint64_t(threads) + 2;
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t nextChunk = 0, taken = 0;
    bool quit = false;
    std::map<std::uint64_t, Chunk> ready;
    std::vector<std::vector<std::uint8_t>> spare;  // buffers handed back, so that no piece maps fresh memory
    std::vector<std::thread> pool;
    // However this run ends, the workers are stopped and waited for first.
    struct Joiner {
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& quit;
        std::vector<std::thread>& pool;
        // Destroyed before the pool and the state the workers use, so they are stopped and joined
        // first, also when nextReady rethrows a worker's failure.
        ~Joiner() {
            {
                std::lock_guard lock(mutex);
                quit = true;
            }
            changed.notify_all();
            for (auto& thread : pool) thread.join();
        }
    } joiner{mutex, changed, quit, pool};
    for (unsigned w = 0; w < threads; ++w)
        pool.emplace_back([&] {
            // Each worker has its own cursor, since SearchChunk sets a window on it.
            VolumeCursor cursor(reader, volumeBytes);
            for (;;) {
                std::uint64_t index;
                Chunk chunk;
                {
                    std::unique_lock lock(mutex);
                    // A worker sleeps while its next piece would be too far ahead of the caller;
                    // nextReady wakes it when taken advances.
                    changed.wait(lock, [&] { return quit || nextChunk >= chunkCount || nextChunk < taken + ahead; });
                    if (quit || nextChunk >= chunkCount) return;
                    index = nextChunk++;
                    if (!spare.empty()) {
                        chunk.buf = std::move(spare.back());
                        spare.pop_back();
                    }
                }
                chunk.start = index * piece;
                chunk.end = std::min(chunk.start + piece, volumeBytes);
                // An exception is stored with the piece instead of ending the thread, so it
                // surfaces when the caller reaches that piece.
                try {
                    SearchChunk(search, cursor, chunk);
                } catch (...) {
                    chunk.failure = std::current_exception();
                }
                std::lock_guard lock(mutex);
                ready.emplace(index, std::move(chunk));
                changed.notify_all();
            }
        });
    auto handBack = [&](Chunk& chunk) {
        std::lock_guard lock(mutex);
        spare.push_back(std::move(chunk.buf));
    };
    // Waits for exactly this index, so pieces are used in volume order whatever order workers
    // finish in. Setting taken and notifying makes room for workers; a stored failure is rethrown
    // only after the piece is removed.
    auto nextReady = [&](std::uint64_t index) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return ready.count(index) > 0; });
        Chunk chunk = std::move(ready.at(index));
        ready.erase(index);
        taken = index + 1;
        changed.notify_all();
        if (chunk.failure) std::rethrow_exception(chunk.failure);
        return chunk;
    };

    // pending[t] holds starts of type t still waiting for an end, newest last; searchFrom[t] is
    // where the end search for t resumes, so no byte is searched twice.
    std::vector<std::vector<std::uint64_t>> pending(settings_.size());
    std::vector<std::uint64_t> searchFrom(settings_.size(), 0);
    std::size_t pendingCount = 0;  // starts waiting for their end, all types together
    progress.SetRange(0, 1000);

    auto pendingLimit = [&](std::size_t t) {
        return settings_[t].approximateSize > 0 ? std::uint64_t(settings_[t].approximateSize) : kDefaultPendingLimit;
    };
    // Without keepPartial a start that never found its end is dropped; otherwise it is listed as
    // partial at its type's limit, cut at the volume end: 64 MiB from a start 10 MiB before the
    // end gives 10 MiB.
    auto emitCut = [&](std::size_t t, std::uint64_t start) {
        if (!keepPartial) return;
        std::uint64_t length = std::min(pendingLimit(t), volumeBytes - start);
        Emit({static_cast<std::int64_t>(start), static_cast<std::int64_t>(length), static_cast<std::uint8_t>(t), true},
             onFound);
    };

    std::uint64_t s = 0;  // the next sector start to test
    for (std::uint64_t blockStart = 0, index = 0; blockStart < volumeBytes;) {
        // A stop leaves the pending starts unlisted.
        if (control && !control->Checkpoint()) {
            summary_.stopped = true;
            break;
        }
        progress.SetPosition(static_cast<std::int64_t>(blockStart * 1000 / volumeBytes));
        // A skip may pass whole pieces: what was found in them is dropped.
        Chunk chunk = nextReady(index++);
        // Pieces lying wholly inside a file just listed are handed back unlooked-at; blockStart is
        // a piece multiple, so this stops at the piece that starts there.
        for (; chunk.start < blockStart; chunk = nextReady(index++)) handBack(chunk);
        const std::uint64_t blockEnd = chunk.end;
        const std::vector<std::uint8_t>& buf = chunk.buf;
        const std::size_t n = buf.size();
        // Skipped pieces are not counted as scanned.
        summary_.bytesScanned += blockEnd - blockStart;

        // Ends of pending types that begin before limit, in this buffer.
        auto resolveEnds = [&](std::uint64_t limit) {
            if (pendingCount == 0) return;
            for (std::size_t t = 0; t < pending.size(); ++t) {
                auto& stack = pending[t];
                const Pattern& end = ends[t];
                // Only the newest start of each type is tried; older ones wait until it is
                // settled, so ends pair with starts the way brackets nest.
                while (!stack.empty()) {
                    // With no approximate size, a start expires once limit is more than 64 MiB
                    // plus one sector past it.
                    if (limit - stack.back() > pendingLimit(t) + kSector) {  // expired: it never ended
                        emitCut(t, stack.back());
                        stack.pop_back();
                        --pendingCount;
                        continue;
                    }
                    // Earlier pieces were searched while they were in hand; only this piece from
                    // blockStart up to limit is searched now.
                    std::uint64_t from = std::max(searchFrom[t], blockStart);
                    std::uint64_t hit = limit;
                    const std::uint8_t first = end.bytes[0];
                    for (std::uint64_t p = from; p < limit;) {
                        std::size_t at = static_cast<std::size_t>(p - blockStart);
                        std::size_t span = static_cast<std::size_t>(limit - p);
                        // A fixed first byte lets memchr jump to the candidates; a wildcard first
                        // byte means trying every position.
                        if (first != 0x2A) {
                            auto* f = static_cast<const std::uint8_t*>(std::memchr(buf.data() + at, first, span));
                            if (f == nullptr) break;
                            at = static_cast<std::size_t>(f - buf.data());
                            p = blockStart + at;
                        }
                        // Using n - at lets the match read into the overlap, so an end beginning
                        // just before limit matches in full.
                        if (end.Matches(buf.data() + at, n - at)) {
                            hit = p;
                            break;
                        }
                        ++p;
                    }
                    // No end before limit: the search resumes there next time, and older starts of
                    // this type stay as they are.
                    if (hit >= limit) {
                        searchFrom[t] = limit;
                        break;
                    }
                    std::uint64_t start = stack.back();
                    stack.pop_back();
                    --pendingCount;
                    // The file runs through its end signature: a 2-byte end at 5000 gives fileEnd
                    // 5002, and s moves on to 5120, so no hit inside the file is taken as a start.
                    std::uint64_t fileEnd = hit + end.bytes.size();
                    Emit({static_cast<std::int64_t>(start), static_cast<std::int64_t>(fileEnd - start),
                          static_cast<std::uint8_t>(t), false},
                         onFound);
                    searchFrom[t] = fileEnd;
                    s = std::max(s, AlignUp(fileEnd));
                }
            }
        };

        std::size_t h = 0;  // the first hit not behind s
        while (s < blockEnd) {
            // Ends are settled up to s before the hit at s is handled; a file found this way may
            // carry s past blockEnd.
            resolveEnds(std::min(s, blockEnd));
            if (s >= blockEnd) break;
            while (h < chunk.hits.size() && chunk.hits[h].at < s) ++h;
            if (h == chunk.hits.size() || chunk.hits[h].at != s) {
                // Nothing starts here. Only a pending start needs each sector
                // visited; otherwise go straight to the next signature.
                if (pendingCount > 0) s += kSector;
                else s = h == chunk.hits.size() ? AlignUp(blockEnd) : chunk.hits[h].at;
                continue;
            }
            Chunk::Hit& found = chunk.hits[h];
            const std::size_t t = found.type;
            const SignatureRecord& r = settings_[t];
            const auto type = found.type;
            if (formats_[t] != CarveFormat::None) {
                // A structured type whose walk gave no result is treated as a cut start.
                if (auto& m = found.measured) {
                    FoundFile file{static_cast<std::int64_t>(s), static_cast<std::int64_t>(m->length), type, !m->complete};
                    file.extension = m->extension;
                    // The tree has a node for the loaded categories only.
                    for (const auto& other : settings_)
                        if (other.category == m->category) file.category = m->category;
                    file.pieces = m->pieces;
                    // Only the first piece is skipped: later pieces may lie elsewhere, and the
                    // bytes up to them are scanned as usual.
                    const std::uint64_t firstPiece = m->pieces.empty() ? m->length : m->pieces.front().length;
                    if (m->complete) {
                        Emit(std::move(file), onFound);
                        s = AlignUp(s + firstPiece);
                    } else {
                        // The part that holds is kept; what follows the cut is scanned as usual.
                        if (keepPartial) Emit(std::move(file), onFound);
                        // An incomplete walk steps one sector, so a start inside its broken part
                        // can still be found.
                        s += kSector;
                    }
                } else {
                    emitCut(t, s);
                    s += kSector;
                }
            } else if (!r.end.empty()) {
                auto& stack = pending[t];
                // At 16 open starts the oldest is dropped without being listed.
                if (stack.size() == kMaxPending) {
                    stack.erase(stack.begin());
                    --pendingCount;
                }
                stack.push_back(s);
                ++pendingCount;
                // The end search begins after the start signature, so an end pattern inside it is
                // not matched.
                searchFrom[t] = std::max(searchFrom[t], s + r.start.size());
                s += kSector;
            } else if (r.sizeBytes > 0) {
                std::uint64_t size = found.size;
                // Example: size 1000, headerSize 54 and a size that excludes the header give a
                // length of 1054, and s moves on by 1536.
                std::uint64_t length = size + (r.sizeIncludesHeader ? 0 : std::uint64_t(r.headerSize));
                // A zero size, or one beyond the approximate size, counts as a false start and
                // only one sector is skipped.
                bool plausible = size > 0 && (r.approximateSize <= 0 || length <= std::uint64_t(r.approximateSize));
                if (!plausible) {
                    s += kSector;
                    continue;
                }
                // A file running past the volume end is cut there and listed only with
                // keepPartial; s skips its length either way.
                bool cut = length > volumeBytes - s;
                length = std::min(length, volumeBytes - s);
                if (!cut || keepPartial) Emit({static_cast<std::int64_t>(s), static_cast<std::int64_t>(length), type, cut}, onFound);
                s = AlignUp(s + length);
            } else {
                // Nothing marks the end, so the file is listed at its approximate size; the scan
                // moves on by skipSize rounded down to sectors, at least one: 1000 gives 512.
                std::uint64_t length = std::min(std::uint64_t(r.approximateSize), volumeBytes - s);
                FoundFile file{static_cast<std::int64_t>(s), static_cast<std::int64_t>(length), type, false};
                file.unverified = true;
                Emit(std::move(file), onFound);
                s += std::max<std::uint64_t>(kSector, std::uint64_t(r.skipSize) / kSector * kSector);
            }
        }
        // Settles ends in the rest of this piece before its buffer goes back.
        resolveEnds(std::min(s, blockEnd));
        handBack(chunk);
        // The next block is the next piece, or the piece holding s when a file carried s further:
        // with 8 MiB pieces and s at 31 MiB, blockStart becomes 24 MiB.
        blockStart = std::max(blockStart + piece, s / piece * piece);
    }
    // Starts still open when the scan completes are listed as cut, oldest of each type first.
    if (!summary_.stopped)
        for (std::size_t t = 0; t < pending.size(); ++t)
            for (std::uint64_t start : pending[t]) emitCut(t, start);
    progress.SetPosition(1000);
    summary_.unreadableSectors = reader.FailedSectors() - failedBefore;
    return true;
}

}  // namespace tarnwell
