#pragma once
// The ext2/3/4 parser: finds the superblock (or a copy), loads the inodes in
// use from every group's table, walks every directory (live and deleted) for
// its names, live and deleted, and builds a tree with one row per name. Rows
// whose folder is lost hang under "ORPHAN_ENTRY", as do deleted or free inodes
// with data that no name reaches.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/ext/ExtBlockMap.h"
#include "fs/ext/ExtDirectory.h"
#include "fs/ext/ExtInode.h"
#include "fs/ext/ExtSuperblock.h"
#include "fs/FileSystemParser.h"

namespace tarnwell {

class AlignedBuffer;

// One row per name (and per synthetic folder): 24 bytes, its name in the
// parser's arena and everything the inode says in the parser's inode records.
struct ExtEntry {
    std::uint32_t nameAt = 0;     // offset of the NUL-terminated name (UTF-8 as stored) in the name arena
    std::uint32_t key = 0;        // inode number - 1; kNoInode for rows without one
    std::int32_t firstChild = -1; // row index; -1 none
    std::int32_t nextSibling = -1;
    std::int32_t inode = -1;      // index into the parser's inode records; -1 none
    std::uint16_t mode = 0;       // the inode's mode (from the entry's type when there is no inode)
    std::uint8_t flags = 0;       // kRowDeleted, kRowOrphan, ...
    std::uint8_t nameLength = 0;  // bytes of the name; kLongName: count them

    static constexpr std::uint32_t kNoInode = 0xFFFFFFFF;
    static constexpr std::uint8_t kLongName = 0xFF;
};
static_assert(sizeof(ExtEntry) == 24, "one of these per name: keep it packed");

inline constexpr std::uint8_t kRowDeleted = 1, kRowOrphan = 2,
                               kRowOrphanFolder = 4,  // the synthetic ORPHAN_ENTRY
                               kRowReused = 8;        // a deleted name whose inode a live name now holds

class ExtParser final : public FileSystemParser {
public:
    explicit ExtParser(ParserLinks links);

    bool Scan(RecoveryMode mode) override;

    RowId Root() const override { return rows_.empty() ? kNoRow : 0; }
    RowId FirstChild(RowId row) const override;
    RowId NextSibling(RowId row) const override;
    EntryInfo Info(RowId row) const override;
    RowKind KindOf(RowId row) const override;
    std::uint64_t RowCount() const override { return rows_.size(); }

    DetailTexts FormatTimes(RowId row) const override;
    std::string FormatSize(RowId row) const override;
    ExtractStatus ExtractData(RowId row, FileSink& sink) override;
    DataPlacement PlacementOf(RowId row) const override;

    const ExtEntry* Row(RowId row) const { return row < rows_.size() ? &rows_[row] : nullptr; }
    const char* Name(const ExtEntry& row) const { return names_.data() + row.nameAt; }
    // Where the row's inode lies on the volume, in bytes; nothing for a row without one.
    std::optional<std::uint64_t> InodeOffset(RowId row) const;
    const ext::Superblock& superblock() const { return sb_; }
    std::uint64_t superblockOffset() const { return superblockOffset_; }
    // Blocks that could not be read by the last ExtractData (written as zeros).
    std::uint64_t UnreadableBlocks() const { return unreadableBlocks_; }
    const std::string& LastProblem() const override { return lastProblem_; }

private:
    // What is kept of an inode in use between the scan and extraction: its
    // type, size, state and times as the inode stores them (56 bytes a file).
    struct InodeRecord {
        enum TimeIndex { kAccessed, kChanged, kModified, kCreated };
        enum State : std::uint8_t { kHasData = 1, kNamed = 2, kFree = 4, kDeleted = 8 };
        std::uint32_t number = 0;
        std::uint16_t mode = 0;
        std::uint8_t timesValid = 0;  // bit i: time i is known
        std::uint8_t state = 0;
        std::uint32_t uid = 0, gid = 0;
        std::uint32_t sizeLow = 0, sizeHigh = 0;  // not one 64-bit field: it would pad the record
        // Each time as its 32-bit field and its extra field (epoch bits, nanoseconds).
        std::uint32_t timeLow[4] = {}, timeExtra[4] = {};

