/*
 * Turns the volume options into a VolumeEntry, returning error text instead of printing it.
 * OpenSource opens the SOURCE and, given a mapfile, puts a MappedReader in front of it.
 * ChooseVolume first range-checks --start and --size-mib and then takes one of three routes. With
 * --volume it uses a row of the partition-table scan. With --start or --fs it builds an entry by
 * hand, detecting the file system at the start sector. Otherwise it uses the whole source, but
 * only when the table scan reports it as a single whole-source volume.
 */
#include "cli/VolumeChoice.h"

#include "device/DdrescueMap.h"
#include "device/SourceOpener.h"

#include <vector>

#include "core/ByteView.h"
#include "core/DisplayText.h"
#include "fs/FileSystemRegistry.h"
#include "partition/PartitionScanner.h"

namespace tarnwell::cli {

void AddVolumeOptions(CLI::App* command, VolumeOptions& o) {
    auto* volume = command->add_option("--volume", o.volumeIndex, "Row N of `tarnwell volumes`")
                       ->check(CLI::PositiveNumber);
    auto* start = command->add_option("--start", o.startSector, "First sector of the volume")
                      ->check(CLI::NonNegativeNumber);
    command->add_option("--size-mib", o.sizeMiB, "Volume size in MiB (with --start)")
        ->needs(start)
        ->check(CLI::PositiveNumber);
    // "auto" goes first, so the help reads "File system: auto|..." followed by each kind joined by
    // "|".
    std::vector<std::string> kinds = FileSystemOptions();
    kinds.insert(kinds.begin(), "auto");
    std::string help = "File system:";
    for (const std::string& k : kinds) help += (k == "auto" ? " " : "|") + k;
    command->add_option("--fs", o.fsKind, help)->check(CLI::IsMember(kinds));
    command->add_flag("--gpt", o.gpt, "Read the GPT even without a protective MBR");
    // --volume and --start name the volume in two different ways, so only one may be given.
    volume->excludes(start);
}

void AddMapfileOption(CLI::App* command, std::string& mapfile) {
    command->add_option("--mapfile", mapfile,
                        "ddrescue mapfile: areas not finished ('+') read as unreadable, never from the source");
}

std::optional<std::string> OpenSource(const std::string& source, const std::string& mapfile,
                                      std::unique_ptr<SectorReader>& reader) {
    SilentPrompter quiet;  // the error below says more than "invalid handle ..."
    OpenedSource opened = OpenSourceReader(source, quiet);
    if (!opened.reader) return opened.error;
    if (!mapfile.empty()) {
        std::string error;
        auto map = ReadDdrescueMap(mapfile, error);
        if (!map) return mapfile + ": " + error;
        // An image shorter than its map is the usual end of a rescue that stopped
        // early; one longer than the map does not belong to it.
        if (map->Size() < opened.reader->fileLength())
            return mapfile + ": the mapfile covers " + std::to_string(map->Size()) + " bytes but " + source +
                   " holds " + std::to_string(opened.reader->fileLength());
        // The reader is wrapped, not replaced, so areas the map marks unfinished read as
        // unreadable instead of reaching the source.
        reader = std::make_unique<MappedReader>(std::move(opened.reader), std::move(*map));
        return std::nullopt;
    }
    reader = std::move(opened.reader);
    return std::nullopt;
}

std::string FileSystemForOption(const std::string& v) {
    const FileSystemInfo& fs = FileSystemByName(v);
    // Empty unless the name is a selectable option and resolves to itself rather than to another
    // kind.
    return fs.option && fs.kind == v ? fs.shown : std::string();
}

namespace {
// --fs picks the parser; a volume that parser reads keeps its own, finer name
// (ext4 under --fs ext, HFSX under --fs hfsplus).
std::string ForcedName(const std::string& option, const std::string& found) {
    const FileSystemInfo& forced = FileSystemByName(option);
    const FileSystemInfo& own = FileSystemByName(found);
    // Only the Ext and HFS+ families have finer names. The detected name is kept when it is read
    // by the same parser as the forced kind; otherwise the option's own shown name is used.
    if (forced.type == FsType::Ext || forced.type == FsType::HfsPlus)
        if (own.parser == forced.parser) return own.shown;
    return FileSystemForOption(option);
}
}  // namespace

namespace {
// The file system whose boot sector or header starts at sector; empty when none.
std::string DetectAt(SectorReader& reader, std::int64_t sector, std::uint32_t unit, std::uint64_t& sectors) {
    // A negative start means no file system; sectors is set only when one is detected.
    if (sector < 0) return {};
    auto m = DetectVolumeAt(reader, std::uint64_t(sector), unit);
    if (!m) return {};
    sectors = m->ExtentIn(unit);
    return ShownName(m->type);
}

// The rows of `tarnwell volumes SOURCE` (the table scan), quietly.
std::vector<VolumeEntry> TableRows(SectorReader& reader, bool gpt) {
    PartitionScanner scanner;
    scanner.gptFormat = gpt;
    scanner.ScanPartitionTables(reader);
    return scanner.Entries();
}

// Numbered from 1, the same numbering --volume takes.
std::string ListRows(const std::vector<VolumeEntry>& rows) {
    std::string text;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const VolumeEntry& v = rows[i];
        text += "  " + std::to_string(i + 1) + "  " + v.fileSystem + "  " + BinarySizeText(v.SizeBytes()) +
                "  start sector " + std::to_string(v.startSector) + "\n";
    }
    return text;
}
}  // namespace

