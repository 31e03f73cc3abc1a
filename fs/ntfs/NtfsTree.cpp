// The Standard and Advanced scans: where the MFT lies, reading it whole in
// large reads, one row per record, and linking the rows into the tree.

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <exception>
#include <future>

#include "advanced/TableFinder.h"
#include "core/DisplayText.h"
#include "fs/ntfs/NtfsParser.h"

namespace tarnwell {

using namespace ntfsfmt;

namespace {
// Small enough that a chunk read ahead is still in the processor's cache when it is parsed.
constexpr std::size_t kMftChunk = 1u << 20;
constexpr const char* kOrphanName = "ORPHAN_ENTRY";
// Rows are numbered in 32 bits; no volume holds this many records.
constexpr std::uint64_t kMaxRows = NtfsEntry::kNoLink - 16;
constexpr std::uint32_t kNoLink = NtfsEntry::kNoLink;
constexpr std::uint64_t kNoNumber = NtfsEntry::kNoNumber;
static_assert(sizeof(NtfsEntry) <= 80, "a row stays small: a volume may hold millions");

// The attribute fls numbers a row by, in the row's two bits.
enum InodeType : std::uint8_t { kInodeNone = 0, kInodeData = 1, kInodeIndex = 2 };
std::uint32_t InodeTypeNumber(std::uint32_t type) { return type == kInodeData ? kData : type == kInodeIndex ? kIndexRoot : 0; }

// The file attributes the detail list shows, in the row's six bits.
constexpr std::uint32_t kShownAttributes[] = {0x0001, 0x0002, 0x0200, 0x0020, 0x0800, 0x4000};  // R H S A C E
std::uint32_t AttributeBits(std::uint32_t fileAttributes) {
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < std::size(kShownAttributes); ++i)
        if (fileAttributes & kShownAttributes[i]) bits |= 1u << i;
    return bits;
}

std::uint64_t ReferenceNumber(std::uint64_t reference) { return reference & kReferenceMask; }
std::uint16_t ReferenceSequence(std::uint64_t reference) { return static_cast<std::uint16_t>(reference >> 48); }

}  // namespace

NtfsParser::NtfsParser(ParserLinks links) : FileSystemParser(std::move(links)) {}

void NtfsParser::Reset() {
    entries.clear();
    names.clear();
    rowsByNumber.clear();
    recordOffsets.clear();
    firstStreamRow = kNoRow;
    streamOfRow.clear();
    pendingExtensions.clear();
    linkNames.clear();
    namedStreams.clear();
    orphanIndex = rootIndex = kNoRow;
    mftFound = false;
    mftRuns = RunMap();
    mftBytes = 0;
    recordCount = 0;
    bitmapLoaded_ = bitmapKnown_ = false;
    bitmap_.clear();
}

bool NtfsParser::Scan(RecoveryMode mode) {
    if (!links_.view) return false;
    try {
        Reset();
        ReadBootSector();
        scanMode = mode;
        bool ok = true;
        if (mode == RecoveryMode::Deep) {
            Status(Event(Step::NtfsDeepScanning));
            DeepScanRecords();
        } else if (mode == RecoveryMode::Advanced) {
            ChooseAdvancedPicks();
            ok = UseMftCandidate(*chosenCandidate);
            if (!ok) links_.prompter->Inform(Event(Step::NoMftRecord));
            if (ok) ReadMftRecords();
        } else {
            Status(Event(Step::NtfsParsingMft));
            ok = LocateMft();
            if (ok) ReadMftRecords();
        }
        ApplyExtensionRecords();
        AddLinkRows();
        BuildTree();
        ReadRecycleBinNames();
        return ok;
    } catch (const std::exception& e) {
        // An allocation the volume asked for could not be had: keep what was found.
        links_.prompter->Inform(Event(Step::Exception).Detail(e.what()));
        if (orphanIndex == kNoRow) {
            try {
                BuildTree();
            } catch (const std::exception&) {
                Reset();
            }
        }
        return false;
    }
}

std::uint64_t NtfsParser::ScanLimit() const {
    std::uint64_t limit = volumeSize;
    if (links_.view.source().fileLength() > 0) limit = std::min(limit, links_.view.Available());
    return limit;
}

