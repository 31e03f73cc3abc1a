// tarnwell carve SOURCE [VOLUME] [--mode standard|deep] [--formatted] [--signatures FILE] [--no-defaults]
//                [--keep-partial] [--out DIR] [--json] [--workers N]
// On a chosen volume, a carved file that starts where one of the volume's
// entries began is named, placed and dated after that entry.

#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "carve/CarveNames.h"
#include "carve/CarveOutput.h"
#include "carve/Carver.h"
#include "carve/DefaultSignatures.h"
#include "cli/Commands.h"
#include "cli/EntryOutput.h"
#include "cli/Terminal.h"
#include "cli/VolumeChoice.h"
#include "partition/PartitionScanner.h"
#include "fs/OutputWriter.h"

namespace tarnwell::cli {

namespace {

// Filled by the option parser in AddCarveCommand; chunkKiB 0 leaves the Carver's own chunk size,
// while workers is always copied into the engine as it stands.
struct CarveOptions {
    std::string source;
    VolumeOptions volume;
    std::string signatures;
    bool noDefaults = false;
    bool keepPartial = false;
    std::string out;
    bool json = false;
    std::string mapfile;
    std::string mode = "standard";
    bool formatted = false;
    unsigned workers = 0;
    std::uint64_t chunkKiB = 0;
};

// Opens the source, works out the byte range to carve, optionally scans the chosen volume's
// entries to name carved files, loads the signatures, then carves and prints one line per found
// file followed by a summary on stderr.
int RunCarve(const CarveOptions& o) {
    std::unique_ptr<SectorReader> source;
    if (auto problem = OpenSource(o.source, o.mapfile, source)) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return kExitUsage;
    }
    SectorReader& reader = *source;
    // Carving needs no file system: the whole source unless a volume is chosen.
    VolumeEntry volume;
    // Without a volume choice the whole device is carved, with the VolumeEntry's other fields left
    // at their defaults.
    volume.sectorCount = reader.deviceSectorCount();
    if (o.volume.volumeIndex > 0) {
        VolumeChoice choice = ChooseVolume(reader, o.volume);
        if (!choice.volume) {
            std::fprintf(stderr, "%s\n", choice.error.c_str());
            return kExitUsage;
        }
        volume = *choice.volume;
    } else if (o.volume.startSector) {
        // A range given by start sector (and optional size) bypasses the partition table; the
        // sector count comes from the file length. With 512-byte sectors perMiB is 2048, so a 10
        // MiB size allows at most 20480 sectors, and a start past the end leaves 0.
        if (auto wrong = CheckVolumeRange(reader, o.volume)) {
            std::fprintf(stderr, "%s\n", wrong->c_str());
            return kExitUsage;
        }
        volume.sectorSize = SourceSectorSize(reader);
        volume.startSector = *o.volume.startSector;
        const std::uint64_t sectors = reader.fileLength() / volume.sectorSize;
        std::uint64_t rest = sectors > std::uint64_t(volume.startSector) ? sectors - std::uint64_t(volume.startSector) : 0;
        const std::uint64_t perMiB = (1u << 20) / volume.sectorSize;
        volume.sectorCount = o.volume.sizeMiB ? std::min<std::uint64_t>(rest, std::uint64_t(*o.volume.sizeMiB) * perMiB) : rest;
    }
    // The bytes after the last whole sector belong to the volume too.
    const VolumeView view = volume.startSector == 0 && !o.volume.sizeMiB && o.volume.volumeIndex == 0
                                ? VolumeView(reader)
                                : ViewOf(reader, volume);

    TerminalProgress progress;
    JobControl control;
    InterruptGuard guard(control);
    // The volume's own entries name what is carved where they began.
    std::unique_ptr<CarveNames> names;
    // Entries are looked for only when the user named a volume, by index or by start sector, never
    // for the whole source.
    if (o.volume.volumeIndex > 0 || o.volume.startSector) {
        // For a start sector the volume is chosen again to find a file system there; names are
        // used only if that volume starts at the carved range's start, so the entries' positions
        // match the carve's positions.
        VolumeChoice named = o.volume.volumeIndex > 0 ? VolumeChoice{volume, {}} : ChooseVolume(reader, o.volume);
        if (named.volume && named.volume->startSector == volume.startSector) {
            progress.Report(Event(Step::FindingEntries).Kind(named.volume->fileSystem));
            names = CarveNames::ScanVolume(ViewOf(reader, *named.volume), *named.volume, o.mode == "deep" ? RecoveryMode::Deep : RecoveryMode::Standard,
                                           o.formatted, &control);
            // The same control is handed to the carve next, so it is reset after the entry scan.
            control.Reset();
        }
    }

