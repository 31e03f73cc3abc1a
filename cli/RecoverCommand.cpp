// tarnwell recover SOURCE [VOLUME] [--mode ...] [--formatted] --out DIR [--path PATH]
//                  [--match REGEX] [--no-deleted] [--domain-out FILE] [--report FILE]
// Copies the files of a volume (or of one folder or file of it) into DIR with
// their times, through the output writer: safe names, nothing outside DIR,
// clashes kept as "name (2).ext", every failure counted.

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "carve/EntryVerdict.h"
#include "cli/Commands.h"
#include "cli/EntryOutput.h"
#include "cli/ScanVolume.h"
#include "fs/OutputWriter.h"
#include "fs/RunReport.h"
#include "fs/SavePlan.h"
#include "scan/NameSearch.h"

namespace tarnwell::cli {

namespace {

// The most lines printed for each list below (write errors, renamed names, files with unreadable
// bytes); anything beyond is summed up as "... and N more".
constexpr std::size_t kErrorsShown = 50;

// The parsed command line of `recover`, filled in by CLI11 and read only once the callback runs.
struct RecoverOptions {
    ScanOptions scan;
    std::string out;
    std::string path;
    std::string match;
    bool noDeleted = false;
    std::string domainOut;
    std::string report;
};

// Folds each byte alone through std::tolower, so only single-byte letters match without regard to
// case; the cast to unsigned char keeps bytes above 127 valid arguments.
bool SameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The row at a "/"-separated path below the root: exact names first, then
// without regard to case; a live row before a deleted one of the same name.
// found is the path as the volume spells it, parent the folder holding the row.
std::optional<RowId> Resolve(const FileSystemParser& p, const std::string& path, std::string& found, RowId& parent) {
    found.clear();
    RowId at = p.Root();
    parent = kNoRow;
    std::size_t from = 0;
    // The bound is <= so that the part after the last "/" is handled too; setting from to size + 1
    // ends the loop. For "a//b/" the parts are "a", "", "b", "", and the empty ones are skipped,
    // so doubled, leading and trailing slashes do nothing. An empty path returns the root with
    // parent kNoRow. ".." is looked up as an ordinary name.
    while (from <= path.size()) {
        std::size_t cut = path.find('/', from);
        std::string part = path.substr(from, cut == std::string::npos ? std::string::npos : cut - from);
        from = cut == std::string::npos ? path.size() + 1 : cut + 1;
        if (part.empty() || part == ".") continue;
        std::optional<RowId> match;
        // Pass 0 is exact and live, pass 1 exact and deleted, pass 2 any case and live, pass 3 any
        // case and deleted. Within a pass, the first matching sibling wins.
        for (int pass = 0; pass < 4 && !match; ++pass) {
            bool exact = pass < 2, live = pass % 2 == 0;
            for (RowId r = p.FirstChild(at); r != kNoRow && !match; r = p.NextSibling(r)) {
                EntryInfo e = p.Info(r);
                // On a live pass this skips deleted rows; on a deleted pass it skips live ones.
                if (e.deleted == live) continue;
                if (exact ? e.name == part : SameNoCase(e.name, part)) match = r;
            }
        }
        if (!match) return std::nullopt;
        parent = at;
        at = *match;
        // found takes the name as the volume spells it, not as typed, so a case-insensitive match
        // reports the real spelling.
        found.append(found.empty() ? "" : "/").append(p.Info(at).name);
    }
    return at;
}

// The options that shape what a run recovers (not where its side files go).
nlohmann::ordered_json ReportOptions(const RecoverOptions& o) {
    // Unset string options become JSON null rather than "".
    auto orNull = [](const std::string& v) { return v.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(v); };
    const VolumeOptions& v = o.scan.volume;
    // ordered_json keeps the keys in the order written here. A volume index of 0 means no --volume
    // and shows as null, and "advanced" is null unless the mode is advanced.
    return {{"out", o.out},
            {"mode", o.scan.mode},
            {"formatted", o.scan.formatted},
            {"path", orNull(o.path)},
            {"match", orNull(o.match)},
            {"no_deleted", o.noDeleted},
            {"mapfile", orNull(o.scan.mapfile)},
            {"volume",
             {{"index", v.volumeIndex > 0 ? nlohmann::ordered_json(v.volumeIndex) : nlohmann::ordered_json(nullptr)},
              {"start", v.startSector ? nlohmann::ordered_json(*v.startSector) : nlohmann::ordered_json(nullptr)},
              {"size_mib", v.sizeMiB ? nlohmann::ordered_json(*v.sizeMiB) : nlohmann::ordered_json(nullptr)},
              {"fs", v.fsKind}}},
            {"advanced", o.scan.mode != "advanced" ? nlohmann::ordered_json(nullptr)
                                                   : nlohmann::ordered_json{{"max", o.scan.advanced.max},
                                                                            {"table", o.scan.advanced.table},
                                                                            {"cluster", o.scan.advanced.cluster},
                                                                            {"heap", o.scan.advanced.heap}}}};
}

int RunRecover(const RecoverOptions& o) {
    // Taken before OpenAndScan so the report's start time covers the scan as well.
    const std::string started = UtcNow();  // before the scan, which is part of the run
    // The matcher of `search`, so that both find the same names.
    std::optional<NamePattern> match;
    // A bad pattern is refused before the source is opened, so no scan is wasted on it.
    if (!o.match.empty()) {
        match = NamePattern::Make(o.match);
        if (!match) {
            std::fprintf(stderr, "--match: not a regular expression: %s\n", o.match.c_str());
            return kExitUsage;
        }
    }
    // Both output checks run before the scan, which can be long, so a bad --out fails at once.
    OutputWriter writer(o.out);
    if (auto problem = writer.Problem()) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        return kExitUsage;
    }
    if (auto refused = writer.RefuseSource(o.scan.source)) {
        std::fprintf(stderr, "%s\n", refused->c_str());
        return kExitUsage;
    }

