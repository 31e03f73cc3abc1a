#pragma once
// The NTFS parser: reads the master file table straight from the volume's
// sectors (or, in the Deep mode, every file record it finds on the volume),
// links the records into a tree with an "ORPHAN_ENTRY" folder for records whose
// parent is lost, and extracts resident, non-resident, sparse, compressed and
// attribute-list files.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/FileSystemParser.h"
#include "fs/ntfs/NtfsRecord.h"
#include "fs/ntfs/NtfsRuns.h"

namespace tarnwell {

// One row of the entry table. Row i is MFT record i (an empty row stands in for
// a slot that could not be read or, in the Deep mode, was not found); then come
// the further names of hard-linked files, the orphan node, when the volume has
// none a stand-in root, and the named streams, one row for each name of their
// file. A volume may hold millions of records, so a row is kept small: links
// are 32-bit row numbers, the name lies in the parser's name store, and what
// only some rows need (a Deep row's place on the volume, a stream's name) is
// kept beside the table.
struct NtfsEntry {
    static constexpr std::uint64_t kNoNumber = (1ULL << 48) - 1;  // no record number, no parent
    static constexpr std::uint32_t kNoLink = 0xFFFFFFFF;           // no row

    std::uint64_t created = 0, modified = 0, accessed = 0;  // FILETIMEs
    std::uint64_t changed = 0;                              // the record's change time
    std::uint64_t dataSize = 0;  // the unnamed $DATA's length, resident or not
    std::uint64_t recordNumber : 48 = kNoNumber;
    std::uint64_t sequence : 16 = 0;
    std::uint64_t parentIndex : 48 = kNoNumber;  // the parent's record number, from the $FILE_NAME
    std::uint64_t parentSequence : 16 = 0;
    std::uint32_t nameOffset = 0;  // the name (UTF-8) in the parser's name store
    std::uint32_t firstChild = kNoLink;
    std::uint32_t nextSibling = kNoLink;
    std::uint32_t baseRow = kNoLink;  // a further name or a stream: the record's row
    std::uint16_t nameLength = 0;
    std::uint16_t inodeId = 0;
    std::uint32_t isRecord : 1 = 0;  // opens with "FILE"
    std::uint32_t inUse : 1 = 0;     // clear: deleted
    std::uint32_t folder : 1 = 0;
    std::uint32_t orphan : 1 = 0;  // listed under the orphan node
    std::uint32_t hasName : 1 = 0;
    std::uint32_t hasStandardInformation : 1 = 0;
    std::uint32_t torn : 1 = 0;       // a sector of the record did not match its update sequence
    std::uint32_t extension : 1 = 0;  // holds attributes of another record; never listed
    std::uint32_t hasAttributeList : 1 = 0;
    std::uint32_t listed : 1 = 0;  // linked into the tree
    std::uint32_t nameSpace : 2 = 0;
    std::uint32_t inodeType : 2 = 0;    // the attribute fls numbers the row by (InodeType)
    std::uint32_t attributes : 6 = 0;  // the file attributes the detail list shows (AttributeBits)

    bool HasParent() const { return parentIndex != kNoNumber; }
    bool HasBase() const { return baseRow != kNoLink; }
};

// An MFT location found by the candidate search: the record of $MFT itself.
struct MftCandidate {
    struct Record {
        std::uint64_t recordOffset = 0;
        std::uint64_t dataSize = 0;  // the MFT's length, as the record says
    } entry;
    std::uint64_t clusterSize = 0;  // the cluster size its run list implies (0: unknown)
};

class NtfsParser final : public FileSystemParser {
public:
    explicit NtfsParser(ParserLinks links);

    bool Scan(RecoveryMode mode) override;
    RowId Root() const override { return rootIndex; }
    RowId FirstChild(RowId row) const override;
    RowId NextSibling(RowId row) const override;
    EntryInfo Info(RowId row) const override;
    RowKind KindOf(RowId row) const override;
    std::uint64_t RowCount() const override { return entries.size(); }
    DetailTexts FormatTimes(RowId row) const override;
    std::string FormatSize(RowId row) const override;
    ExtractStatus ExtractData(RowId row, FileSink& sink) override;
    const std::string& LastProblem() const override { return lastProblem_; }
    DataPlacement PlacementOf(RowId row) const override;
    OutputTimes TimesOf(RowId row) const override;

    // Searches the volume for the MFT's own record ($MFT, recognised by the
    // $Boot record seven records after it); at most maximum candidates.
    std::uint64_t FindMftCandidates(std::uint64_t maximum);
    const std::vector<MftCandidate>& MftCandidates() const { return mftCandidates; }
    // The candidate and cluster size the Advanced mode uses (sectorsPerCluster
    // 0: the candidate's own).
    void SelectMftCandidate(std::size_t index, std::uint32_t sectorsPerCluster = 0);

