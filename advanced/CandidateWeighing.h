#pragma once
// Puts the finders' candidates in order of evidence (see LayoutEvidence.h):
// what the one pass over the volume noticed besides the signatures, and the
// weighing that scores and orders the lists from it.

#include <cstdint>
#include <vector>

#include "advanced/LayoutEvidence.h"
#include "advanced/TableFinder.h"
#include "device/VolumeView.h"

namespace tarnwell {

struct LayoutClues {
    // Per table signature, index for index with TableCandidates::tables (disk order).
    std::vector<std::uint64_t> tableHash;  // of the sector the signature begins
    std::vector<bool> tableHead;           // entry 0 holds a media byte, not an end-of-chain mark
    std::vector<DotDirectory> dots;        // FAT: directory starts, in disk order
    std::vector<ExFatFolderRef> folders;   // exFAT: live folders' entry sets
    std::vector<std::uint64_t> setSectors;  // exFAT: sectors that begin with an entry set, ascending
    RootAnchors anchors;

    // What one pass keeps at most (a few MiB), whatever the volume holds.
    static constexpr std::size_t kMaxTables = 1u << 14;
    static constexpr std::size_t kMaxDots = 1u << 16;
    static constexpr std::size_t kMaxSets = 1u << 18;
};

// Notes what sector (512 bytes or what is left of the volume, at byte at) tells.
void NoteClues(TableKind kind, ByteView sector, std::uint64_t at, LayoutClues& clues);

// Scores found's lists from clues, puts each in order of evidence and cuts the
// table and heap lists to maximum. found.tables must be in disk order, as the
// pass gives them. Reads the volume again only to compare table copies.
void WeighCandidates(const VolumeView& reader, std::uint64_t volumeSize, TableKind kind, const LayoutClues& clues,
                     std::size_t maximum, TableCandidates& found);

// Whether the root's bitmap and up-case entries put the heap at heap for
// clusters of 512 << shift bytes.
bool RootPlacesHeap(const RootAnchors& anchors, std::uint64_t volumeSize, unsigned shift, std::uint64_t heap);

}  // namespace tarnwell