    Carver engine;
    engine.keepPartial = o.keepPartial;
    engine.workers = o.workers;
    // KiB to bytes: 64 becomes 65536.
    if (o.chunkKiB > 0) engine.chunkBytes = o.chunkKiB << 10;
    // Reasons for refused signatures from the defaults, from parsing the user's file and from the
    // engine are gathered and printed together; they warn but do not stop the carve.
    std::vector<std::string> refused;
    if (!o.noDefaults) {
        SignatureFile defaults = ParseSignatureFile(DefaultSignatureFileBytes());
        auto r = engine.AddSignatures(defaults.records);
        refused.insert(refused.end(), r.begin(), r.end());
    }
    if (!o.signatures.empty()) {
        SignatureFile user = ReadSignatureFile(o.signatures);
        // A signature file that cannot be parsed at all is a usage error, unlike single refused
        // records.
        if (!user.error.empty()) {
            std::fprintf(stderr, "%s: %s\n", o.signatures.c_str(), user.error.c_str());
            return kExitUsage;
        }
        for (const auto& why : user.refused) refused.push_back(o.signatures + ": " + why);
        auto r = engine.AddSignatures(user.records);
        refused.insert(refused.end(), r.begin(), r.end());
    }
    for (const auto& why : refused) std::fprintf(stderr, "refused %s\n", why.c_str());
    // With --no-defaults and no accepted user signatures nothing is left to look for.
    if (engine.Settings().empty()) {
        std::fprintf(stderr, "no signature types to look for\n");
        return kExitUsage;
    }

    std::unique_ptr<OutputWriter> writer;
    std::unique_ptr<CarveOutput> output;
    if (!o.out.empty()) {
        writer = std::make_unique<OutputWriter>(o.out);
        writer->RefuseSource(o.source);
        // Any problem of the writer, including one raised by RefuseSource, ends the command before
        // carving starts.
        if (auto problem = writer->Problem()) {
            std::fprintf(stderr, "%s\n", problem->c_str());
            return kExitUsage;
        }
        output = std::make_unique<CarveOutput>(*writer);
    }

    progress.Report(Event(Step::Carving));
    // A stop mid-file discards that file instead of leaving it cut short.
    if (writer) writer->SetStop(&control);
    std::uint64_t written = 0, named = 0, leftByStop = 0;
    // Called once per found file; each call prints its line and, with --out, writes the file.
    engine.CarveVolume(view, progress, &control, [&](const FoundFile& f) {
        std::string ext = engine.Extension(f), category = engine.Category(f);
        // Bytes from the start of the source: a volume at 1048576 with a file 4096 bytes into it
        // gives 1052672.
        std::int64_t offset = static_cast<std::int64_t>(view.offset()) + f.start;
        CarvedItem item{f.start, f.length, ext, category, {}, f.partial, f.unverified, f.pieces};
        std::optional<CarveClaim> claim;
        if (names) claim = names->NameItem(f, view.length(), item);
        if (claim) ++named;
        std::string relative;
        if (output) {
            // Write returns the path relative to the output folder, empty when the file was not
            // written.
            relative = output->Write(view, item, offset);
            if (!relative.empty()) ++written;
        }
        // The files the workers had found when the stop came are still
        // listed; they were not written because of the stop, not a fault.
        const bool stoppedBefore = output && relative.empty() && control.StopRequested();
        if (stoppedBefore) ++leftByStop;
        // The checks are in order: a stop outranks a write failure, which outranks partial, which
        // outranks unverified.
        const char* status = stoppedBefore                   ? "stopped"
                             : output && relative.empty() ? "failed"
                             : f.partial                 ? "partial"
                             : f.unverified              ? "unverified"
                                                         : "ok";
        if (o.json) {
            nlohmann::json j = {{"offset", offset}, {"type", ext}, {"category", category},
                                {"size", item.length}, {"status", status}};
            if (claim) {
                j["name"] = claim->name;
                j["path"] = claim->Path();
                j["id"] = claim->id;
                j["deleted"] = claim->deleted;
            }
            // Present only with --out, and empty when this file was not written.
            if (writer) j["file"] = relative;
            if (!f.pieces.empty()) {
                // Where each piece lies, in bytes from the start of the source.
                nlohmann::json pieces = nlohmann::json::array();
                for (const CarvePiece& p : f.pieces)
                    pieces.push_back({static_cast<std::int64_t>(view.offset() + p.start), p.length});
                j["pieces"] = pieces;
            }
            std::printf("%s\n", j.dump().c_str());
        } else {
            // Shows the written path first, else the path of the entry the file was named after,
            // else nothing.
            const std::string shown = !relative.empty() ? relative : claim ? claim->Path() : std::string();
            std::printf("%-24s %-16s %12lld  %s%s%s\n", engine.ItemName(f).c_str(), category.c_str(),
                        static_cast<long long>(item.length), status, shown.empty() ? "" : "  ",
                        VisibleText(shown).c_str());
        }
        // Each file's line is flushed as soon as it is found, so output shows up while the carve
        // is still running.
        std::fflush(stdout);
    });
    progress.Finish();