bool NtfsParser::ReadBootSector() {
    std::vector<std::uint8_t> sector(512);
    links_.view.ReadAt(0, sector.data(), sector.size());
    bootSector = DecodeBootSector(sector);
    if (bootSector) {
        // Sectors of the boot sector's own size: a 4 KiB-sector volume is not an eighth of itself.
        volumeSize = bootSector->VolumeBytes();
        clusterSize = bootSector->clusterSize;
        recordSize = bootSector->recordSize;
    } else {
        volumeSize = links_.volume.SizeBytes();
        clusterSize = 4096;
        recordSize = kDefaultRecordSize;
    }
    if (volumeSize == 0) {
        volumeSize = links_.view.Available();
    }
    return volumeSize != 0;
}

bool NtfsParser::LocateMft() {
    if (bootSector) {
        Status(Event(Step::NtfsBootFine));
        for (std::uint64_t lcn : {bootSector->mftLcn, bootSector->mftMirrorLcn}) {
            if (lcn == 0 || lcn >= VolumeClusters()) continue;
            if (ReadMftRunList(lcn * clusterSize)) {
                Status(Event(Step::NtfsGotRun));
                return true;
            }
        }
    }
    Status(Event(Step::NtfsBootCorrupt));
    return SearchMftRecord();
}

// The first $MFT record of the volume whose run list agrees with where it lies;
// that agreement also gives the cluster size when the boot sector is gone.
bool NtfsParser::SearchMftRecord() {
    std::optional<std::uint64_t> fallback;
    bool found = false;
    ScanVolumeForRecords(
        [&](std::uint64_t offset, std::uint8_t* bytes) {
            std::vector<std::uint8_t> copy(bytes, bytes + recordSize);
            RecordSummary s = SummarizeRecord(copy.data(), copy.size());
            if (!s.hasName || s.Name() != "$MFT" || (s.hasRecordNumber && s.recordNumber != 0)) return true;
            Status(Event(Step::NtfsFoundMft));
            std::uint64_t lcn = 0;
            for (const Attribute& a : Attributes(copy)) {
                if (a.type != kData || !a.nonResident || a.nameLength != 0 || a.StartVcn() != 0) continue;
                std::vector<ClusterRun> runs;
                DecodeRunList(a.MappingPairs(), 0, runs);
                if (!runs.empty() && !runs[0].sparse) lcn = static_cast<std::uint64_t>(runs[0].lcn);
                break;
            }
            if (lcn == 0) return true;
            std::uint64_t ownSize = ByteView(copy).Le32(28);
            if (offset % lcn == 0 && std::has_single_bit(offset / lcn) && offset / lcn >= 512 && offset / lcn <= (2u << 20)) {
                std::uint64_t saved = clusterSize;
                std::uint32_t savedRecord = recordSize;
                clusterSize = offset / lcn;
                if (UsableRecordSize(ownSize)) recordSize = static_cast<std::uint32_t>(ownSize);
                if (ReadMftRunList(offset)) {
                    Status(Event(Step::NtfsGotMftRun));
                    found = true;
                    return false;
                }
                clusterSize = saved;
                recordSize = savedRecord;
            }
            if (!fallback) fallback = offset;  // a copy in the mirror, or a guess at the cluster size
            return true;
        },
        true);
    if (found) return true;
    return fallback && ReadMftRunList(*fallback);
}

bool NtfsParser::UseMftCandidate(std::size_t index) {
    mftFound = false;
    if (index >= mftCandidates.size()) return false;
    const MftCandidate& c = mftCandidates[index];
    if (chosenClusterSize != 0)
        clusterSize = chosenClusterSize;
    else if (c.clusterSize != 0)
        clusterSize = c.clusterSize;
    std::vector<std::uint8_t> record(recordSize);
    links_.view.ReadAt(static_cast<std::int64_t>(c.entry.recordOffset), record.data(), record.size());
    std::uint64_t ownSize = ByteView(record).Le32(28);
    if (!bootSector && UsableRecordSize(ownSize)) recordSize = static_cast<std::uint32_t>(ownSize);
    return ReadMftRunList(c.entry.recordOffset);
}

