// The directory walk and the tree: one row per name, parents from the folder
// walked, one primary row per folder inode carrying its children.
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/Limits.h"
#include "device/AlignedBuffer.h"
#include "fs/ext/ExtParser.h"

namespace tarnwell {

using namespace ext;

namespace {
constexpr std::uint32_t kRootInode = 2;
constexpr std::size_t kDirChunk = 1 << 20;
// Names stop being taken from folders past this, so that the synthetic names
// of the orphans (at most one short name a row) still fit 32-bit offsets.
constexpr std::size_t kWalkNames = 0xB0000000u;
constexpr std::uint64_t kNameReserve = std::uint64_t{1} << 28;
constexpr const char* kOrphanFolderName = "ORPHAN_ENTRY";
// Far more names than any real volume holds; keeps row indices in range on a hostile one.
constexpr std::size_t kMaxRows = limits::kMaxRows;

std::uint16_t ModeOfType(std::uint8_t type) {
    static constexpr std::uint16_t modes[8] = {0, kRegular, kDir, kCharDev, kBlockDev, kFifo, kSocket, kSymlink};
    return type < 8 ? modes[type] : 0;
}
}  // namespace

void ExtParser::WalkDirectories() {
    rows_.clear();
    rowFolder_.clear();
    rows_.reserve(inodes_.size() + 16);  // about one name per inode in use
    rowFolder_.reserve(inodes_.size() + 16);
    // The names fit in the folders that hold them; pages reserved and never
    // written cost no memory.
    std::uint64_t folderBytes = 4096;
    for (const DirStart& d : dirs_) folderBytes += inodes_[static_cast<std::size_t>(d.record)].Size();
    names_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(folderBytes, kNameReserve)));
    AddRow(links_.rootFolderName, kRootInode, kDir, 0);
    rows_[0].flags = 0;  // the root is never shown deleted
    rowFolder_.push_back(-1);

    const auto n = static_cast<long long>(dirs_.size());
    links_.progress->SetRange(0, n);
    WalkScratch scratch;
    AlignedBuffer buffer(kDirChunk);
    for (std::size_t k = 0; k < dirs_.size(); ++k) {
        if (!Checkpoint()) break;
        if (k % 64 == 0) {
            Status(Event(Step::ExtInode, static_cast<std::int64_t>(k + 1), n));
            links_.progress->SetPosition(static_cast<std::int64_t>(k + 1));
        }
        WalkDirectory(dirs_[k], scratch, buffer);
    }
    Status(Event(Step::ExtInodesDone, n, n));
    links_.progress->SetPosition(n);
}

std::string_view ExtParser::NameOf(const ExtEntry& row) const {
    const char* name = Name(row);
    return row.nameLength != ExtEntry::kLongName ? std::string_view(name, row.nameLength) : std::string_view(name);
}

