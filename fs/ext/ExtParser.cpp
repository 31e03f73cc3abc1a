#include "fs/ext/ExtParser.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "device/AlignedBuffer.h"

namespace tarnwell {

using namespace ext;

namespace {
constexpr std::size_t kScanChunk = 1 << 20;
constexpr std::size_t kInodeChunk = 1 << 20;  // large reads, and a buffer that stays small

// Backup superblocks of sparse_super sit in groups 1 and the powers of 3, 5 and 7.
std::vector<std::uint64_t> BackupGroups(std::uint64_t limit) {
    std::vector<std::uint64_t> groups{1};
    for (std::uint64_t base : {3, 5, 7})
        for (std::uint64_t g = base; g < limit; g *= base) groups.push_back(g);
    std::sort(groups.begin(), groups.end());
    return groups;
}
}  // namespace

ExtParser::ExtParser(ParserLinks links) : FileSystemParser(std::move(links)) {}

bool ExtParser::AttachReader() {
    reader_ = links_.view ? &links_.view : nullptr;
    return reader_ != nullptr;
}

bool ExtParser::TrySuperblockAt(std::uint64_t offset, std::int64_t expectedGroup) {
    std::uint8_t bytes[1024];
    if (!reader_->ReadAt(static_cast<std::int64_t>(offset), bytes, sizeof bytes)) return false;
    auto sb = DecodeSuperblock(ByteView(bytes, sizeof bytes));
    if (!sb) return false;
    if (offset != 1024) {
        // A copy must sit where its own group number and layout say.
        std::uint64_t group = sb->blockGroupNr;
        if (expectedGroup >= 0 && group != (static_cast<std::uint64_t>(expectedGroup) & 0xFFFF)) return false;
        if (group == 0 || offset != (group * sb->blocksPerGroup + sb->firstDataBlock) * sb->blockSize) return false;
    }
    sb_ = *sb;
    superblockOffset_ = offset;
    return true;
}

bool ExtParser::FindSuperblock() {
    if (volumeSize_ <= 1536) return false;
    if (TrySuperblockAt(1024, 0)) return true;

    // The copies a default layout puts at the start of groups 1, 3, 5, 7, 9, 25, ...
    for (std::uint64_t g : BackupGroups(1ULL << 32)) {
        bool any = false;
        for (std::uint32_t bs = 1024; bs <= 65536; bs <<= 1) {
            std::uint64_t offset = (g * 8ULL * bs + (bs == 1024 ? 1 : 0)) * bs;
            if (offset + 1024 > volumeSize_) continue;
            any = true;
            if (TrySuperblockAt(offset, static_cast<std::int64_t>(g))) return true;
        }
        if (!any) break;
    }

    // Anything else: every 512 bytes, in large reads.
    std::vector<std::uint8_t> chunk(kScanChunk + 1024);
    for (std::uint64_t at = 0; at + 1024 <= volumeSize_; at += kScanChunk) {
        if (!Checkpoint()) return false;
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), volumeSize_ - at));
        reader_->ReadAt(static_cast<std::int64_t>(at), chunk.data(), want);
        ByteView view(chunk.data(), want);
        for (std::size_t p = 0; p < kScanChunk && p + 1024 <= want; p += 512) {
            if (view.Le16(p + 56) != kMagic || at + p == 1024) continue;
            if (TrySuperblockAt(at + p, -1)) return true;
        }
    }
    return false;
}

bool ExtParser::ReadGroupDescriptors() {
    groups_ = ext::ReadGroupDescriptors(*reader_, sb_, superblockOffset_);
    return !groups_.empty();
}

void ExtParser::ParseGroups() {
    const auto count = static_cast<long long>(groups_.size());
    links_.progress->SetRange(0, count);
    // With group checksums the in-use counts are exact: one allocation, not a doubling series.
    if (sb_.HasGroupChecksums()) {
        std::uint64_t inUse = 0;
        for (const Group& g : groups_) inUse += g.inodesInUse;
        inodes_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(inUse, 1u << 22)));
    }
    AlignedBuffer table(kInodeChunk);
    std::vector<std::uint8_t> bitmap;
    slotBase_.assign(groups_.size() + 1, 0);
    std::uint64_t g = 0;
    for (; g < groups_.size(); ++g) {
        if (!Checkpoint()) break;
        Status(Event(Step::ExtGroup, static_cast<std::int64_t>(g + 1), count));
        links_.progress->SetPosition(static_cast<std::int64_t>(g + 1));
        const std::uint64_t read = ParseInodeTable(g, table, bitmap);  // moves slotBase_[g] to a word's start
        slotBase_[g + 1] = slotBase_[g] + read;
    }
    for (; g < groups_.size(); ++g) slotBase_[g + 1] = slotBase_[g];
    // The records before each word of slot bits, for FindInode.
    slotRank_.resize(slotBits_.size());
    std::uint32_t before = 0;
    for (std::size_t w = 0; w < slotBits_.size(); ++w) {
        slotRank_[w] = before;
        before += static_cast<std::uint32_t>(std::popcount(slotBits_[w]));
    }
}