    ScannedVolume s;
    // OpenAndScan has already printed why it failed; its exit code is passed on unchanged.
    if (int rc = OpenAndScan(o.scan, s); rc != kExitOk) return rc;
    FileSystemParser& p = *s.parser;

    // Without --path the whole tree from the root is saved and startPath stays empty.
    RowId start = p.Root(), startParent = kNoRow;
    std::string startPath;
    if (!o.path.empty()) {
        auto found = Resolve(p, o.path, startPath, startParent);
        if (!found) {
            std::fprintf(stderr, "no file or folder %s on the volume\n", o.path.c_str());
            return kExitUsage;
        }
        start = *found;
    }

    // A folder's contents land in --out; a file lands there alone.
    SaveSelection what;
    what.includeDeleted = !o.noDeleted;
    // The lambda holds a reference to match, which lives until this function returns, after
    // SavePlan::Run has finished.
    if (match) what.nameFilter = [&match](const std::string& name) { return match->Matches(name); };
    // Every file is recorded for its verdict; only a report wants the digests.
    what.record = true;
    what.hash = !o.report.empty();
    EntryJudge judge(p);
    judge.Attach(what);
    EntryInfo target = p.Info(start);
    // A folder or the root becomes the base, so its contents land directly in --out.
    if (target.folder || start == p.Root()) {
        what.base = start;
        what.basePath = startPath;
    } else {
        what.base = startParent;
        // Strips "/name" from the resolved path. For "docs/a.txt" this removes 6 characters and
        // leaves "docs". For a top-level "a.txt", min(5, 6) removes all 5 and leaves "". The file
        // itself is then the only row saved under its parent.
        what.basePath = startPath.substr(0, startPath.size() - std::min(startPath.size(), target.name.size() + 1));
        what.rows = {{start}};
    }
    // Covers the save. The scan's Ctrl-C state was reset, so a second Ctrl-C stops the copying.
    InterruptGuard guard(s.control);
    SaveResult r = SavePlan(p, std::move(what)).Run(writer, writer.Root(), s.progress, &s.control);
    s.progress.Finish();

