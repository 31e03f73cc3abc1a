#pragma once
// What Fat16Parser (FAT12 and FAT16) and Fat32Parser share:
// the boot sector, the table, the directory walk with deleted entries, the
// tree, the detail texts, extraction and the recycle-bin names. The twins
// differ only in the kinds they accept and the texts they show.
//
// The walk starts at the root (FAT12/16: the fixed region after the tables;
// FAT32: the chain of the boot sector's root cluster) and reads every folder
// once: live folders along their chains first, then deleted folders, whose
// chains were freed, as the free clusters from their start cluster on while
// those hold directory entries. Every directory entry gives one row. With
// "Is Drive Formated..?" (ParserLinks::driveFormatted) the data area is then
// searched for the directory clusters of the earlier file system, at the
// cluster size and data start that its folders' "." entries give; folders are
// joined to their parents by their ".." entries, so that the old tree comes
// back under the root wherever its chain survived. Folders whose parent or
// name is lost are gathered under "ORPHAN ENTRY".

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fs/fat/FatDirectory.h"
#include "fs/fat/FatEntry.h"
#include "fs/fat/FatTable.h"
#include "fs/FileSystemParser.h"
#include "partition/FatBootSector.h"

namespace tarnwell {

inline constexpr const char* kFatOrphanFolderName = "ORPHAN ENTRY";

class FatParser : public FileSystemParser {
public:
    bool Scan(RecoveryMode mode) override;

    RowId Root() const override { return 0; }
    RowId FirstChild(RowId row) const override;
    RowId NextSibling(RowId row) const override;
    EntryInfo Info(RowId row) const override;
    RowKind KindOf(RowId row) const override;
    std::uint64_t RowCount() const override { return entries_.size(); }

    DetailTexts FormatTimes(RowId row) const override;
    std::string FormatSize(RowId row) const override;
    ExtractStatus ExtractData(RowId row, FileSink& sink) override;
    const std::string& LastProblem() const override { return lastProblem_; }
    DataPlacement PlacementOf(RowId row) const override;

    // The steps of the scan worker, in their order.
    bool ReadBootSector();
    bool ReadFat();
    void FindEntries();
    std::uint32_t LinkTree();
    // The recycle-bin name pass, run at the end of each scan worker: a FAT16
    // stick used on Windows has a recycle bin too.
    void NameRecycledFiles();

    const std::vector<FatEntry>& Entries() const { return entries_; }
    const FatBootParameters& Boot() const { return boot_; }
    const FatTable& Table() const { return table_; }
    std::string VolumeLabel() const override { return label_; }
    // Directories whose first cluster was not a directory (their rows stay, empty).
    std::uint64_t RejectedFolders() const { return rejectedFolders_; }

    // The byte offset of cluster c from the volume start.
    std::uint64_t ClusterOffset(std::uint32_t c) const {
        return boot_.DataOffset() + (std::uint64_t(c) - 2) * clusterSize_;
    }

    // The layout of an earlier file system on a formatted volume: where its
    // cluster 2 lay and its cluster size.
    struct EarlierGeometry {
        std::uint64_t dataOffset = 0;
        std::uint32_t clusterSize = 0;
        std::uint64_t Offset(std::uint32_t c) const { return dataOffset + (std::uint64_t(c) - 2) * clusterSize; }
    };
    // The earlier file systems found (FatEntry::geometry k is element k - 1).
    const std::vector<EarlierGeometry>& Earlier() const { return earlier_; }

protected:
    FatParser(ParserLinks links, const char* kindText);
    virtual bool AcceptsKind(FatKind kind) const = 0;

private:
    struct FolderJob {
        std::uint32_t parent;  // the row the contents hang under
        std::uint32_t start;   // first cluster
        bool salvage;          // read without the table (deleted or lost)
        bool deleted;          // the rows found are deleted
        bool orphans;          // the rows found have lost their parent
    };

    bool Fat32() const { return boot_.kind == FatKind::Fat32; }
    bool ScanAdvanced();
    bool ChooseGeometry(Event& problem);
    std::uint64_t MaxDirClusters() const;
    void ReadRoot();
    void ReadFolder(const FolderJob& job, std::deque<FolderJob>& live, std::deque<FolderJob>& deferred);
    bool ReadChainDirectory(std::uint32_t start, std::vector<std::uint8_t>& bytes, DirectoryPlace& place,
                            std::vector<std::uint32_t>& clusters);
    bool ReadSalvagedDirectory(std::uint32_t start, std::vector<std::uint8_t>& bytes, DirectoryPlace& place,
                               std::vector<std::uint32_t>& clusters);
    void AddRows(DecodedDirectory& dir, const FolderJob& job, std::deque<FolderJob>& live,
                 std::deque<FolderJob>& deferred);
    void RunJobs(std::deque<FolderJob>& live, std::deque<FolderJob>& deferred);
    void FindLostFolders();
    void FindEarlierFolders();
    void ReadEarlierVolume(std::uint8_t geometry, const std::vector<std::uint64_t>& heads,
                           const std::vector<std::uint64_t>& dirLike, std::uint64_t end);
    // Whether any byte of [offset, offset + size) lies in a cluster of this
    // volume that is in use or was read as one of its folders.
    bool OverlapsPresent(std::uint64_t offset, std::uint64_t size) const;
    ExtractStatus ExtractEarlier(const FatEntry& e, FileSink& sink);
    // Of [offset, offset + size), the bytes this volume holds now: its tables
    // and fixed root before the data area, and clusters its table marks in use.
    // With stretches, each such stretch is added there at its place in the
    // file, fileOffset being the file offset of offset.
    std::uint64_t BytesInUse(std::uint64_t offset, std::uint64_t size, std::uint64_t fileOffset = 0,
                             std::vector<ByteRun>* stretches = nullptr) const;
    std::uint32_t OrphanRow();
    bool IsDirectoryHead(ByteView cluster, std::uint32_t c) const;
    std::vector<ClusterRun> SalvageRuns(std::uint32_t start, std::uint64_t clusters) const;
    void Progress();

    const char* kindText_;  // "Fat32" or "Fat16", as the worker's texts say
    std::vector<std::uint8_t> bootSector_;
    FatBootParameters boot_{};
    bool bootValid_ = false;
    std::uint32_t clusterSize_ = 0;
    unsigned activeFat_ = 0;
    FatTable table_;
    std::vector<FatEntry> entries_;
    std::string label_;
    std::vector<bool> dirSeen_;  // clusters already read as a directory
    std::uint64_t rejectedFolders_ = 0;
    std::uint64_t foldersDone_ = 0, foldersQueued_ = 0;
    bool stopped_ = false;
    bool advanced_ = false;  // geometry from the finders: every unread cluster may be a lost folder
    std::vector<std::uint8_t> io_;  // extraction buffer, kept between files
    std::string lastProblem_;       // why the last extraction gave less
    std::vector<EarlierGeometry> earlier_;
    std::uint32_t orphanRow_ = kNoIndex;
};

// A FAT parser chosen by the volume's boot sector (Fat16Parser for FAT12 and
// FAT16, Fat32Parser for FAT32); Fat32Parser, which then refuses the volume,
// when the sector is not a FAT boot sector.
std::unique_ptr<FileSystemParser> MakeFatParserByBootSector(ParserLinks links);

}  // namespace tarnwell