// Reads the slots of group g's inode table that may be in use and keeps a
// record of each that is; returns how many slots it read.
std::uint64_t ExtParser::ParseInodeTable(std::uint64_t g, AlignedBuffer& buffer, std::vector<std::uint8_t>& bitmap) {
    const Group& group = groups_[g];
    std::uint64_t first = g * sb_.inodesPerGroup + 1;  // inode numbers start at 1
    if (group.inodeTable == 0 || first > sb_.inodesCount) return 0;
    std::uint64_t count = std::min<std::uint64_t>(group.inodesInUse, sb_.inodesCount - first + 1);
    // A table past the end of what can be read holds nothing: do not read zeros for it.
    const std::uint64_t tableAt = group.inodeTable * sb_.blockSize;
    if (tableAt >= readable_) return 0;
    count = std::min<std::uint64_t>(count, (readable_ - tableAt) / sb_.inodeSize);
    if (count == 0) return 0;

    // The group's inode bitmap says which inodes are free; where it cannot be
    // had, none is taken for free.
    bitmap.clear();
    const std::uint64_t bitmapAt = group.inodeBitmap * sb_.blockSize;
    if (group.inodeBitmap != 0 && bitmapAt + sb_.blockSize <= readable_) {
        bitmap.resize(sb_.blockSize);
        if (!reader_->ReadAt(static_cast<std::int64_t>(bitmapAt), bitmap.data(), bitmap.size())) bitmap.clear();
    }
    auto isFree = [&](std::uint64_t i) { return i / 8 < bitmap.size() && !(bitmap[i / 8] & (1u << (i % 8))); };

    // Each group's slot bits start on a fresh word (the bits between groups stay clear).
    const std::uint64_t base = static_cast<std::uint64_t>(slotBits_.size()) * 64;
    slotBase_[g] = base;
    slotBits_.resize(slotBits_.size() + (count + 63) / 64, 0);

    // The table in large sequential reads through one page-aligned buffer,
    // never more than the buffer at a time whatever a damaged superblock says.
    const std::size_t inodeSize = sb_.inodeSize;
    const std::uint64_t perRead = std::max<std::uint64_t>(1, buffer.size() / inodeSize);
    std::uint8_t* const table = buffer.data();
    for (std::uint64_t done = 0; done < count; done += perRead) {
        const std::uint64_t n = std::min(perRead, count - done);
        // What cannot be read is zeros: those inodes look unused, the rest keep their numbers.
        reader_->ReadAt(static_cast<std::int64_t>(tableAt + done * inodeSize), table, n * inodeSize);
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint8_t* raw = table + i * inodeSize;
            if (raw[0] == 0 && raw[1] == 0) continue;  // mode 0: never used
            const Inode inode = DecodeInode(ByteView(raw, inodeSize), sb_.LargeDirs());
            InodeRecord rec;
            rec.number = static_cast<std::uint32_t>(first + done + i);
            rec.Keep(inode);
            if (isFree(done + i)) rec.state |= InodeRecord::kFree;
            const bool blocks = std::any_of(raw + kBlockArea, raw + kBlockArea + kBlockAreaSize,
                                            [](std::uint8_t b) { return b != 0; });
            const bool data = blocks || (inode.flags & kFlagInline);
            if (inode.size > 0 && data) rec.state |= InodeRecord::kHasData;
            if (inode.IsDir() && data) {
                DirStart& dir = dirs_.emplace_back();
                dir.record = static_cast<std::int32_t>(inodes_.size());
                dir.flags = inode.flags;
                std::copy(raw + kBlockArea, raw + kBlockArea + kBlockAreaSize, dir.blockArea);
            }
            const std::uint64_t slot = base + done + i;
            slotBits_[slot / 64] |= std::uint64_t{1} << (slot % 64);
            inodes_.push_back(rec);
        }
    }
    return count;
}

void ExtParser::InodeRecord::Keep(const Inode& n) {
    mode = n.mode;
    uid = n.uid;
    gid = n.gid;
    if (n.Deleted()) state |= kDeleted;
    sizeLow = static_cast<std::uint32_t>(n.size);
    sizeHigh = static_cast<std::uint32_t>(n.size >> 32);
    const FileTime* times[4] = {&n.accessed, &n.changed, &n.modified, &n.created};
    for (int i = 0; i < 4; ++i) {
        // Back to the fields they came from: the low 32 bits of the seconds,
        // and the epoch bits above them beside the nanoseconds.
        const std::int64_t seconds = times[i]->seconds;
        timeLow[i] = static_cast<std::uint32_t>(seconds);
        const std::int64_t epoch = (seconds - static_cast<std::int32_t>(timeLow[i])) >> 32;
        timeExtra[i] = static_cast<std::uint32_t>(epoch & 3) | (times[i]->nanoseconds << 2);
        // A zero time was never set (i_crtime of an inode written without it).
        bool unset = seconds == 0 && times[i]->nanoseconds == 0;
        if (times[i]->valid && !unset) timesValid |= static_cast<std::uint8_t>(1u << i);
    }
}

