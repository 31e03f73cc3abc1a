// Whole-volume searches for file records: the Deep mode, the search for the
// MFT when the boot sector is gone, and the MFT candidates of the advanced page.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>

#include "fs/ntfs/NtfsParser.h"

namespace tarnwell {

using namespace ntfsfmt;

namespace {
// Rows are numbered in 32 bits: a search that finds more records than that stops.
constexpr std::uint64_t kMaxDeepRows = NtfsEntry::kNoLink - 16;
// Progress moves in units of 10 MiB; reads are smaller, so that the buffer
// stays in the processor's cache while its slots are tested.
constexpr std::size_t kProgressUnit = 10u << 20;
constexpr std::size_t kScanChunk = 1u << 20;
constexpr std::size_t kSlot = 512;

// A slot that opens a file record: the signature and header offsets that fit
// in the first sector.
bool LooksLikeRecord(const std::uint8_t* p) {
    if (p[0] != 'F' || p[1] != 'I' || p[2] != 'L' || p[3] != 'E') return false;
    ByteView b(p, kSlot);
    return b.Le16(4) < kSlot && b.Le16(6) < kSlot && b.Le16(20) < kSlot && b.Le16(6) >= 2;
}
}  // namespace

// Reads the volume in large chunks and hands each record found to visit (its
// byte offset and recordSize writable bytes, valid during the call). visit
// returns false to stop.
void NtfsParser::ScanVolumeForRecords(const RecordVisitor& visit, bool progress) {
    const std::uint64_t limit = ScanLimit();
    if (progress) links_.progress->SetRange(0, static_cast<std::int64_t>(limit / kProgressUnit));
    std::vector<std::uint8_t> chunk(kScanChunk), ahead(kScanChunk);
    std::vector<std::uint8_t> record(recordSize);
    auto readAt = [this, limit](std::uint64_t p, std::uint8_t* into) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kScanChunk, limit - p));
        links_.view.ReadAt(static_cast<std::int64_t>(p), into, n);
        return n;
    };
    // The next chunk is read while this one is searched (the reader's ReadAt
    // may be called from several threads).
    std::future<std::size_t> next;
    if (limit > 0) next = std::async(std::launch::async, readAt, 0, ahead.data());
    for (std::uint64_t p = 0; p < limit; p += kScanChunk) {
        std::size_t n = next.get();
        chunk.swap(ahead);
        if (p + kScanChunk < limit) next = std::async(std::launch::async, readAt, p + kScanChunk, ahead.data());
        if (!Checkpoint()) return;
        if (progress && p % kProgressUnit == 0) links_.progress->SetPosition(static_cast<std::int64_t>(p / kProgressUnit));
        std::size_t o = 0;
        while (o + kSlot <= n) {
            if (!LooksLikeRecord(chunk.data() + o)) {
                o += kSlot;
                continue;
            }
            std::uint8_t* at = chunk.data() + o;
            if (o + recordSize > n) {  // the record runs on into the next chunk
                links_.view.ReadAt(static_cast<std::int64_t>(p + o), record.data(), recordSize);
                at = record.data();
            }
            if (!visit(p + o, at)) return;
            o += recordSize;
        }
    }
}

void NtfsParser::DeepScanRecords() {
    mftFound = false;
    std::uint64_t found = 0;
    ScanVolumeForRecords(
        [&](std::uint64_t offset, std::uint8_t* bytes) {
            if (entries.size() >= kMaxDeepRows) return false;
            RowId row = entries.size();
            entries.emplace_back();
            ParseRecord(bytes, row);
            NtfsEntry& e = entries[row];
            // Nothing to show and nothing another record needs (a base record whose
            // name lies in an extension record has an attribute list).
            if (!e.hasName && !e.extension && !e.hasAttributeList) {
                while (!namedStreams.empty() && namedStreams.back().row == row) namedStreams.pop_back();
                entries.pop_back();
                return true;
            }
            recordOffsets.push_back(offset);
            rowsByNumber.emplace_back(std::uint64_t{e.recordNumber}, row);
            if (++found % 1024 == 1) {
                Status(Event(Step::NtfsDeepRecord, static_cast<std::int64_t>(entries.size())));
            }
            return true;
        },
        true);
    if (!std::is_sorted(rowsByNumber.begin(), rowsByNumber.end())) std::sort(rowsByNumber.begin(), rowsByNumber.end());
    LayOutDeepRows();
    links_.progress->SetPosition(static_cast<std::int64_t>(ScanLimit() / kProgressUnit));
}

