/*
 * Decodes NTFS on-disk structures: the boot sector, update-sequence fixups, views into one
 * attribute's bytes, FILETIMEs and UTF-16LE names, and a whole file record condensed into a
 * RecordSummary. SummarizeRecord applies the fixups in place first, then walks the attributes with
 * ForEachAttribute. Every name it decodes is appended to the summary's single text buffer, and
 * callers keep only (offset, length) pairs into that buffer. RecordSummary::Clear keeps the
 * buffers' capacity, so one scratch summary can be reused record after record.
 */
#include "fs/ntfs/NtfsRecord.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/TextEncoding.h"

namespace tarnwell::ntfsfmt {

namespace {
// Each 512-byte stride of a record ends in two bytes that the update sequence array saves and
// replaces.
constexpr std::size_t kFixupStride = 512;

// Rank of a $FILE_NAME namespace: lower is preferred. DOS 8.3 names come last.
int NameRank(std::uint8_t nameSpace) { return nameSpace == 2 ? 1 : 0; }
}  // namespace

// The size must be a power of two from 256 to 65536: 1024 passes, 1536 fails.
bool UsableRecordSize(std::uint64_t size) { return std::has_single_bit(size) && size >= 256 && size <= 65536; }

std::optional<BootSector> DecodeBootSector(ByteView b) {
    if (!b.Has(0, 512) || !b.Matches(3, "NTFS")) return std::nullopt;
    BootSector boot;
    boot.bytesPerSector = b.Le16(11);
    if (!std::has_single_bit(boot.bytesPerSector) || boot.bytesPerSector < 256 || boot.bytesPerSector > 4096)
        return std::nullopt;
    std::uint8_t spc = b.U8(13);
    // Values up to 0x80 are literal counts, and larger ones encode a power of two: 0xF4 gives 256
    // - 244 = 12, so 4096 sectors. A value of 0 fails the single-bit check below.
    std::uint64_t sectorsPerCluster = spc <= 0x80 ? spc : (1ULL << (256 - spc));
    if (!std::has_single_bit(sectorsPerCluster)) return std::nullopt;
    boot.clusterSize = sectorsPerCluster * boot.bytesPerSector;
    if (boot.clusterSize > (2ULL << 20)) return std::nullopt;
    boot.totalSectors = b.Le64(40);
    boot.mftLcn = b.Le64(48);
    boot.mftMirrorLcn = b.Le64(56);
    // A positive signed byte counts clusters per record, and a negative one is a power of two:
    // 0xF6 is -10, which gives 1024 bytes. The -31 bound keeps the shift small, and any unusable
    // result falls back to the default size.
    auto perRecord = static_cast<std::int8_t>(b.U8(64));
    std::uint64_t recordSize = 0;
    if (perRecord > 0)
        recordSize = static_cast<std::uint64_t>(perRecord) * boot.clusterSize;
    else if (perRecord < 0 && perRecord > -31)
        recordSize = 1ULL << (-perRecord);
    boot.recordSize = UsableRecordSize(recordSize) ? static_cast<std::uint32_t>(recordSize) : kDefaultRecordSize;
    return boot;
}

// The header word at 4 is the update sequence array's offset, and the word at 6 is its count: the
// check value first, then one saved word per sector. A mismatch marks the record Torn, but every
// sector is still restored. Example: a 1024-byte record with count 3 gives min(2, 2) = 2 strides,
// checking bytes 510-511 and 1022-1023.
FixupResult ApplyFixups(std::uint8_t* record, std::size_t size) {
    ByteView r(record, size);
    std::size_t usaOffset = r.Le16(4);
    std::size_t count = r.Le16(6);
    // Damaged when there is no saved word, the array lies outside the record, or its offset is
    // odd; the record is then left untouched.
    if (count < 2 || !r.Has(usaOffset, count * 2) || (usaOffset & 1) != 0) return FixupResult::Damaged;
    // Capping by size / 512 keeps a count that is too large from writing past the buffer.
    std::size_t strides = std::min(count - 1, size / kFixupStride);
    std::uint16_t check = r.Le16(usaOffset);
    bool torn = false;
    for (std::size_t i = 1; i <= strides; ++i) {
        std::size_t end = i * kFixupStride - 2;
        std::uint16_t onDisk = static_cast<std::uint16_t>(record[end] | (record[end + 1] << 8));
        if (onDisk != check) torn = true;
        record[end] = record[usaOffset + 2 * i];
        record[end + 1] = record[usaOffset + 2 * i + 1];
    }
    return torn ? FixupResult::Torn : FixupResult::Ok;
}

// For a resident attribute, the value length is the 32-bit word at 16 and the value offset is at
// 20. The length is clamped to the attribute's bytes, and the view is empty for a non-resident
// attribute or a bad offset.
ByteView Attribute::Value() const {
    if (nonResident || bytes.size() < 24) return {};
    const std::uint32_t length = Load32(bytes.data() + 16);
    const std::uint16_t offset = Load16(bytes.data() + 20);
    if (offset >= bytes.size()) return {};
    return ByteView(bytes.data() + offset, std::min<std::size_t>(length, bytes.size() - offset));
}

std::string Attribute::Name() const {
    if (nameLength == 0) return {};
    // The name offset is at header byte 10, and nameLength counts UTF-16 units, not bytes.
    return Utf16LeToUtf8(bytes, bytes.Le16(10), nameLength, false);
}

ByteView Attribute::MappingPairs() const {
    if (!nonResident) return {};
    std::uint16_t offset = bytes.Le16(32);
    // Everything from the offset to the attribute's end is returned; the run-list decoder finds
    // where the pairs stop.
    if (offset >= bytes.size()) return {};
    return bytes.Sub(offset);
}

std::vector<Attribute> Attributes(ByteView record) {
    std::vector<Attribute> out;
    ForEachAttribute(record, [&](const Attribute& a) { out.push_back(a); });
    return out;
}

UnixTime FromFileTime(std::uint64_t fileTime) {
    // FILETIME counts 100 ns ticks since 1601. For example, 116444736000000000 gives 0 seconds and
    // 0 nanoseconds, and the remainder times 100 gives nanoseconds.
    constexpr std::int64_t kEpochDelta = 11644473600LL;  // 1601 to 1970, seconds
    auto seconds = static_cast<std::int64_t>(fileTime / 10000000ULL) - kEpochDelta;
    auto nanos = static_cast<std::uint32_t>((fileTime % 10000000ULL) * 100);
    return {seconds, nanos};
}

void AppendUtf16Le(std::string& out, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        char32_t u = Load16(bytes + 2 * i);
        if (u < 0x80) {
            out += static_cast<char>(u);
            continue;
        }
        // A high surrogate followed by a low one is combined: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600. An unpaired surrogate goes to AppendUtf8 as it stands.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
            const char32_t low = Load16(bytes + 2 * i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, u);
    }
}

