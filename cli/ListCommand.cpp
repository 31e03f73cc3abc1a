// tarnwell list SOURCE [VOLUME] [--mode standard|deep|advanced] [--formatted] [--json]:
// every file and folder the parser finds, live and deleted, in tree order.

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/EntryOutput.h"
#include "cli/ScanVolume.h"
#include "core/DisplayText.h"

namespace tarnwell::cli {

namespace {

// judgeDeleted inside scan is not set by an option of its own; the callback derives it from
// bodyfile and noVerdicts.
struct ListOptions {
    ScanOptions scan;
    bool json = false;
    bool bodyfile = false;
    bool noVerdicts = false;
};

int RunList(const ListOptions& o) {
    ScannedVolume s;
    // OpenAndScan opens the source, chooses the volume and parses it into s; any other code is
    // returned as the command's exit code.
    if (int rc = OpenAndScan(o.scan, s); rc != kExitOk) return rc;
    const FileSystemParser& p = *s.parser;

    std::uint64_t files = 0, folders = 0, deleted = 0;
    // The header and totals are only for the readable form, so JSON and bodyfile output stay one
    // record per line.
    if (!o.json && !o.bodyfile) {
        std::string label = p.VolumeLabel();
        if (!label.empty()) label = " \"" + VisibleText(label) + "\"";
        std::printf("%s volume%s at sector %lld, %s\n", s.volume.fileSystem.c_str(), label.c_str(),
                    static_cast<long long>(s.volume.startSector), BinarySizeText(s.volume.SizeBytes()).c_str());
    }
    // A large tree on a slow terminal takes its time too: a stop ends the listing.
    InterruptGuard guard(s.control);
    // A listing of a large volume is many short lines: into a pipe or a file
    // they go out in large writes.
    if (!isatty(fileno(stdout))) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 20);
    // Writes a line and its break without any format parsing, since the lines come from disk
    // names.
    const auto put = [](const std::string& line) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    };
    bool cut = false;
    WalkTree(p, p.Root(), [&](const EntryInfo& e, const std::string& path) {
        // Once a stop is seen, cut stays set and every later call returns false at once, so the
        // walk ends even if the stop is later cleared.
        if (cut || s.control.StopRequested()) {
            cut = true;
            return false;
        }
        (e.folder ? folders : files)++;
        if (e.deleted) ++deleted;
        // A verdict is looked up by id only when judging is on and the entry is deleted; otherwise
        // the line gets none.
        const FileVerdict* verdict = o.scan.judgeDeleted && e.deleted ? &s.job->Verdicts().Of(e.id) : nullptr;
        if (o.bodyfile)
            put(EntryBodyfileLine(e, path));
        else if (o.json)
            put(EntryJsonLine(e, path, verdict));
        else
            put(EntryTextLine(e, path, verdict));
        return true;
    });
    if (!o.json && !o.bodyfile) {
        std::printf("%llu %s, %llu %s; %llu of them deleted (marked *)\n", static_cast<unsigned long long>(files),
                    files == 1 ? "file" : "files", static_cast<unsigned long long>(folders),
                    folders == 1 ? "folder" : "folders", static_cast<unsigned long long>(deleted));
        // The verdict counts are shown only when at least one deleted file was judged.
        if (o.scan.judgeDeleted && s.job->Verdicts().Judged() > 0)
            std::printf("Deleted files: %s\n", VerdictCountsText([&s](Verdict v) { return s.job->Verdicts().Count(v); }).c_str());
    }
    if (cut) std::fprintf(stderr, "stopped: the listing is cut short\n");
    std::uint64_t bad = s.reader->FailedSectors();
    if (bad > 0) std::fprintf(stderr, "%llu sectors could not be read\n", static_cast<unsigned long long>(bad));
    // Unreadable sectors, a stopped scan or a cut-short listing each give kExitErrors.
    return (bad > 0 || s.stopped || cut) ? kExitErrors : kExitOk;
}

}  // namespace

void AddListCommand(CLI::App& app, int& exitCode) {
    auto o = std::make_shared<ListOptions>();
    CLI::App* cmd = app.add_subcommand("list", "List the files and folders of a volume, deleted ones included");
    AddScanOptions(cmd, o->scan);
    auto* json = cmd->add_flag("--json", o->json, "One JSON object per line, in tree order");
    cmd->add_flag("--bodyfile", o->bodyfile, "The bodyfile format of `fls -m /`, for `mactime -b`")->excludes(json);
    cmd->add_flag("--no-verdicts", o->noVerdicts,
                  "Do not judge deleted files (which reads the data of those whose type has a structure)");
    cmd->callback([o, &exitCode] {
        // Bodyfile lines carry no verdict, so the deleted files are not judged for them.
        o->scan.judgeDeleted = !o->bodyfile && !o->noVerdicts;
        exitCode = RunList(*o);
    });
}

}  // namespace tarnwell::cli
