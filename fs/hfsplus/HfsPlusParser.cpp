/*
 * Builds the browsable catalog of an HFS+ or HFSX volume and answers per-row questions about it.
 * Scan resets every table, reads the volume header and then, in a fixed order, the extents tree,
 * the catalog leaf chain, the attributes and, in Deep mode, a volume-wide search for catalog
 * leaves. Only then are hard links and sizes resolved, resource-fork rows added and the
 * parent/child links built. The per-row queries all look rows up in the same entry map and take
 * dates, modes and owners from DataOwner rather than the row itself, so a hard link or a resource
 * fork shows the file that holds its bytes.
 */
#include "fs/hfsplus/HfsPlusParser.h"

#include <ctime>

#include "core/DisplayText.h"

namespace tarnwell {

namespace {
// Seconds from 1904-01-01 to 1970-01-01, both UTC.
constexpr std::int64_t kHfsEpochOffset = 2082844800;

// 0 is a date never set, not 1904.
FileTime HfsTime(std::uint32_t date) {
    // The stored value counts seconds since 1904, so subtracting the offset gives Unix time: a
    // date of 2082844800 becomes Unix 0, and a date of 0 becomes an empty FileTime.
    return date == 0 ? FileTime{} : FileTime::Utc(std::int64_t(date) - kHfsEpochOffset);
}

// Unlike HfsTime, this gives text in the local time zone to the minute. It is empty for an unset
// date or when localtime_r cannot convert the value.
std::string LocalClockText(std::uint32_t date) {
    if (date == 0) return {};
    std::time_t t = static_cast<std::time_t>(std::int64_t(date) - kHfsEpochOffset);
    std::tm tm{};
    if (::localtime_r(&t, &tm) == nullptr) return {};
    return FormatDateTimeText(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min);
}

// Only the nine permission bits are tested; type bits above them are ignored. The text follows the
// table's order, so mode 0755 (0x1ED) gives "-Owner:X-Owner:W-Owner:R-OX-OR-GX-GR".
std::string PermissionText(std::uint16_t mode) {
    static const std::pair<std::uint16_t, const char*> bits[] = {
        {0x040, "-Owner:X"}, {0x080, "-Owner:W"}, {0x100, "-Owner:R"}, {0x001, "-OX"}, {0x002, "-OW"},
        {0x004, "-OR"},      {0x008, "-GX"},      {0x010, "-GW"},      {0x020, "-GR"}};
    std::string s;
    for (const auto& [bit, text] : bits)
        if (mode & bit) s += text;
    return s;
}
}  // namespace

HfsPlusParser::HfsPlusParser(ParserLinks links) : FileSystemParser(std::move(links)) {}

// On any failure the previous volumeHeader and blockSize stay as they were; both are copied only
// after DecodeVolumeHeader accepts the 512 bytes.
bool HfsPlusParser::ReadVolumeHeader() {
    if (!links_.view) return false;
    std::vector<std::uint8_t> header(512);
    if (!links_.view.ReadAt(kVolumeHeaderOffset, header.data(), header.size())) return false;
    auto decoded = DecodeVolumeHeader(ByteView(header));
    if (!decoded) return false;
    volumeHeader = *decoded;
    blockSize = volumeHeader.blockSize;
    return true;
}

// Everything an earlier scan left behind is cleared first, so a second call with another mode
// starts from nothing.
bool HfsPlusParser::Scan(RecoveryMode mode) {
    if (!links_.view) return false;
    entries.clear();
    allocationLoaded_ = allocationKnown_ = false;
    allocation_.clear();
    catalogNodes.clear();
    extentsNodes.clear();
    overflowIndex.clear();
    decmpfs_.clear();
    catalogNodeSize = extentsNodeSize = 0;
    orphanKey = 0;
    if (!ReadVolumeHeader()) return false;
    // Every mode other than Standard also searches the whole volume for catalog leaves.
    deepScan = mode != RecoveryMode::Standard;
    // A damaged extents tree only costs the files that need it.
    ReadExtentsNodes();
    const bool catalogRead = ReadCatalogNodes();
    // Without a readable leaf chain a Standard scan fails, while a deep scan still has the volume
    // search to fall back on.
    if (!catalogRead && !deepScan) return false;
    ReadAttributes();
    // A deep scan fails only when neither the leaf chain nor the volume search yielded a catalog.
    if (deepScan && !ScanCatalogNodes() && !catalogRead) return false;
    Status(Event(Step::ParentChild));
    // Links and sizes are resolved before resource rows are added, and LinkCatalog runs last so
    // that those added rows are linked into the tree as well.
    ResolveLinksAndSizes();
    AddResourceRows();
    LinkCatalog();
    return true;
}

const CatalogEntry* HfsPlusParser::Find(RowId row) const {
    auto it = entries.find(row);
    return it == entries.end() ? nullptr : &it->second;
}

RowId HfsPlusParser::FirstChild(RowId row) const {
    const CatalogEntry* e = Find(row);
    return e ? e->firstChild : kNoRow;
}

RowId HfsPlusParser::NextSibling(RowId row) const {
    // The root never has siblings, whatever its entry stores.
    if (row == kRootFolderId) return kNoRow;
    const CatalogEntry* e = Find(row);
    return e ? e->nextSibling : kNoRow;
}

// A resource row maps back to its file and can give nullptr when that file is absent; a hard link
// whose target is missing falls back to the link itself.
const CatalogEntry* HfsPlusParser::DataOwner(const CatalogEntry& e) const {
    if (e.resourceRow) return Find(e.cnid - kResourceRowBase);
    if (e.linkTarget != 0)
        if (const CatalogEntry* target = Find(e.linkTarget)) return target;
    return &e;
}

EntryInfo HfsPlusParser::Info(RowId row) const {
    EntryInfo info;
    const CatalogEntry* e = Find(row);
    if (e == nullptr) return info;
    const CatalogEntry* owner = DataOwner(*e);
    if (owner == nullptr) owner = e;
    info.id = row;
    info.name = row == kRootFolderId ? links_.rootFolderName : e->name;
    info.folder = e->Folder();
    info.deleted = e->deleted;
    info.orphan = e->orphan;
    // The size comes from the row itself, not from its owner, because logicalSize already holds
    // the size to be shown.
    info.size = info.folder ? 0 : e->logicalSize;
    // During a deep scan the row keyed orphanKey gets no dates.
    if (e->cnid != orphanKey || !deepScan) {
        info.created = HfsTime(owner->createDate);
        info.modified = HfsTime(owner->contentModDate);
        info.accessed = HfsTime(owner->accessDate);
        info.changed = HfsTime(owner->attributeModDate);
    }
    info.attributes = PermissionText(owner->fileMode);
    // A hard link is its iNode file, as fls numbers it.
    if (e->linkTarget != 0 && owner != e) info.inode = std::to_string(owner->cnid);
    info.mode = owner->fileMode;
    info.uid = owner->ownerId;
    info.gid = owner->groupId;
    return info;
}

// Folders get no detail texts. The order is creation, access, content modification, then
// permissions.
DetailTexts HfsPlusParser::FormatTimes(RowId row) const {
    const CatalogEntry* e = Find(row);
    if (e == nullptr || e->Folder()) return {};
    const CatalogEntry* owner = DataOwner(*e);
    if (owner == nullptr) return {};
    return {LocalClockText(owner->createDate), LocalClockText(owner->accessDate), LocalClockText(owner->contentModDate),
            PermissionText(owner->fileMode)};
}

std::string HfsPlusParser::FormatSize(RowId row) const {
    const CatalogEntry* e = Find(row);
    return e ? FormatSizeText(e->logicalSize) : std::string();
}

OutputTimes HfsPlusParser::TimesOf(RowId row) const {
    const CatalogEntry* e = Find(row);
    if (e == nullptr) return {};
    const CatalogEntry* owner = DataOwner(*e);
    if (owner == nullptr) return {};
    // The content modification date is the file's last write; the attribute
    // modification date only tells when its metadata changed.
    return {HfsTime(owner->accessDate), HfsTime(owner->contentModDate)};
}

}  // namespace tarnwell