namespace {
// The attribute's name, appended to the summary's text: (offset, length) there.
std::pair<std::uint32_t, std::uint32_t> StoreAttributeName(RecordSummary& s, const Attribute& a) {
    const auto at = static_cast<std::uint32_t>(s.text.size());
    const std::size_t offset = Load16(a.bytes.data() + 10);
    if (offset < a.bytes.size())
        AppendUtf16Le(s.text, a.bytes.data() + offset, std::min<std::size_t>(a.nameLength, (a.bytes.size() - offset) / 2));
    return {at, static_cast<std::uint32_t>(s.text.size() - at)};
}

// A $FILE_NAME value: a Win32 or POSIX name wins over a DOS one; otherwise the
// first one stays. Every name joins the list.
void OfferName(RecordSummary& s, ByteView v) {
    // $FILE_NAME: 0 parent, 40 allocated, 48 real size, 56 flags, 64 length, 65 namespace, 66 name.
    if (!v.Has(0, 66)) return;
    const std::uint8_t* p = v.data();
    std::uint8_t length = p[64];
    std::uint8_t nameSpace = p[65];
    // The length byte counts UTF-16 units, so 2 * length bytes must follow offset 66.
    if (!v.Has(66, length * 2u)) return;
    FileNameValue n;
    n.nameOffset = static_cast<std::uint32_t>(s.text.size());
    AppendUtf16Le(s.text, p + 66, length);
    n.nameLength = static_cast<std::uint32_t>(s.text.size() - n.nameOffset);
    n.nameSpace = nameSpace;
    n.parentReference = Load64(p);
    n.attributes = Load32(p + 56);
    n.allocatedSize = Load64(p + 40);
    // Only namespace 2 ranks 1, so a later name replaces the shown one only if it ranks strictly
    // lower. A Win32 or POSIX name thus displaces an earlier DOS name, while ties keep the first.
    // shown is the index n is about to get in names.
    if (!s.hasName || NameRank(nameSpace) < NameRank(s.nameSpace)) {
        s.hasName = true;
        s.shown = s.names.size();
        s.nameSpace = nameSpace;
        s.parentReference = n.parentReference;
        s.nameAttributes = n.attributes;
        s.nameAllocatedSize = n.allocatedSize;
    }
    s.names.push_back(n);
}

bool IsI30(const Attribute& a) {
    // The name is compared as raw UTF-16LE bytes.
    static constexpr std::uint8_t kI30[] = {'$', 0, 'I', 0, '3', 0, '0', 0};
    if (a.nameLength != 4) return false;
    const std::size_t offset = Load16(a.bytes.data() + 10);
    return a.bytes.Has(offset, sizeof kI30) && std::memcmp(a.bytes.data() + offset, kI30, sizeof kI30) == 0;
}
}  // namespace

