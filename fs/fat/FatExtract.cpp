// Extraction of FAT files and the recycle-bin names.
//
// A live file follows its chain; a deleted one, whose chain was freed, is read
// as its start cluster and the free clusters after it, up to its size (the
// usual recovery of deleted FAT files). Consecutive clusters are read in large
// reads.

#include <algorithm>
#include <cctype>

#include "fs/fat/FatParser.h"
#include "fs/RecycleIndex.h"
#include "fs/SourceCopy.h"

namespace tarnwell {

namespace {
constexpr std::size_t kReadChunk = 4u << 20;
}  // namespace

std::vector<ClusterRun> FatParser::SalvageRuns(std::uint32_t start, std::uint64_t clusters) const {
    std::vector<ClusterRun> runs;
    std::uint64_t taken = 0;
    for (std::uint64_t c = start; taken < clusters && table_.Exists(c); ++c) {
        auto cl = static_cast<std::uint32_t>(c);
        if (cl != start && table_.InUse(cl)) continue;  // another file's now
        if (!runs.empty() && runs.back().first + runs.back().count == cl)
            ++runs.back().count;
        else
            runs.push_back({cl, 1});
        ++taken;
    }
    return runs;
}

ExtractStatus FatParser::ExtractData(RowId row, FileSink& sink) {
    lastProblem_.clear();
    if (row >= entries_.size() || !bootValid_ || clusterSize_ == 0) return ExtractStatus::Failed;
    const FatEntry& e = entries_[row];
    if (e.IsFolder() || e.entryOffset == 0) return ExtractStatus::Failed;
    std::uint64_t remaining = e.fileSize;
    if (remaining == 0) return ExtractStatus::Ok;
    if (e.geometry == 0 && !table_.Exists(e.startCluster)) return ExtractStatus::Failed;

    const std::uint64_t needed = (remaining + clusterSize_ - 1) / clusterSize_;
    std::vector<ClusterRun> runs;
    if (e.geometry != 0) {
        const EarlierGeometry& g = earlier_[e.geometry - 1];
        // An earlier volume of another layout; one of the same layout is read
        // as this one's deleted files are.
        if (g.clusterSize != clusterSize_ || g.dataOffset != boot_.DataOffset()) return ExtractEarlier(e, sink);
    }
    if (e.deleted) {
        // A start cluster in use holds another file's data now.
        if (table_.InUse(e.startCluster)) {
            lastProblem_ = "its first cluster holds another file's data now";
            return ExtractStatus::Failed;
        }
        runs = SalvageRuns(e.startCluster, needed);
    } else if (advanced_ && !table_.InUse(e.startCluster)) {
        // The table was wiped or written anew over the files: take the file as
        // one run, as it was most likely written.
        const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t(e.startCluster) + needed, table_.Limit());
        if (last > e.startCluster) runs.push_back({e.startCluster, static_cast<std::uint32_t>(last - e.startCluster)});
    } else {
        FatTable::ChainEnd end;
        runs = table_.Chain(e.startCluster, needed, end);
    }
    if (runs.empty()) return ExtractStatus::Failed;

    bool partial = false;
    for (const ClusterRun& run : runs) {
        std::uint64_t runBytes = std::uint64_t(run.count) * clusterSize_;
        std::uint64_t offset = ClusterOffset(run.first);
        for (std::uint64_t done = 0; done < runBytes && remaining > 0;) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({kReadChunk, runBytes - done, remaining}));
            CopyResult copied = CopyFromSource(links_.view, offset + done, n, io_, sink);
            if (!copied.written) return ExtractStatus::WriteFailed;
            if (!copied.complete) partial = true;
            done += n;
            remaining -= n;
        }
        if (remaining == 0) break;
    }
    // A chain that ended (or looped) before the size, or too few free clusters.
    if (remaining > 0) partial = true;
    return partial ? ExtractStatus::Partial : ExtractStatus::Ok;
}