    std::printf("Recovered into %s: %llu files written whole, %llu partial, %llu failed\n", o.out.c_str(),
                static_cast<unsigned long long>(r.whole), static_cast<unsigned long long>(r.partial),
                static_cast<unsigned long long>(r.failed));
    // Counts files by verdict kind. The line is printed only when at least one file has a verdict
    // other than None.
    std::uint64_t verdicts[5] = {};
    for (const SavedFile& f : r.files) ++verdicts[static_cast<std::size_t>(f.verdict.kind)];
    if (verdicts[static_cast<std::size_t>(Verdict::None)] < r.files.size())
        std::printf("Verdicts: %s\n",
                    VerdictCountsText([&verdicts](Verdict v) { return verdicts[static_cast<std::size_t>(v)]; }).c_str());
    const auto& errors = writer.Errors();
    for (std::size_t i = 0; i < errors.size() && i < kErrorsShown; ++i) std::fprintf(stderr, "  %s\n", errors[i].c_str());
    if (errors.size() > kErrorsShown)
        std::fprintf(stderr, "  ... and %zu more\n", errors.size() - kErrorsShown);
    const auto& renamed = writer.Renamed();
    if (!renamed.empty()) std::fprintf(stderr, "%zu names changed to fit the output folder:\n", renamed.size());
    for (std::size_t i = 0; i < renamed.size() && i < kErrorsShown; ++i) std::fprintf(stderr, "  %s\n", renamed[i].c_str());
    if (renamed.size() > kErrorsShown) std::fprintf(stderr, "  ... and %zu more\n", renamed.size() - kErrorsShown);
    for (std::size_t i = 0; i < r.unreadableFiles.size() && i < kErrorsShown; ++i)
        std::fprintf(stderr, "  %s\n", r.unreadableFiles[i].c_str());
    if (r.unreadableFiles.size() > kErrorsShown)
        std::fprintf(stderr, "  ... and %zu more files with unreadable bytes\n", r.unreadableFiles.size() - kErrorsShown);
    // Copied out of r now because r is moved into the report below.
    const bool stopped = r.stopped;
    const std::uint64_t failed = r.failed, partial = r.partial;
    // Counts the failed sectors of every read, those of the scan as well as those of the copy.
    std::uint64_t bad = s.reader->FailedSectors();
    if (bad > 0) std::fprintf(stderr, "%llu sectors could not be read\n", static_cast<unsigned long long>(bad));
    if (stopped) std::fprintf(stderr, "stopped: the files written so far are kept\n");
    bool domainFailed = false;
    // A recorder exists only when --domain-out was given (see the callback). The stream is checked
    // after close() so that an error while flushing also counts as a failure.
    if (s.recorder) {
        std::ofstream domain(o.domainOut);
        domain << s.recorder->DomainMapfile();
        domain.close();
        domainFailed = !domain;
        if (domainFailed) std::fprintf(stderr, "cannot write the domain mapfile %s\n", o.domainOut.c_str());
    }
    bool reportFailed = false;
    if (!o.report.empty()) {
        RunReport report = ReportOf(p, o.scan.source, std::move(r));
        report.started = started;
        report.finished = UtcNow();
        report.options = ReportOptions(o);
        // A stop in either phase, the scan or the save, marks the report as stopped.
        report.stopped = stopped || s.stopped;
        std::string error;
        reportFailed = !WriteReport(o.report, report, error);
        if (reportFailed) std::fprintf(stderr, "%s\n", error.c_str());
    }
    // Any loss, stop or side-file failure yields kExitErrors, even though the files already
    // written stay in --out.
    bool errorsSeen = failed > 0 || partial > 0 || writer.FilesFailed() > 0 || bad > 0 || stopped ||
                      s.stopped || domainFailed || reportFailed;
    return errorsSeen ? kExitErrors : kExitOk;
}

}  // namespace

void AddRecoverCommand(CLI::App& app, int& exitCode) {
    // Held by shared_ptr because CLI11 fills these fields and runs the callback after this
    // function has returned.
    auto o = std::make_shared<RecoverOptions>();
    CLI::App* cmd = app.add_subcommand("recover", "Copy the files of a volume into a folder on another drive");
    AddScanOptions(cmd, o->scan);
    cmd->add_option("--out", o->out, "Output folder (on another drive than SOURCE)")->required();
    cmd->add_option("--path", o->path, "Only this folder's contents, or this file (\"/\"-separated, from the root)");
    cmd->add_option("--match", o->match, "Only files whose names match this regular expression (any case)");
    cmd->add_flag("--no-deleted", o->noDeleted, "Leave deleted files and folders out");
    cmd->add_option("--domain-out", o->domainOut,
                    "Write a ddrescue domain mapfile of the sectors this run read (metadata and the chosen "
                    "files), for `ddrescue --domain-mapfile`");
    cmd->add_option("--report", o->report,
                    "Write a JSON report of the run: source, volume, options, and per file its size, SHA-256 of "
                    "what was written, times set, unreadable bytes and status");
    cmd->callback([o, &exitCode] {
        // Derived here because reads are recorded only when a domain mapfile will be written;
        // OpenAndScan reads this flag.
        o->scan.recordReads = !o->domainOut.empty();
        exitCode = RunRecover(*o);
    });
}

}  // namespace tarnwell::cli