// The search finds a record as often as the volume holds it: in the MFT, in
// the mirror (records 0 to 3), in stale copies elsewhere. One row stands for
// each record, at the row of its number: the copy the MFT itself holds where
// its place is known, else the newest. Another file that a record of the same
// number holds (an earlier format's MFT) keeps a row of its own after them.
void NtfsParser::LayOutDeepRows() {
    const std::size_t found = entries.size();
    if (found == 0) return;
    // Where the MFT keeps each record: the runs of the $MFT record that lies where they begin.
    RunMap mft;
    {
        const RunMap savedRuns = mftRuns;
        const std::uint64_t savedBytes = mftBytes, savedOffset = mftOffset;
        auto [from, to] = RowsNumbered(0);
        for (auto it = from; it != to && mft.empty(); ++it) {
            const NtfsEntry& e = entries[it->second];
            const std::uint64_t at = recordOffsets[it->second];
            if (e.extension || Name(it->second) != "$MFT") continue;
            if (ReadMftRunList(at) && mftOffset == at) mft = mftRuns;
        }
        mftRuns = savedRuns;
        mftBytes = savedBytes;
        mftOffset = savedOffset;
        mftFound = false;
    }
    auto inMft = [&](RowId row) {
        const NtfsEntry& e = entries[row];
        if (mft.empty() || e.recordNumber == NtfsEntry::kNoNumber) return false;
        const std::uint64_t byte = e.recordNumber * recordSize;
        const ClusterRun* r = mft.Find(byte / clusterSize);
        if (r == nullptr || r->sparse) return false;
        return (static_cast<std::uint64_t>(r->lcn) + (byte / clusterSize - r->vcn)) * clusterSize + byte % clusterSize ==
               recordOffsets[row];
    };
    auto better = [&](RowId a, RowId b) {  // a is the copy to keep rather than b
        if (inMft(a) != inMft(b)) return inMft(a);
        return static_cast<std::int16_t>(entries[a].sequence - entries[b].sequence) > 0;
    };
    // Copies of one file: the same kind of record with the same name in the same folder.
    auto sameFile = [&](RowId a, RowId b) {
        const NtfsEntry& x = entries[a];
        const NtfsEntry& y = entries[b];
        if (x.extension != y.extension) return false;
        if (!x.hasName || !y.hasName) return true;
        return x.parentIndex == y.parentIndex && Name(a) == Name(b);
    };

    // More rows than records could lie on the volume, or many more than were
    // found, would only be empty: such numbers keep rows after the others.
    const std::uint64_t denseLimit = std::min<std::uint64_t>(ScanLimit() / recordSize + 1, 4 * found + 4096);
    std::vector<RowId> dense;  // by record number, the row found for it
    std::vector<RowId> others;
    std::vector<RowId> picks;
    for (std::size_t i = 0; i < rowsByNumber.size();) {
        const std::uint64_t n = rowsByNumber[i].first;
        std::size_t end = i;
        while (end < rowsByNumber.size() && rowsByNumber[end].first == n) ++end;
        if (n == NtfsEntry::kNoNumber || n >= denseLimit) {
            for (; i < end; ++i) others.push_back(rowsByNumber[i].second);
            continue;
        }
        picks.clear();
        for (; i < end; ++i) {
            const RowId row = rowsByNumber[i].second;
            auto same = std::find_if(picks.begin(), picks.end(), [&](RowId p) { return sameFile(p, row); });
            if (same == picks.end())
                picks.push_back(row);
            else if (better(row, *same))
                *same = row;
        }
        auto main = picks.begin();
        for (auto it = picks.begin(); it != picks.end(); ++it)
            if (better(*it, *main)) main = it;
        if (dense.size() <= n) dense.resize(n + 1, kNoRow);
        dense[n] = *main;
        for (auto it = picks.begin(); it != picks.end(); ++it)
            if (it != main) others.push_back(*it);
    }
    std::sort(others.begin(), others.end());  // in the order the volume holds them

    // Where each row found goes. The rows move within the table, a cycle of
    // places at a time, so that a second table of them is never needed.
    constexpr std::uint32_t kDropped = NtfsEntry::kNoLink;
    const std::size_t denseRows = dense.size();
    const std::size_t total = denseRows + others.size();
    std::vector<std::uint32_t> newRow(found, kDropped);
    std::vector<bool> filled(total, false);
    for (RowId n = 0; n < denseRows; ++n) {
        if (dense[n] == kNoRow) continue;
        newRow[dense[n]] = static_cast<std::uint32_t>(n);
        filled[n] = true;
    }
    for (std::size_t k = 0; k < others.size(); ++k) {
        newRow[others[k]] = static_cast<std::uint32_t>(denseRows + k);
        filled[denseRows + k] = true;
    }
    dense = {};
    others = {};
    if (total > found) {
        entries.resize(total);
        recordOffsets.resize(total, 0);
    }
    std::vector<bool> taken(found, false);  // the row that was found here has been picked up
    for (RowId i = 0; i < found; ++i) {
        if (taken[i] || newRow[i] == kDropped) continue;
        NtfsEntry carried = entries[i];
        std::uint64_t carriedAt = recordOffsets[i];
        taken[i] = true;
        RowId to = newRow[i];
        // The place holds a row still to move: that one is carried on.
        while (to < found && !taken[to] && newRow[to] != kDropped) {
            std::swap(carried, entries[to]);
            std::swap(carriedAt, recordOffsets[to]);
            taken[to] = true;
            to = newRow[to];
        }
        entries[to] = carried;
        recordOffsets[to] = carriedAt;
    }
    for (RowId r = 0; r < total; ++r) {
        if (filled[r]) continue;
        entries[r] = NtfsEntry{};  // a record number nothing was found for
        entries[r].recordNumber = r;
        recordOffsets[r] = 0;
    }
    entries.resize(total);
    recordOffsets.resize(total);

    auto remap = [&](auto& list) {
        std::size_t kept = 0;
        for (auto& item : list) {
            if (item.row >= found || newRow[item.row] == kDropped) continue;
            item.row = newRow[item.row];
            list[kept++] = item;
        }
        list.resize(kept);
    };
    remap(pendingExtensions);
    remap(linkNames);
    remap(namedStreams);
    rowsByNumber.clear();
    for (RowId r = 0; r < entries.size(); ++r)
        if (entries[r].isRecord && entries[r].recordNumber != NtfsEntry::kNoNumber)
            rowsByNumber.emplace_back(std::uint64_t{entries[r].recordNumber}, r);
    std::sort(rowsByNumber.begin(), rowsByNumber.end());
}

