/*
 * Scores and orders the candidate tables, cluster sizes and (exFAT) heaps that one pass over the
 * volume found, using clues that NoteClues gathers sector by sector during that pass.
 * WeighCandidates sends each kind to WeighFat or WeighExFat. These fill an evidence record per
 * candidate, rank the scores with RankOrder, and apply the same permutation to each candidate list
 * and its evidence list so that equal indices still belong together. FAT weighing first picks a
 * pair of table copies, then scores cluster sizes against that pair and the folders, then scores
 * tables against the best size. exFAT weighing scores every heap and cluster-size pair in a grid.
 * Only the copy comparison reads the volume again.
 */
#include "advanced/CandidateWeighing.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace tarnwell {

namespace {

constexpr std::uint64_t kSector = 512;
// FAT12/16: the root region lies between the tables and cluster 2.
constexpr std::uint64_t kMostRootBytes = 65535 * 32;
// The root region assumed for FAT12/16 when no folders place cluster 2: 512 entries of 32 bytes.
constexpr std::uint64_t kUsualRootBytes = 512 * 32;
// Table copies compared at most; a table's end-of-chain runs make many equal sectors.
constexpr int kCompareBudget = 64;
constexpr std::size_t kCompareChunk = 64 * 1024;
// exFAT folders weighed per heap and cluster size.
constexpr std::size_t kMostFolders = 2048;

// Entries 0 and 1 are reserved, hence clusters + 2. FAT12 packs 1.5 bytes per entry, rounded up:
// 100 clusters give (102 * 3 + 1) / 2 = 153 bytes. exFAT takes the default branch at 4 bytes per
// entry, like FAT32.
std::uint64_t TableBytesFor(TableKind kind, std::uint64_t clusters) {
    const std::uint64_t entries = clusters + 2;
    switch (kind) {
        case TableKind::Fat12: return (entries * 3 + 1) / 2;
        case TableKind::Fat16: return entries * 2;
        default: return entries * 4;
    }
}

// The largest cluster count each kind allows; exFAT falls to the default.
std::uint64_t MostClusters(TableKind kind) {
    switch (kind) {
        case TableKind::Fat12: return 4084;
        case TableKind::Fat16: return 65524;
        case TableKind::Fat32: return 0x0FFFFFF5;
        default: return 0xFFFFFFF5;
    }
}

// Whether a table of tableBytes is what the clusters of clusterBytes from
// dataStart to the volume's end need: formatters round up to a sector, and
// a table twice as large belongs to half the cluster size.
bool TableFits(TableKind kind, std::uint64_t tableBytes, std::uint64_t volumeSize, std::uint64_t dataStart,
               std::uint64_t clusterBytes) {
    // Guards the subtraction against underflow and the division against zero.
    if (dataStart >= volumeSize || clusterBytes == 0) return false;
    const std::uint64_t clusters = (volumeSize - dataStart) / clusterBytes;
    if (clusters == 0 || clusters > MostClusters(kind)) return false;
    const std::uint64_t needed = TableBytesFor(kind, clusters);
    // Accepts a table less than one sector short of what the clusters need, and up to half as
    // large again plus a sector. For needed = 10000 this accepts 9489 to 15512 bytes, so a
    // 20000-byte table, which belongs to half the cluster size, is refused.
    return needed < tableBytes + kSector && tableBytes <= needed + needed / 2 + kSector;
}

// Whether [a, a + size) and [a + size, a + 2 size) hold the same table: all
// but a few sectors equal (a table written last may lag behind in places).
bool EqualCopies(const VolumeView& reader, std::uint64_t volumeSize, std::uint64_t a, std::uint64_t size) {
    const std::uint64_t b = a + size;
    if (b + size > volumeSize) return false;
    // One differing sector in 32 is tolerated: a 64 KiB table has 128 sectors and may differ in 4.
    const std::uint64_t allowed = size / kSector / 32;
    std::uint64_t differing = 0;
    std::vector<std::uint8_t> x(kCompareChunk), y(kCompareChunk);
    for (std::uint64_t done = 0; done < size;) {
        // The last chunk is shorter when size is not a multiple of the chunk.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kCompareChunk, size - done));
        reader.ReadAt(static_cast<std::int64_t>(a + done), x.data(), n);
        reader.ReadAt(static_cast<std::int64_t>(b + done), y.data(), n);
        for (std::size_t s = 0; s < n; s += kSector) {
            const std::size_t m = std::min<std::size_t>(kSector, n - s);
            // The counter moves only for sectors that differ, because && stops evaluating at the
            // first false operand; m is short only for a final partial sector.
            if (!std::equal(x.begin() + s, x.begin() + s + m, y.begin() + s) && ++differing > allowed) return false;
        }
        done += n;
    }
    return true;
}

// Rearranges v so that element k becomes v[order[k]]. Applying one order to parallel lists keeps
// them aligned.
template <typename T>
void Permute(std::vector<T>& v, const std::vector<std::size_t>& order) {
    // A length mismatch leaves v untouched rather than reading out of range.
    if (v.size() != order.size()) return;
    std::vector<T> out;
    out.reserve(v.size());
    for (std::size_t i : order) out.push_back(v[i]);
    v.swap(out);
}

// Moves entry first to the front, keeping the others' order.
std::vector<std::size_t> WithFirst(std::vector<std::size_t> order, std::size_t first) {
    auto it = std::find(order.begin(), order.end(), first);
    // Rotating [begin, it + 1) brings the found index to the front and moves the earlier ones back
    // by one: {2, 0, 1} with first 1 becomes {1, 2, 0}. An absent index leaves the order
    // unchanged.
    if (it != order.end()) std::rotate(order.begin(), it, it + 1);
    return order;
}

// Pairs every table with its equal copy one table size on. Tables that hold a
// media byte are tried first: end-of-chain runs inside a table match too.
void FindCopies(const VolumeView& reader, std::uint64_t volumeSize, TableKind kind, const LayoutClues& clues,
                const std::vector<std::uint64_t>& tables, std::vector<TableEvidence>& evidence) {
    // The smallest table is half the table for 256-sector clusters. On a 1 GiB FAT32 volume that
    // is 8192 clusters, (8194 * 4) / 2 = 16388 bytes, so candidates closer together than that are
    // never compared.
    const std::uint64_t leastTable =
        std::max<std::uint64_t>(kSector, TableBytesFor(kind, volumeSize / (256 * kSector)) / 2);
    // The largest is the table for one-sector clusters, capped at the kind's cluster limit, plus a
    // sector, and never more than half the volume.
    const std::uint64_t mostTable = std::min<std::uint64_t>(
        volumeSize / 2, TableBytesFor(kind, std::min(MostClusters(kind), volumeSize / kSector)) + kSector);
    // Lists signatures whose first entry holds a media byte first and the rest after them, each
    // group in disk order.
    std::vector<std::size_t> order;
    for (int head = 1; head >= 0; --head)
        for (std::size_t i = 0; i < tables.size(); ++i)
            if (clues.tableHead[i] == static_cast<bool>(head)) order.push_back(i);
    // Shared across all tables, since each comparison reads twice the candidate size.
    int budget = kCompareBudget;
    bool headPaired = false;
    for (std::size_t i : order) {
        // Inside a pair of tables, sectors one table size apart are equal too: no evidence of a head.
        if (headPaired && !clues.tableHead[i]) break;
        // Already taken as the copy of an earlier table.
        if (evidence[i].copyAt != 0) continue;
        // Tables are in disk order, so size grows with j; once it passes mostTable no later j can
        // fit.
        for (std::size_t j = i + 1; j < tables.size() && budget > 0; ++j) {
            const std::uint64_t size = tables[j] - tables[i];
            if (size < leastTable) continue;
            if (size > mostTable) break;
            // A cheap filter on the first sector's hash before any bytes are read.
            if (clues.tableHash[j] != clues.tableHash[i]) continue;
            --budget;
            if (!EqualCopies(reader, volumeSize, tables[i], size)) continue;
            evidence[i].copyAt = tables[j];
            // Keeps j's pairing when j is already paired with another table.
            if (evidence[j].copyAt == 0) evidence[j].copyAt = tables[i];
            headPaired = headPaired || clues.tableHead[i];
            break;
        }
    }
}

void WeighFat(const VolumeView& reader, std::uint64_t volumeSize, TableKind kind, const LayoutClues& clues,
              TableCandidates& found) {
    const bool fat32 = kind == TableKind::Fat32;
    std::vector<std::uint64_t>& tables = found.tables;
    std::vector<TableEvidence> tableEv(tables.size());
    // Only copyAt is filled here; the other evidence fields come below.
    FindCopies(reader, volumeSize, kind, clues, tables, tableEv);

    // The pair of copies the rest is measured against: the first that holds a media byte.
    std::uint64_t pairSize = 0, pairEnd = 0;
    // Heads are tried before the rest, and only forward pairs count; pairEnd is where the second
    // copy ends.
    for (int head = 1; head >= 0 && pairSize == 0; --head)
        for (std::size_t i = 0; i < tables.size(); ++i)
            if (clues.tableHead[i] == static_cast<bool>(head) && tableEv[i].copyAt > tables[i]) {
                pairSize = tableEv[i].copyAt - tables[i];
                pairEnd = tableEv[i].copyAt + pairSize;
                break;
            }
    // Where cluster 2 lies when the tables end at tablesEnd.
    auto dataAfter = [&](std::uint64_t tablesEnd, std::uint64_t data) {
        // On FAT32, cluster 2 follows the tables directly. On FAT12/16 a root region lies between
        // them: it is non-empty, at most kMostRootBytes long, and a whole number of 32-byte
        // entries.
        if (fat32) return data == tablesEnd;
        return data > tablesEnd && data - tablesEnd <= kMostRootBytes && (data - tablesEnd) % 32 == 0;
    };

    // Maps each "." position to the cluster it names, for the parent lookups below.
    std::unordered_map<std::uint64_t, std::uint32_t> dotAt;
    for (const DotDirectory& d : clues.dots) dotAt.emplace(d.at, d.self);
    const std::uint64_t firstTable = tables.empty() ? 0 : tables.front();

    std::vector<ClusterEvidence> clusterEv(found.clusterSizes.size());
    std::vector<std::uint64_t> dataStart(found.clusterSizes.size(), 0);
    for (std::size_t k = 0; k < found.clusterSizes.size(); ++k) {
        const std::uint64_t cs = std::uint64_t(found.clusterSizes[k]) * kSector;
        // Each "." tells where cluster 2 lies at this size; those that agree,
        // and whose ".." names a parent found where that puts it, count.
        std::map<std::uint64_t, std::vector<std::size_t>> byStart;
        for (std::size_t i = 0; i < clues.dots.size(); ++i) {
            const DotDirectory& d = clues.dots[i];
            // The folder's distance from cluster 2 at this size: self 5 at 4096-byte clusters
            // gives 12288, so a "." at 1064960 puts cluster 2 at 1052672.
            const std::uint64_t before = std::uint64_t(d.self - 2) * cs;
            // Skips positions that would put cluster 2 before byte 0, or not past the first table.
            if (before > d.at || d.at - before <= firstTable) continue;
            // Groups folders by the cluster 2 they imply; std::map visits the positions in
            // ascending order.
            byStart[d.at - before].push_back(i);
        }
        std::uint32_t best = 0;
        bool bestMatch = false;
        for (const auto& [start, dirs] : byStart) {
            // A group smaller than the best count cannot beat it, since agree never exceeds the
            // group size. Equal sizes still go on because a tie can win on match.
            if (dirs.size() < best) continue;
            std::uint32_t agree = 0;
            for (std::size_t i : dirs) {
                const DotDirectory& d = clues.dots[i];
                // A ".." of 0 counts without a lookup.
                if (d.parent == 0) {
                    ++agree;
                    continue;
                }
                auto parent = dotAt.find(start + std::uint64_t(d.parent - 2) * cs);
                // The parent counts only when a "." lies where this start puts the parent's
                // cluster and names that same cluster.
                if (d.parent >= 2 && parent != dotAt.end() && parent->second == d.parent) ++agree;
            }
            // Whether this cluster 2 sits just after the chosen pair of copies, as dataAfter
            // requires.
            const bool match = pairSize != 0 && dataAfter(pairEnd, start);
            // One folder alone places cluster 2 anywhere at any size.
            if (agree < 2 && !match) continue;
            // More agreeing folders win; on a tie, fitting the chosen pair wins.
            if (agree > best || (agree == best && match && !bestMatch)) {
                best = agree;
                bestMatch = match;
                dataStart[k] = start;
            }
        }
        ClusterEvidence& ev = clusterEv[k];
        ev.folders = best;
        ev.boot = found.boot.source != BootSource::None && found.boot.sectorsPerCluster == found.clusterSizes[k];
        if (pairSize != 0) {
            // Uses the folders' cluster 2 when it fits the pair. Otherwise it uses the pair's end
            // on FAT32, or the pair's end plus a 512-entry root on FAT12/16.
            const std::uint64_t data =
                bestMatch ? dataStart[k] : (fat32 ? pairEnd : pairEnd + kUsualRootBytes);
            ev.tableFits = TableFits(kind, pairSize, volumeSize, data, cs);
        }
    }
    const std::vector<std::size_t> clusterOrder = [&] {
        std::vector<std::uint32_t> scores;
        for (const ClusterEvidence& e : clusterEv) scores.push_back(e.Score());
        return RankOrder(scores);
    }();
    // The three lists move together, so dataStart[0] remains the cluster 2 of the best-ranked
    // size.
    Permute(found.clusterSizes, clusterOrder);
    Permute(clusterEv, clusterOrder);
    Permute(dataStart, clusterOrder);
    found.clusterEvidence = std::move(clusterEv);

    // The tables, against the best cluster size and the cluster 2 its folders give.
    const bool sized = !found.clusterSizes.empty() &&
                       (found.clusterEvidence[0].folders > 0 || found.clusterEvidence[0].boot);
    // 0 when neither folders nor the boot sector back any size; then no table fit is checked.
    const std::uint64_t bestCluster = sized ? std::uint64_t(found.clusterSizes[0]) * kSector : 0;
    // A cluster 2 is used only when folders placed it; a size backed by the boot sector alone
    // gives none.
    const std::uint64_t data = sized && found.clusterEvidence[0].folders > 0 ? dataStart[0] : 0;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        TableEvidence& ev = tableEv[i];
        const std::uint64_t t = tables[i];
        ev.boot = found.boot.source != BootSource::None && found.boot.fatOffset == t;
        if (ev.copyAt != 0) {
            // copyAt may lie before t when this table is the second of its pair.
            const std::uint64_t size = ev.copyAt > t ? ev.copyAt - t : t - ev.copyAt;
            // The end of whichever copy lies later.
            const std::uint64_t end = std::max(t, ev.copyAt) + size;
            ev.dataFollows = data != 0 && dataAfter(end, data);
            // The assumed cluster 2 falls back the same way as for cluster sizes.
            if (sized)
                ev.fits = TableFits(kind, size, volumeSize, data != 0 ? data : (fat32 ? end : end + kUsualRootBytes),
                                    bestCluster);
        } else if (fat32 && clues.tableHead[i] && data > t) {
            // A table whose copy is lost: it ends where cluster 2 begins, or
            // is the first of two that do.
            for (std::uint64_t copies : {1u, 2u}) {
                // Tries t to data as one table, then as the first of two equal halves; each try
                // needs the span to split into whole sectors. With data - t = 2 MiB, a 2 MiB table
                // is tried first, then 1 MiB.
                const std::uint64_t size = (data - t) / copies;
                if ((data - t) % (copies * kSector) == 0 && TableFits(kind, size, volumeSize, data, bestCluster)) {
                    ev.dataFollows = ev.fits = true;
                    break;
                }
            }
        }
    }
    std::vector<std::uint32_t> scores;
    for (const TableEvidence& e : tableEv) scores.push_back(e.Score());
    const std::vector<std::size_t> tableOrder = RankOrder(scores);
    Permute(tables, tableOrder);
    Permute(tableEv, tableOrder);
    found.tableEvidence = std::move(tableEv);
}

