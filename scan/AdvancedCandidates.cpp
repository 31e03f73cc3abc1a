/*
 * Runs the advanced mode's table search for one volume and turns its results into the words that
 * lists, status line and end message show. FindAdvancedCandidates sizes the volume, runs a
 * TableFinder over the volume's view and, for NTFS, also asks an NtfsParser for MFT candidates.
 * The text helpers only map a TableKind or an evidence record to a string and share no state.
 */
#include "scan/AdvancedCandidates.h"

#include <algorithm>

#include "fs/ntfs/NtfsParser.h"

namespace tarnwell {

// The size is capped at what the source holds past the volume's start. A volume at byte 1,000,000
// on a 1,500,000-byte source, recorded at 800,000 bytes, gives 500,000. A recorded size of zero is
// taken as unknown, and the rest of the source is used; a start past the source's end gives zero.
std::uint64_t AdvancedVolumeSize(const SectorReader& reader, const VolumeEntry& volume) {
    const std::uint64_t base = volume.StartByte();
    const std::uint64_t length = reader.fileLength() > base ? reader.fileLength() - base : 0;
    return volume.SizeBytes() != 0 ? std::min(volume.SizeBytes(), length) : length;
}

TableCandidates FindAdvancedCandidates(SectorReader& reader, const VolumeEntry& volume, TableKind kind,
                                       int maximum, ProgressSink& progress, Prompter& prompter,
                                       JobControl* control) {
    const std::uint64_t volumeSize = AdvancedVolumeSize(reader, volume);
    const VolumeView view = ViewOf(reader, volume);
    TableFinder finder(view, volumeSize, kind, progress, control);
    TableCandidates found = finder.Find(maximum);
    // The MFT search is skipped when a stop came during the table search, so only the finder's
    // results are kept.
    if (kind == TableKind::Ntfs && !(control != nullptr && control->StopRequested())) {
        ParserLinks links;
        links.view = view;
        links.volume = volume;
        links.progress = &progress;
        links.prompter = &prompter;
        links.control = control;
        NtfsParser parser(links);
        parser.FindMftCandidates(static_cast<std::uint64_t>(CandidateLimit(maximum)));
        // The MFT record offsets go after the finder's tables, so the finder's candidates keep the
        // front of the list.
        for (const MftCandidate& c : parser.MftCandidates()) found.tables.push_back(c.entry.recordOffset);
    }
    // The flag is checked once at the end, so it covers a stop during either search.
    if (control != nullptr && control->StopRequested()) found.stopped = true;
    return found;
}

std::string TableEntryText(TableKind kind, std::size_t index) {
    // exFAT tables are named FAT64; any kind not listed falls to the plain FAT prefix.
    const char* prefix = kind == TableKind::Ntfs    ? "MFT_ENTRY:"
                         : kind == TableKind::Fat32 ? "FAT32_ENTRY:"
                         : kind == TableKind::ExFat ? "FAT64_ENTRY:"
                                                    : "FAT_ENTRY:";
    return prefix + std::to_string(index);
}

std::string HeapEntryText(std::size_t index) { return "HEAP_OFFSET_ENTRY:" + std::to_string(index); }

std::string TableListLabel(TableKind kind) {
    switch (kind) {
        case TableKind::Fat12:
        case TableKind::Fat16: return "Total fat16 Entries Found:";
        case TableKind::ExFat: return "Total fat64 Entries Found:";
        // NTFS and FAT32 both fall to this default label.
        default: return "TFS :";
    }
}

std::string FinderStartStatus(TableKind kind) {
    switch (kind) {
        case TableKind::Ntfs: return "ntfs partition selected....";
        case TableKind::Fat12:
        case TableKind::Fat16: return "Finding Fat entries....";
        case TableKind::ExFat: return "Finding Fat64 entries....";
        // FAT32 falls here, so its search starts with no status text.
        default: return "";
    }
}

namespace {
// The separator goes only between parts, because text is empty only before the first one. An empty
// list gives none, so every evidence text names something.
std::string Joined(const std::vector<std::string>& parts, const char* none) {
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : "; ") + p;
    return text.empty() ? none : text;
}
// Folders(1) gives "1 folder in place", and Folders(3) gives "3 folders in place".
std::string Folders(std::uint32_t n) { return std::to_string(n) + (n == 1 ? " folder" : " folders") + " in place"; }
std::string Nested(std::uint32_t n) { return std::to_string(n) + " inside their parent"; }
}  // namespace

// Parts come in a fixed order: copy, data, fit, boot. A copyAt of zero counts as no copy.
std::string EvidenceText(const TableEvidence& e, bool exfat) {
    std::vector<std::string> parts;
    if (e.copyAt != 0) parts.push_back("equal copy at " + std::to_string(e.copyAt));
    if (e.dataFollows) parts.push_back("cluster 2 follows the copies");
    if (e.fits) parts.push_back(exfat ? "room for the heap's clusters" : "size fits the clusters");
    if (e.boot) parts.push_back("boot sector");
    return Joined(parts, "signature only");
}

std::string EvidenceText(const ClusterEvidence& e) {
    std::vector<std::string> parts;
    if (e.folders != 0) parts.push_back(Folders(e.folders));
    if (e.nested != 0) parts.push_back(Nested(e.nested));
    if (e.tableFits) parts.push_back("table size fits");
    if (e.rootEntries) parts.push_back("root entries agree");
    if (e.boot) parts.push_back("boot sector");
    return Joined(parts, "none");
}

std::string EvidenceText(const HeapEvidence& e) {
    std::vector<std::string> parts;
    if (e.folders != 0) parts.push_back(Folders(e.folders));
    if (e.nested != 0) parts.push_back(Nested(e.nested));
    if (e.rootEntries) parts.push_back("root entries agree");
    if (e.boot) parts.push_back("boot sector");
    return Joined(parts, "none");
}

// Only FAT32 with no tables gets the message pointing to raw recovery, with an empty status. exFAT
// also gives the count of heap candidates.
FinderReport FinderEndReport(TableKind kind, const TableCandidates& found) {
    const std::string tables = std::to_string(found.tables.size());
    const std::string choose = ". Choose in the list (the first is the most likely) and press Next.";
    const std::string done = "The search is done. Choose in the lists and press Next.";
    switch (kind) {
        case TableKind::Ntfs:
            return {"Candidates for the start of the MFT: " + tables + choose, done};
        case TableKind::Fat32:
            if (found.tables.empty())
                return {"No FAT was found on this volume. Go Back and try raw recovery, which needs no file system.", ""};
            return {"Candidates for the start of the FAT: " + tables + choose, done};
        case TableKind::ExFat:
            return {"Candidates for the start of the FAT: " + tables + "; for the cluster heap: " +
                        std::to_string(found.heaps.size()) +
                        ". Choose one of each (the first is the most likely) and press Next.",
                    done};
        default:
            return {"Candidates for the start of the FAT: " + tables + choose, done};
    }
}

}  // namespace tarnwell
