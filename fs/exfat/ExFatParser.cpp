#include "fs/exfat/ExFatParser.h"

#include "fs/SourceCopy.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "core/DisplayText.h"
#include "core/Limits.h"
#include "fs/RecycleIndex.h"

namespace tarnwell {

namespace {
constexpr std::uint32_t kEnd = 0xFFFFFFFF;
constexpr std::uint32_t kNone = UINT32_MAX;
constexpr std::size_t kFatBlock = 1 << 20;
constexpr std::size_t kReadChunk = 4 << 20;
// exFAT directories are at most 256 MiB; damaged lengths are cut there.
constexpr std::uint64_t kMaxDirectoryBytes = limits::kMaxMetadataBytes;

std::string AttributeText(std::uint16_t a) {
    std::string s;
    if (a & 0x01) s += "-R";
    if (a & 0x02) s += "-H";
    if (a & 0x04) s += "-S";
    if (a & 0x20) s += "-A";
    return s;
}

std::string ClockText(std::uint32_t timestamp) {
    auto c = DecodeExFatTimestamp(timestamp);
    return c ? FormatDateTimeText(c->year, c->month, c->day, c->hour, c->minute) : std::string();
}

}  // namespace

ExFatParser::ExFatParser(ParserLinks links) : FileSystemParser(std::move(links)) {}

bool ExFatParser::ReadBootSector() {
    std::vector<std::uint8_t> boot(512);
    if (!links_.view.ReadAt(0, boot.data(), boot.size())) {
        links_.prompter->Inform(Event(Step::ExFatUnreadable));
        return false;
    }
    ByteView b(boot);
    if (!b.Matches(3, "EXFAT   ")) return false;
    std::uint8_t bpsShift = b.U8(108), spcShift = b.U8(109);
    if (bpsShift < 9 || bpsShift > 12 || spcShift > 25 - bpsShift) return false;
    bytesPerSector_ = 1u << bpsShift;
    clusterSize_ = bytesPerSector_ << spcShift;
    fatOffset_ = std::uint64_t(b.Le32(80)) * bytesPerSector_;
    heapOffset_ = std::uint64_t(b.Le32(88)) * bytesPerSector_;
    rootCluster_ = b.Le32(96);
    clusterCount_ = b.Le32(92);
    // The volume's own length bounds the heap; the size text is only whole MiB.
    std::uint64_t volumeBytes = b.Le64(72) * bytesPerSector_;
    if (volumeBytes == 0 || b.Le64(72) > (UINT64_MAX >> 12)) volumeBytes = links_.volume.SizeBytes();
    if (volumeBytes > heapOffset_) clusterCount_ = std::min<std::uint64_t>(clusterCount_, (volumeBytes - heapOffset_) / clusterSize_);
    return heapOffset_ > 0 && fatOffset_ > 0 && clusterCount_ > 0;
}

std::uint32_t ExFatParser::NextCluster(std::uint32_t c) const {
    if (links_.driveFormatted || c < 2 || c >= clusterCount_ + 2) return kEnd;
    if (fatOffset_ == 0) return 0;  // an advanced pick without a table: no chain is known
    std::uint64_t at = fatOffset_ + 4ULL * c;
    std::uint64_t block = at / kFatBlock;
    auto it = fatBlocks_.find(block);
    if (it == fatBlocks_.end()) {
        std::vector<std::uint8_t> bytes(kFatBlock);
        links_.view.ReadAt(static_cast<std::int64_t>(block * kFatBlock), bytes.data(), bytes.size());
        it = fatBlocks_.emplace(block, std::move(bytes)).first;
    }
    return ByteView(it->second).Le32(at % kFatBlock);
}

std::vector<ExFatParser::Run> ExFatParser::ClusterRuns(std::uint32_t first, std::uint64_t length, bool contiguous,
                                                     bool deleted, bool& complete) const {
    std::vector<Run> runs;
    complete = true;
    if (length == 0) return runs;
    std::uint64_t needed = (length + clusterSize_ - 1) / clusterSize_;
    if (first < 2 || first >= clusterCount_ + 2) {
        complete = false;
        return runs;
    }
    auto contiguousRun = [&] {
        std::uint64_t count = std::min<std::uint64_t>(needed, clusterCount_ + 2 - first);
        complete = count == needed;
        return std::vector<Run>{{first, count}};
    };
    if (contiguous || links_.driveFormatted) return contiguousRun();

    std::vector<std::uint32_t> chain{first};
    std::set<std::uint32_t> seen{first};
    while (chain.size() < needed) {
        std::uint32_t n = NextCluster(chain.back());
        if (n < 2 || n >= clusterCount_ + 2 || !seen.insert(n).second) break;
        chain.push_back(n);
    }
    // A deleted file's table entries are often freed or reused: trust its chain
    // only when it still spans the file exactly, else take the clusters after
    // its first one, as the usual recovery of deleted files does.
    // A live file whose table entry is free means the table was lost (the
    // advanced mode's picks): its clusters are as likely to follow on.
    if (chain.size() < needed && (deleted || (advancedGeometry_ && chain.size() == 1))) return contiguousRun();
    complete = chain.size() == needed;
    for (std::uint32_t c : chain) {
        if (!runs.empty() && runs.back().first + runs.back().count == c)
            ++runs.back().count;
        else
            runs.push_back({c, 1});
    }
    return runs;
}

bool ExFatParser::ClusterInUse(std::uint64_t c) const {
    if (!bitmapLoaded_) {
        bitmapLoaded_ = true;
        // One bit per cluster of the heap: a longer length is damage.
        const std::uint64_t length = std::min(bitmapLength_, (clusterCount_ + 7) / 8);
        bool complete = false;
        if (bitmapCluster_ >= 2 && length > 0 && length <= limits::kMaxMetadataBytes) {
            // Its chain, or where the table lost it, the clusters that follow its first.
            auto runs = ClusterRuns(bitmapCluster_, length, false, false, complete);
            if (!complete) runs = ClusterRuns(bitmapCluster_, length, true, false, complete);
            if (!complete || !ReadRuns(runs, length, bitmap_) || bitmap_.size() != length) bitmap_.clear();
        }
    }
    if (c < 2) return false;
    const std::uint64_t bit = c - 2;
    return bit / 8 < bitmap_.size() && (bitmap_[bit / 8] >> (bit % 8) & 1) != 0;
}

std::vector<std::uint32_t> ExFatParser::DeletedChain(std::uint32_t first, std::uint64_t allocated,
                                                     std::uint32_t& next) const {
    std::vector<std::uint32_t> chain{first};
    std::set<std::uint32_t> seen{first};
    while (true) {
        next = NextCluster(chain.back());
        if (chain.size() >= allocated || next < 2 || next >= clusterCount_ + 2 || !seen.insert(next).second) break;
        chain.push_back(next);
    }
    return chain;
}

std::vector<ExFatParser::Run> ExFatParser::DeletedFileRuns(const ExFatEntry& e, std::uint64_t length,
                                                         std::uint64_t valid, std::string& problem) {
    std::vector<Run> runs;
    problem.clear();
    if (valid == 0) return runs;
    const std::uint64_t end = clusterCount_ + 2;
    const std::uint32_t first = e.firstCluster;
    if (first < 2 || first >= end) {
        problem = "its first cluster lies outside the volume";
        return runs;
    }
    auto add = [&](std::uint64_t c) {
        const bool reused = ClusterInUse(c);
        if (!runs.empty() && runs.back().first + runs.back().count == c && runs.back().reused == reused)
            ++runs.back().count;
        else
            runs.push_back({c, 1, reused});
    };
    // The chain spans the allocated length; only the valid part is read.
    const std::uint64_t allocated = (length + clusterSize_ - 1) / clusterSize_;
    const std::uint64_t needed = (valid + clusterSize_ - 1) / clusterSize_;
    std::uint64_t taken = 0, reused = 0;
    if (e.Contiguous() || links_.driveFormatted) {
        for (std::uint64_t c = first; c < end && taken < needed; ++c, ++taken) {
            reused += ClusterInUse(c);
            add(c);
        }
        if (taken < needed) problem = "it runs past the end of the volume";
    } else {
        // Deleting clears only the bitmap bits on Windows and Linux, so the
        // chain is still the file's when it spans its length exactly and none
        // of its clusters was taken since.
        std::uint32_t next = 0;
        const std::vector<std::uint32_t> chain = DeletedChain(first, allocated, next);
        const bool spans = chain.size() >= allocated;
        if (spans && next < 0xFFFFFFF8) problem = "its cluster chain runs on past its size";
        for (std::uint32_t c : chain) {
            if (taken == needed) break;
            reused += ClusterInUse(c);
            add(c);
            ++taken;
        }
        if (!spans) {
            // The chain was cleared (some drivers zero it on delete) or cut: the
            // free clusters after it are taken in order, which is right only
            // where the file was not fragmented.
            problem = chain.size() == 1 ? "its cluster chain was cleared when it was deleted; the free clusters "
                                          "after its first were taken in order"
                                        : "its cluster chain breaks off after " + std::to_string(chain.size()) +
                                              " of its " + std::to_string(allocated) +
                                              " clusters; the free clusters after those were taken in order";
            for (std::uint64_t c = std::uint64_t(chain.back()) + 1; c < end && taken < needed; ++c) {
                if (ClusterInUse(c)) continue;
                add(c);
                ++taken;
            }
        }
    }
    if (reused > 0) {
        std::string note = std::to_string(reused) + " of its clusters now belong to other files: zeros in their place";
        problem = problem.empty() ? note : problem + "; " + note;
    }
    return runs;
}

bool ExFatParser::ReadRuns(const std::vector<Run>& runs, std::uint64_t maxBytes, std::vector<std::uint8_t>& out) const {
    out.clear();
    bool ok = true;
    for (const Run& r : runs) {
        std::uint64_t bytes = std::min<std::uint64_t>(r.count * clusterSize_, maxBytes - out.size());
        if (bytes == 0) break;
        std::size_t at = out.size();
        out.resize(at + bytes);
        ok &= links_.view.ReadAt(static_cast<std::int64_t>(ClusterOffset(r.first)), out.data() + at, bytes);
    }
    return ok;
}

void ExFatParser::WalkDirectory(std::uint32_t row, const std::vector<std::uint8_t>& bytes,
                               std::vector<std::uint32_t>& pending) {
    ByteView b(bytes);
    for (std::size_t at = 0; at + kExFatSlot <= b.size();) {
        std::uint8_t type = b.U8(at);
        // The root's (first) allocation bitmap tells which clusters a deleted file may still own.
        if (row == 0 && type == 0x81 && bitmapCluster_ == 0 && (b.U8(at + 1) & 1) == 0) {
            bitmapCluster_ = b.Le32(at + 20);
            bitmapLength_ = b.Le64(at + 24);
        }
        if (type != 0x85 && type != 0x05) {
            at += kExFatSlot;
            continue;
        }
        std::size_t used = 1;
        auto e = DecodeEntrySet(b, at, used);
        at += used * kExFatSlot;
        if (!e) continue;
        e->parentIndex = row;
        e->selfIndex = static_cast<std::uint32_t>(entries_.size());
        // An entry deleted inside a deleted folder is deleted too.
        if (entries_[row].Deleted()) e->entryType = 0x05;
        entries_.push_back(std::move(*e));
        if (entries_.back().Folder()) pending.push_back(entries_.back().selfIndex);
    }
}

void ExFatParser::FindEntries() {
    entries_.clear();
    bitmapCluster_ = 0;
    bitmapLength_ = 0;
    bitmapLoaded_ = false;
    bitmap_.clear();
    ExFatEntry root;
    root.entryType = 0x85;
    root.attributes = 0x10;
    root.name = "DUMMY ENTRY";
    root.firstCluster = rootCluster_;
    entries_.push_back(root);

    std::set<std::uint32_t> readDirectories;
    std::vector<std::uint32_t> pending{0};
    std::vector<std::uint8_t> bytes;
    while (!pending.empty()) {
        if (!Checkpoint()) break;
        std::uint32_t row = pending.back();
        pending.pop_back();
        const ExFatEntry& dir = entries_[row];
        // A folder whose clusters were read already (a loop, or a deleted folder
        // whose space a live one took) is not read again.
        if (dir.firstCluster < 2 || !readDirectories.insert(dir.firstCluster).second) continue;
        bool complete = true;
        std::vector<Run> runs;
        if (row == 0) {
            // The root has no length of its own: its chain says how long it is
            // (one cluster when the table is not to be trusted).
            runs = links_.driveFormatted ? std::vector<Run>{{rootCluster_, 1}}
                                         : ClusterRuns(rootCluster_, kMaxDirectoryBytes, false, false, complete);
        } else {
            runs = ClusterRuns(dir.firstCluster, std::min(dir.dataLength, kMaxDirectoryBytes), dir.Contiguous(),
                               dir.Deleted(), complete);
        }
        ReadRuns(runs, kMaxDirectoryBytes, bytes);
        std::size_t before = pending.size();
        WalkDirectory(row, bytes, pending);
        // Visit subfolders in the order they were found.
        std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(before), pending.end());
        links_.progress->SetPosition(static_cast<std::int64_t>(entries_.size()));
    }
}

