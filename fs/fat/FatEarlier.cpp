// The folders of an earlier file system on a quick-formatted volume.
//
// A quick format writes new tables and a new root and leaves the old data
// area. The old table is gone, so the old folders are found by their bytes:
// every 512-byte sector is searched for a "." and ".." pair, whose "." names
// the folder's own cluster; two such folders fix the old cluster size and the
// old cluster 2 (the old geometry may differ from the new one). The clusters
// of a folder past its first hold no dot entries; they are found as clusters
// full of directory entries and given to their folder by what they hold:
// subfolders whose ".." names the folder, a long name begun at the end of the
// folder's last cluster, or else the folder last left full before them (as
// clusters are handed out in order).

#include <algorithm>
#include <map>
#include <optional>

#include "fs/fat/FatParser.h"
#include "fs/SourceCopy.h"

namespace tarnwell {

namespace {
constexpr std::size_t kSector = 512;
constexpr std::size_t kScanChunk = 4u << 20;
constexpr std::size_t kMaxGeometries = 8;
constexpr unsigned kMaxDepth = 64;

// Stricter than the slot test for a cluster that nothing else shows to be a
// directory: text often passes that test, but not the reserved bits of byte
// 12, the tenths of byte 13 and a write date in every short entry (the tail of
// a text file followed by zeros would), nor holds no short entry.
bool LooksLikeMoreOfAFolder(ByteView cluster, bool needShortEntry = true) {
    if (!HoldsEntries(cluster)) return false;
    bool shortEntry = false;
    for (std::size_t at = 0; at + kDirSlot <= cluster.size() && cluster.U8(at) != 0; at += kDirSlot) {
        ByteView slot = cluster.Sub(at, kDirSlot);
        if (fat_attr::IsLongNameSlot(slot.U8(11))) continue;
        if ((slot.U8(12) & ~0x18) != 0 || slot.U8(13) > 199 || slot.Le16(24) == 0) return false;
        shortEntry = true;
    }
    return shortEntry || !needShortEntry;
}

bool HasEndSlot(ByteView cluster) {
    for (std::size_t at = 0; at + kDirSlot <= cluster.size(); at += kDirSlot)
        if (cluster.U8(at) == 0) return true;
    return false;
}

std::uint32_t StartCluster(ByteView slot, bool fat32) {
    return fat32 ? (std::uint32_t(slot.Le16(20)) << 16 | slot.Le16(26)) : slot.Le16(26);
}

// The checksum of a long name left unfinished at the end of the cluster.
std::optional<std::uint8_t> OpenLongName(ByteView cluster) {
    std::size_t n = cluster.size() / kDirSlot;
    if (n == 0) return std::nullopt;
    ByteView last = cluster.Sub((n - 1) * kDirSlot, kDirSlot);
    if (!fat_attr::IsLongNameSlot(last.U8(11)) || last.U8(0) == 0) return std::nullopt;
    if (last.U8(0) != 0xE5 && (last.U8(0) & 0x1F) <= 1) return std::nullopt;  // slot 1 is the end of a run
    return last.U8(13);
}

// The checksum of a long name that the cluster continues, when it begins inside one.
std::optional<std::uint8_t> ContinuedLongName(ByteView cluster) {
    ByteView first = cluster.Sub(0, kDirSlot);
    if (!fat_attr::IsLongNameSlot(first.U8(11))) return std::nullopt;
    if (first.U8(0) != 0xE5 && (first.U8(0) & 0x40)) return std::nullopt;  // a run's first slot
    return first.U8(13);
}

struct Head {
    std::uint64_t offset;  // of its first sector in the volume
    std::uint32_t own;     // the cluster its "." names
    std::uint32_t parent;  // the cluster its ".." names (0: the root)
};
}  // namespace

bool FatParser::OverlapsPresent(std::uint64_t offset, std::uint64_t size) const {
    const std::uint64_t data = boot_.DataOffset();
    if (size == 0 || clusterSize_ == 0 || offset + size <= data) return false;
    std::uint64_t from = offset < data ? data : offset;
    for (std::uint64_t c = (from - data) / clusterSize_ + 2; c <= (offset + size - 1 - data) / clusterSize_ + 2; ++c) {
        if (!table_.Exists(c)) break;
        auto cl = static_cast<std::uint32_t>(c);
        if (table_.InUse(cl) || dirSeen_[cl]) return true;
    }
    return false;
}

std::uint32_t FatParser::OrphanRow() {
    if (orphanRow_ != kNoIndex) return orphanRow_;
    orphanRow_ = static_cast<std::uint32_t>(entries_.size());
    FatEntry folder;
    folder.name = kFatOrphanFolderName;
    folder.attributes = fat_attr::kDirectory;
    folder.parentIndex = 0;
    folder.selfIndex = orphanRow_;
    entries_.push_back(folder);
    return orphanRow_;
}

void FatParser::FindEarlierFolders() {
    Status(Event(Step::EarlierFolders));
    const std::uint64_t data = boot_.DataOffset();
    const std::uint64_t end = std::min<std::uint64_t>(links_.view.Available(), ClusterOffset(table_.Limit()));
    if (end <= data || clusterSize_ == 0) return;
    // Sectors from the start of this volume's data area; nothing of the old
    // data before it survived the new tables.
    const std::uint64_t sectors = (end - data) / kSector;
    // Sectors that may begin a directory cluster (offsets from data, ascending).
    std::vector<std::uint64_t> dirLike;
    std::vector<Head> heads;
    std::vector<std::uint8_t> buffer(kScanChunk);
    for (std::uint64_t s = 0; s < sectors;) {
        if (!Checkpoint()) {
            stopped_ = true;
            return;
        }
        std::uint64_t n = std::min<std::uint64_t>(kScanChunk / kSector, sectors - s);
        links_.view.ReadAt(static_cast<std::int64_t>(data + s * kSector), buffer.data(), std::size_t(n) * kSector);
        for (std::uint64_t k = 0; k < n; ++k) {
            std::uint64_t off = data + (s + k) * kSector;
            auto cl = static_cast<std::uint32_t>((off - data) / clusterSize_ + 2);
            if (table_.InUse(cl) || dirSeen_[cl]) continue;
            ByteView sector = ByteView(buffer).Sub(std::size_t(k) * kSector, kSector);
            if (DotEntry(sector.Sub(0, kDirSlot)) == 1 && DotEntry(sector.Sub(kDirSlot, kDirSlot)) == 2) {
                std::uint32_t own = StartCluster(sector.Sub(0, kDirSlot), Fat32());
                if (own >= 2) heads.push_back({off, own, StartCluster(sector.Sub(kDirSlot, kDirSlot), Fat32())});
                dirLike.push_back(off - data);
            } else if (LooksLikeMoreOfAFolder(sector, false)) {
                dirLike.push_back(off - data);
            }
        }
        s += n;
        links_.progress->SetPosition(static_cast<std::int64_t>(s * 500 / std::max<std::uint64_t>(1, sectors)));
    }

    // The geometries the heads agree on, the best supported first. A lone
    // head fits any cluster size; the one whose data area lies where a FAT32
    // volume of this size would have put it wins.
    std::vector<bool> placed(heads.size(), false);
    const std::uint64_t volume = end;
    auto predicted = [&](std::uint32_t cs) {
        std::uint64_t tableBytes = (volume / cs + 2) * 4;
        return std::uint64_t(boot_.reservedSectors) * boot_.bytesPerSector + 2 * tableBytes;
    };
    auto distance = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; };
    while (earlier_.size() < kMaxGeometries && !stopped_) {
        std::map<std::pair<std::uint32_t, std::uint64_t>, std::size_t> votes;
        for (std::size_t i = 0; i < heads.size(); ++i) {
            if (placed[i]) continue;
            for (std::uint32_t cs = 512; cs <= 65536; cs *= 2) {
                std::uint64_t before = std::uint64_t(heads[i].own - 2) * cs;
                if (before + kSector > heads[i].offset) continue;  // no room for a boot sector
                ++votes[{cs, heads[i].offset - before}];
            }
        }
        if (votes.empty()) break;
        auto best = votes.begin();
        for (auto it = votes.begin(); it != votes.end(); ++it) {
            bool current = it->first.first == clusterSize_ && it->first.second == data;
            bool bestCurrent = best->first.first == clusterSize_ && best->first.second == data;
            if (it->second != best->second) {
                if (it->second > best->second) best = it;
            } else if (current != bestCurrent) {
                if (current) best = it;
            } else if (distance(it->first.second, predicted(it->first.first)) <
                       distance(best->first.second, predicted(best->first.first))) {
                best = it;
            }
        }
        EarlierGeometry g{best->first.second, best->first.first};
        std::vector<std::uint64_t> mine;
        for (std::size_t i = 0; i < heads.size(); ++i) {
            if (placed[i] || g.Offset(heads[i].own) != heads[i].offset) continue;
            placed[i] = true;
            mine.push_back(heads[i].offset);
        }
        earlier_.push_back(g);
        ReadEarlierVolume(static_cast<std::uint8_t>(earlier_.size()), mine, dirLike, end);
    }
}

