// Where a file's blocks lie, read from the same block map extraction reads,
// and which of a deleted file's blocks the block bitmaps now mark in use.
#include <algorithm>

#include "fs/ext/ExtParser.h"
#include "fs/SourceCopy.h"

namespace tarnwell {

using namespace ext;

std::optional<bool> ExtParser::BlockInUse(std::uint64_t block) const {
    // Bigalloc bitmaps count clusters, not blocks.
    if (sb_.featureRoCompat & kRoCompatBigalloc) return std::nullopt;
    if (block < sb_.firstDataBlock || sb_.blocksPerGroup == 0) return true;
    const std::uint64_t g = (block - sb_.firstDataBlock) / sb_.blocksPerGroup;
    const std::uint64_t bit = (block - sb_.firstDataBlock) % sb_.blocksPerGroup;
    if (g >= groups_.size()) return std::nullopt;
    if (bitmapState_.size() != groups_.size()) {
        bitmapState_.assign(groups_.size(), BitmapState::Unread);
        blockBitmaps_.assign(groups_.size(), {});
    }
    // An uninitialised group has never had a data block handed out; its
    // bitmap block may hold anything. Flex_bg keeps the bitmaps together
    // elsewhere: the descriptor's block number holds either way.
    if (groups_[g].blockUninit) return false;
    if (bitmapState_[g] == BitmapState::Unread) {
        bitmapState_[g] = BitmapState::Unreadable;
        if (groups_[g].blockBitmap != 0) {
            std::vector<std::uint8_t>& map = blockBitmaps_[g];
            map.assign(sb_.blockSize, 0);
            if (reader_->ReadAt(static_cast<std::int64_t>(groups_[g].blockBitmap * sb_.blockSize), map.data(), map.size()))
                bitmapState_[g] = BitmapState::Read;
            else
                map.clear();
        }
    }
    if (bitmapState_[g] != BitmapState::Read || bit / 8 >= blockBitmaps_[g].size()) return std::nullopt;
    return ((blockBitmaps_[g][bit / 8] >> (bit % 8)) & 1) != 0;
}

DataPlacement ExtParser::PlacementOf(RowId id) const {
    DataPlacement p;
    const ExtEntry* row = Row(id);
    if (row == nullptr || reader_ == nullptr) return p;
    if (row->flags & kRowOrphanFolder) {
        p.known = true;
        return p;
    }
    // A name without an inode, or whose inode another file holds now, says
    // nothing of where its data lay.
    if (row->key == ExtEntry::kNoInode || (row->flags & kRowReused)) return p;
    // What has no data to place needs no second read of its inode: the
    // scan's record of it says so (empty files are the common case).
    if (row->inode >= 0) {
        const InodeRecord& rec = inodes_[static_cast<std::size_t>(row->inode)];
        const std::uint16_t type = rec.mode & kTypeMask;
        if (rec.Size() == 0 || type == kDir || type == kCharDev || type == kBlockDev || type == kFifo ||
            type == kSocket) {
            p.known = true;
            return p;
        }
    }
    std::vector<std::uint8_t> raw;
    if (!ReadInode(row->key + 1, raw)) return p;
    ByteView view(raw);
    const Inode n = DecodeInode(view, sb_.LargeDirs());
    const std::uint64_t size = n.size;
    switch (n.Type()) {
        case kRegular: case kSymlink: break;
        case kDir: case kCharDev: case kBlockDev: case kFifo: case kSocket:
            p.known = true;  // no data of its own on this volume
            return p;
        default:
            if (n.mode == 0) return p;  // a wiped inode: extraction gives nothing either
    }
    p.known = true;
    if (size == 0 || (row->mode & kTypeMask) == kDir) return p;
    if (IsFastSymlink(n, sb_.blockSize)) return p;
    if (n.flags & kFlagInline) {
        p.unplacedBytes = size - std::min<std::uint64_t>(size, InlineData(view, size).size());
        return p;
    }
    const std::uint64_t bs = sb_.blockSize;
    const BlockMap map = MapBlocks(*reader_, sb_, view.Sub(kBlockArea, kBlockAreaSize), n.flags & kFlagExtents, size);
    if (map.runs.empty() && n.Deleted()) {
        p.known = false;  // its map was cleared on deletion
        return p;
    }
    // As extraction reads it: no more than the volume holds of a size that is
    // not believed; blocks the map leaves out and unwritten extents are holes.
    const bool trusted = size <= MaxFileBytes(n, sb_.blockSize) && !n.Deleted() && !map.damaged;
    const std::uint64_t length = TrustedLength(size, trusted, readable_);
    p.unplacedBytes = size - length;
    for (const Run& run : map.runs) {
        if (run.logical > length / bs) break;
        const std::uint64_t start = run.logical * bs;
        if (start >= length) break;
        if (run.unwritten) continue;
        const std::uint64_t end = std::min(length, (run.logical + run.count) * bs);
        p.runs.push_back({run.physical * bs, end - start});
    }
    if (!(row->flags & kRowDeleted)) return p;  // live: its blocks are its own
    for (const ByteRun& r : p.runs) {
        for (std::uint64_t off = 0; off < r.length; off += bs) {
            const std::optional<bool> used = BlockInUse((r.offset + off) / bs);
            if (!used) {
                p.known = false;  // no bitmap to judge against
                p.claimedBytes = 0;
                return p;
            }
            if (*used) p.claimedBytes += std::min(bs, r.length - off);
        }
    }
    return p;
}

}  // namespace tarnwell