void ExFatParser::LinkTree() {
    lastChild_.assign(entries_.size(), kNone);
    for (auto& e : entries_) e.firstChild = e.nextSibling = kNone;
    for (std::uint32_t i = 1; i < entries_.size(); ++i) {
        std::uint32_t p = entries_[i].parentIndex;
        if (p >= entries_.size() || p == i) continue;
        if (lastChild_[p] == kNone)
            entries_[p].firstChild = i;
        else
            entries_[lastChild_[p]].nextSibling = i;
        lastChild_[p] = i;
    }
}

bool ExFatParser::Scan(RecoveryMode mode) {
    if (mode == RecoveryMode::Advanced) return ScanAdvanced();
    if (!ReadBootSector()) {
        links_.prompter->Inform(Event(Step::NotThisFileSystem).Kind("exfat"));
        return false;
    }
    Status(Event(Step::ProcessingEntries));
    Status(Event(Step::FindingEntries).Kind("exfat"));
    links_.progress->SetRange(0, 0);
    FindEntries();
    LinkTree();
    Status(Event(Step::ExFatTreeCreating));
    return true;
}

RowId ExFatParser::FirstChild(RowId row) const {
    if (row >= entries_.size() || entries_[row].firstChild == kNone) return kNoRow;
    return entries_[row].firstChild;
}