// Heaps the folders place by themselves: a folder's first cluster begins with
// an entry set, so each sector that begins with one is where a pivot folder's
// cluster may lie; the heap that puts the most other folders on such sectors
// too is kept, one per cluster size. Found where neither the bitmap's look nor
// the root's entries place the heap.
std::vector<std::uint64_t> HeapsFromFolders(const LayoutClues& clues, const std::unordered_set<std::uint64_t>& sets,
                                            std::uint64_t volumeSize, std::uint64_t after) {
    // Three pivots, a sample of 32 folders, and a sample abandoned after 8 misses with at most one
    // hit.
    constexpr std::size_t kPivots = 3, kSample = 32, kGiveUp = 8;
    const std::vector<ExFatFolderRef>& folders = clues.folders;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> placed;  // folders in place, heap
    // Cluster sizes from 512 bytes (shift 0) to 32 MiB (shift 16).
    for (unsigned shift = 0; shift <= 16; ++shift) {
        const std::uint64_t cs = 512ull << shift;
        std::uint32_t best = 0;
        std::uint64_t bestHeap = 0;
        for (std::size_t pivot = 0; pivot < std::min(kPivots, folders.size()); ++pivot) {
            // A pivot must name a data cluster and have a length that is a whole number of
            // clusters at this size.
            if (folders[pivot].firstCluster < 2 || folders[pivot].length % cs != 0) continue;
            const std::uint64_t offset = std::uint64_t(folders[pivot].firstCluster - 2) * cs;
            for (std::uint64_t p : clues.setSectors) {
                // Each set-beginning sector is tried as the pivot's cluster. The implied heap must
                // lie past after (the first table) and inside the volume.
                if (p < offset || p - offset <= after || p - offset >= volumeSize) continue;
                const std::uint64_t heap = p - offset;
                std::uint32_t hits = 0, misses = 0;
                // The sample includes the pivot, which always lands on its own sector, so best >=
                // 2 needs at least one other folder.
                for (std::size_t i = 0; i < std::min(kSample, folders.size()); ++i) {
                    const std::uint32_t c = folders[i].firstCluster;
                    if (c >= 2 && folders[i].length % cs == 0 && sets.count(heap + std::uint64_t(c - 2) * cs))
                        ++hits;
                    else if (++misses >= kGiveUp && hits <= 1)
                        break;
                }
                // Strict > keeps the first heap found when counts tie.
                if (hits > best) {
                    best = hits;
                    bestHeap = heap;
                }
            }
        }
        if (best >= 2) placed.push_back({best, bestHeap});
    }
    // Most folders first; equal counts keep the smaller cluster size first.
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::uint64_t> heaps;
    for (const auto& [n, heap] : placed)
        if (heaps.size() < 4 && std::find(heaps.begin(), heaps.end(), heap) == heaps.end()) heaps.push_back(heap);
    return heaps;
}

