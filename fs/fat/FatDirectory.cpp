/*
 * Turns the raw 32-byte slots of a directory into rows. DecodeDirectory walks the slots in order
 * and gathers long-name slots into one PendingName. When a short entry follows, MatchLongName
 * pairs the gathered name with it: a live run must match the checksum, and a deleted run must have
 * a checksum that restores a valid first byte. Any slot that breaks a run resets the pending name,
 * so a name never passes across an unrelated slot. SlotLooksValid and HoldsEntries are looser
 * tests for bytes that no table marks as a directory.
 */
#include "fs/fat/FatDirectory.h"

#include <array>
#include <cstring>

#include "core/TextEncoding.h"

namespace tarnwell {

namespace {
// As a first byte, 0xE5 marks a deleted entry or slot, while 0x05 stands for a real leading 0xE5
// character.
constexpr std::uint8_t kDeletedMark = 0xE5;
// Offsets of the 13 name units of a long-name slot.
constexpr std::array<std::size_t, 13> kUnitOffsets = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

bool ForbiddenInShortName(std::uint8_t b) {
    return b < 0x20 || std::strchr("\"*+,./:;<=>?[\\]|", b) != nullptr;
}

// A plausible first byte of a short name, as restored from a checksum.
bool ValidFirstByte(std::uint8_t b) {
    if (b == 0x05) return true;  // stands for 0xE5
    return b > 0x20 && b != kDeletedMark && !ForbiddenInShortName(b) && !(b >= 'a' && b <= 'z');
}

// Day is in bits 0-4 and month in bits 5-8, and the year is not checked. For example, 0x5021 gives
// day 1 and month 1. Zero counts as an unset date.
bool PlausibleDate(std::uint16_t d) {
    if (d == 0) return true;
    unsigned day = d & 0x1F, month = (d >> 5) & 0x0F;
    return day >= 1 && month >= 1 && month <= 12;
}

// Hours are in bits 11-15 and minutes in bits 5-10. Bits 0-4 hold seconds divided by two, so below
// 30 means at most 58 seconds.
bool PlausibleTime(std::uint16_t t) { return (t >> 11) < 24 && ((t >> 5) & 0x3F) < 60 && (t & 0x1F) < 30; }

using Piece = std::array<char16_t, 13>;

// Long-name slots collected for the short entry that should follow them.
struct PendingName {
    bool active = false;
    bool deleted = false;  // collected from deleted slots
    // Cleared when the run's first live slot has an out-of-range sequence byte; such a run never
    // yields a name.
    bool valid = false;
    unsigned expected = 0;  // live runs: the sequence number the next slot must carry
    std::uint8_t checksum = 0;
    std::vector<Piece> pieces;  // in slot order: the end of the name first

    // Only active is cleared; the other fields are ignored until the next Start sets them again.
    void Reset() {
        active = false;
        pieces.clear();
    }

    void Start(bool isDeleted, std::uint8_t sum) {
        pieces.clear();
        active = true;
        deleted = isDeleted;
        valid = true;
        checksum = sum;
        expected = 0;
    }

