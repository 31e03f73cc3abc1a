#include "partition/VolumeLabel.h"

#include <algorithm>
#include <vector>

#include "core/ByteView.h"
#include "core/TextEncoding.h"
#include "partition/FatBootSector.h"

namespace tarnwell {

namespace {

// No structure a label lives in is larger; a damaged field asking for more is cut.
constexpr std::size_t kMaxRead = 64 * 1024;

std::vector<std::uint8_t> Read(const VolumeView& view, std::uint64_t offset, std::size_t bytes) {
    std::vector<std::uint8_t> out(std::min(bytes, kMaxRead), 0);
    if (offset > (std::uint64_t(1) << 62) || !view.ReadAt(static_cast<std::int64_t>(offset), out.data(), out.size()))
        out.clear();
    return out;
}

std::string TrimmedSpaces(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// ---- FAT ------------------------------------------------------------------------

// The label entry of a FAT folder's entries: not deleted, not a long-name slot.
std::string FatLabelEntry(ByteView dir) {
    for (std::size_t at = 0; dir.Has(at, 32); at += 32) {
        const std::uint8_t first = dir.U8(at), attr = dir.U8(at + 11);
        if (first == 0x00) break;  // the end of the folder
        if (first == 0xE5 || attr == 0x0F || (attr & 0x08) == 0) continue;
        std::string text;
        for (std::size_t i = 0; i < 11; ++i) text += static_cast<char>(dir.U8(at + i));
        return Cp437ToUtf8(TrimmedSpaces(text));
    }
    return {};
}

std::string FatLabel(const VolumeView& view) {
    const std::vector<std::uint8_t> boot = Read(view, 0, 512);
    auto p = ParseFatBootSector(boot);
    if (!p) return {};
    const bool fat32 = p->kind == FatKind::Fat32;
    std::vector<std::uint8_t> root;
    if (fat32) {
        if (p->rootCluster >= 2)
            root = Read(view, p->DataOffset() + std::uint64_t(p->rootCluster - 2) * p->ClusterSize(), p->ClusterSize());
    } else {
        root = Read(view, p->RootDirOffset(), p->RootDirBytes());
    }
    std::string label = FatLabelEntry(root);
    if (!label.empty()) return label;
    ByteView b(boot);
    if (b.U8(fat32 ? 0x42 : 0x26) != 0x29) return {};
    std::string text;
    for (std::size_t i = 0; i < 11; ++i) text += static_cast<char>(b.U8((fat32 ? 0x47 : 0x2B) + i));
    text = TrimmedSpaces(text);
    return text == "NO NAME" ? std::string() : Cp437ToUtf8(text);
}

// ---- exFAT ----------------------------------------------------------------------

// Boot sector: 0x50 FAT offset, 0x58 cluster heap offset (both in sectors),
// 0x60 root folder's first cluster, 0x6C log2 bytes per sector, 0x6D log2
// sectors per cluster. The label entry (0x83; 0x03 is a removed one) holds a
// count of UTF-16 units at 1 and up to 11 units at 2. The root folder follows
// its FAT chain and need not start with the label.
std::string ExFatLabel(const VolumeView& view) {
    const std::vector<std::uint8_t> boot = Read(view, 0, 512);
    ByteView b(boot);
    const unsigned sectorShift = b.U8(0x6C), clusterShift = b.U8(0x6D);
    if (!b.Matches(3, "EXFAT") || sectorShift < 9 || sectorShift > 12 || sectorShift + clusterShift > 25) return {};
    const std::uint64_t cluster = std::uint64_t(1) << (sectorShift + clusterShift);
    const std::uint64_t heap = std::uint64_t(b.Le32(0x58)) << sectorShift;
    const std::uint64_t fat = std::uint64_t(b.Le32(0x50)) << sectorShift;
    std::uint32_t current = b.Le32(0x60);
    // A label sits among the first entries; a long or looping chain is cut.
    for (int clusters = 0; clusters < 64 && current >= 2 && current < 0xFFFFFFF7u; ++clusters) {
        const std::vector<std::uint8_t> dir = Read(view, heap + (current - 2) * cluster, cluster);
        ByteView d(dir);
        for (std::size_t e = 0; d.Has(e, 32); e += 32) {
            const std::uint8_t type = d.U8(e);
            if (type == 0x00) return {};  // the end of the folder
            if (type == 0x83) return Utf16LeToUtf8(d, e + 2, std::min<std::size_t>(d.U8(e + 1), 11));
        }
        std::uint8_t next[4] = {};
        if (!view.ReadAt(static_cast<std::int64_t>(fat + 4ull * current), next, sizeof next)) return {};
        current = ByteView(next, sizeof next).Le32(0);
    }
    return {};
}

// ---- NTFS -----------------------------------------------------------------------

// $Volume is MFT record 3; the first sixteen records lie together at the MFT's
// start. Its $VOLUME_NAME (0x60) is resident, UTF-16.
std::string NtfsLabel(const VolumeView& view) {
    const std::vector<std::uint8_t> boot = Read(view, 0, 512);
    ByteView b(boot);
    const std::uint32_t bps = b.Le16(0x0B);
    if (bps < 256 || bps > 4096 || (bps & (bps - 1)) != 0) return {};
    const std::uint8_t spc = b.U8(0x0D);
    const std::uint64_t cluster = spc > 0x80 ? std::uint64_t(1) << std::min(256 - spc, 21) : std::uint64_t(spc) * bps;
    const std::int8_t perRecord = static_cast<std::int8_t>(b.U8(0x40));
    const std::uint64_t recordSize = perRecord < 0 ? (std::uint64_t(1) << std::min(-perRecord, 16))
                                                   : std::uint64_t(perRecord) * cluster;
    const std::uint64_t mft = b.Le64(0x30);
    if (cluster == 0 || recordSize < 256 || recordSize > kMaxRead || mft > (std::uint64_t(1) << 40)) return {};
    std::vector<std::uint8_t> record = Read(view, mft * cluster + 3 * recordSize, recordSize);
    ByteView r(record);
    if (!r.Matches(0, "FILE")) return {};
    // The update sequence: the last two bytes of every stride hold its number,
    // the array keeps what belongs there.
    const std::size_t usa = r.Le16(4), count = r.Le16(6);
    if (count >= 2 && r.Has(usa, 2 * count)) {
        const std::size_t stride = record.size() / (count - 1);
        for (std::size_t i = 1; i < count; ++i) {
            const std::size_t end = i * stride - 2;
            if (!r.Has(end, 2) || r.Le16(end) != r.Le16(usa)) return {};  // torn: not to be trusted
            record[end] = record[usa + 2 * i];
            record[end + 1] = record[usa + 2 * i + 1];
        }
    }
    std::size_t at = r.Le16(0x14);
    for (int n = 0; n < 64 && r.Has(at, 16); ++n) {
        const std::uint32_t type = r.Le32(at), length = r.Le32(at + 4);
        if (type == 0xFFFFFFFF || length < 16 || !r.Has(at, length)) break;
        if (type == 0x60 && r.U8(at + 8) == 0) {
            const std::size_t size = r.Le32(at + 0x10), value = r.Le16(at + 0x14);
            if (value + size > length) return {};
            return Utf16LeToUtf8(r, at + value, size / 2, false);
        }
        at += length;
    }
    return {};
}

// ---- ext ------------------------------------------------------------------------

std::string ExtLabel(const VolumeView& view) {
    const std::vector<std::uint8_t> sb = Read(view, 1024, 1024);
    ByteView s(sb);
    if (s.Le16(0x38) != 0xEF53) return {};
    std::string text;
    for (std::size_t i = 0; i < 16 && s.U8(0x78 + i) != 0; ++i) text += static_cast<char>(s.U8(0x78 + i));
    return SanitizeUtf8(text);
}

// ---- HFS+ -----------------------------------------------------------------------

// Volume header (big-endian) at 1024: 0x28 block size, 0x110 the catalog's fork
// (its first extent at 0x120: start block, block count). The catalog's header
// node gives the first leaf (0x18) and the node size (0x20, after the 14-byte
// node descriptor). Leaf records are sorted by parent ID; the thread record of
// the root folder (ID 2) has the key (2, "") and names the volume.
std::string HfsPlusLabel(const VolumeView& view) {
    const std::vector<std::uint8_t> header = Read(view, 1024, 512);
    ByteView h(header);
    if (h.U8(0) != 'H' || (h.U8(1) != '+' && h.U8(1) != 'X')) return {};
    const std::uint64_t block = h.Be32(0x28);
    if (block < 512 || (block & (block - 1)) != 0) return {};
    const std::uint64_t start = std::uint64_t(h.Be32(0x120)) * block;
    const std::uint64_t extent = std::uint64_t(h.Be32(0x124)) * block;
    const std::vector<std::uint8_t> node0 = Read(view, start, 512);
    ByteView n0(node0);
    const std::uint32_t nodeSize = n0.Be16(14 + 18);
    std::uint32_t node = n0.Be32(14 + 10);
    if (nodeSize < 512 || (nodeSize & (nodeSize - 1)) != 0) return {};
    for (int visited = 0; visited < 16 && node != 0; ++visited) {
        if (std::uint64_t(node + 1) * nodeSize > extent) return {};  // only the first extent is read
        const std::vector<std::uint8_t> bytes = Read(view, start + std::uint64_t(node) * nodeSize, nodeSize);
        ByteView n(bytes);
        if (!n.Has(0, nodeSize) || static_cast<std::int8_t>(n.U8(8)) != -1) return {};  // not a leaf
        const std::uint32_t records = n.Be16(10);
        for (std::uint32_t i = 0; i < records && 2 * (i + 1) < nodeSize; ++i) {
            const std::size_t at = n.Be16(nodeSize - 2 * (i + 1));
            const std::size_t keyLength = n.Be16(at);
            const std::uint32_t parent = n.Be32(at + 2);
            if (parent > 2) return {};
            if (parent != 2 || n.Be16(at + 6) != 0) continue;
            const std::size_t data = at + 2 + keyLength;
            if (n.Be16(data) != 3) return {};  // a folder thread record
            return Utf16BeToUtf8(n, data + 10, std::min<std::size_t>(n.Be16(data + 8), 255), false);
        }
        node = n.Be32(0);  // the next leaf
    }
    return {};
}

}  // namespace

std::string ReadVolumeLabel(const VolumeView& view, FsType type) {
    if (!view) return {};
    switch (type) {
        case FsType::Fat: case FsType::Fat12: case FsType::Fat16: case FsType::Fat32: return FatLabel(view);
        case FsType::ExFat: return ExFatLabel(view);
        case FsType::Ntfs: return NtfsLabel(view);
        case FsType::Ext: case FsType::Ext2: case FsType::Ext3: case FsType::Ext4: return ExtLabel(view);
        case FsType::HfsPlus: case FsType::HfsX: return HfsPlusLabel(view);
        case FsType::Unknown: break;
    }
    return {};
}

}  // namespace tarnwell