void NtfsParser::ChooseAdvancedPicks() {
    const AdvancedChoice& pick = links_.advanced;
    if (mftCandidates.empty()) {
        if (pick.found) {
            // The lists of a search already made: their positions only need their records read.
            for (std::uint64_t at : pick.found->tables) {
                MftCandidate c;
                std::vector<std::uint8_t> record(recordSize);
                links_.view.ReadAt(static_cast<std::int64_t>(at), record.data(), record.size());
                const std::uint64_t own = ByteView(record).Le32(28);
                // One candidate per list entry, so that the page's indices hold;
                // one that names no $MFT fails when it is used.
                if (!MftCandidateAt(at, UsableRecordSize(own) ? own : recordSize, c)) c.entry.recordOffset = at;
                mftCandidates.push_back(c);
            }
        } else {
            FindMftCandidates(static_cast<std::uint64_t>(CandidateLimit(pick.max)));
        }
    }
    if (chosenCandidate) return;  // picked on the advanced page
    // The cluster list as `candidates` shows it: the boot's value, then the usual sizes.
    const std::vector<std::uint32_t> sizes =
        pick.found ? pick.found->clusterSizes
                   : ClusterSizeList(TableKind::Ntfs, ReadBootHint(links_.view, ScanLimit(), TableKind::Ntfs));
    const std::uint32_t n = pick.cluster >= 0 && static_cast<std::size_t>(pick.cluster) < sizes.size()
                                ? sizes[static_cast<std::size_t>(pick.cluster)]
                                : 0;
    SelectMftCandidate(static_cast<std::size_t>(std::max(0, pick.table)), n);
}

void NtfsParser::SelectMftCandidate(std::size_t index, std::uint32_t sectorsPerCluster) {
    chosenCandidate = index;
    chosenClusterSize = sectorsPerCluster > 0 ? sectorsPerCluster * 512ULL : 0;
}

// The MFT's own run list: record 0's $DATA, continued in the extension records
// that its attribute list names, so that a fragmented MFT is read whole.
bool NtfsParser::ReadMftRunList(std::uint64_t recordOffset) {
    std::vector<std::uint8_t> record(recordSize);
    links_.view.ReadAt(static_cast<std::int64_t>(recordOffset), record.data(), record.size());
    if (!IsRecordSignature(record) || ApplyFixups(record.data(), record.size()) == FixupResult::Damaged) return false;
    std::vector<ClusterRun> runs;
    std::uint64_t realSize = 0;
    const Attribute* list = nullptr;
    std::vector<Attribute> attributes = Attributes(record);
    auto addExtents = [&](const std::vector<Attribute>& attrs) {
        for (const Attribute& a : attrs) {
            if (a.type != kData || !a.nonResident || a.nameLength != 0) continue;
            if (a.StartVcn() == 0) realSize = a.RealSize();
            DecodeRunList(a.MappingPairs(), a.StartVcn(), runs);
        }
    };
    addExtents(attributes);
    for (const Attribute& a : attributes)
        if (a.type == kAttributeList) list = &a;
    RunMap map(runs);
    if (map.empty() || map.Runs()[0].vcn != 0 || map.Runs()[0].sparse) return false;
    mftRuns = map;  // ReadRange below needs the runs known so far
    if (list != nullptr) {
        std::vector<std::uint8_t> listBytes;
        ReadAttributeList(*list, listBytes);
        std::vector<std::uint64_t> seen;
        for (const AttributeListEntry& e : DecodeAttributeList(listBytes)) {
            if (e.type != kData || e.nameLength != 0 || e.record == 0) continue;
            if (std::find(seen.begin(), seen.end(), e.record) != seen.end()) continue;
            seen.push_back(e.record);
            std::vector<std::uint8_t> ext(recordSize);
            ReadRange(mftRuns, e.record * recordSize, ext.size(), ext.data());
            if (!IsRecordSignature(ext) || ApplyFixups(ext.data(), ext.size()) == FixupResult::Damaged) continue;
            if ((ByteView(ext).Le64(32) & kReferenceMask) != 0) continue;  // not an extension of record 0
            addExtents(Attributes(ext));
            mftRuns = RunMap(runs);
        }
    }
    mftBytes = realSize;
    mftOffset = static_cast<std::uint64_t>(mftRuns.Runs()[0].lcn) * clusterSize;
    mftFound = true;
    return true;
}