RowId ExFatParser::NextSibling(RowId row) const {
    if (row >= entries_.size() || row == 0 || entries_[row].nextSibling == kNone) return kNoRow;
    return entries_[row].nextSibling;
}

EntryInfo ExFatParser::Info(RowId row) const {
    EntryInfo info;
    if (row >= entries_.size()) return info;
    const ExFatEntry& e = entries_[row];
    info.id = row;
    info.name = row == 0 ? links_.rootFolderName : e.name;
    info.folder = e.Folder();
    info.deleted = e.Deleted();
    info.orphan = advancedGeometry_ && row != kOrphanRow && e.parentIndex == kOrphanRow;
    info.size = info.folder ? 0 : e.dataLength;
    info.created = ExFatTime(e.createTimestamp, e.create10ms, e.createUtcOffset);
    info.modified = ExFatTime(e.modifyTimestamp, e.modify10ms, e.modifyUtcOffset);
    info.accessed = ExFatTime(e.accessTimestamp, 0, e.accessUtcOffset);
    info.attributes = AttributeText(e.attributes);
    return info;
}

DetailTexts ExFatParser::FormatTimes(RowId row) const {
    if (row >= entries_.size()) return {};
    const ExFatEntry& e = entries_[row];
    return {ClockText(e.createTimestamp), ClockText(e.accessTimestamp), ClockText(e.modifyTimestamp),
            AttributeText(e.attributes)};
}

