// Where a fork's bytes lie, from the same map extraction streams, and which
// of a deleted file's blocks the allocation file now marks in use.
#include <algorithm>

#include "fs/hfsplus/HfsPlusParser.h"

namespace tarnwell {

void HfsPlusParser::LoadAllocationMap() const {
    allocationLoaded_ = true;
    const ForkMap map = MapFork(volumeHeader.allocationFile, kAllocationFileId, kDataFork);
    const std::uint64_t wanted = (std::uint64_t{volumeHeader.totalBlocks} + 7) / 8;
    // A map that does not reach every block would call the rest free.
    if (blockSize == 0 || map.MappedBytes() < wanted) return;
    allocation_.assign(static_cast<std::size_t>(wanted), 0);
    if (!map.Read(links_.view, 0, allocation_.data(), allocation_.size())) {
        allocation_.clear();
        return;
    }
    allocationKnown_ = true;
}

DataPlacement HfsPlusParser::PlacementOf(RowId row) const {
    DataPlacement p;
    const CatalogEntry* e = Find(row);
    if (e == nullptr) return p;
    if (e->Folder()) {
        p.known = true;
        return p;
    }
    const CatalogEntry* owner = DataOwner(*e);
    if (owner == nullptr) return p;
    // decmpfs data lies compressed, in an attribute or the resource fork.
    if (!e->resourceRow && owner->Compressed()) return p;
    const HfsFork& fork = e->resourceRow ? owner->resourceFork : owner->dataFork;
    const ForkMap map = MapFork(fork, static_cast<std::uint32_t>(owner->cnid), e->resourceRow ? kResourceFork : kDataFork);
    p.known = true;
    // Extraction streams the blocks known without a gap from the fork's start.
    const std::uint64_t mapped = map.MappedBytes();
    p.unplacedBytes = fork.logicalSize - mapped;
    for (const ForkMap::Run& r : map.Runs()) {
        const std::uint64_t start = r.fileBlock * blockSize;
        if (start >= mapped) break;
        const std::uint64_t length = std::min<std::uint64_t>(r.count * blockSize, mapped - start);
        const std::uint64_t at = r.volumeBlock * blockSize;
        if (!p.runs.empty() && p.runs.back().offset + p.runs.back().length == at)
            p.runs.back().length += length;
        else
            p.runs.push_back({at, length});
    }
    if (!e->deleted) return p;  // live: its blocks are its own
    if (!allocationLoaded_) LoadAllocationMap();
    if (!allocationKnown_) {
        p.known = false;  // nothing to judge the blocks against
        return p;
    }
    for (const ByteRun& r : p.runs) {
        for (std::uint64_t off = 0; off < r.length; off += blockSize) {
            const std::uint64_t block = (r.offset + off) / blockSize;
            // The first block is the most significant bit of byte 0.
            if (block / 8 < allocation_.size() && (allocation_[block / 8] & (0x80 >> (block % 8))) != 0)
                p.claimedBytes += std::min<std::uint64_t>(blockSize, r.length - off);
        }
    }
    return p;
}

}  // namespace tarnwell