std::optional<std::string> CheckVolumeRange(SectorReader& reader, const VolumeOptions& o) {
    // Compared in sectors and whole MiB, never multiplied out: a start of 2^54
    // sectors or more would overflow the byte offset.
    const std::uint32_t unit = SourceSectorSize(reader);
    // Whole sectors only; a trailing part sector is not counted.
    const std::uint64_t sectors = reader.fileLength() / unit;
    // With 512-byte sectors this is 2048 per MiB; with 4096-byte sectors it is 256.
    const std::uint64_t perMiB = (1u << 20) / unit;
    const std::string extent = "the source holds " + std::to_string(sectors) + " sectors of " + std::to_string(unit) +
                               " bytes (" + std::to_string(reader.fileLength()) + " bytes)";
    if (o.startSector && std::uint64_t(*o.startSector) >= sectors)
        return "--start " + std::to_string(*o.startSector) + " is past the end of the source: " + extent;
    if (o.sizeMiB) {
        // This cannot wrap below zero: a start at or past the end has already returned above.
        std::uint64_t rest = sectors - std::uint64_t(o.startSector.value_or(0));
        // For 3000 sectors of 512 bytes left, 3000 / 2048 rounds up to 2 MiB, so --size-mib 2
        // passes and 3 is refused.
        std::uint64_t restMiB = (rest + perMiB - 1) / perMiB;  // a last part-MiB counts as one
        if (std::uint64_t(*o.sizeMiB) > restMiB)
            return "--size-mib " + std::to_string(*o.sizeMiB) + " runs past the end of the source: " + extent +
                   ", " + std::to_string(restMiB) + " MiB from sector " + std::to_string(o.startSector.value_or(0));
    }
    return std::nullopt;
}

VolumeChoice ChooseVolume(SectorReader& reader, const VolumeOptions& o) {
    VolumeChoice choice;
    if (auto wrong = CheckVolumeRange(reader, o)) {
        choice.error = *wrong;
        return choice;
    }
    if (o.volumeIndex > 0) {
        std::vector<VolumeEntry> rows = TableRows(reader, o.gpt);
        // Rows count from 1, so an index equal to the row count is still valid.
        if (std::size_t(o.volumeIndex) > rows.size()) {
            choice.error = rows.empty() ? "no volumes found in the partition tables; try `tarnwell volumes SOURCE "
                                          "--advanced` and --start SECTOR"
                                        : "there is no volume " + std::to_string(o.volumeIndex) +
                                              "; the volumes are:\n" + ListRows(rows);
            return choice;
        }
        VolumeEntry v = rows[o.volumeIndex - 1];
        // With --fs the row's detected name is replaced, keeping a finer name where ForcedName
        // allows.
        if (o.fsKind != "auto") v.fileSystem = ForcedName(o.fsKind, v.fileSystem);
        // A row of a kind that no parser reads is refused unless the caller allows any kind.
        if (FileSystemByName(v.fileSystem).type == FsType::Unknown && !o.anyKind) {
            choice.error = "can not parse unknown volume";
            return choice;
        }
        choice.volume = v;
        return choice;
    }

    VolumeEntry v;
    std::uint64_t detected = 0;
    v.sectorSize = SourceSectorSize(reader);
    const std::uint64_t deviceSectors = reader.fileLength() / v.sectorSize;
    v.startSector = o.startSector.value_or(0);
    v.foundBy = o.startSector ? FoundBy::Manual : FoundBy::WholeSource;
    std::string kind;
    // With --fs the kind is taken as given even if nothing is detected. The detected extent is
    // discarded, so the size comes from --size-mib or the rest of the source.
    if (o.fsKind != "auto") {
        // Only a family with finer names is worth a look at the volume's start.
        FsType forced = FileSystemByName(o.fsKind).type;
        std::uint64_t ignored = 0;
        std::string found;
        if (forced == FsType::Ext || forced == FsType::HfsPlus) found = DetectAt(reader, v.startSector, v.sectorSize, ignored);
        kind = ForcedName(o.fsKind, found);
    } else if (o.startSector) {
        kind = DetectAt(reader, v.startSector, v.sectorSize, detected);
        if (kind.empty()) {
            choice.error = "no known file system starts at sector " + std::to_string(v.startSector);
            return choice;
        }
    } else {
        // The whole source is the volume when the table scan takes it for one
        // (a boot sector at sector 0 that is no MBR); else the user must pick.
        std::vector<VolumeEntry> rows = TableRows(reader, o.gpt);
        if (rows.size() == 1 && rows[0].foundBy == FoundBy::WholeSource) {
            choice.volume = rows[0];
            return choice;
        }
        choice.error = rows.empty()
                           ? "the source does not begin with a volume and its partition tables list none; "
                             "find one with `tarnwell volumes SOURCE --advanced` and choose it with --start SECTOR"
                           : "the source does not begin with a volume; pick one with --volume N:\n" + ListRows(rows);
        return choice;
    }
    v.fileSystem = kind;
    // Clamped to 0 rather than wrapping when the start lies at or past the end.
    std::uint64_t available = deviceSectors > std::uint64_t(v.startSector) ? deviceSectors - v.startSector : 0;
    // Size precedence is --size-mib, then the detected extent, then the rest of the source. For
    // example, --size-mib 100 with 512-byte sectors gives 100 × 2048 = 204800 sectors.
    v.sectorCount = o.sizeMiB ? std::uint64_t(*o.sizeMiB) * ((1u << 20) / v.sectorSize) : (detected ? detected : available);
    v.sizeText = MiBSizeText(v.sectorCount * v.sectorSize, "  ");
    choice.volume = v;
    return choice;
}

}  // namespace tarnwell::cli