std::string ExFatParser::FormatSize(RowId row) const {
    return row < entries_.size() ? FormatSizeText(entries_[row].dataLength) : std::string();
}

ExtractStatus ExFatParser::ExtractData(RowId row, FileSink& sink) {
    lastProblem_.clear();
    if (row >= entries_.size() || entries_[row].Folder()) return ExtractStatus::Failed;
    const ExFatEntry& e = entries_[row];
    const std::uint64_t failedBefore = links_.view.FailedSectors();
    // Every byte of the data length has a cluster, so a length past the
    // volume is damage: no more than the volume holds is written.
    const std::uint64_t length = TrustedLength(e.dataLength, false, VolumeBytes());
    // Past the valid data length the file holds zeros, whatever the clusters say.
    const std::uint64_t valid = std::min(e.validDataLength, length);
    bool complete = length == e.dataLength;
    std::vector<Run> runs;
    if (e.Deleted() && !advancedGeometry_) {
        runs = DeletedFileRuns(e, length, valid, lastProblem_);
        if (!lastProblem_.empty()) complete = false;
    } else {
        runs = ClusterRuns(e.firstCluster, valid, e.Contiguous(), e.Deleted(), complete);
    }
    std::vector<std::uint8_t> chunk;
    std::uint64_t written = 0, data = 0;
    for (const Run& r : runs) {
        std::uint64_t offset = ClusterOffset(r.first), left = std::min(r.count * clusterSize_, valid - written);
        if (r.reused) {
            if (!sink.WriteHole(left)) return ExtractStatus::WriteFailed;
            written += left;
        }
        while (!r.reused && left > 0) {
            if (StopRequested()) return ExtractStatus::Partial;
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadChunk));
            CopyResult copied = CopyFromSource(links_.view, offset, n, chunk, sink);
            if (!copied.written) return ExtractStatus::WriteFailed;
            if (!copied.complete) complete = false;
            offset += n;
            left -= n;
            written += n;
            data += n;
        }
        if (written >= valid) break;
    }
    if (written < valid) complete = false;
    if (written == valid && !sink.WriteHole(length - valid)) return ExtractStatus::WriteFailed;
    if (e.dataLength > 0 && data == 0 && !complete) return ExtractStatus::Failed;
    return complete && links_.view.FailedSectors() == failedBefore ? ExtractStatus::Ok : ExtractStatus::Partial;
}