void NtfsParser::ReadMftRecords() {
    if (!mftFound || StopRequested()) return;
    std::uint64_t covered = 0;
    for (const ClusterRun& r : mftRuns.Runs()) covered = std::max(covered, r.vcn + r.length);
    std::uint64_t bytes = covered * clusterSize;
    if (mftBytes != 0) bytes = std::min(bytes, mftBytes);
    // Never more rows than records fit on the volume, whatever the size field says.
    bytes = std::min(bytes, std::max<std::uint64_t>(ScanLimit(), recordSize));
    recordCount = std::min<std::uint64_t>(bytes / recordSize, kMaxRows);
    // Room for the rows that follow the records (hard links, streams, the
    // orphan node) without a copy of the table; pages never written cost nothing.
    entries.reserve(recordCount + recordCount / 8 + 64);
    entries.assign(recordCount, NtfsEntry{});
    names.reserve(recordCount * 16);
    links_.progress->SetRange(0, static_cast<std::int64_t>(recordCount));

    const std::size_t perChunk = std::max<std::size_t>(1, kMftChunk / recordSize);
    std::vector<std::uint8_t> chunk(perChunk * recordSize), ahead(perChunk * recordSize);
    auto read = [this, perChunk](std::uint64_t first, std::uint8_t* into) {
        const std::uint64_t count = std::min<std::uint64_t>(perChunk, recordCount - first);
        ReadRange(mftRuns, first * recordSize, count * recordSize, into);
    };
    // The next chunk is read while this one is parsed (the reader's ReadAt
    // may be called from several threads).
    std::future<void> next;
    if (recordCount > 0) next = std::async(std::launch::async, read, 0, ahead.data());
    const ClusterRun* announced = nullptr;
    for (std::uint64_t first = 0; first < recordCount; first += perChunk) {
        next.get();
        chunk.swap(ahead);
        if (first + perChunk < recordCount) next = std::async(std::launch::async, read, first + perChunk, ahead.data());
        if (!Checkpoint()) break;
        std::uint64_t count = std::min<std::uint64_t>(perChunk, recordCount - first);
        std::uint64_t streamOffset = first * recordSize;
        const ClusterRun* run = mftRuns.Find(streamOffset / clusterSize);
        if (run != nullptr && run != announced) {
            Status(Event(Step::NtfsRunCluster, static_cast<std::int64_t>(run->lcn)));
            announced = run;
        }
        for (std::uint64_t j = 0; j < count; ++j) {
            RowId row = first + j;
            if (row % 4096 == 0) Status(Event(Step::NtfsRecord, static_cast<std::int64_t>(row)));
            entries[row].recordNumber = row;
            ParseRecord(chunk.data() + j * recordSize, row);
        }
        links_.progress->SetPosition(static_cast<std::int64_t>(first + count));
    }
}

void NtfsParser::ParseRecord(std::uint8_t* record, RowId row) {
    SummarizeRecord(record, recordSize, summary);
    const RecordSummary& s = summary;
    if (!s.fileSignature) return;
    NtfsEntry& e = entries[row];
    e.isRecord = 1;
    e.inUse = s.InUse() ? 1 : 0;
    e.sequence = s.sequence;
    e.torn = s.torn ? 1 : 0;
    if (!MftRowsAreRecordNumbers()) e.recordNumber = s.hasRecordNumber ? s.recordNumber : kNoNumber;
    e.hasAttributeList = s.hasAttributeList ? 1 : 0;
    if (s.hasTimes) {
        e.created = s.created;
        e.modified = s.modified;
        e.accessed = s.accessed;
        e.changed = s.changed;
        e.hasStandardInformation = 1;
    }
    e.attributes = AttributeBits(s.hasStandardAttributes ? s.standardAttributes : (s.nameAttributes & 0xFFFF));
    if (s.hasName) {
        SetName(row, s.Name());
        e.hasName = 1;
        e.nameSpace = s.nameSpace;
        e.parentIndex = ReferenceNumber(s.parentReference);
        e.parentSequence = ReferenceSequence(s.parentReference);
        // The record's other names (DOS 8.3 names aside): its hard links. One
        // that repeats the shown name in the same folder adds no row (AddLinkRows).
        for (std::size_t i = 0; i < s.names.size(); ++i) {
            const FileNameValue& n = s.names[i];
            if (i == s.shown || n.nameSpace == 2) continue;
            auto [offset, length] = StoreName(s.Text(n.nameOffset, n.nameLength));
            linkNames.push_back({row, offset, length, ReferenceNumber(n.parentReference),
                                 ReferenceSequence(n.parentReference)});
        }
    }
    if (s.IsFolder()) e.folder = 1;
    if (s.hasData) e.dataSize = s.dataSize;
    // The attribute fls numbers the file by: a folder's index, a file's data.
    if (s.hasIndexRoot && (s.IsFolder() || !s.hasData)) {
        e.inodeType = kInodeIndex;
        e.inodeId = s.indexRootId;
    } else if (s.hasData) {
        e.inodeType = kInodeData;
        e.inodeId = s.dataId;
    }
    for (const NamedStreamValue& v : s.streams) {
        auto [offset, length] = StoreName(s.Text(v.nameOffset, v.nameLength));
        namedStreams.push_back({row, offset, length, v.size, v.id});
    }
    if (s.baseReference != 0) {  // record 0's extensions name base 0 with its sequence
        e.extension = 1;
        pendingExtensions.push_back({row, ReferenceNumber(s.baseReference), ReferenceSequence(s.baseReference)});
    }
}