std::pair<const std::pair<std::uint64_t, RowId>*, const std::pair<std::uint64_t, RowId>*> NtfsParser::RowsNumbered(
    std::uint64_t n) const {
    auto range = std::equal_range(rowsByNumber.begin(), rowsByNumber.end(), std::pair<std::uint64_t, RowId>{n, 0},
                                  [](const auto& a, const auto& b) { return a.first < b.first; });
    return {rowsByNumber.data() + (range.first - rowsByNumber.begin()),
            rowsByNumber.data() + (range.second - rowsByNumber.begin())};
}

bool NtfsParser::MftCandidateAt(std::uint64_t mftAt, std::uint64_t size, MftCandidate& c) {
    std::vector<std::uint8_t> mft(size);
    links_.view.ReadAt(static_cast<std::int64_t>(mftAt), mft.data(), mft.size());
    RecordSummary s = SummarizeRecord(mft.data(), mft.size());
    if (!s.hasName || s.Name() != "$MFT") return false;
    c.entry.recordOffset = mftAt;
    for (const Attribute& a : Attributes(mft)) {
        if (a.type != kData || !a.nonResident || a.nameLength != 0 || a.StartVcn() != 0) continue;
        std::vector<ClusterRun> runs;
        DecodeRunList(a.MappingPairs(), 0, runs);
        c.entry.dataSize = a.RealSize();
        if (!runs.empty() && !runs[0].sparse && runs[0].lcn > 0) {
            auto lcn = static_cast<std::uint64_t>(runs[0].lcn);
            std::uint64_t cs = mftAt / lcn;
            if (mftAt % lcn == 0 && cs >= 512 && cs <= (2u << 20) && (cs & (cs - 1)) == 0) c.clusterSize = cs;
        }
        break;
    }
    return true;
}

std::uint64_t NtfsParser::FindMftCandidates(std::uint64_t maximum) {
    if (!links_.view || maximum == 0) return mftCandidates.size();
    ReadBootSector();
    mftCandidates.clear();
    ScanVolumeForRecords(
        [&](std::uint64_t offset, std::uint8_t* bytes) {
            std::vector<std::uint8_t> copy(bytes, bytes + recordSize);
            RecordSummary boot = SummarizeRecord(copy.data(), copy.size());
            if (!boot.hasName || boot.Name() != "$Boot" || (boot.hasRecordNumber && boot.recordNumber != 7))
                return true;
            std::uint64_t size = UsableRecordSize(ByteView(copy).Le32(28)) ? ByteView(copy).Le32(28) : recordSize;
            if (offset < 7 * size) return true;
            MftCandidate c;
            if (!MftCandidateAt(offset - 7 * size, size, c)) return true;  // $MFTMirr and the like are no MFT
            mftCandidates.push_back(c);
            Status(Event(Step::NtfsMftCandidate, static_cast<std::int64_t>(mftCandidates.size())));
            return mftCandidates.size() < maximum;
        },
        true);
    // A stop ends the search only; the scan that may follow starts afresh.
    stopFlag = false;
    links_.progress->SetPosition(static_cast<std::int64_t>(ScanLimit() / kProgressUnit));
    return mftCandidates.size();
}

}  // namespace tarnwell