std::uint64_t FatParser::BytesInUse(std::uint64_t offset, std::uint64_t size, std::uint64_t fileOffset,
                                     std::vector<ByteRun>* stretches) const {
    const std::uint64_t data = boot_.DataOffset();
    const std::uint64_t first = offset, end = offset + size;
    std::uint64_t used = 0;
    auto take = [&](std::uint64_t from, std::uint64_t to) {
        used += to - from;
        if (stretches == nullptr) return;
        const std::uint64_t at = fileOffset + (from - first);
        if (!stretches->empty() && stretches->back().offset + stretches->back().length == at)
            stretches->back().length += to - from;
        else
            stretches->push_back({at, to - from});
    };
    if (offset < data) {
        take(offset, std::min(end, data));
        offset = data;
    }
    for (std::uint64_t c = (offset - data) / clusterSize_ + 2; offset < end && table_.Exists(c); ++c) {
        const std::uint64_t to = std::min(end, ClusterOffset(static_cast<std::uint32_t>(c)) + clusterSize_);
        if (table_.InUse(static_cast<std::uint32_t>(c))) take(offset, to);
        offset = to;
    }
    return used;
}

DataPlacement FatParser::PlacementOf(RowId row) const {
    DataPlacement place;
    if (row >= entries_.size() || !bootValid_ || clusterSize_ == 0) return place;
    const FatEntry& e = entries_[row];
    place.known = true;
    const std::uint64_t size = e.fileSize;
    if (e.IsFolder() || e.entryOffset == 0 || size == 0) return place;

    if (e.geometry != 0) {
        const EarlierGeometry& g = earlier_[e.geometry - 1];
        if (g.clusterSize != clusterSize_ || g.dataOffset != boot_.DataOffset()) {
            // One run, as ExtractEarlier reads it; what the new file system
            // wrote over it (its tables too) is judged by this volume's table.
            const std::uint64_t available = links_.view.Available();
            const std::uint64_t offset = e.startCluster >= 2 ? g.Offset(e.startCluster) : available;
            const std::uint64_t length = offset < available ? std::min(size, available - offset) : 0;
            if (length > 0) place.runs.push_back({offset, length});
            place.claimedBytes = BytesInUse(offset, length, 0, &place.claimedStretches);
            place.unplacedBytes = size - length;
            return place;
        }
    }
    if (!table_.Exists(e.startCluster)) {
        place.unplacedBytes = size;
        return place;
    }

    const std::uint64_t needed = (size + clusterSize_ - 1) / clusterSize_;
    std::vector<ClusterRun> runs;
    if (e.deleted || (advanced_ && !table_.InUse(e.startCluster))) {
        // The chain is gone: the file lay where it was most likely written, in
        // one run. ExtractData skips clusters in use there; those are the
        // bytes claimed.
        const std::uint64_t last = std::min<std::uint64_t>(std::uint64_t(e.startCluster) + needed, table_.Limit());
        runs.push_back({e.startCluster, static_cast<std::uint32_t>(last - e.startCluster)});
    } else {
        FatTable::ChainEnd end;
        runs = table_.Chain(e.startCluster, needed, end);
    }
    std::uint64_t placed = 0;
    for (const ClusterRun& run : runs) {
        const std::uint64_t length = std::min<std::uint64_t>(std::uint64_t(run.count) * clusterSize_, size - placed);
        place.runs.push_back({ClusterOffset(run.first), length});
        if (e.deleted) place.claimedBytes += BytesInUse(place.runs.back().offset, length, placed, &place.claimedStretches);
        placed += length;
        if (placed == size) break;
    }
    place.unplacedBytes = size - placed;
    return place;
}

void FatParser::NameRecycledFiles() {
    RenameRecycledFiles(*this, [this](RowId row, const std::string& name) { entries_[row].name = name; });
}

}  // namespace tarnwell
