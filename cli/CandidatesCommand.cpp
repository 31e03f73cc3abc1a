// tarnwell candidates SOURCE [VOLUME] [--max N] [--json]: what the advanced
// mode would offer for a damaged volume: where its table (FAT or MFT) may
// begin, the cluster sizes, and for exFAT the cluster heap's start, each entry
// with its byte position from the volume start.

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "cli/VolumeChoice.h"
#include "fs/FileSystemRegistry.h"
#include "scan/AdvancedCandidates.h"

namespace tarnwell::cli {

namespace {

// Filled by the option parser in AddCandidatesCommand and read once by RunCandidates; max keeps
// its default of 3 unless --max is given, and is passed as it stands to FindAdvancedCandidates.
struct CandidatesOptions {
    std::string source;
    VolumeOptions volume;
    int max = 3;
    bool json = false;
    std::string mapfile;
};

// Gives the one word used both in the JSON "boot" field and on the closing BOOT_SECTOR line; any
// source other than Primary or Backup is printed as "none".
const char* BootSourceName(BootSource s) {
    return s == BootSource::Primary ? "primary" : s == BootSource::Backup ? "backup" : "none";
}

// "exFAT table 0", "NTFS MFT 2": the row's --table index under the volume's shown name.
std::string TableLabel(const VolumeEntry& volume, std::size_t i) {
    // Only an NTFS volume's rows are called MFT; every other file system's rows are called table,
    // with the file system's shown name in front.
    const FileSystemInfo& fs = FileSystemByName(volume.fileSystem);
    return std::string(fs.shown) + (fs.type == FsType::Ntfs ? " MFT " : " table ") + std::to_string(i);
}

// Opens the source, picks one volume, checks that the advanced mode reads its file system,
// searches for candidates and prints them as one JSON object or as column tables. Bad input gives
// kExitUsage before any search; a stop or unreadable sectors give kExitErrors after printing.
int RunCandidates(const CandidatesOptions& o) {
    std::unique_ptr<SectorReader> source;
    // On failure OpenSource returns the message, and source is used only past this check.
    if (auto error = OpenSource(o.source, o.mapfile, source)) {
        std::fprintf(stderr, "%s\n", error->c_str());
        return kExitUsage;
    }
    VolumeChoice choice = ChooseVolume(*source, o.volume);
    if (!choice.volume) {
        std::fprintf(stderr, "%s\n", choice.error.c_str());
        return kExitUsage;
    }
    const VolumeEntry& volume = *choice.volume;
    TableKind kind;
    // TableKindForName succeeds only for the file systems the advanced mode reads; otherwise the
    // message uses the registry's shown name, or the volume's raw name in quotes when the registry
    // does not know it.
    if (!TableKindForName(volume.fileSystem, kind)) {
        std::fprintf(stderr, "the advanced mode reads NTFS, FAT12, FAT16, FAT32 and exFAT volumes, not %s\n",
                     FileSystemByName(volume.fileSystem).type == FsType::Unknown
                         ? ("\"" + volume.fileSystem + "\"").c_str()
                         : FileSystemByName(volume.fileSystem).shown);
        return kExitUsage;
    }
    TerminalProgress progress;
    CliPrompter prompter;
    JobControl control;
    // The guard ties an interrupt to control, so a stop ends the search early; found.stopped then
    // reports it, and the lists found so far are still printed below.
    InterruptGuard guard(control);
    TableCandidates found = FindAdvancedCandidates(*source, volume, kind, o.max, progress, prompter, &control);
    // Ends the progress display before any result is written to stdout.
    progress.Finish();

    const bool exfat = kind == TableKind::ExFat;
    // exFAT values are shifts of 512 bytes, so shift 3 gives 4096; shifts above 16 give 0 bytes.
    // Other values are sectors per cluster at a fixed 512 bytes, so 8 gives 4096.
    auto clusterBytes = [exfat](std::uint32_t v) {
        return exfat ? (v <= 16 ? 512ull << v : 0) : 512ull * v;
    };
    if (o.json) {
        nlohmann::json j;
        j["fs"] = KindNameOf(volume.fileSystem);
        j["boot"] = BootSourceName(found.boot.source);
        j["stopped"] = found.stopped;
        j["tables"] = nlohmann::json::array();
        for (std::size_t i = 0; i < found.tables.size(); ++i) {
            nlohmann::json t = {{"index", i}, {"name", TableLabel(volume, i)}, {"position", found.tables[i]}};
            // An evidence list can be shorter than its candidate list; a row with no evidence gets
            // no "score" or "evidence" keys here, and "-" with a blank column in the text tables.
            if (i < found.tableEvidence.size()) {
                const TableEvidence& e = found.tableEvidence[i];
                t["score"] = e.Score();
                t["evidence"] = {{"copy_at", e.copyAt},
                                 {"data_follows", e.dataFollows},
                                 {"fits", e.fits},
                                 {"boot", e.boot},
                                 {"text", EvidenceText(e, exfat)}};
            }
            j["tables"].push_back(t);
        }
        j["cluster_sizes"] = found.clusterSizes;
        // Tells a JSON reader how to read each "value"; the "bytes" field of each cluster entry is
        // already converted by clusterBytes.
        j["cluster_size_unit"] = exfat ? "shift" : "sectors";
        j["clusters"] = nlohmann::json::array();
        for (std::size_t i = 0; i < found.clusterSizes.size(); ++i) {
            nlohmann::json c = {{"index", i}, {"value", found.clusterSizes[i]}, {"bytes", clusterBytes(found.clusterSizes[i])}};
            if (i < found.clusterEvidence.size()) {
                const ClusterEvidence& e = found.clusterEvidence[i];
                c["score"] = e.Score();
                c["evidence"] = {{"folders", e.folders},
                                 {"nested", e.nested},
                                 {"table_fits", e.tableFits},
                                 {"root_entries", e.rootEntries},
                                 {"boot", e.boot},
                                 {"text", EvidenceText(e)}};
            }
            j["clusters"].push_back(c);
        }
        // Only exFAT has a cluster heap whose start is searched for, so other file systems get no
        // "heaps" key at all.
        if (exfat) {
            j["heaps"] = nlohmann::json::array();
            for (std::size_t i = 0; i < found.heaps.size(); ++i) {
                nlohmann::json h = {{"index", i}, {"name", "heap " + std::to_string(i)}, {"position", found.heaps[i]}};
                if (i < found.heapEvidence.size()) {
                    const HeapEvidence& e = found.heapEvidence[i];
                    h["score"] = e.Score();
                    h["evidence"] = {{"folders", e.folders},
                                     {"nested", e.nested},
                                     {"root_entries", e.rootEntries},
                                     {"boot", e.boot},
                                     {"text", EvidenceText(e)}};
                }
                j["heaps"].push_back(h);
            }
        }
        std::printf("%s\n", j.dump().c_str());
    } else {
        // Best first: the first row of each list is what --mode advanced takes by default.
        auto score = [](const auto& evidence, std::size_t i) {
            // Generic over the three evidence types; a row past the end of its evidence list
            // scores "-".
            return i < evidence.size() ? std::to_string(evidence[i].Score()) : std::string("-");
        };
        auto why = [](const auto& evidence, std::size_t i, auto text) {
            // EvidenceText is passed in as a lambda because the table evidence's text also needs
            // the exFAT flag while heap and cluster evidence do not.
            return i < evidence.size() ? text(evidence[i]) : std::string();
        };
        std::printf("%-22s %-12s %-6s %s\n", "TABLE", "POSITION", "SCORE", "EVIDENCE");
        for (std::size_t i = 0; i < found.tables.size(); ++i)
            std::printf("%-22s %-12llu %-6s %s\n", TableLabel(volume, i).c_str(),
                        static_cast<unsigned long long>(found.tables[i]), score(found.tableEvidence, i).c_str(),
                        why(found.tableEvidence, i, [exfat](const TableEvidence& e) { return EvidenceText(e, exfat); })
                            .c_str());
        if (exfat) {
            std::printf("%-22s %-12s %-6s %s\n", "HEAP", "POSITION", "SCORE", "EVIDENCE");
            for (std::size_t i = 0; i < found.heaps.size(); ++i)
                std::printf("%-22s %-12llu %-6s %s\n", ("heap " + std::to_string(i)).c_str(),
                            static_cast<unsigned long long>(found.heaps[i]), score(found.heapEvidence, i).c_str(),
                            why(found.heapEvidence, i, [](const HeapEvidence& e) { return EvidenceText(e); }).c_str());
        }
        std::printf("%-22s %-12s %-6s %s\n", exfat ? "CLUSTER  SHIFT" : "CLUSTER  SECTORS", "BYTES", "SCORE",
                    "EVIDENCE");
        for (std::size_t i = 0; i < found.clusterSizes.size(); ++i) {
            char label[32];
            // For example "cluster 0   8": the row index padded to three columns, then the raw
            // value (shift or sectors) from the header.
            std::snprintf(label, sizeof label, "cluster %-3zu %u", i, found.clusterSizes[i]);
            std::printf("%-22s %-12llu %-6s %s\n", label, clusterBytes(found.clusterSizes[i]),
                        score(found.clusterEvidence, i).c_str(),
                        why(found.clusterEvidence, i, [](const ClusterEvidence& e) { return EvidenceText(e); }).c_str());
        }
        std::printf("BOOT_SECTOR %s\n", BootSourceName(found.boot.source));
    }
    if (found.stopped) std::fprintf(stderr, "stopped; the candidates found so far are listed\n");
    if (found.tables.empty()) std::fprintf(stderr, "no table found\n");
    std::uint64_t bad = source->FailedSectors();
    if (bad > 0) std::fprintf(stderr, "%llu sectors could not be read\n", static_cast<unsigned long long>(bad));
    // A stop or any unreadable sector makes the exit code kExitErrors even when candidates were
    // printed; finding no table only adds a message and still returns kExitOk.
    return found.stopped || bad > 0 ? kExitErrors : kExitOk;
}

}  // namespace

void AddCandidatesCommand(CLI::App& app, int& exitCode) {
    // The options live in a shared_ptr captured by the callback, so they outlive this function;
    // exitCode is captured by reference and must outlive the parse.
    auto o = std::make_shared<CandidatesOptions>();
    CLI::App* cmd = app.add_subcommand("candidates", "Where a damaged volume's table, clusters and heap may lie");
    cmd->add_option("SOURCE", o->source, "Device or image file")->required();
    AddVolumeOptions(cmd, o->volume);
    AddMapfileOption(cmd, o->mapfile);
    cmd->add_option("--max", o->max, "At most N table (and heap) candidates; below 1 counts as 3");
    cmd->add_flag("--json", o->json, "One JSON object");
    cmd->callback([o, &exitCode] { exitCode = RunCandidates(*o); });
}

}  // namespace tarnwell::cli