void WeighExFat(const VolumeView& reader, std::uint64_t volumeSize, const LayoutClues& clues, TableCandidates& found) {
    const std::unordered_set<std::uint64_t> sets(clues.setSectors.begin(), clues.setSectors.end());
    // Heaps placed by folders go after those the pass and the boot sector gave, without repeats.
    for (std::uint64_t h : HeapsFromFolders(clues, sets, volumeSize, found.tables.empty() ? 0 : found.tables.front()))
        if (std::find(found.heaps.begin(), found.heaps.end(), h) == found.heaps.end()) found.heaps.push_back(h);
    const std::vector<std::uint64_t>& heaps = found.heaps;
    // For exFAT these hold shifts, as ClusterSizeList gives them, not sector counts.
    const std::vector<std::uint32_t>& shifts = found.clusterSizes;
    // Caps the folders weighed, since the grid costs heaps x shifts x folders.
    const std::size_t folders = std::min(clues.folders.size(), kMostFolders);

    // First clusters of the weighed folders, for the nested test.
    std::unordered_set<std::uint32_t> firstClusters;
    for (std::size_t i = 0; i < folders; ++i) firstClusters.insert(clues.folders[i].firstCluster);
    auto weigh = [&](std::uint64_t heap, std::uint32_t shift) {
        HeapEvidence ev;
        // Shifts above 16 get empty evidence and so score 0.
        if (shift > 16) return ev;
        const std::uint64_t cs = 512ull << shift;
        for (std::size_t i = 0; i < folders; ++i) {
            const ExFatFolderRef& f = clues.folders[i];
            // A folder of another cluster size is no evidence for this one.
            if (f.length == 0 || f.length % cs != 0) continue;
            if (f.firstCluster >= 2) {
                const std::uint64_t at = heap + std::uint64_t(f.firstCluster - 2) * cs;
                // Counts folders whose first cluster, at this heap and size, is a sector beginning
                // with an entry set.
                if (at < volumeSize && sets.count(at)) ++ev.folders;
            }
            if (f.at >= heap) {
                // The cluster holding the folder's own entry. With a heap at 1 MiB and 4096-byte
                // clusters, an entry at heap + 8200 lies in cluster 8200 / 4096 + 2 = 4; that
                // counts as nested if another folder starts at 4.
                const std::uint64_t holder = (f.at - heap) / cs + 2;
                if (holder != f.firstCluster && holder <= UINT32_MAX && firstClusters.count(static_cast<std::uint32_t>(holder)))
                    ++ev.nested;
            }
        }
        ev.rootEntries = RootPlacesHeap(clues.anchors, volumeSize, shift, heap);
        ev.boot = found.boot.source != BootSource::None && found.boot.heapOffset == heap &&
                  found.boot.clusterShift == static_cast<int>(shift);
        // One folder alone lands on some set now and then.
        if (ev.folders + ev.nested < 2 && !ev.rootEntries && !ev.boot) ev.folders = ev.nested = 0;
        return ev;
    };
    std::vector<std::vector<HeapEvidence>> grid(heaps.size(), std::vector<HeapEvidence>(shifts.size()));
    std::size_t bestHeap = 0, bestShift = 0;
    std::uint32_t bestScore = 0;
    for (std::size_t h = 0; h < heaps.size(); ++h)
        for (std::size_t s = 0; s < shifts.size(); ++s) {
            grid[h][s] = weigh(heaps[h], shifts[s]);
            // Strict > keeps the first pair on ties; bestScore stays 0 when nothing scored.
            if (grid[h][s].Score() > bestScore) {
                bestScore = grid[h][s].Score();
                bestHeap = h;
                bestShift = s;
            }
        }

    // Each heap keeps its best evidence over all sizes, and each size its best over all heaps;
    // tableFits stays false for exFAT.
    std::vector<HeapEvidence> heapEv(heaps.size());
    std::vector<ClusterEvidence> shiftEv(shifts.size());
    for (std::size_t h = 0; h < heaps.size(); ++h)
        for (std::size_t s = 0; s < shifts.size(); ++s) {
            const HeapEvidence& e = grid[h][s];
            if (e.Score() > heapEv[h].Score()) heapEv[h] = e;
            if (e.Score() > shiftEv[s].Score()) {
                shiftEv[s].folders = e.folders;
                shiftEv[s].nested = e.nested;
                shiftEv[s].rootEntries = e.rootEntries;
                shiftEv[s].boot = e.boot;
            }
        }
    // The boot sector's size counts for that size whatever heap it was weighed with.
    for (std::size_t s = 0; s < shifts.size(); ++s)
        if (found.boot.source != BootSource::None && found.boot.clusterShift == static_cast<int>(shifts[s]))
            shiftEv[s].boot = true;

    // The pair that scored best heads both lists, whatever ties elsewhere.
    auto rank = [](const auto& evidence, std::size_t first, bool any) {
        std::vector<std::uint32_t> scores;
        for (const auto& e : evidence) scores.push_back(e.Score());
        std::vector<std::size_t> order = RankOrder(scores);
        // Only a pair with a positive score is forced to the front.
        return any ? WithFirst(order, first) : order;
    };
    const std::vector<std::size_t> heapOrder = rank(heapEv, bestHeap, bestScore > 0);
    const std::vector<std::size_t> shiftOrder = rank(shiftEv, bestShift, bestScore > 0);
    Permute(found.heaps, heapOrder);
    Permute(heapEv, heapOrder);
    Permute(found.clusterSizes, shiftOrder);
    Permute(shiftEv, shiftOrder);
    found.heapEvidence = std::move(heapEv);
    found.clusterEvidence = std::move(shiftEv);

    // The tables: copies, and room before the best heap for its clusters' entries.
    std::vector<TableEvidence> tableEv(found.tables.size());
    FindCopies(reader, volumeSize, TableKind::ExFat, clues, found.tables, tableEv);
    // Table room is judged only against a heap and size that evidence placed first.
    const bool placed = bestScore > 0 && !found.heaps.empty() && !found.clusterSizes.empty();
    for (std::size_t i = 0; i < found.tables.size(); ++i) {
        TableEvidence& ev = tableEv[i];
        const std::uint64_t t = found.tables[i];
        ev.boot = found.boot.source != BootSource::None && found.boot.fatOffset == t;
        if (placed && t < found.heaps[0] && found.heaps[0] < volumeSize) {
            const std::uint64_t clusters = (volumeSize - found.heaps[0]) / (512ull << found.clusterSizes[0]);
            // The table must name every cluster from the heap to the volume's end. With a heap at
            // 2 MiB, 1 GiB after it and 4096-byte clusters, 262144 clusters need 1048584 bytes, so
            // a table at 1 MiB (1048576 bytes of room) fails.
            ev.fits = TableBytesFor(TableKind::ExFat, clusters) <= found.heaps[0] - t;
        }
    }
    std::vector<std::uint32_t> scores;
    for (const TableEvidence& e : tableEv) scores.push_back(e.Score());
    const std::vector<std::size_t> tableOrder = RankOrder(scores);
    Permute(found.tables, tableOrder);
    Permute(tableEv, tableOrder);
    found.tableEvidence = std::move(tableEv);
}

}  // namespace

