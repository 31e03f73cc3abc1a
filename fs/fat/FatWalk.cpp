// The directory walk of the FAT parsers, with the search for the
// folders of an earlier file system on a formatted volume.

#include <deque>

#include "fs/fat/FatParser.h"

namespace tarnwell {

namespace {
// FAT directories hold at most 65 536 entries (2 MiB).
constexpr std::uint64_t kMaxDirBytes = 65536 * kDirSlot;
// Four MiB per read in the lost-folder scan; with 4096-byte clusters that is 1024 clusters per
// call.
constexpr std::size_t kScanChunk = 4u << 20;

// True when any slot of the cluster starts with a zero byte, which ends a directory; the salvage
// read stops taking clusters once one is found.
bool HasEndSlot(ByteView cluster) {
    for (std::size_t at = 0; at + kDirSlot <= cluster.size(); at += kDirSlot)
        if (cluster.U8(at) == 0) return true;
    return false;
}
}  // namespace

// Rounds kMaxDirBytes up to whole clusters, so 2 MiB with 4096-byte clusters gives 512; a zero
// cluster size returns 1 instead of dividing by zero.
std::uint64_t FatParser::MaxDirClusters() const {
    if (clusterSize_ == 0) return 1;
    return std::max<std::uint64_t>(1, (kMaxDirBytes + clusterSize_ - 1) / clusterSize_);
}

void FatParser::Progress() {
    // Scales folders done to 0..1000; the floor of one avoids dividing by zero, and clamping keeps
    // the bar at or below 1000, so 3 of 12 folders gives 250.
    std::uint64_t all = std::max<std::uint64_t>(foldersQueued_, 1);
    links_.progress->SetPosition(static_cast<std::int64_t>(std::min<std::uint64_t>(foldersDone_, all) * 1000 / all));
}

// Row 0 is always the root, even when the boot sector is invalid and nothing else is read.
void FatParser::FindEntries() {
    entries_.clear();
    rejectedFolders_ = 0;
    foldersDone_ = foldersQueued_ = 0;
    stopped_ = false;
    FatEntry root;
    root.name = links_.rootFolderName;
    root.attributes = fat_attr::kDirectory;
    root.selfIndex = 0;
    entries_.push_back(root);
    if (!bootValid_) return;
    // Indexed by cluster number; it must be sized before ReadRoot, which marks the root's
    // clusters.
    dirSeen_.assign(table_.Limit(), false);
    links_.progress->SetRange(0, 1000);
    ReadRoot();
    // The earlier-folder state is reset only after the live walk, which does not use it.
    earlier_.clear();
    orphanRow_ = kNoIndex;
    // A stopped walk skips both searches.
    if (advanced_ && !stopped_)
        FindLostFolders();
    else if (links_.driveFormatted && !stopped_)
        FindEarlierFolders();
}

void FatParser::ReadRoot() {
    std::vector<std::uint8_t> bytes;
    DirectoryPlace place;
    // On FAT32 the root is a cluster chain, capped at MaxDirClusters; on FAT12/16 it is one fixed
    // region read in a single call.
    if (Fat32()) {
        std::vector<std::uint32_t> clusters;
        FatTable::ChainEnd end;
        auto runs = table_.Chain(boot_.rootCluster, MaxDirClusters(), end);
        place.pieceSize = clusterSize_;
        for (const auto& run : runs) {
            std::size_t at = bytes.size();
            bytes.resize(at + std::size_t(run.count) * clusterSize_);
            // Each run of consecutive clusters is read with one call.
            links_.view.ReadAt(static_cast<std::int64_t>(ClusterOffset(run.first)), bytes.data() + at,
                                  std::size_t(run.count) * clusterSize_);
            for (std::uint32_t k = 0; k < run.count; ++k) {
                place.pieceOffsets.push_back(ClusterOffset(run.first + k));
                // Marking the root's clusters keeps jobs and the lost-folder scan from reading
                // them as another folder.
                dirSeen_[run.first + k] = true;
            }
        }
    } else {
        bytes.resize(static_cast<std::size_t>(boot_.RootDirBytes()));
        links_.view.ReadAt(static_cast<std::int64_t>(boot_.RootDirOffset()), bytes.data(), bytes.size());
        place.pieceSize = bytes.size();
        place.pieceOffsets = {boot_.RootDirOffset()};
    }
    DecodedDirectory dir = DecodeDirectory(bytes, place, Fat32());
    if (!dir.label.empty()) label_ = dir.label;
    std::deque<FolderJob> live, deferred;
    // The root's children get parent row 0 and are neither deleted nor orphans.
    FolderJob rootJob{0, 0, false, false, false};
    AddRows(dir, rootJob, live, deferred);
    RunJobs(live, deferred);
}

void FatParser::RunJobs(std::deque<FolderJob>& live, std::deque<FolderJob>& deferred) {
    // Live folders first, so that they own their clusters before any deleted
    // folder is read from the free ones.
    while (!live.empty() || !deferred.empty()) {
        // Checkpoint returning false sets stopped_, which FindEntries and FindLostFolders check
        // before going on.
        if (!Checkpoint()) {
            stopped_ = true;
            return;
        }
        // Deferred (deleted) jobs run only when no live job is waiting, even if a deferred job
        // queues new live ones.
        std::deque<FolderJob>& queue = live.empty() ? deferred : live;
        FolderJob job = queue.front();
        queue.pop_front();
        ReadFolder(job, live, deferred);
        ++foldersDone_;
        Progress();
    }
}

void FatParser::ReadFolder(const FolderJob& job, std::deque<FolderJob>& live, std::deque<FolderJob>& deferred) {
    // A folder whose first cluster was read already (an ancestor of itself,
    // or a cross-linked one) is not read again.
    if (!table_.Exists(job.start) || dirSeen_[job.start]) return;
    std::vector<std::uint8_t> bytes;
    DirectoryPlace place;
    std::vector<std::uint32_t> clusters;
    // Deleted folders are salvaged from free clusters because their chain was freed.
    bool ok = job.salvage ? ReadSalvagedDirectory(job.start, bytes, place, clusters)
                          : ReadChainDirectory(job.start, bytes, place, clusters);
    if (!ok) {
        // The folder is counted as rejected and its rows are not added.
        ++rejectedFolders_;
        return;
    }
    // Clusters are claimed only after a successful read, so a rejected folder leaves them free for
    // others.
    for (std::uint32_t c : clusters) dirSeen_[c] = true;
    DecodedDirectory dir = DecodeDirectory(bytes, place, Fat32());
    AddRows(dir, job, live, deferred);
}

bool FatParser::ReadChainDirectory(std::uint32_t start, std::vector<std::uint8_t>& bytes, DirectoryPlace& place,
                                   std::vector<std::uint32_t>& clusters) {
    FatTable::ChainEnd end;
    auto runs = table_.Chain(start, MaxDirClusters(), end);
    place.pieceSize = clusterSize_;
    for (const auto& run : runs) {
        std::size_t at = bytes.size();
        bytes.resize(at + std::size_t(run.count) * clusterSize_);
        links_.view.ReadAt(static_cast<std::int64_t>(ClusterOffset(run.first)), bytes.data() + at,
                              std::size_t(run.count) * clusterSize_);
        for (std::uint32_t k = 0; k < run.count; ++k) {
            clusters.push_back(run.first + k);
            place.pieceOffsets.push_back(ClusterOffset(run.first + k));
        }
    }
    // A folder begins with its "." entry. A live folder whose dot entries are
    // damaged is still read when its first cluster holds directory entries;
    // anything else is not a directory.
    if (bytes.empty()) return false;
    ByteView view(bytes);
    // Accepts a first slot that DotEntry scores as 1, or a first cluster that HoldsEntries
    // accepts.
    return DotEntry(view.Sub(0, kDirSlot)) == 1 || HoldsEntries(view.Sub(0, clusterSize_));
}

bool FatParser::ReadSalvagedDirectory(std::uint32_t start, std::vector<std::uint8_t>& bytes, DirectoryPlace& place,
                                      std::vector<std::uint32_t>& clusters) {
    // The chain of a deleted folder was freed: take its start cluster and the
    // free clusters after it while they hold directory entries. A start
    // cluster in use belongs to another file or folder now.
    if (table_.InUse(start)) return false;
    std::vector<std::uint8_t> cluster(clusterSize_);
    auto readCluster = [&](std::uint32_t c) {
        links_.view.ReadAt(static_cast<std::int64_t>(ClusterOffset(c)), cluster.data(), cluster.size());
        return ByteView(cluster);
    };
    ByteView first = readCluster(start);
    // A deleted folder must begin with its "." entry; HoldsEntries alone is not enough here.
    if (DotEntry(first.Sub(0, kDirSlot)) != 1) return false;
    place.pieceSize = clusterSize_;
    auto take = [&](std::uint32_t c) {
        bytes.insert(bytes.end(), cluster.begin(), cluster.end());
        clusters.push_back(c);
        place.pieceOffsets.push_back(ClusterOffset(c));
    };
    take(start);
    bool ended = HasEndSlot(first);
    // Walks forward from start + 1. In-use clusters are skipped; the walk stops at a seen cluster,
    // at one without entries, at another folder's head, after an end slot, at the size cap, or at
    // the table's end. For start 100 with 101 in use and 102 free holding entries, the result is
    // 100 and 102.
    for (std::uint64_t c = std::uint64_t(start) + 1; !ended && clusters.size() < MaxDirClusters() && table_.Exists(c);
         ++c) {
        auto cl = static_cast<std::uint32_t>(c);
        if (table_.InUse(cl)) continue;
        if (dirSeen_[cl]) break;
        ByteView next = readCluster(cl);
        if (!HoldsEntries(next) || DotEntry(next.Sub(0, kDirSlot)) != 0) break;
        take(cl);
        ended = HasEndSlot(next);
    }
    // Succeeds even when only the start cluster was taken.
    return true;
}

void FatParser::AddRows(DecodedDirectory& dir, const FolderJob& job, std::deque<FolderJob>& live,
                        std::deque<FolderJob>& deferred) {
    for (FatEntry& e : dir.entries) {
        // Stops before a row index could reach kNoIndex, so the remaining entries are dropped.
        if (entries_.size() >= kNoIndex - 1) return;  // more rows than indexes
        auto row = static_cast<std::uint32_t>(entries_.size());
        e.parentIndex = job.parent;
        e.selfIndex = row;
        // A row under a deleted folder counts as deleted even if its own entry is not.
        e.deleted = e.deleted || job.deleted;
        e.orphan = job.orphans;
        bool folder = e.IsFolder();
        std::uint32_t start = e.startCluster;
        // These values are saved before e is moved into entries_.
        bool deleted = e.deleted;
        entries_.push_back(std::move(e));
        if (folder && table_.Exists(start)) {
            // A deleted subfolder is queued deferred and read as salvage; a live one is queued to
            // follow its chain.
            FolderJob sub{row, start, deleted, deleted, false};
            (deleted ? deferred : live).push_back(sub);
            ++foldersQueued_;
        }
    }
}

bool FatParser::IsDirectoryHead(ByteView cluster, std::uint32_t c) const {
    ByteView dot = cluster.Sub(0, kDirSlot);
    if (DotEntry(dot) != 1 || DotEntry(cluster.Sub(kDirSlot, kDirSlot)) != 2) return false;
    // A FAT32 start cluster takes its high 16 bits from offset 20 and its low bits from 26;
    // FAT12/16 uses only 26. The head must point at its own cluster.
    std::uint32_t own = Fat32() ? (std::uint32_t(dot.Le16(20)) << 16 | dot.Le16(26)) : dot.Le16(26);
    return own == c;
}

void FatParser::FindLostFolders() {
    Status(Event(Step::EarlierFolders));
    std::vector<std::uint32_t> heads;
    // Marks clusters that some found head lists as a subfolder start, other than itself.
    std::vector<bool> claimed(table_.Limit(), false);
    const std::uint32_t perChunk = static_cast<std::uint32_t>(std::max<std::size_t>(1, kScanChunk / clusterSize_));
    std::vector<std::uint8_t> buffer(std::size_t(perChunk) * clusterSize_);
    const std::uint32_t limit = table_.Limit();
    // Cluster numbering starts at 2; the last chunk is shortened to reach exactly limit.
    for (std::uint64_t c = 2; c < limit; c += perChunk) {
        if (!Checkpoint()) {
            stopped_ = true;
            break;
        }
        auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(perChunk, limit - c));
        links_.view.ReadAt(static_cast<std::int64_t>(ClusterOffset(static_cast<std::uint32_t>(c))), buffer.data(),
                              std::size_t(n) * clusterSize_);
        for (std::uint32_t k = 0; k < n; ++k) {
            auto cl = static_cast<std::uint32_t>(c + k);
            if (dirSeen_[cl] || (!advanced_ && table_.InUse(cl))) continue;
            ByteView view = ByteView(buffer).Sub(std::size_t(k) * clusterSize_, clusterSize_);
            if (!IsDirectoryHead(view, cl)) continue;
            heads.push_back(cl);
            DirectoryPlace place{{ClusterOffset(cl)}, clusterSize_};
            for (const FatEntry& e : DecodeDirectory(view, place, Fat32()).entries)
                if (e.IsFolder() && table_.Exists(e.startCluster) && e.startCluster != cl) claimed[e.startCluster] = true;
        }
        // Position is the share of clusters scanned, on the same 0..1000 range.
        links_.progress->SetPosition(static_cast<std::int64_t>((c - 2) * 1000 / std::max<std::uint64_t>(1, limit - 2)));
    }
    if (heads.empty()) return;

