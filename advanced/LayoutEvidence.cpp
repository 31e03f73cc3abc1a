/*
 * Recognises, in raw sector bytes, FAT directory starts (a "." entry followed by "..") and
 * plausible exFAT entry sets (file, stream, names), and ranks scores for the weighing. The helpers
 * read only the bytes given and keep no state.
 */
#include "advanced/LayoutEvidence.h"

#include <algorithm>
#include <numeric>

namespace tarnwell {

namespace {

constexpr std::size_t kSlot = 32;

// ".          " (dots 1) or "..         " (dots 2), a folder entry.
bool DotSlot(ByteView s, std::size_t dots) {
    const std::uint8_t attr = s.U8(11);
    // Requires the directory attribute and rejects long-name entries, whose low four attribute
    // bits are all set.
    if ((attr & 0x10) == 0 || (attr & 0x0F) == 0x0F) return false;
    for (std::size_t i = 0; i < 11; ++i)
        if (s.U8(i) != (i < dots ? '.' : ' ')) return false;
    return true;
}

bool ZeroFrom(ByteView b, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (b.U8(i) != 0) return false;
    return true;
}

bool ScannedAttribute(std::uint8_t a) {
    switch (a) {
        case 0x10: case 0x11: case 0x12: case 0x13: case 0x15: case 0x20: case 0x30: return true;
        default: return false;
    }
}

}  // namespace

bool ReadDotDirectory(ByteView sector, std::uint64_t at, bool fat32, DotDirectory& d) {
    // Both entries must fit: 64 bytes.
    if (!sector.Has(0, 2 * kSlot)) return false;
    const ByteView dot = sector.Sub(0, kSlot), dotdot = sector.Sub(kSlot, kSlot);
    if (!DotSlot(dot, 1) || !DotSlot(dotdot, 2)) return false;
    auto cluster = [fat32](ByteView s) {
        // FAT32 joins the high word at 20 with the low word at 26 and keeps 28 bits; FAT12/16 use
        // the low word alone.
        return fat32 ? (std::uint32_t(s.Le16(20)) << 16 | s.Le16(26)) & 0x0FFFFFFF : s.Le16(26);
    };
    d.at = at;
    d.self = cluster(dot);
    d.parent = cluster(dotdot);
    // A folder must name a data cluster, and one distinct from its parent.
    return d.self >= 2 && d.self != d.parent;
}

bool PlausibleExFatSetAt(ByteView b, std::size_t at, std::size_t& examined) {
    examined = 1;
    const std::uint8_t type = b.U8(at);
    if ((type != 0x85 && type != 0x05) || !b.Has(at, kSlot) || !ScannedAttribute(b.U8(at + 4)) ||
        b.Le16(at + 6) != 0 || !ZeroFrom(b, at + 25, at + 32))
        return false;
    const std::size_t stream = at + kSlot;
    if (!b.Has(stream, kSlot)) return false;
    const std::uint8_t st = b.U8(stream), flags = b.U8(stream + 1);
    if ((st != 0xC0 && st != 0x40) || b.U8(stream + 2) != 0 || b.Le16(stream + 6) != 0 || b.Le32(stream + 16) != 0 ||
        (flags != 1 && flags != 3))
        return false;
    // One name entry holds 15 characters, so the count is rounded up: a name length of 16 needs 2
    // entries. A zero length is refused.
    const std::size_t names = (b.U8(stream + 3) + 14) / 15;
    if (names == 0) return false;
    for (std::size_t k = 0; k < names; ++k) {
        const std::size_t slot = stream + (k + 1) * kSlot;
        if (!b.Has(slot, kSlot)) return false;
        const std::uint8_t nt = b.U8(slot);
        if ((nt != 0xC1 && nt != 0x41) || b.U8(slot + 1) > 3) return false;
    }
    examined = 2 + names;
    return true;
}

std::vector<std::size_t> RankOrder(const std::vector<std::uint32_t>& scores) {
    std::vector<std::size_t> order(scores.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Highest score first; stable_sort keeps equal scores in their given order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });
    return order;
}

}  // namespace tarnwell