void RecordSummary::Clear() {
    std::string keptText = std::move(text);
    std::vector<FileNameValue> keptNames = std::move(names);
    std::vector<NamedStreamValue> keptStreams = std::move(streams);
    *this = RecordSummary();
    keptText.clear();
    keptNames.clear();
    keptStreams.clear();
    text = std::move(keptText);
    names = std::move(keptNames);
    streams = std::move(keptStreams);
}

RecordSummary SummarizeRecord(std::uint8_t* record, std::size_t size) {
    RecordSummary s;
    SummarizeRecord(record, size, s);
    return s;
}

void SummarizeRecord(std::uint8_t* record, std::size_t size, RecordSummary& s) {
    s.Clear();
    ByteView r(record, size);
    if (!IsRecordSignature(r)) return;
    s.fileSignature = true;
    // The fixups change the caller's buffer. Both Torn and Damaged set torn.
    s.torn = ApplyFixups(record, size) != FixupResult::Ok;
    s.flags = r.Le16(22);
    s.sequence = r.Le16(16);
    s.baseReference = r.Le64(32);
    // The record number at 44 is read only when the update sequence array starts at 48 or later,
    // meaning the header is long enough to hold it.
    if (r.Le16(4) >= 48) {
        s.hasRecordNumber = true;
        s.recordNumber = r.Le32(44);
    }
    ForEachAttribute(r, [&](const Attribute& a) {
        const std::uint8_t* h = a.bytes.data();
        switch (a.type) {
            case kStandardInformation: {
                ByteView v = a.Value();
                if (!v.Has(0, 32)) break;
                s.hasTimes = true;
                s.created = Load64(v.data());
                s.modified = Load64(v.data() + 8);
                s.changed = Load64(v.data() + 16);
                s.accessed = Load64(v.data() + 24);
                if (v.Has(32, 4)) {
                    s.hasStandardAttributes = true;
                    s.standardAttributes = Load32(v.data() + 32);
                }
                break;
            }
            case kFileName:
                if (!a.nonResident) OfferName(s, a.Value());
                break;
            case kData: {
                // A nonzero starting VCN at 16 marks a later extent. Sizes are taken only from the
                // first extent: the real size at 48 when non-resident, otherwise the value length
                // at 16.
                if (a.nonResident && Load64(h + 16) != 0) break;  // a later extent
                std::uint64_t size = a.nonResident ? Load64(h + 48) : Load32(h + 16);
                // Named $DATA attributes become stream entries and leave dataSize alone.
                if (a.nameLength != 0) {
                    auto [offset, length] = StoreAttributeName(s, a);
                    s.streams.push_back({offset, length, size, a.id});
                    break;
                }
                s.hasData = true;
                s.dataSize = size;
                s.dataAllocated = a.nonResident ? Load64(h + 40) : size;
                s.dataId = a.id;
                break;
            }
            case kIndexRoot:
                // Only the first $I30 index root is recorded.
                if (!s.hasIndexRoot && IsI30(a)) {
                    s.hasIndexRoot = true;
                    s.indexRootId = a.id;
                }
                break;
            case kAttributeList:
                s.hasAttributeList = true;
                break;
            default:
                break;
        }
    });
}

}  // namespace tarnwell::ntfsfmt