    const NtfsEntry& Entry(RowId row) const { return entries[row]; }
    std::string_view Name(RowId row) const;
    std::uint64_t ClusterSize() const { return clusterSize; }
    std::uint32_t RecordSize() const { return recordSize; }
    RowId OrphanIndex() const { return orphanIndex; }

private:
    // Volume geometry and the MFT.
    bool ReadBootSector();
    bool LocateMft();
    bool SearchMftRecord();
    bool UseMftCandidate(std::size_t index);
    // The candidate whose $MFT record is at mftAt; false when it names no $MFT.
    bool MftCandidateAt(std::uint64_t mftAt, std::uint64_t size, MftCandidate& candidate);
    void ChooseAdvancedPicks();
    bool ReadMftRunList(std::uint64_t recordOffset);
    void ReadMftRecords();
    // Tree.
    void ParseRecord(std::uint8_t* record, RowId row);
    void ApplyExtensionRecords();
    void AddLinkRows();
    void BuildTree();
    void AddStreamRows(const std::vector<std::uint32_t>& placeUnder);
    void AddNamelessOrphans();
    bool ParentOf(RowId row, RowId& parent) const;
    // The stream a stream row reads, in namedStreams; none for other rows.
    std::optional<std::size_t> StreamOf(RowId row) const;
    // The name of the stream a stream row reads; empty for other rows.
    std::string StreamNameOf(RowId row) const;
    void ReadRecycleBinNames();
    // Deep mode.
    void DeepScanRecords();
    void LayOutDeepRows();
    using RecordVisitor = std::function<bool(std::uint64_t offset, std::uint8_t* record)>;
    void ScanVolumeForRecords(const RecordVisitor& visit, bool progress);

    // Records and data.
    // Reads part of an attribute's stream (zeros where nothing is mapped or readable);
    // false when any byte was missing.
    bool ReadRange(const ntfsfmt::RunMap& runs, std::uint64_t offset, std::size_t count, std::uint8_t* out) const;
    bool ReadRow(RowId row, std::vector<std::uint8_t>& record) const;
    // The records that may hold record number n (Standard: one; Deep: every copy found).
    std::vector<std::vector<std::uint8_t>> RecordsNumbered(std::uint64_t n) const;
    bool MftRowsAreRecordNumbers() const { return scanMode != RecoveryMode::Deep; }
    struct DataStream;
    // The row's unnamed $DATA, or its stream named streamName.
    bool LoadDataStream(RowId row, const std::string& streamName, DataStream& stream, std::string& problem) const;
    // The same from a record already read (fixups not yet applied); self is its number.
    bool LoadStreamOf(std::vector<std::uint8_t>& record, std::uint64_t self, const std::string& streamName,
                      DataStream& stream, std::string& problem) const;
    bool ReadAttributeList(const ntfsfmt::Attribute& list, std::vector<std::uint8_t>& out) const;
    bool ReadClusters(const ntfsfmt::RunMap& runs, std::uint64_t bytes, std::vector<std::uint8_t>& out) const;
    ExtractStatus WritePlain(const DataStream& stream, FileSink& sink) const;
    ExtractStatus WriteCompressed(const DataStream& stream, FileSink& sink) const;

    void SetName(RowId row, std::string_view name);
    RowId AppendSyntheticFolder(std::string_view name);
    std::uint64_t VolumeClusters() const { return clusterSize ? volumeSize / clusterSize : 0; }
    std::uint64_t ScanLimit() const;
    void Reset();

    std::uint64_t recordCount = 0;  // Standard: rows that stand for MFT records
    ntfsfmt::RecordSummary summary;  // scratch for the record being parsed

    std::optional<ntfsfmt::BootSector> bootSector;
    std::uint64_t volumeSize = 0;
    std::uint64_t clusterSize = 4096;
    std::uint32_t recordSize = ntfsfmt::kDefaultRecordSize;
    std::uint64_t mftOffset = 0;
    bool mftFound = false;
    ntfsfmt::RunMap mftRuns;
    std::uint64_t mftBytes = 0;  // the MFT's real size

    RecoveryMode scanMode = RecoveryMode::Standard;
    std::vector<NtfsEntry> entries;
    std::string names;  // every row's name, UTF-8, back to back
    // Deep mode: where each row's record lies on the volume (Standard rows are
    // found through the MFT's runs).
    std::vector<std::uint64_t> recordOffsets;
    // The stream rows come last, from firstStreamRow; each one's entry in namedStreams.
    RowId firstStreamRow = kNoRow;
    std::vector<std::uint32_t> streamOfRow;
    RowId orphanIndex = kNoRow;
    RowId rootIndex = kNoRow;
    // Deep mode: (record number, row) of every row found, sorted once the scan ends.
    std::vector<std::pair<std::uint64_t, RowId>> rowsByNumber;
    std::pair<const std::pair<std::uint64_t, RowId>*, const std::pair<std::uint64_t, RowId>*> RowsNumbered(
        std::uint64_t n) const;
    std::vector<MftCandidate> mftCandidates;
    std::optional<std::size_t> chosenCandidate;
    std::uint64_t chosenClusterSize = 0;
    struct PendingExtension {
        RowId row;
        std::uint64_t base;
        std::uint16_t baseSequence;
    };
    std::vector<PendingExtension> pendingExtensions;
    // Names of a record besides the one its row shows (hard links), and its
    // named $DATA streams; row is the record's (an extension's until applied).
    struct LinkName {
        RowId row;
        std::uint32_t nameOffset, nameLength;
        std::uint64_t parentIndex;
        std::uint16_t parentSequence;
    };
    std::vector<LinkName> linkNames;
    struct NamedStream {
        RowId row;
        std::uint32_t nameOffset, nameLength;
        std::uint64_t size;
        std::uint16_t id;
    };
    std::vector<NamedStream> namedStreams;
    std::string_view StoredName(std::uint32_t offset, std::uint32_t length) const {
        return std::string_view(names).substr(offset, length);
    }
    std::pair<std::uint32_t, std::uint32_t> StoreName(std::string_view name);
    mutable std::string lastProblem_;  // of the last extraction

    // The volume's $Bitmap as it is now, read on the first placement asked for.
    bool ClusterInUse(std::uint64_t lcn) const;
    void LoadVolumeBitmap() const;
    mutable bool bitmapLoaded_ = false;
    mutable bool bitmapKnown_ = false;
    mutable std::vector<std::uint8_t> bitmap_;
};

}  // namespace tarnwell