void ExtParser::WalkDirectory(const DirStart& dir, WalkScratch& scratch, AlignedBuffer& buffer) {
    const std::int32_t folder = dir.record;
    const InodeRecord& rec = inodes_[static_cast<std::size_t>(folder)];
    const std::uint64_t size = rec.Size();
    DirBlockOptions options;
    options.hasFileType = sb_.HasFileType();
    options.inodesCount = sb_.inodesCount;
    options.blockSize = sb_.blockSize;
    options.indexed = dir.flags & kFlagIndex;
    const std::uint8_t inherited = rec.Deleted() ? kRowDeleted : 0;
    const std::size_t firstRow = rows_.size();

    // Slack keeps old copies of names that are still live (a rename, a split
    // leaf, a packed block), often in another block of the folder: deleted
    // names wait until the whole folder is read, and one whose name and inode
    // a live entry of the folder has is that entry. The buffer is reused, so
    // their names are copied aside.
    std::vector<DirEntry>& entries = scratch.entries;
    std::vector<Ghost>& ghosts = scratch.ghosts;
    std::string& ghostNames = scratch.ghostNames;
    entries.clear();
    ghosts.clear();
    ghostNames.clear();
    auto take = [&] {
        for (const DirEntry& e : entries) {
            if (e.name == "." || e.name == ".." || rows_.size() >= kMaxRows || names_.size() >= kWalkNames) continue;
            if (e.deleted) {
                ghosts.push_back({ghostNames.size(), e.name.size(), e.inode, e.fileType});
                ghostNames.append(e.name);
                continue;
            }
            if (AddRow(e.name, e.inode, ModeOfType(e.fileType), inherited) >= 0) rowFolder_.push_back(folder);
        }
        entries.clear();
    };
    auto takeGhosts = [&] {
        if (ghosts.empty()) return;
        using Key = std::pair<std::uint32_t, std::string_view>;
        auto keyOf = [&](const Ghost& g) { return Key(g.inode, std::string_view(ghostNames).substr(g.nameAt, g.length)); };
        std::vector<Key>& live = scratch.live;
        live.clear();
        for (std::size_t r = firstRow; r < rows_.size(); ++r) live.emplace_back(rows_[r].key + 1, NameOf(rows_[r]));
        std::sort(live.begin(), live.end());
        // The first of each (inode, name) that no live entry has is kept, in the order found.
        std::vector<std::uint32_t>& order = scratch.order;
        order.resize(ghosts.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return keyOf(ghosts[a]) < keyOf(ghosts[b]); });
        for (std::size_t j = 0; j < order.size(); ++j) {
            Ghost& g = ghosts[order[j]];
            const Key key = keyOf(g);
            g.keep = !(j > 0 && keyOf(ghosts[order[j - 1]]) == key) && !std::binary_search(live.begin(), live.end(), key);
        }
        for (const Ghost& g : ghosts) {
            if (rows_.size() >= kMaxRows) break;
            if (!g.keep) continue;
            if (AddRow(keyOf(g).second, g.inode, ModeOfType(g.fileType), kRowDeleted | inherited) >= 0)
                rowFolder_.push_back(folder);
        }
    };

    if (dir.flags & kFlagInline) {
        // Inline folder: the parent's inode number (4 bytes), entries to the end
        // of i_block, then more entries in the "system.data" attribute, which
        // only the whole inode has.
        std::vector<std::uint8_t> raw;
        if (!ReadInode(rec.number, raw)) return;
        std::string data = InlineData(raw, std::max<std::uint64_t>(size, kBlockAreaSize));
        ByteView bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        ParseDirBlock(bytes.Sub(4, kBlockAreaSize - 4), options, entries);
        if (bytes.size() > kBlockAreaSize) ParseDirBlock(bytes.Sub(kBlockAreaSize), options, entries);
        take();
        takeGhosts();
        return;
    }

    BlockMap map = MapBlocks(*reader_, sb_, ByteView(dir.blockArea, kBlockAreaSize), dir.flags & kFlagExtents, size);
    const std::uint64_t bs = sb_.blockSize;
    const std::uint64_t perChunk = std::max<std::uint64_t>(1, buffer.size() / bs);
    for (const Run& run : map.runs) {
        if (run.unwritten) continue;
        for (std::uint64_t done = 0; done < run.count; done += perChunk) {
            std::uint64_t blocks = std::min(perChunk, run.count - done);
            reader_->ReadAt(static_cast<std::int64_t>((run.physical + done) * bs), buffer.data(), blocks * bs);
            ByteView view(buffer.data(), blocks * bs);
            for (std::uint64_t b = 0; b < blocks; ++b) ParseDirBlock(view.Sub(b * bs, bs), options, entries);
            take();
        }
    }
    takeGhosts();
}

std::int32_t ExtParser::OrphanFolder() {
    ExtEntry row;
    KeepName(kOrphanFolderName, row);
    row.key = ExtEntry::kNoInode;
    row.mode = kDir;
    row.flags = kRowOrphanFolder;
    rows_.push_back(row);
    rowFolder_.push_back(-1);
    return static_cast<std::int32_t>(rows_.size() - 1);
}

void ExtParser::AppendChild(std::int32_t parent, std::int32_t child, std::vector<std::int32_t>& lastChild) {
    auto p = static_cast<std::size_t>(parent);
    if (lastChild.size() < rows_.size()) lastChild.resize(rows_.size(), -1);
    if (lastChild[p] < 0)
        rows_[p].firstChild = child;
    else
        rows_[static_cast<std::size_t>(lastChild[p])].nextSibling = child;
    lastChild[p] = child;
}