// A base record whose $FILE_NAME or first $DATA extent moved into an extension
// record takes them from there, and the names and streams of its extensions.
void NtfsParser::ApplyExtensionRecords() {
    if (pendingExtensions.empty()) return;
    std::vector<std::uint32_t> baseOf(entries.size(), kNoLink);
    for (const PendingExtension& p : pendingExtensions) {
        const NtfsEntry ext = entries[p.row];
        auto apply = [&](RowId baseRow) {
            NtfsEntry& base = entries[baseRow];
            if (base.extension || !base.isRecord) return false;
            if (p.baseSequence != 0 && base.sequence != p.baseSequence) return false;
            if (ext.hasName && (!base.hasName || (base.nameSpace == 2 && ext.nameSpace != 2))) {
                base.nameOffset = ext.nameOffset;
                base.nameLength = ext.nameLength;
                base.hasName = 1;
                base.nameSpace = ext.nameSpace;
                base.parentIndex = ext.parentIndex;
                base.parentSequence = ext.parentSequence;
                if (ext.folder) base.folder = 1;
            } else if (ext.hasName && ext.nameSpace != 2) {
                linkNames.push_back({baseRow, ext.nameOffset, ext.nameLength, ext.parentIndex,
                                     static_cast<std::uint16_t>(ext.parentSequence)});
            }
            if (ext.dataSize > base.dataSize) base.dataSize = ext.dataSize;
            if (base.inodeType == kInodeNone ||
                (base.inodeType == kInodeIndex && ext.inodeType == kInodeData && !base.folder)) {
                if (ext.inodeType != kInodeNone) {
                    base.inodeType = ext.inodeType;
                    base.inodeId = ext.inodeId;
                }
            }
            baseOf[p.row] = static_cast<std::uint32_t>(baseRow);
            return true;
        };
        if (MftRowsAreRecordNumbers()) {
            if (p.base < recordCount) apply(p.base);
        } else {
            auto [from, to] = RowsNumbered(p.base);
            for (auto it = from; it != to; ++it)
                if (apply(it->second)) break;
        }
    }
    // Names and streams found in an extension belong to its base record; an
    // extension whose base is gone keeps nothing.
    auto rekey = [&](auto& list) {
        std::size_t kept = 0;
        for (auto& item : list) {
            if (entries[item.row].extension) {
                if (baseOf[item.row] == kNoLink) continue;
                item.row = baseOf[item.row];
            }
            list[kept++] = item;
        }
        list.resize(kept);
    };
    rekey(linkNames);
    rekey(namedStreams);
}

// Each further name of a file becomes a row of its own, placed by its own
// $FILE_NAME's parent; the row reads the record's data.
void NtfsParser::AddLinkRows() {
    std::stable_sort(linkNames.begin(), linkNames.end(),
                     [](const LinkName& a, const LinkName& b) { return a.row < b.row; });
    std::vector<std::pair<std::uint64_t, std::string_view>> seen;
    RowId last = kNoRow;
    for (const LinkName& l : linkNames) {
        if (l.row >= entries.size() || entries.size() >= kMaxRows) continue;
        const NtfsEntry& base = entries[l.row];
        if (!base.isRecord || base.extension || !base.hasName || base.folder) continue;
        if (l.row != last) {
            seen.assign(1, {base.parentIndex, Name(l.row)});
            last = l.row;
        }
        std::string_view name = StoredName(l.nameOffset, l.nameLength);
        std::pair<std::uint64_t, std::string_view> key{l.parentIndex, name};
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        NtfsEntry e = base;
        e.nameOffset = l.nameOffset;
        e.nameLength = static_cast<std::uint16_t>(l.nameLength);
        e.nameSpace = 0;
        e.parentIndex = l.parentIndex;
        e.parentSequence = l.parentSequence;
        e.baseRow = static_cast<std::uint32_t>(l.row);
        e.firstChild = e.nextSibling = kNoLink;
        e.orphan = 0;
        e.listed = 0;
        entries.push_back(e);
    }
    linkNames.clear();
    linkNames.shrink_to_fit();
}