// Called for each sector of the pass; from runs to the end of the read block, so an exFAT set may
// extend past this sector.
void NoteClues(TableKind kind, ByteView from, std::uint64_t at, LayoutClues& clues) {
    if (kind == TableKind::Ntfs) return;
    if (kind != TableKind::ExFat) {
        DotDirectory d;
        // FAT reads only the first 512 bytes, and only while the list is below its cap.
        if (clues.dots.size() < LayoutClues::kMaxDots && ReadDotDirectory(from.Sub(0, kSector), at, kind == TableKind::Fat32, d))
            clues.dots.push_back(d);
        return;
    }
    // Looks at each 32-byte slot of the first sector.
    for (std::size_t slot = 0; slot < kSector && slot + 32 <= from.size(); slot += 32) {
        const std::uint8_t type = from.U8(slot);
        // A cheap type filter before the full set check.
        if (type != 0x85 && type != 0x05) continue;
        std::size_t examined = 1;
        if (!PlausibleExFatSetAt(from, slot, examined)) continue;
        // Only a set at slot 0 marks the sector as beginning with one.
        if (slot == 0 && clues.setSectors.size() < LayoutClues::kMaxSets) clues.setSectors.push_back(at);
        // An in-use file entry with the directory attribute adds a folder: its entry position,
        // then the first cluster and length read from the stream entry after it.
        if (type == 0x85 && (from.U8(slot + 4) & 0x10) != 0 && clues.folders.size() < LayoutClues::kMaxDots)
            clues.folders.push_back({at + slot, from.Le32(slot + 32 + 20), from.Le64(slot + 32 + 24)});
    }
}

void WeighCandidates(const VolumeView& reader, std::uint64_t volumeSize, TableKind kind, const LayoutClues& clues,
                     std::size_t maximum, TableCandidates& found) {
    // Returns without changes when the clues' table hashes don't match found.tables index for
    // index.
    if (kind == TableKind::Ntfs || clues.tableHash.size() != found.tables.size()) return;
    if (kind == TableKind::ExFat)
        WeighExFat(reader, volumeSize, clues, found);
    else
        WeighFat(reader, volumeSize, kind, clues, found);
    // Each list and its evidence are cut together so that indices stay aligned; cluster sizes are
    // never cut.
    if (found.tables.size() > maximum) {
        found.tables.resize(maximum);
        found.tableEvidence.resize(maximum);
    }
    if (found.heaps.size() > maximum) {
        found.heaps.resize(maximum);
        found.heapEvidence.resize(maximum);
    }
}

}  // namespace tarnwell