void FatParser::ReadEarlierVolume(std::uint8_t geometry, const std::vector<std::uint64_t>& headOffsets,
                                  const std::vector<std::uint64_t>& dirLike, std::uint64_t end) {
    const EarlierGeometry g = earlier_[geometry - 1];
    const std::uint64_t data = boot_.DataOffset();
    if (g.clusterSize == 0 || g.dataOffset >= end) return;

    // Every directory cluster of this geometry, in cluster order, with what
    // tells its folder: whether it ends the folder, a long name left open at
    // its end or carried on at its start. The bytes are read again to decode.
    struct DirCluster {
        bool ended = false;
        std::optional<std::uint8_t> openName, carriedName;
        std::optional<std::uint32_t> owner;  // from its subfolders' ".." entries
        bool ownerAgreed = true;
    };
    std::map<std::uint32_t, DirCluster> clusters;
    std::map<std::uint32_t, std::uint32_t> parentOf;  // head cluster -> its ".." cluster
    for (std::uint64_t off : headOffsets) {
        auto c = static_cast<std::uint32_t>((off - g.dataOffset) / g.clusterSize + 2);
        parentOf[c] = 0;
    }
    std::vector<std::uint8_t> bytes(g.clusterSize);
    auto readCluster = [&](std::uint32_t c) {
        links_.view.ReadAt(static_cast<std::int64_t>(g.Offset(c)), bytes.data(), bytes.size());
        return ByteView(bytes);
    };
    std::vector<std::uint32_t> continued;
    for (std::uint64_t rel : dirLike) {
        std::uint64_t off = data + rel;
        if (off < g.dataOffset || (off - g.dataOffset) % g.clusterSize != 0 || off + g.clusterSize > end) continue;
        if (stopped_ || OverlapsPresent(off, g.clusterSize)) continue;
        auto cl = static_cast<std::uint32_t>((off - g.dataOffset) / g.clusterSize + 2);
        ByteView view = readCluster(cl);
        bool head = parentOf.count(cl) != 0;
        if (head)
            parentOf[cl] = StartCluster(view.Sub(kDirSlot, kDirSlot), Fat32());
        else if (DotEntry(view.Sub(0, kDirSlot)) != 0 || !LooksLikeMoreOfAFolder(view))
            continue;
        DirCluster& d = clusters[cl];
        d.ended = HasEndSlot(view);
        d.openName = OpenLongName(view);
        d.carriedName = ContinuedLongName(view);
        if (!head) continued.push_back(cl);
    }
    if (clusters.empty()) return;
    // Subfolders whose ".." names one folder tell whose cluster this is (the
    // heads' ".." are all known now).
    for (std::uint32_t cl : continued) {
        ByteView view = readCluster(cl);
        DirCluster& d = clusters[cl];
        for (std::size_t at = 0; at + kDirSlot <= view.size() && view.U8(at) != 0; at += kDirSlot) {
            ByteView slot = view.Sub(at, kDirSlot);
            if (slot.U8(0) == 0xE5 || !fat_attr::IsFolder(slot.U8(11)) || DotEntry(slot)) continue;
            auto it = parentOf.find(StartCluster(slot, Fat32()));
            if (it == parentOf.end()) continue;
            if (d.owner && *d.owner != it->second) d.ownerAgreed = false;
            d.owner = it->second;
        }
    }

    // The folders: head cluster (0: the old root, whose first cluster has no
    // dot entries to be known by) -> its clusters in order.
    struct Folder {
        std::vector<std::uint32_t> clusters;
        bool open = false;  // its last cluster is full: the folder goes on elsewhere
    };
    std::map<std::uint32_t, Folder> folders;
    folders[0];
    std::vector<std::uint32_t> loose;  // directory clusters of no folder known
    auto take = [&](std::uint32_t folder, std::uint32_t c, const DirCluster& d) {
        Folder& f = folders[folder];
        f.clusters.push_back(c);
        f.open = !d.ended;
    };
    for (auto& [c, d] : clusters) {
        if (parentOf.count(c)) {
            take(c, c, d);
            continue;
        }
        if (d.owner && d.ownerAgreed && (*d.owner == 0 || parentOf.count(*d.owner))) {
            take(*d.owner, c, d);
            continue;
        }
        // A long name carried over from the end of an open folder's last cluster.
        std::optional<std::uint32_t> chosen;
        if (d.carriedName) {
            for (auto& [h, f] : folders) {
                if (!f.open || f.clusters.empty() || f.clusters.back() > c) continue;
                if (clusters[f.clusters.back()].openName == d.carriedName) chosen = h;
            }
        }
        // Otherwise the folder most lately left full.
        if (!chosen) {
            std::uint32_t latest = 0;
            for (auto& [h, f] : folders)
                if (f.open && !f.clusters.empty() && f.clusters.back() < c && f.clusters.back() >= latest) {
                    latest = f.clusters.back();
                    chosen = h;
                }
        }
        if (chosen)
            take(*chosen, c, d);
        else
            loose.push_back(c);
    }

    // Rows: the old root's entries under the root, each named subfolder under
    // its row; folders whose name is lost, and loose clusters, under "ORPHAN ENTRY".
    std::map<std::uint32_t, DecodedDirectory> decoded;
    auto decode = [&](const std::vector<std::uint32_t>& list) {
        std::vector<std::uint8_t> all;
        DirectoryPlace place;
        place.pieceSize = g.clusterSize;
        for (std::uint32_t c : list) {
            ByteView view = readCluster(c);
            all.insert(all.end(), view.data(), view.data() + view.size());
            place.pieceOffsets.push_back(g.Offset(c));
        }
        return DecodeDirectory(all, place, Fat32());
    };
    std::map<std::uint32_t, bool> named;
    for (auto& [h, f] : folders) {
        if (f.clusters.empty()) continue;
        decoded[h] = decode(f.clusters);
        for (const FatEntry& e : decoded[h].entries) {
            auto it = parentOf.find(e.startCluster);
            if (e.IsFolder() && it != parentOf.end() && it->second == h && e.startCluster != h) named[e.startCluster] = true;
        }
    }
    std::map<std::uint32_t, bool> emitted;
    struct Job {
        std::uint32_t folder;
        std::uint32_t row;
        bool orphan;
        unsigned depth;
    };
    std::deque<Job> jobs;
    auto addRows = [&](std::vector<FatEntry> list, std::uint32_t parentRow, bool orphan, std::uint32_t self,
                       unsigned depth) {
        for (FatEntry& e : list) {
            if (entries_.size() >= kNoIndex - 1) return;
            auto row = static_cast<std::uint32_t>(entries_.size());
            e.parentIndex = parentRow;
            e.selfIndex = row;
            e.deleted = true;
            e.orphan = orphan;
            e.geometry = geometry;
            std::uint32_t start = e.startCluster;
            bool folder = e.IsFolder();
            entries_.push_back(std::move(e));
            auto it = parentOf.find(start);
            // A cluster of no known folder may name any folder; a folder only those whose ".." names it.
            bool mine = it != parentOf.end() && (self == kNoIndex || it->second == self);
            if (folder && mine && start != self && !emitted[start] &&
                depth < kMaxDepth && decoded.count(start)) {
                emitted[start] = true;
                jobs.push_back({start, row, orphan, depth + 1});
            }
        }
    };
    auto run = [&]() {
        while (!jobs.empty() && !stopped_) {
            Job j = jobs.front();
            jobs.pop_front();
            addRows(decoded[j.folder].entries, j.row, j.orphan, j.folder, j.depth);
            ++foldersDone_;
        }
    };
    if (decoded.count(0)) {
        addRows(decoded[0].entries, 0, false, 0, 0);
        run();
    }
    for (std::uint32_t c : loose) {
        DecodedDirectory dir = decode({c});
        addRows(dir.entries, OrphanRow(), true, kNoIndex, 0);
        run();
    }
    // Folders that no folder names, then whatever is left (folders named only
    // from folders never reached).
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& [h, dir] : decoded) {
            if (h == 0 || emitted[h] || (pass == 0 && named[h])) continue;
            emitted[h] = true;
            addRows(dir.entries, OrphanRow(), true, h, 0);
            run();
        }
    }
}