DataPlacement ExFatParser::PlacementOf(RowId row) const {
    DataPlacement place;
    if (row >= entries_.size() || clusterSize_ == 0) return place;
    const ExFatEntry& e = entries_[row];
    if (e.Folder()) {
        place.known = true;
        return place;
    }
    // A deleted file is judged by the allocation bitmap: without it (an
    // advanced scan finds none) the share now taken cannot be told.
    if (e.Deleted()) {
        ClusterInUse(2);  // loads the bitmap
        if (bitmap_.empty()) return place;
    }
    place.known = true;
    // As ExtractData reads it: past the valid length the file is zeros, not
    // clusters, and a length past the volume has no place at all.
    const std::uint64_t length = TrustedLength(e.dataLength, false, VolumeBytes());
    const std::uint64_t valid = std::min(e.validDataLength, length);
    std::uint64_t placed = 0;
    auto add = [&](std::uint64_t c, std::uint64_t count) {
        const std::uint64_t bytes = std::min(count * clusterSize_, valid - placed);
        if (bytes == 0) return;
        const std::uint64_t offset = ClusterOffset(c);
        if (!place.runs.empty() && place.runs.back().offset + place.runs.back().length == offset)
            place.runs.back().length += bytes;
        else
            place.runs.push_back({offset, bytes});
        if (e.Deleted())
            for (std::uint64_t k = 0; k < count && k * clusterSize_ < bytes; ++k)
                if (ClusterInUse(c + k)) {
                    const std::uint64_t share = std::min<std::uint64_t>(clusterSize_, bytes - k * clusterSize_);
                    const std::uint64_t at = placed + k * clusterSize_;
                    auto& stretches = place.claimedStretches;
                    if (!stretches.empty() && stretches.back().offset + stretches.back().length == at)
                        stretches.back().length += share;
                    else
                        stretches.push_back({at, share});
                    place.claimedBytes += share;
                }
        placed += bytes;
    };
    const std::uint64_t end = clusterCount_ + 2;
    if (e.Deleted() && !advancedGeometry_) {
        // Along its chain while that spans the file, as ExtractData trusts it;
        // a chain cleared or cut goes on in order after its last cluster, here
        // without skipping the clusters in use that ExtractData leaves out:
        // those bytes are the file's no more.
        const std::uint64_t needed = (valid + clusterSize_ - 1) / clusterSize_;
        if (valid > 0 && e.firstCluster >= 2 && e.firstCluster < end) {
            std::vector<std::uint32_t> chain{e.firstCluster};
            if (!e.Contiguous() && !links_.driveFormatted) {
                std::uint32_t next = 0;
                chain = DeletedChain(e.firstCluster, (length + clusterSize_ - 1) / clusterSize_, next);
            }
            std::uint64_t taken = 0;
            for (std::uint32_t c : chain) {
                if (taken == needed) break;
                add(c, 1);
                ++taken;
            }
            if (taken < needed) {
                const std::uint64_t from = std::uint64_t(chain.back()) + 1;
                add(from, std::min(needed - taken, end > from ? end - from : 0));
            }
        }
    } else {
        bool complete = true;
        for (const Run& r : ClusterRuns(e.firstCluster, valid, e.Contiguous(), e.Deleted(), complete)) add(r.first, r.count);
    }
    place.unplacedBytes = e.dataLength - length + (valid - placed);
    return place;
}

void ExFatParser::RecoverRecycleBinNames() {
    RenameRecycledFiles(*this, [this](RowId row, const std::string& name) { entries_[row].name = name; });
}

}  // namespace tarnwell