// A freed record that no name leads to (fls's "OrphanFile-N") still holds its
// times and data: it is listed under the orphan folder by its number.
void NtfsParser::AddNamelessOrphans() {
    if (!MftRowsAreRecordNumbers()) return;  // the Deep mode keeps only named records
    for (RowId i = 0; i < recordCount && i < entries.size(); ++i) {
        NtfsEntry& e = entries[i];
        if (!e.isRecord || e.extension || e.hasName || e.inUse || !e.hasStandardInformation) continue;
        SetName(i, "OrphanFile-" + std::to_string(e.recordNumber));
        e.hasName = 1;
    }
}

std::optional<std::size_t> NtfsParser::StreamOf(RowId row) const {
    if (row < firstStreamRow || row - firstStreamRow >= streamOfRow.size()) return std::nullopt;
    return streamOfRow[row - firstStreamRow];
}

std::string NtfsParser::StreamNameOf(RowId row) const {
    const std::optional<std::size_t> stream = StreamOf(row);
    if (!stream || *stream >= namedStreams.size()) return {};
    const NamedStream& n = namedStreams[*stream];
    return std::string(StoredName(n.nameOffset, n.nameLength));
}

// Every named stream is listed beside each name of its file, as "name:stream".
void NtfsParser::AddStreamRows(const std::vector<std::uint32_t>& placeUnder) {
    if (namedStreams.empty()) return;
    std::stable_sort(namedStreams.begin(), namedStreams.end(),
                     [](const NamedStream& a, const NamedStream& b) { return a.row < b.row; });
    auto streamsOf = [&](RowId record) {
        return std::equal_range(namedStreams.begin(), namedStreams.end(), NamedStream{record, 0, 0, 0, 0},
                                [](const NamedStream& a, const NamedStream& b) { return a.row < b.row; });
    };
    // (record, name row) for each placed name of a record with streams.
    std::vector<std::pair<RowId, RowId>> holders;
    std::size_t rows = 0;
    for (RowId i = 0; i < placeUnder.size(); ++i) {
        if (placeUnder[i] == kNoLink) continue;
        RowId record = entries[i].HasBase() ? entries[i].baseRow : i;
        auto [from, to] = streamsOf(record);
        if (from == to) continue;
        holders.emplace_back(record, i);
        rows += static_cast<std::size_t>(to - from);
    }
    rows = std::min<std::size_t>(rows, kMaxRows - std::min<std::uint64_t>(kMaxRows, entries.size()));
    entries.reserve(entries.size() + rows);
    firstStreamRow = entries.size();
    streamOfRow.reserve(rows);
    for (auto [record, nameRow] : holders) {
        RowId after = nameRow;
        auto [from, to] = streamsOf(record);
        for (auto it = from; it != to && streamOfRow.size() < rows; ++it) {
            NtfsEntry e = entries[record];
            e.folder = 0;
            e.dataSize = it->size;
            e.inodeType = kInodeData;
            e.inodeId = it->id;
            e.baseRow = static_cast<std::uint32_t>(record);
            e.parentIndex = entries[nameRow].parentIndex;
            e.orphan = entries[nameRow].orphan;
            e.firstChild = kNoLink;
            e.listed = 1;
            const RowId row = entries.size();
            e.nextSibling = entries[after].nextSibling;
            entries.push_back(e);
            streamOfRow.push_back(static_cast<std::uint32_t>(it - namedStreams.begin()));
            SetName(row, std::string(Name(nameRow)) + ":" + std::string(StoredName(it->nameOffset, it->nameLength)));
            entries[after].nextSibling = static_cast<std::uint32_t>(row);
            after = row;
        }
    }
}

RowId NtfsParser::AppendSyntheticFolder(std::string_view name) {
    NtfsEntry e;
    e.isRecord = 1;
    e.folder = 1;
    e.inUse = 1;
    e.hasName = 1;
    const RowId row = entries.size();
    entries.push_back(e);
    SetName(row, name);
    return row;
}

void NtfsParser::SetName(RowId row, std::string_view name) {
    auto [offset, length] = StoreName(name);
    entries[row].nameOffset = offset;
    entries[row].nameLength = static_cast<std::uint16_t>(std::min<std::uint32_t>(length, 0xFFFF));
}