std::int32_t ExtParser::FindInode(std::uint32_t number) const {
    if (number == 0 || sb_.inodesPerGroup == 0) return -1;
    const std::uint64_t g = (number - 1) / sb_.inodesPerGroup, index = (number - 1) % sb_.inodesPerGroup;
    if (g + 1 >= slotBase_.size()) return -1;
    // slotBase_[g + 1] may be rounded up past this group's slots: those bits are clear.
    const std::uint64_t slot = slotBase_[g] + index;
    if (slot >= slotBase_[g + 1] || slot / 64 >= slotBits_.size()) return -1;
    const std::uint64_t word = slotBits_[slot / 64], bit = std::uint64_t{1} << (slot % 64);
    if (!(word & bit)) return -1;
    return static_cast<std::int32_t>(slotRank_[slot / 64] + std::popcount(word & (bit - 1)));
}

std::optional<std::uint64_t> ExtParser::InodeOffset(RowId id) const {
    const ExtEntry* row = Row(id);
    if (row == nullptr || row->key == ExtEntry::kNoInode || row->key >= sb_.inodesCount) return std::nullopt;
    const std::uint64_t g = row->key / sb_.inodesPerGroup, index = row->key % sb_.inodesPerGroup;
    if (g >= groups_.size() || groups_[g].inodeTable == 0) return std::nullopt;
    return groups_[g].inodeTable * sb_.blockSize + index * sb_.inodeSize;
}

bool ExtParser::ReadInode(std::uint32_t number, std::vector<std::uint8_t>& raw) const {
    if (number == 0 || number > sb_.inodesCount) return false;
    std::uint64_t g = (number - 1) / sb_.inodesPerGroup, index = (number - 1) % sb_.inodesPerGroup;
    if (g >= groups_.size() || groups_[g].inodeTable == 0) return false;
    raw.assign(sb_.inodeSize, 0);
    return reader_->ReadAt(static_cast<std::int64_t>(groups_[g].inodeTable * sb_.blockSize + index * sb_.inodeSize),
                           raw.data(), raw.size());
}

bool ExtParser::KeepName(std::string_view name, ExtEntry& row) {
    // Offsets are 32-bit: a volume with more names than that lists what fits.
    if (names_.size() + name.size() + 1 > 0xFFFFFFFFu) return false;
    row.nameAt = static_cast<std::uint32_t>(names_.size());
    row.nameLength = name.size() < ExtEntry::kLongName ? static_cast<std::uint8_t>(name.size()) : ExtEntry::kLongName;
    names_.insert(names_.end(), name.begin(), name.end());
    names_.push_back('\0');
    return true;
}

std::int32_t ExtParser::AddRow(std::string_view name, std::uint32_t number, std::uint16_t modeFromType,
                               std::uint8_t flags) {
    ExtEntry row;
    if (!KeepName(name, row)) return -1;
    row.mode = modeFromType;
    row.flags = flags;
    row.key = number == 0 ? ExtEntry::kNoInode : number - 1;
    if (number != 0 && number <= sb_.inodesCount) {
        row.inode = FindInode(number);
        if (row.inode >= 0) {
            InodeRecord& rec = inodes_[static_cast<std::size_t>(row.inode)];
            rec.state |= InodeRecord::kNamed;
            row.mode = rec.mode;
            if (rec.Deleted()) row.flags |= kRowDeleted;
        }
    }
    rows_.push_back(row);
    return static_cast<std::int32_t>(rows_.size() - 1);
}

bool ExtParser::Scan(RecoveryMode) {
    reader_ = nullptr;
    groups_.clear();
    inodes_.clear();
    slotBase_.clear();
    slotBits_.clear();
    slotRank_.clear();
    dirs_.clear();
    rows_.clear();
    rowFolder_.clear();
    names_.clear();
    bitmapState_.clear();
    blockBitmaps_.clear();

    if (!AttachReader()) {
        links_.prompter->Inform(Event(Step::ExtUnreadable));
        return false;
    }
    volumeSize_ = links_.volume.SizeBytes();
    if (volumeSize_ == 0) volumeSize_ = reader_->Available();
    if (volumeSize_ == 0 || !FindSuperblock() || !ReadGroupDescriptors()) {
        links_.prompter->Inform(Event(Step::NotThisFileSystem).Kind("ext"));
        return false;
    }
    volumeSize_ = sb_.VolumeBytes();
    readable_ = volumeSize_;
    if (reader_->source().fileLength() > 0) readable_ = std::min(readable_, reader_->Available());
    ParseGroups();
    WalkDirectories();
    Status(Event(Step::ClearingRows));
    std::vector<DirStart>().swap(dirs_);
    LinkTree();
    Status(Event(Step::RootEntries));
    return true;
}

}  // namespace tarnwell