void ExtParser::LinkTree() {
    Status(Event(Step::ParentChild));
    const std::size_t nameRows = rows_.size();
    links_.progress->SetRange(0, static_cast<std::int64_t>(nameRows));

    // The row that carries a folder's children: its live name if it has one,
    // never a name inside the folder itself. The root inode's is the root row.
    std::vector<std::int32_t> primary(inodes_.size(), -1);
    const std::int32_t rootInode = rows_[0].inode;
    if (rootInode >= 0) primary[static_cast<std::size_t>(rootInode)] = 0;
    for (std::size_t r = 1; r < nameRows; ++r) {
        const ExtEntry& row = rows_[r];
        if (row.inode < 0 || row.inode == rootInode) continue;
        const InodeRecord& rec = inodes_[static_cast<std::size_t>(row.inode)];
        if (!rec.IsDir() || rowFolder_[r] == row.inode) continue;
        std::int32_t& p = primary[static_cast<std::size_t>(row.inode)];
        if (p < 0 || ((rows_[static_cast<std::size_t>(p)].flags & kRowDeleted) && !(row.flags & kRowDeleted)))
            p = static_cast<std::int32_t>(r);
    }

    // A folder named inside its own descendant forms a loop that never reaches
    // the root: such a folder loses its place and goes under ORPHAN_ENTRY.
    auto up = [&](std::size_t idx) -> std::int32_t {
        std::int32_t p = primary[idx];
        if (p <= 0) return -1;
        return rowFolder_[static_cast<std::size_t>(p)];
    };
    std::vector<std::uint8_t> state(inodes_.size(), 0);
    std::vector<std::size_t> path;
    for (std::size_t d = 0; d < inodes_.size(); ++d) {
        if (state[d] != 0 || primary[d] <= 0) continue;
        path.clear();
        std::int32_t x = static_cast<std::int32_t>(d);
        while (x >= 0 && state[static_cast<std::size_t>(x)] == 0) {
            state[static_cast<std::size_t>(x)] = 1;
            path.push_back(static_cast<std::size_t>(x));
            x = up(static_cast<std::size_t>(x));
        }
        if (x >= 0 && state[static_cast<std::size_t>(x)] == 1) primary[static_cast<std::size_t>(x)] = -1;
        for (std::size_t p : path) state[p] = 2;
    }
    std::vector<std::uint8_t>().swap(state);

    std::vector<std::int32_t> lastChild(rows_.size(), -1);
    std::vector<std::int32_t> orphanDir;  // by inode record, made the first time a lost folder is met
    std::int32_t orphans = -1;
    auto orphanFolder = [&] {
        if (orphans < 0) orphans = OrphanFolder();
        return orphans;
    };
    for (std::size_t r = 1; r < nameRows; ++r) {
        // Linking is quick and a row left unlinked would be lost, so Stop does not cut it short.
        if (r % 4096 == 0) {
            Status(Event(Step::ParentChildRecord, static_cast<std::int64_t>(r), static_cast<std::int64_t>(nameRows)));
            links_.progress->SetPosition(static_cast<std::int64_t>(r));
        }
        std::int32_t folder = rowFolder_[r];
        if (folder < 0) continue;
        auto f = static_cast<std::size_t>(folder);
        std::int32_t parent = primary[f];
        if (parent < 0) {
            // The folder walked has no name that reaches the root.
            if (orphanDir.empty()) orphanDir.assign(inodes_.size(), -1);
            if (orphanDir[f] < 0) {
                const InodeRecord& rec = inodes_[f];
                std::string name = "OrphanDir-" + std::to_string(rec.number);
                std::int32_t row = AddRow(name, rec.number, kDir, 0);
                if (row < 0) continue;
                rows_[static_cast<std::size_t>(row)].flags |= kRowOrphan;
                rowFolder_.push_back(-1);
                AppendChild(orphanFolder(), row, lastChild);
                orphanDir[f] = row;
            }
            parent = orphanDir[f];
        }
        AppendChild(parent, static_cast<std::int32_t>(r), lastChild);
    }
    std::vector<std::int32_t>().swap(primary);
    std::vector<std::int32_t>().swap(orphanDir);

    // Deleted inodes with data that no name reaches.
    for (const InodeRecord& rec : inodes_) {
        if (rec.Has(InodeRecord::kNamed) || !rec.Has(InodeRecord::kHasData) ||
            !(rec.Deleted() || rec.Has(InodeRecord::kFree)) || rec.number < sb_.firstInode)
            continue;
        std::string name = "OrphanFile-" + std::to_string(rec.number);
        std::int32_t row = AddRow(name, rec.number, kRegular, kRowDeleted | kRowOrphan);
        if (row < 0) continue;
        rowFolder_.push_back(-1);
        AppendChild(orphanFolder(), row, lastChild);
    }
    if (orphans >= 0) AppendChild(0, orphans, lastChild);
    Status(Event(Step::ParentChildRecord, static_cast<std::int64_t>(nameRows), static_cast<std::int64_t>(nameRows)));
    links_.progress->SetPosition(static_cast<std::int64_t>(nameRows));
    std::vector<std::int32_t>().swap(lastChild);
    std::vector<std::int32_t>().swap(rowFolder_);

    // Below a deleted folder everything is deleted; below ORPHAN_ENTRY, orphaned.
    std::vector<std::int32_t> queue{0};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const ExtEntry& parent = rows_[static_cast<std::size_t>(queue[i])];
        std::uint8_t inherit = parent.flags & (kRowDeleted | kRowOrphan);
        if (parent.flags & kRowOrphanFolder) inherit |= kRowOrphan;
        for (std::int32_t c = parent.firstChild; c >= 0; c = rows_[static_cast<std::size_t>(c)].nextSibling) {
            rows_[static_cast<std::size_t>(c)].flags |= inherit;
            queue.push_back(c);
        }
    }
    std::vector<std::int32_t>().swap(queue);

    // A deleted name whose inode a live name now holds: those bytes are the other file's.
    std::vector<bool> liveNamed(inodes_.size(), false);
    for (const ExtEntry& row : rows_)
        if (row.inode >= 0 && !(row.flags & kRowDeleted)) liveNamed[static_cast<std::size_t>(row.inode)] = true;
    for (ExtEntry& row : rows_)
        if (row.inode >= 0 && (row.flags & kRowDeleted) && liveNamed[static_cast<std::size_t>(row.inode)] &&
            !inodes_[static_cast<std::size_t>(row.inode)].Deleted())
            row.flags |= kRowReused;
}

RowId ExtParser::FirstChild(RowId row) const {
    if (row >= rows_.size() || rows_[row].firstChild < 0) return kNoRow;
    return static_cast<RowId>(rows_[row].firstChild);
}

RowId ExtParser::NextSibling(RowId row) const {
    if (row >= rows_.size() || rows_[row].nextSibling < 0) return kNoRow;
    return static_cast<RowId>(rows_[row].nextSibling);
}

}  // namespace tarnwell