    // The name units in reading order, cut at the terminating NUL; empty when
    // the pieces are not laid out as a long name is.
    std::u16string Units(bool strict) const {
        std::u16string units;
        // Walks backwards because pieces[0] holds the end of the name. A 15-unit name has
        // pieces[1] full with units 1-13, and pieces[0] with units 14-15, a NUL and ten 0xFFFF.
        for (std::size_t i = pieces.size(); i-- > 0;) {
            const Piece& p = pieces[i];
            bool last = i == 0;  // the piece stored first holds the end of the name
            std::size_t n = 0;
            while (n < p.size() && p[n] != 0) ++n;
            // In strict mode every piece before the last must be full, with no NUL inside it.
            if (!last && n != p.size() && strict) return {};
            // In strict mode, after the NUL the last piece may hold only 0xFFFF padding.
            if (last && strict) {
                for (std::size_t k = n + 1; k < p.size(); ++k)
                    if (p[k] != 0xFFFF) return {};
            }
            units.append(p.data(), n);
            // A short piece ends the name, so any pieces after it are dropped in non-strict mode.
            if (n != p.size()) break;
        }
        if (units.size() > kMaxLongNameUnits) units.resize(kMaxLongNameUnits);
        return units;
    }
};

Piece PieceOf(ByteView slot) {
    Piece p{};
    // The units sit at fixed offsets that skip the sequence byte, the attribute, the type, the
    // checksum and the cluster word.
    for (std::size_t i = 0; i < kUnitOffsets.size(); ++i) p[i] = static_cast<char16_t>(slot.Le16(kUnitOffsets[i]));
    return p;
}

// The type byte and the cluster word of a long-name slot must both be zero.
bool LongSlotWellFormed(ByteView slot) { return slot.U8(12) == 0 && slot.Le16(26) == 0; }

// The long name for a short entry, or empty when the pending slots do not belong to it.
std::u16string MatchLongName(const PendingName& pending, ByteView slot, bool shortDeleted) {
    if (!pending.active || !pending.valid || pending.pieces.empty()) return {};
    std::uint8_t name[11];
    for (int i = 0; i < 11; ++i) name[i] = slot.U8(static_cast<std::size_t>(i));
    if (!pending.deleted) {
        // A live run must have counted down to sequence 1 (expected 0), and it belongs only to a
        // live short entry.
        if (shortDeleted || pending.expected != 0) return {};
        if (ShortNameChecksum(name) != pending.checksum) return {};
        return pending.Units(false);
    }
    if (!shortDeleted) return {};
    // Both deleted: the checksum tells which first byte the short name had;
    // it must be one a short name can begin with.
    bool found = false;
    // Each checksum step rotates and then adds, and both are one-to-one, so exactly one value of
    // name[0] yields the recorded checksum. The name is kept only if that byte can begin a short
    // name.
    for (int b = 0; b < 256 && !found; ++b) {
        name[0] = static_cast<std::uint8_t>(b);
        if (ShortNameChecksum(name) == pending.checksum) found = ValidFirstByte(static_cast<std::uint8_t>(b));
    }
    if (!found) return {};
    // Strict layout checks stand in for the sequence numbers that deletion erased.
    return pending.Units(true);
}

// Reasonable enough to be a row: no control characters in the name and no
// reserved attribute bits.
bool ShortEntryPlausible(ByteView slot) {
    // Attribute bits 6 and 7 are reserved.
    if ((slot.U8(11) & 0xC0) != 0) return false;
    for (std::size_t i = 1; i < 11; ++i)
        if (slot.U8(i) < 0x20) return false;
    std::uint8_t b0 = slot.U8(0);
    return b0 >= 0x20 || b0 == 0x05;
}
}  // namespace

std::uint8_t ShortNameChecksum(const std::uint8_t* name) {
    std::uint8_t sum = 0;
    // Rotates the sum right by one bit and adds the next byte, modulo 256, over all 11 bytes in
    // order.
    for (int i = 0; i < 11; ++i) sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

std::string FormatShortName(ByteView slot) {
    std::string base, ext;
    for (std::size_t i = 0; i < 8; ++i) base += static_cast<char>(slot.U8(i));
    for (std::size_t i = 8; i < 11; ++i) ext += static_cast<char>(slot.U8(i));
    std::uint8_t b0 = slot.U8(0);
    // The byte 0x05 is turned back into 0xE5 before the code page 437 conversion.
    if (b0 == kDeletedMark)
        base[0] = '_';
    else if (b0 == 0x05)
        base[0] = static_cast<char>(0xE5);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    std::uint8_t flags = slot.U8(12);
    auto lower = [](std::string& s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    };
    // Bit 0x08 of byte 12 lowers the base and bit 0x10 lowers the extension; only A-Z are changed.
    if (flags & 0x08) lower(base);
    if (flags & 0x10) lower(ext);
    if (base.empty()) base = "_";  // a name of blanks only (a damaged entry)
    std::string name = Cp437ToUtf8(base);
    if (!ext.empty()) name += "." + Cp437ToUtf8(ext);
    return name;
}

int DotEntry(ByteView slot) {
    // A dot entry needs the directory attribute and must not be a long-name slot.
    if (slot.U8(0) != '.' || !(slot.U8(11) & fat_attr::kDirectory) || fat_attr::IsLongNameSlot(slot.U8(11)))
        return 0;
    int dots = 1;
    if (slot.U8(1) == '.') dots = 2;
    // Everything after the dots must be spaces, so ".X" or "..." gives 0.
    for (std::size_t i = std::size_t(dots); i < 11; ++i)
        if (slot.U8(i) != ' ') return 0;
    return dots;
}

bool SlotLooksValid(ByteView slot) {
    if (!slot.Has(0, kDirSlot)) return false;
    std::uint8_t b0 = slot.U8(0), attr = slot.U8(11);
    // An end-of-directory slot is not itself an entry.
    if (b0 == 0) return false;
    if (fat_attr::IsLongNameSlot(attr)) {
        if (!LongSlotWellFormed(slot)) return false;
        // A deleted long slot has lost its sequence byte, so only its fixed zero fields are
        // checked.
        if (b0 == kDeletedMark) return true;
        unsigned n = b0 & 0x1F;
        // Bits 0x80 and 0x20 must be clear, bit 0x40 (the last-slot mark) is allowed, and the
        // number must be 1 to 20.
        return (b0 & 0xA0) == 0 && n >= 1 && n <= kMaxLongNameSlots;
    }
    if ((attr & 0xC0) != 0) return false;
    if (DotEntry(slot)) return true;
    // A leading space or forbidden byte is rejected, except for the deletion mark and 0x05.
    if (b0 != kDeletedMark && b0 != 0x05 && (ForbiddenInShortName(b0) || b0 == ' ')) return false;
    for (std::size_t i = 1; i < 11; ++i)
        if (ForbiddenInShortName(slot.U8(i)) && slot.U8(i) != ' ') return false;
    // Checks the create, access and write dates at 16, 18 and 24, and the create and write times
    // at 14 and 22.
    return PlausibleDate(slot.Le16(16)) && PlausibleDate(slot.Le16(18)) && PlausibleDate(slot.Le16(24)) &&
           PlausibleTime(slot.Le16(14)) && PlausibleTime(slot.Le16(22));
}

// The first slot must be valid, so a cluster that begins with an end slot fails. The first later
// end slot ends the check with true.
bool HoldsEntries(ByteView cluster) {
    if (!SlotLooksValid(cluster.Sub(0, kDirSlot))) return false;
    for (std::size_t at = kDirSlot; at + kDirSlot <= cluster.size(); at += kDirSlot) {
        ByteView slot = cluster.Sub(at, kDirSlot);
        if (slot.U8(0) == 0) return true;
        if (!SlotLooksValid(slot)) return false;
    }
    return true;
}

// Maps a byte offset in the joined directory bytes to a volume offset, or 0 when it falls outside.
// For example, with pieceSize 4096, offset 5000 is pieceOffsets[1]+904.
std::uint64_t DirectoryPlace::OffsetOf(std::size_t at) const {
    if (pieceSize == 0 || pieceOffsets.empty()) return 0;
    std::size_t piece = at / pieceSize;
    if (piece >= pieceOffsets.size()) return 0;
    return pieceOffsets[piece] + at % pieceSize;
}

DecodedDirectory DecodeDirectory(ByteView bytes, const DirectoryPlace& place, bool fat32) {
    DecodedDirectory out;
    PendingName pending;
    std::size_t at = 0;
    // Only whole slots are decoded, so trailing bytes shorter than a slot are ignored.
    for (; at + kDirSlot <= bytes.size(); at += kDirSlot) {
        ByteView slot = bytes.Sub(at, kDirSlot);
        std::uint8_t b0 = slot.U8(0), attr = slot.U8(11);
        if (b0 == 0) {
            out.ended = true;
            break;
        }
        if (fat_attr::IsLongNameSlot(attr)) {
            // A malformed long slot breaks any run being gathered.
            if (!LongSlotWellFormed(slot)) {
                pending.Reset();
                continue;
            }
            std::uint8_t sum = slot.U8(13);
            if (b0 == kDeletedMark) {
                // A deleted slot joins the current deleted run only when the checksum is the same
                // and the run has under 20 slots; otherwise it starts a new run.
                if (!pending.active || !pending.deleted || pending.checksum != sum ||
                    pending.pieces.size() >= kMaxLongNameSlots)
                    pending.Start(true, sum);
                pending.pieces.push_back(PieceOf(slot));
                continue;
            }
            unsigned n = b0 & 0x1F;
            bool valid = (b0 & 0xA0) == 0 && n >= 1 && n <= kMaxLongNameSlots;
            // A slot marked 0x40 always starts a new run and drops the previous one; the next slot
            // must carry n-1.
            if (b0 & 0x40) {
                pending.Start(false, sum);
                pending.valid = valid;
                pending.expected = n - 1;
                pending.pieces.push_back(PieceOf(slot));
            } else if (pending.active && !pending.deleted && pending.valid && valid && n == pending.expected &&
                       sum == pending.checksum) {
                // Accepted only when the slot carries the next lower number and the same checksum.
                pending.expected = n - 1;
                pending.pieces.push_back(PieceOf(slot));
            } else {
                pending.Reset();  // a slot that belongs to no run
            }
            continue;
        }
        if (DotEntry(slot)) {
            pending.Reset();
            continue;
        }
        bool deleted = b0 == kDeletedMark;
        // A label entry owns no clusters; one that does hides a file's data.
        bool hidingData = fat_attr::IsVolumeLabel(attr) && (slot.Le16(20) != 0 || slot.Le16(26) != 0 || slot.Le32(28) != 0);
        if (fat_attr::IsVolumeLabel(attr) && !hidingData) {
            if (!deleted && out.label.empty()) {
                std::string label;
                for (std::size_t i = 0; i < 11; ++i) label += static_cast<char>(slot.U8(i));
                while (!label.empty() && label.back() == ' ') label.pop_back();
                out.label = Cp437ToUtf8(label);
            }
            pending.Reset();
            continue;
        }
        if (!ShortEntryPlausible(slot)) {
            pending.Reset();
            continue;
        }
        FatEntry e;
        e.attributes = attr;
        e.caseFlags = slot.U8(12);
        e.createTimeTenth = slot.U8(13);
        e.createTime = slot.Le16(14);
        e.createDate = slot.Le16(16);
        e.accessDate = slot.Le16(18);
        e.clusterHigh = slot.Le16(20);
        e.writeTime = slot.Le16(22);
        e.writeDate = slot.Le16(24);
        e.clusterLow = slot.Le16(26);
        e.fileSize = slot.Le32(28);
        // In FAT32 the start cluster joins the high word at offset 20 with the low word at offset
        // 26.
        e.startCluster = fat32 ? (std::uint32_t(e.clusterHigh) << 16 | e.clusterLow) : e.clusterLow;
        e.deleted = deleted;
        e.labelEntry = hidingData;
        e.entryOffset = place.OffsetOf(at);
        std::u16string longName = MatchLongName(pending, slot, deleted);
        if (!longName.empty()) {
            e.name = Utf16ToUtf8(longName);
            e.longName = true;
        } else {
            e.name = FormatShortName(slot);
        }
        pending.Reset();
        out.entries.push_back(std::move(e));
    }
    // Without an end slot, every byte given counts as used.
    out.bytesUsed = out.ended ? at : bytes.size();
    return out;
}

}  // namespace tarnwell