std::pair<std::uint32_t, std::uint32_t> NtfsParser::StoreName(std::string_view name) {
    // A row keeps 16 bits of length: a longer name (a recycle-bin path) is cut
    // where a character starts.
    if (name.size() > 0xFFFF) {
        std::size_t cut = 0xFFFF;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name = name.substr(0, cut);
    }
    std::pair<std::uint32_t, std::uint32_t> at{static_cast<std::uint32_t>(names.size()),
                                               static_cast<std::uint32_t>(name.size())};
    names.append(name);
    return at;
}

std::string_view NtfsParser::Name(RowId row) const {
    if (row >= entries.size()) return {};
    const NtfsEntry& e = entries[row];
    return std::string_view(names).substr(e.nameOffset, e.nameLength);
}

// Whether row may hang under the folder its $FILE_NAME names, and which row that is.
bool NtfsParser::ParentOf(RowId row, RowId& parent) const {
    const NtfsEntry& e = entries[row];
    if (!e.HasParent()) return false;
    const std::uint64_t number = e.parentIndex;
    const std::uint16_t parentSequence = static_cast<std::uint16_t>(e.parentSequence);
    auto usable = [&](RowId p) {
        if (p == row || p >= entries.size()) return false;
        const NtfsEntry& c = entries[p];
        if (!c.isRecord || c.extension || c.HasBase() || !c.folder) return false;
        if (!c.hasName && p != rootIndex) return false;
        // A folder record reused since has another sequence number. A deleted
        // folder's was raised by one when it was freed.
        if (parentSequence == 0 || c.sequence == 0 || c.sequence == parentSequence) return true;
        return !c.inUse && c.sequence == static_cast<std::uint16_t>(parentSequence + 1);
    };
    if (MftRowsAreRecordNumbers()) {
        if (number >= recordCount || !usable(number)) return false;
        parent = number;
        return true;
    }
    auto [from, to] = RowsNumbered(number);
    for (auto it = from; it != to; ++it) {
        if (usable(it->second)) {
            parent = it->second;
            return true;
        }
    }
    return false;
}

void NtfsParser::BuildTree() {
    AddNamelessOrphans();
    const RowId records = entries.size();
    auto isRoot = [&](RowId i) {
        const NtfsEntry& e = entries[i];
        return e.isRecord && !e.extension && e.folder && Name(i) == ".";
    };
    rootIndex = kNoRow;
    if (MftRowsAreRecordNumbers() && records > 5 && isRoot(5)) rootIndex = 5;
    if (rootIndex == kNoRow) {
        // Deep mode: the root record found last in the MFT proper is as good as any;
        // prefer one in use.
        for (RowId i = 0; i < records; ++i) {
            if (!isRoot(i) || (!MftRowsAreRecordNumbers() && entries[i].recordNumber != 5 &&
                               entries[i].recordNumber != kNoNumber))
                continue;
            if (rootIndex == kNoRow || (!entries[rootIndex].inUse && entries[i].inUse)) rootIndex = i;
        }
    }
    orphanIndex = AppendSyntheticFolder(kOrphanName);
    if (rootIndex == kNoRow) rootIndex = AppendSyntheticFolder("");

    // Resolve every listable row's place before linking, so that a parent that
    // comes later in the table, a cycle of folders or a record naming itself as
    // parent all end in the tree or under the orphan node, never in a loop.
    enum : std::uint8_t { kUnseen, kWalking, kDone };
    std::vector<std::uint8_t> state(records, kUnseen);
    std::vector<std::uint32_t> placeUnder(records, kNoLink);
    auto listable = [&](RowId i) {
        const NtfsEntry& e = entries[i];
        return i != rootIndex && e.isRecord && e.hasName && !e.extension;
    };
    std::vector<RowId> path;
    for (RowId i = 0; i < records; ++i) {
        if (state[i] == kDone || !listable(i)) continue;
        path.clear();
        RowId x = i;
        while (true) {
            if (state[x] == kDone) break;
            if (state[x] == kWalking) {  // back on our own path: break the cycle here
                placeUnder[x] = static_cast<std::uint32_t>(orphanIndex);
                break;
            }
            state[x] = kWalking;
            path.push_back(x);
            RowId p = kNoRow;
            if (!ParentOf(x, p)) {
                placeUnder[x] = static_cast<std::uint32_t>(orphanIndex);
                break;
            }
            placeUnder[x] = static_cast<std::uint32_t>(p);
            if (p == rootIndex) break;
            x = p;
        }
        for (RowId y : path) state[y] = kDone;
    }
    state = {};
    // Each folder lists its children in row order, the orphan node last under
    // the root: linked from the back, each child goes in front.
    entries[orphanIndex].parentIndex = rootIndex;
    entries[orphanIndex].nextSibling = entries[rootIndex].firstChild;
    entries[rootIndex].firstChild = static_cast<std::uint32_t>(orphanIndex);
    entries[orphanIndex].listed = 1;
    for (RowId i = records; i-- > 0;) {
        const std::uint32_t parent = placeUnder[i];
        if (parent == kNoLink) continue;
        NtfsEntry& e = entries[i];
        e.orphan = parent == orphanIndex ? 1 : 0;
        e.listed = 1;
        e.nextSibling = entries[parent].firstChild;
        entries[parent].firstChild = static_cast<std::uint32_t>(i);
    }
    AddStreamRows(placeUnder);
}