        void Keep(const ext::Inode& n);
        FileTime Time(int i) const {
            if (!(timesValid & (1u << i))) return {};
            const std::int64_t seconds =
                static_cast<std::int32_t>(timeLow[i]) + (static_cast<std::int64_t>(timeExtra[i] & 3) << 32);
            return FileTime::Utc(seconds, timeExtra[i] >> 2);
        }
        std::uint64_t Size() const { return sizeLow | (static_cast<std::uint64_t>(sizeHigh) << 32); }
        bool IsDir() const { return (mode & ext::kTypeMask) == ext::kDir; }
        bool Deleted() const { return state & kDeleted; }
        bool Has(State s) const { return state & s; }
    };
    static_assert(sizeof(InodeRecord) == 56, "one of these per file: keep it packed");

    // A folder inode to walk: what its record does not keep of it (scan only).
    struct DirStart {
        std::int32_t record = -1;
        std::uint32_t flags = 0;
        std::uint8_t blockArea[ext::kBlockAreaSize] = {};
    };
    // A deleted name of the folder being walked, its name copied aside.
    struct Ghost {
        std::size_t nameAt = 0, length = 0;
        std::uint32_t inode = 0;
        std::uint8_t fileType = 0;
        bool keep = false;
    };
    // What the walk of one folder needs, kept from folder to folder.
    struct WalkScratch {
        std::vector<ext::DirEntry> entries;
        std::vector<Ghost> ghosts;
        std::string ghostNames;
        std::vector<std::pair<std::uint32_t, std::string_view>> live;
        std::vector<std::uint32_t> order;
    };

    bool AttachReader();
    bool FindSuperblock();
    bool TrySuperblockAt(std::uint64_t offset, std::int64_t expectedGroup);
    bool ReadGroupDescriptors();
    void ParseGroups();
    std::uint64_t ParseInodeTable(std::uint64_t group, AlignedBuffer& buffer, std::vector<std::uint8_t>& bitmap);
    void WalkDirectories();
    void WalkDirectory(const DirStart& dir, WalkScratch& scratch, AlignedBuffer& buffer);
    void LinkTree();

    std::int32_t FindInode(std::uint32_t number) const;
    std::int32_t OrphanFolder();
    void AppendChild(std::int32_t parent, std::int32_t child, std::vector<std::int32_t>& lastChild);
    bool ReadInode(std::uint32_t number, std::vector<std::uint8_t>& raw) const;
    std::int32_t AddRow(std::string_view name, std::uint32_t number, std::uint16_t modeFromType, std::uint8_t flags);
    bool KeepName(std::string_view name, ExtEntry& row);
    std::string_view NameOf(const ExtEntry& row) const;

    const VolumeView* reader_ = nullptr;  // links_.view once a scan has begun
    std::uint64_t volumeSize_ = 0;
    std::uint64_t readable_ = 0;  // bytes of the volume the reader can deliver
    ext::Superblock sb_;
    std::uint64_t superblockOffset_ = 0;
    std::vector<ext::Group> groups_;

    std::vector<InodeRecord> inodes_;  // sorted by inode number
    // Which inode slots of the tables read hold a record: one bit a slot, the
    // slots of group g from slotBase_[g] on, with the records before each word
    // counted, so that an inode number finds its record in constant time.
    std::vector<std::uint64_t> slotBase_;  // groups + 1 entries
    std::vector<std::uint64_t> slotBits_;
    std::vector<std::uint32_t> slotRank_;
    std::vector<DirStart> dirs_;  // the folders to walk (scan only)
    std::vector<ExtEntry> rows_;
    std::vector<std::int32_t> rowFolder_;  // record of the folder walked for each row, -1 none (scan only)
    std::vector<char> names_;              // every name, NUL-terminated, back to back
    std::uint64_t unreadableBlocks_ = 0;
    std::string lastProblem_;

    // The block bitmaps, each group's read the first time a placement needs it.
    enum class BitmapState : std::uint8_t { Unread, Read, Unreadable };
    // Whether the volume's block bitmap marks block in use; nothing when it cannot be told.
    std::optional<bool> BlockInUse(std::uint64_t block) const;
    mutable std::vector<BitmapState> bitmapState_;
    mutable std::vector<std::vector<std::uint8_t>> blockBitmaps_;
};

}  // namespace tarnwell