ExtractStatus FatParser::ExtractEarlier(const FatEntry& e, FileSink& sink) {
    const EarlierGeometry g = earlier_[e.geometry - 1];
    std::uint64_t remaining = e.fileSize;
    if (e.startCluster < 2) return ExtractStatus::Failed;
    std::uint64_t offset = g.Offset(e.startCluster);
    const std::uint64_t available = links_.view.Available();
    if (offset < boot_.DataOffset() || offset >= available) return ExtractStatus::Failed;
    // The old table is gone: the file is read as one run, as it was most
    // likely written; bytes that this volume has put to use are not the file's any more.
    std::uint64_t span = (remaining + g.clusterSize - 1) / g.clusterSize * g.clusterSize;
    if (OverlapsPresent(offset, g.clusterSize)) return ExtractStatus::Failed;
    bool partial = OverlapsPresent(offset, span) || offset + remaining > available;
    if (offset + remaining > available) remaining = available - offset;
    for (std::uint64_t done = 0; remaining > 0;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kScanChunk, remaining));
        CopyResult copied = CopyFromSource(links_.view, offset + done, n, io_, sink);
        if (!copied.written) return ExtractStatus::WriteFailed;
        if (!copied.complete) partial = true;
        done += n;
        remaining -= n;
    }
    return partial ? ExtractStatus::Partial : ExtractStatus::Ok;
}

}  // namespace tarnwell