RowId NtfsParser::FirstChild(RowId row) const {
    if (row >= entries.size() || entries[row].firstChild == kNoLink) return kNoRow;
    return entries[row].firstChild;
}

RowId NtfsParser::NextSibling(RowId row) const {
    if (row >= entries.size() || entries[row].nextSibling == kNoLink) return kNoRow;
    return entries[row].nextSibling;
}

namespace {
FileTime ToFileTime(std::uint64_t value) {
    if (value == 0) return {};
    UnixTime t = FromFileTime(value);
    return FileTime::Utc(t.seconds, t.nanoseconds);
}

// "-R-H-S-A-C-E" for the attribute bits a row keeps (AttributeBits).
std::string AttributeText(std::uint32_t bits) {
    static constexpr char kLetters[] = "RHSACE";
    std::string text;
    for (std::size_t i = 0; i < 6; ++i) {
        if ((bits & (1u << i)) == 0) continue;
        text += '-';
        text += kLetters[i];
    }
    return text;
}

void AppendNumber(std::string& out, std::uint64_t value) {
    char digits[20];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

std::string LocalTimeText(std::uint64_t value) {
    if (value == 0) return {};
    std::time_t seconds = static_cast<std::time_t>(FromFileTime(value).seconds);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return {};
    return FormatDateTimeText(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
}
}  // namespace

FileSystemParser::RowKind NtfsParser::KindOf(RowId row) const {
    if (row >= entries.size()) return {};
    return {entries[row].folder != 0, !entries[row].inUse};
}

EntryInfo NtfsParser::Info(RowId row) const {
    EntryInfo info;
    if (row >= entries.size()) return info;
    const NtfsEntry& e = entries[row];
    info.id = row;
    if (row == rootIndex)
        info.name = links_.rootFolderName;
    else
        info.name.assign(Name(row));
    info.folder = e.folder;
    info.deleted = !e.inUse;
    info.orphan = e.orphan != 0;
    info.size = info.folder ? 0 : e.dataSize;
    info.created = ToFileTime(e.created);
    info.modified = ToFileTime(e.modified);
    info.accessed = ToFileTime(e.accessed);
    info.changed = ToFileTime(e.changed);
    info.attributes = AttributeText(e.attributes);
    // fls's number: the record, then the attribute type and id the row reads.
    if (e.isRecord && e.recordNumber != kNoNumber && row != orphanIndex) {
        AppendNumber(info.inode, e.recordNumber);
        if (e.inodeType != kInodeNone) {
            info.inode += '-';
            AppendNumber(info.inode, InodeTypeNumber(e.inodeType));
            info.inode += '-';
            AppendNumber(info.inode, e.inodeId);
        }
    }
    return info;
}

OutputTimes NtfsParser::TimesOf(RowId row) const {
    if (row >= entries.size()) return {};
    return {ToFileTime(entries[row].accessed), ToFileTime(entries[row].modified)};
}

DetailTexts NtfsParser::FormatTimes(RowId row) const {
    if (row >= entries.size()) return {};
    const NtfsEntry& e = entries[row];
    return {LocalTimeText(e.created), LocalTimeText(e.accessed), LocalTimeText(e.modified),
            AttributeText(e.attributes)};
}

std::string NtfsParser::FormatSize(RowId row) const {
    if (row >= entries.size()) return {};
    return FormatSizeText(entries[row].dataSize);
}

}  // namespace tarnwell