    // Found folders hang under this row; it is removed again at the end if nothing was added after
    // it.
    const std::uint32_t orphanRow = OrphanRow();

    // Folders that no other lost folder names first, then whatever is left
    // (folders whose only parents were never reached).
    std::deque<FolderJob> live, deferred;
    // Pass 0 leaves claimed heads for their claiming folders to read, which keeps the nesting;
    // pass 1 takes claimed heads whose claimers never reached them.
    for (int pass = 0; pass < 2 && !stopped_; ++pass) {
        for (std::uint32_t h : heads) {
            if (dirSeen_[h] || (pass == 0 && claimed[h])) continue;
            // A live folder whose parent is lost (advanced mode) is read along
            // its chain; a folder in free clusters as salvage.
            if (table_.InUse(h))
                live.push_back({orphanRow, h, false, false, true});
            else
                deferred.push_back({orphanRow, h, true, true, true});
            ++foldersQueued_;
            // Each head's subtree is read before the next head is checked, so dirSeen_ already
            // covers heads it reached as children.
            RunJobs(live, deferred);
            if (stopped_) break;
        }
    }
    // True only when the orphan row is the last row, that is, no found folder gave it any child.
    if (entries_.size() == std::size_t(orphanRow) + 1) entries_.pop_back();
}

}  // namespace tarnwell