    const CarveSummary& s = engine.Summary();
    std::fprintf(stderr, "%s%llu files found", s.stopped ? "stopped: " : "",
                 static_cast<unsigned long long>(s.filesFound));
    if (names) std::fprintf(stderr, " (%llu named after the volume's entries)", static_cast<unsigned long long>(named));
    if (writer)
        std::fprintf(stderr, ", %llu written, %llu not written", static_cast<unsigned long long>(written),
                     static_cast<unsigned long long>(writer->FilesFailed()));
    if (leftByStop > 0)
        std::fprintf(stderr, ", %llu left unwritten by the stop", static_cast<unsigned long long>(leftByStop));
    std::fprintf(stderr, ", %llu sectors unreadable\n", static_cast<unsigned long long>(s.unreadableSectors));
    if (writer)
        for (const auto& e : writer->Errors()) std::fprintf(stderr, "not written: %s\n", e.c_str());
    // A stop, unreadable sectors or any failed write gives kExitErrors; finding no files at all is
    // still kExitOk.
    bool errors = s.stopped || s.unreadableSectors > 0 || (writer && writer->FilesFailed() > 0);
    return errors ? kExitErrors : kExitOk;
}

}  // namespace

void AddCarveCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<CarveOptions>();
    CLI::App* cmd = app.add_subcommand("carve", "Find files by their signatures, without a file system");
    cmd->add_option("SOURCE", o->source, "Device or image")->required();
    AddVolumeOptions(cmd, o->volume);
    AddMapfileOption(cmd, o->mapfile);
    cmd->add_option("--signatures", o->signatures, "A signature settings file to use besides the defaults");
    cmd->add_flag("--no-defaults", o->noDefaults, "Leave out the default signature list");
    cmd->add_flag("--keep-partial", o->keepPartial, "Also list what survives of files cut short or not whole, marked partial");
    cmd->add_option("--out", o->out, "Write the files found into per-category folders here");
    cmd->add_flag("--json", o->json, "One JSON object per line");
    // The range keeps 0 out of the command line, so 0 reaches the engine only as the unset
    // default.
    cmd->add_option("--workers", o->workers,
                    "Threads that search the source (default: one per core, up to 8); the files found do not depend on it")
        ->check(CLI::Range(1u, 256u));
    // Small pieces put more files across their seams: for the tests.
    cmd->add_option("--chunk-kib", o->chunkKiB)->check(CLI::Range(1, 1 << 20))->group("");
    cmd->add_option("--mode", o->mode, "How the volume's entries are found, to name what is carved: standard|deep")
        ->check(CLI::IsMember({"standard", "deep"}));
    cmd->add_flag("--formatted", o->formatted,
                  "The volume was formatted since the lost files were written: name carved files after the "
                  "entries of the earlier file system too");
    cmd->callback([o, &exitCode] {
        // Carving needs no file system: a swap or an unknown partition is carved too.
        o->volume.anyKind = true;
        exitCode = RunCarve(*o);
    });
}

}  // namespace tarnwell::cli
