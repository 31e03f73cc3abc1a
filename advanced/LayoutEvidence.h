#pragma once
// What the advanced finders weigh their candidates by. A signature says only
// that a table may begin somewhere; the marks below are left only by a volume
// of one layout, so each candidate is scored by how many of them it explains:
//
//   table    an equal copy of it lies one table size on (or before); the folders
//            place cluster 2 where the copies end; the table is as large as the
//            clusters it must name; the boot sector names it
//   cluster  folders whose "." and ".." entries name their own cluster and
//            their parent's at the positions that size gives (exFAT: as for
//            the heap); the table is as large as that size needs; the boot
//            sector's size
//   heap     folders whose first cluster, at that heap and cluster size, begins
//            with an entry set; folders whose entry lies in the first cluster
//            of another folder; the root's bitmap and up-case entries agree;
//            the boot sector's heap

#include <cstdint>
#include <vector>

#include "core/ByteView.h"

namespace tarnwell {

// A directory's first cluster as its "." and ".." entries tell it.
struct DotDirectory {
    std::uint64_t at = 0;      // byte position of the "." entry (a cluster's start)
    std::uint32_t self = 0;    // the cluster "." names
    std::uint32_t parent = 0;  // the cluster ".." names; 0 for the root
};
// Whether sector begins with "." then ".."; high words of the clusters count on FAT32 only.
bool ReadDotDirectory(ByteView sector, std::uint64_t at, bool fat32, DotDirectory& d);

// Whether a plausible exFAT entry set (file, stream, names) starts at at;
// examined is the number of slots to step over (the whole set when it is one).
// The set must lie wholly inside b.
bool PlausibleExFatSetAt(ByteView b, std::size_t at, std::size_t& examined);

struct ExFatFolderRef {
    std::uint64_t at = 0;  // the file entry
    std::uint32_t firstCluster = 0;
    std::uint64_t length = 0;  // a folder's is a whole number of clusters
};

struct TableEvidence {
    std::uint64_t copyAt = 0;  // an equal copy one table size away; 0: none
    bool dataFollows = false;  // the folders place cluster 2 (exFAT: the heap) where the tables end
    bool fits = false;         // its size (exFAT: the room before the heap) holds the clusters it must name
    bool boot = false;
    std::uint32_t Score() const { return (copyAt != 0) + dataFollows + fits + boot; }
};

struct ClusterEvidence {
    std::uint32_t folders = 0;  // directories where this size puts them
    std::uint32_t nested = 0;   // exFAT: as for the heap
    bool tableFits = false;     // FAT: the best table pair is as large as this size needs
    bool rootEntries = false;   // exFAT: the root's bitmap and up-case entries agree with this size
    bool boot = false;
    std::uint32_t Score() const { return folders + nested + tableFits + rootEntries + boot; }
};

struct HeapEvidence {
    std::uint32_t folders = 0;  // folders whose first cluster begins with an entry set
    std::uint32_t nested = 0;   // folders whose own entry lies in another folder's first cluster
    bool rootEntries = false;   // the root's bitmap and up-case entries place it
    bool boot = false;
    std::uint32_t Score() const { return folders + nested + rootEntries + boot; }
};

// The best table, cluster size or heap has the highest score; equal scores keep
// their order. Returns the permutation (indices into scores) in rank order.
std::vector<std::size_t> RankOrder(const std::vector<std::uint32_t>& scores);

}  // namespace tarnwell
