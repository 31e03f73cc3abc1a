// tarnwell volumes SOURCE [--gpt] [--advanced [--keep-size] [--range START:END]] [--json]:
// the volumes of a drive or image, from its partition tables or by a search of
// every sector for boot sectors.

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>

#include "cli/Commands.h"
#include "cli/EntryOutput.h"
#include "cli/Terminal.h"
#include "cli/VolumeChoice.h"
#include "core/DisplayText.h"
#include "fs/FileSystemRegistry.h"
#include "partition/PartitionScanner.h"

namespace tarnwell::cli {

namespace {

// Filled by the CLI11 options of AddVolumesCommand and read once by RunVolumes. The range stays
// raw text so RunVolumes can check it and print its own usage message.
struct VolumesOptions {
    std::string source;
    bool gpt = false;
    bool advanced = false;
    bool keepSize = false;
    std::string range;
    bool json = false;
    std::string mapfile;
};

// The file system as the user reads it: a table entry over nothing we know is
// "Unknown", whatever name its table gave it.
std::string ShownFileSystem(const VolumeEntry& v) {
    // Only the text view uses this. JSON rows go through KindNameOf instead.
    return FileSystemByName(v.fileSystem).type == FsType::Unknown ? ShownName(FsType::Unknown) : v.fileSystem;
}

// Prints one volume, either as a JSON object on one line or as a row aligned under PrintHeader's
// titles. index is the 1-based count kept by RunVolumes.
void PrintRow(const VolumeEntry& v, int index, bool json) {
    if (json) {
        nlohmann::json j = {{"index", index},
                            {"name", v.partitionName},
                            {"type", v.partitionType},
                            {"fs", KindNameOf(v.fileSystem)},
                            {"also", nlohmann::json::array()},
                            {"label", v.label},
                            {"start_sector", v.startSector},
                            {"sectors", v.sectorCount},
                            {"sector_size", v.sectorSize},
                            {"size", v.SizeBytes()},
                            {"past_end", v.pastEnd},
                            {"found_by", FoundByName(v.foundBy)}};
        // "also" is created as an empty array above, so the key is present even when alsoHolds is
        // empty.
        for (const std::string& other : v.alsoHolds) j["also"].push_back(KindNameOf(other));
        // dump(-1) keeps the object on one line. The replace handler substitutes bytes that are
        // not valid UTF-8 in names and labels, so dump does not throw on them.
        std::printf("%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    } else {
        std::string notes;
        // Each extra file system found at the same start becomes a note after the label column.
        for (const std::string& other : v.alsoHolds) notes += "  (also " + other + ")";
        if (v.pastEnd) notes += "  (runs past the end of the source)";
        std::printf("%-8d %-12s %-14s %-13lld %-22s %s%s\n", index, ShownFileSystem(v).c_str(),
                    BinarySizeText(v.SizeBytes()).c_str(), static_cast<long long>(v.startSector),
                    v.partitionType.empty() ? "-" : VisibleText(v.partitionType).c_str(),
                    v.label.empty() ? "" : ("\"" + VisibleText(v.label) + "\"").c_str(), notes.c_str());
    }
    // Flushed after each row so a volume shows as soon as the scanner reports it, ahead of later
    // stderr warnings and progress output.
    std::fflush(stdout);
}

// What the user must know about a row beyond its columns, on stderr.
void WarnAbout(const VolumeEntry& v, int index, SectorReader& reader) {
    if (v.pastEnd) {
        // Uses 512 bytes when the entry gives no sector size, so the division below never divides
        // by zero.
        const std::uint64_t unit = v.sectorSize == 0 ? 512 : v.sectorSize;
        // Both sector bounds are inclusive: a start of 2048 with 4096 sectors ends at sector 6143,
        // and a 1 MiB source in 512-byte units ends at sector 2047.
        std::fprintf(stderr,
                     "warning: volume %d runs past the end of the source: its table gives it sectors %lld to %llu, "
                     "the source ends at sector %llu\n",
                     index, static_cast<long long>(v.startSector),
                     static_cast<unsigned long long>(v.startSector + v.sectorCount - 1),
                     static_cast<unsigned long long>(reader.fileLength() / unit - 1));
    }
    if (!v.alsoHolds.empty()) {
        std::string others;
        for (const std::string& other : v.alsoHolds) others += (others.empty() ? "" : ", ") + other;
        // The volume is read as fileSystem, so the first of the other kinds is the one suggested
        // for --fs.
        std::fprintf(stderr, "warning: volume %d holds %s and %s at the same start; it is read as %s (pick the other "
                     "with --fs %s)\n", index, v.fileSystem.c_str(), others.c_str(), v.fileSystem.c_str(),
                     KindNameOf(v.alsoHolds.front()));
    }
}

void PrintHeader(bool json) {
    if (!json)
        std::printf("%-8s %-12s %-14s %-13s %-22s %s\n", "VOLUME", "FILE_SYSTEM", "VOLUME_SIZE", "START_SECTOR", "TYPE",
                    "LABEL");
}

// Runs the listing and returns the exit code: kExitUsage for a bad range or a source that does not
// open, kExitErrors for unreadable sectors or a stopped search, otherwise kExitOk.
int RunVolumes(const VolumesOptions& o) {
    PartitionScanner scanner;
    // Checked before the source is opened, so a bad --range exits with kExitUsage without touching
    // the device.
    if (!o.range.empty()) {
        std::smatch m;
        // At most 18 digits keeps both numbers below the long long limit, so stoll cannot throw
        // here. END must be strictly above START: 0:100 passes, while 100:100 and 100:50 are
        // refused.
        static const std::regex kRange("^([0-9]{1,18}):([0-9]{1,18})$");
        if (!std::regex_match(o.range, m, kRange) || std::stoll(m[2]) <= std::stoll(m[1])) {
            std::fprintf(stderr, "--range wants START:END in sectors with END above START\n");
            return kExitUsage;
        }
        scanner.customStartSector = std::stoll(m[1]);
        scanner.customEndSector = std::stoll(m[2]);
    }

    std::unique_ptr<SectorReader> source;
    if (auto error = OpenSource(o.source, o.mapfile, source)) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return kExitUsage;
    }
    // The source owns this reader for the rest of the function, and the row lambdas below capture
    // this reference.
    SectorReader& reader = *source;

    PrintHeader(o.json);
    int rows = 0;
    bool errors = false;
    // Without --advanced only the partition tables are read. Rows are numbered from 1 in the order
    // the scanner reports them, and rows holds the count for the final message.
    if (!o.advanced) {
        TerminalProgress status(false);  // the table scan is too short for a bar
        scanner.progress = &status;
        scanner.gptFormat = o.gpt;
        scanner.onVolume = [&](const VolumeEntry& v) {
            PrintRow(v, ++rows, o.json);
            WarnAbout(v, rows, reader);
        };
        // A nonzero result from the table scan or any failed sector read marks the run as having
        // errors, but the rows already printed stay listed.
        errors = scanner.ScanPartitionTables(reader) != 0 || reader.FailedSectors() > 0;
        // The scanner counts entries that start past the end instead of reporting them as rows, so
        // they appear only in this warning.
        if (std::uint64_t n = scanner.Summary().entriesPastEnd)
            std::fprintf(stderr, "warning: %llu partition table %s past the end of the source: not listed\n",
                         static_cast<unsigned long long>(n), n == 1 ? "entry starts" : "entries start");
        if (errors) std::fprintf(stderr, "%llu sectors could not be read\n",
                                 static_cast<unsigned long long>(reader.FailedSectors()));
    } else {
        // The sector search can run long, so it gets a progress bar and a JobControl that
        // InterruptGuard holds for the scan, and the scanner reads it through scanner.control.
        TerminalProgress progress;
        JobControl control;
        InterruptGuard guard(control);
        scanner.progress = &progress;
        scanner.control = &control;
        // By default the search jumps over a volume once it is found. --keep-size turns that off,
        // so copies of boot sectors inside a volume are listed as well.
        scanner.skipVolumeSize = !o.keepSize;
        scanner.onVolume = [&](const VolumeEntry& v) {
            progress.Finish();  // the row starts on a line of its own
            PrintRow(v, ++rows, o.json);
            WarnAbout(v, rows, reader);
        };
        scanner.ScanForVolumes(reader);
        // Ends the bar once more so the summary lines below do not share its line.
        progress.Finish();
        const VolumeScanSummary& s = scanner.Summary();
        // A stopped search still lists what it found, but it exits with kExitErrors.
        if (s.stopped) {
            errors = true;
            std::fprintf(stderr, "stopped; the volumes found so far are listed\n");
        }
        if (s.unreadableBlocks > 0 || s.unreadableSectors > 0) {
            errors = true;
            std::fprintf(stderr, "%llu sectors could not be read (in %llu blocks)\n",
                         static_cast<unsigned long long>(s.unreadableSectors),
                         static_cast<unsigned long long>(s.unreadableBlocks));
        }
    }
    // This is reported on stderr, so a JSON reader of stdout sees only the empty output.
    if (rows == 0) std::fprintf(stderr, "no volumes found\n");
    return errors ? kExitErrors : kExitOk;
}

}  // namespace

// Registers the volumes subcommand. The options live in a shared_ptr captured by the callback, so
// they outlive this function until CLI11 parses and runs it. exitCode is written by reference and
// must outlive the parse too.
void AddVolumesCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<VolumesOptions>();
    CLI::App* cmd = app.add_subcommand("volumes", "List the volumes of a drive or image");
    cmd->add_option("SOURCE", o->source, "Device or image file")->required();
    AddMapfileOption(cmd, o->mapfile);
    cmd->add_flag("--gpt", o->gpt, "Read the GPT even without a protective MBR");
    auto* advanced = cmd->add_flag("--advanced", o->advanced, "Search every sector for boot sectors");
    // needs(advanced) makes CLI11 refuse --keep-size, and --range below, unless --advanced is
    // given.
    cmd->add_flag("--keep-size", o->keepSize, "Do not jump over found volumes (lists their backup copies too)")
        ->needs(advanced);
    cmd->add_option("--range", o->range, "Search only sectors START:END")->needs(advanced);
    cmd->add_flag("--json", o->json, "One JSON object per line");
    cmd->callback([o, &exitCode] { exitCode = RunVolumes(*o); });
}

}  // namespace tarnwell::cli
