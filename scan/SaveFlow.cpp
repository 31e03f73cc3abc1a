/*
 * Runs a save from the results and sums up what happened. RunSave builds a SaveSelection from
 * either the ticked chains or the selected folder, asks for confirmation with the plan's file
 * count, and checks the output writer. It then runs a SavePlan into the writer and gathers the
 * plan's and the writer's counts into a SaveReport, with a RunReport stamped with its start and
 * end times and the options. SaveOneFile takes the same path for a single row with hashing off,
 * then turns that file's saved status into an ExtractStatus and message. EndEvent shapes the
 * closing event from the report.
 */
#include "scan/SaveFlow.h"

#include "carve/EntryVerdict.h"

#include <algorithm>
#include <cstdio>

#include "fs/SavePlan.h"

namespace tarnwell {

namespace {
// Only a save that wrote every file whole ends done; anything less carries its
// counts, so a full disk or a stop never reads as success.
Event EndEvent(const SaveReport& r, std::uint64_t asked) {
    // The first number is the files written whole, the second the files asked for. For example, 10
    // asked with 8 whole, 1 partial and 1 failed gives SaveEnded 8 of 10, with partial 1 and
    // failed 1.
    Event e(Step::SaveEnded, static_cast<std::int64_t>(r.whole), static_cast<std::int64_t>(asked));
    e.partial = static_cast<std::int64_t>(r.partial);
    e.failed = static_cast<std::int64_t>(r.failed);
    return e.Lines(r.errors).Stopped(r.stopped);
}
}  // namespace

SaveReport RunSave(FileSystemParser& parser, const SaveRequest& request, Prompter& prompter,
                   ProgressSink& progress) {
    SaveReport report;
    // With no output folder the report comes back with ran false and every count zero.
    if (request.outputFolder.empty()) {
        prompter.Inform(Event(Step::NoOutputFolder));
        return report;
    }
    // Taken before planning and confirmation, so the report's start time includes the wait for the
    // user's answer.
    const std::string started = UtcNow();
    SaveSelection what;
    what.includeDeleted = request.includeDeleted;
    // A list made only of empty chains counts as nothing ticked, and the save falls back to the
    // selected folder.
    const bool ticked = std::any_of(request.ticked.begin(), request.ticked.end(), [](const auto& c) { return !c.empty(); });
    if (ticked) {
        what.rows = request.ticked;
    } else {
        // With nothing ticked, a missing or non-folder selection ends here without any message.
        if (request.folder == kNoRow || !parser.Info(request.folder).folder) return report;
        what.base = request.folder;
        std::vector<RowId> chain = request.folderChain;
        // A missing chain is found by walking the tree, except for the root, whose chain stays
        // empty. If the walk finds nothing, the empty chain is kept.
        if (chain.empty() && request.folder != parser.Root()) chain = ChainTo(parser, request.folder).value_or(chain);
        what.basePath = ChainPath(parser, chain);
    }
    // "path" is null when ticked rows drive the save. "ticked" is the number of chains given,
    // empty ones included.
    nlohmann::ordered_json options = {{"out", request.outputFolder},
                                      {"path", ticked ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(what.basePath)},
                                      {"ticked", ticked ? request.ticked.size() : 0},
                                      {"no_deleted", !request.includeDeleted}};
    EntryJudge judge(parser);
    // The judge is attached while `what` is still usable, before it is moved into the plan.
    judge.Attach(what);
    SavePlan plan(parser, std::move(what));
    const std::uint64_t count = plan.Count();
    report.planned = count;
    // The range is set before confirmation, so it is already in place when writing starts.
    progress.SetRange(0, static_cast<std::int64_t>(count));
    // A No leaves planned filled in but ran false.
    if (!prompter.AskYesNo(Event(Step::SaveConfirm, static_cast<std::int64_t>(count)))) return report;

    OutputWriter writer(request.outputFolder);
    // Gives the writer the device being read, so that Problem() refuses an output on it.
    if (!request.sourcePath.empty()) writer.RefuseSource(request.sourcePath);
    if (auto problem = writer.Problem()) {
        prompter.Inform(Event(Step::OutputRefused).Detail(*problem));
        report.errors.push_back(*problem);
        report.planned = count;
        // The refusal counts as one failure in the report.
        report.failed = 1;
        return report;
    }
    report.ran = true;

    // The parser's job control is the worker's (set by ScanJob), so Pause and Stop reach the
    // writing too.
    SaveResult result = plan.Run(writer, writer.Root(), progress, parser.Links().control);
    report.files = result.attempted;
    report.whole = result.whole;
    report.partial = result.partial;
    report.stopped = result.stopped;
    // These counts come from the writer, not the plan: written includes partial files, and failed
    // includes folders it could not make.
    report.written = writer.FilesWritten();
    report.failed = writer.FilesFailed();
    report.errors = writer.Errors();
    report.renamed = writer.Renamed();
    report.report = ReportOf(parser, request.sourcePath, std::move(result));
    report.report.started = started;
    report.report.finished = UtcNow();
    report.report.options = std::move(options);
    // Moved to the planned count even after a stop, so the bar ends at its full range.
    progress.SetPosition(static_cast<std::int64_t>(count));
    const Event end = EndEvent(report, count);
    // The status line hears only an end that is not done. The user is told only when announceEnd
    // is set.
    if (OutcomeOf(end) != Outcome::Done) progress.Report(end);
    if (request.announceEnd) prompter.Inform(end);
    return report;
}

ExtractStatus SaveOneFile(FileSystemParser& parser, RowId row, const std::string& outputFolder,
                          const std::string& sourcePath, Prompter& prompter, bool tellPath) {
    // An empty folder gives WriteFailed and a message. A folder row gives Failed without one.
    if (outputFolder.empty()) {
        prompter.Inform(Event(Step::NoOutputFolder));
        return ExtractStatus::WriteFailed;
    }
    EntryInfo info = parser.Info(row);
    if (info.folder) return ExtractStatus::Failed;
    OutputWriter writer(outputFolder);
    if (!sourcePath.empty()) writer.RefuseSource(sourcePath);
    if (auto problem = writer.Problem()) {
        prompter.Inform(Event(Step::OutputRefused).Detail(*problem));
        return ExtractStatus::WriteFailed;
    }
    // Through the plan, so that bytes the source could not give make the file
    // partial here too.
    SaveSelection what;
    what.rows = {{row}};
    // No digest is needed for a single file.
    what.hash = false;
    SaveResult result = SavePlan(parser, std::move(what)).Run(writer, writer.Root(), NoProgress());
    // A plan that produced no entry for the row ends as Failed with no message.
    if (result.files.empty()) return ExtractStatus::Failed;
    const SavedFile& saved = result.files.front();
    // Any saved status other than Whole, Partial or Failed maps to WriteFailed.
    ExtractStatus status = saved.status == SavedStatus::Whole     ? ExtractStatus::Ok
                           : saved.status == SavedStatus::Partial ? ExtractStatus::Partial
                           : saved.status == SavedStatus::Failed  ? ExtractStatus::Failed
                                                                  : ExtractStatus::WriteFailed;
    // A file that was not written, or written with gaps, is said so on every
    // kind of volume, whether or not the kind tells the path of a whole one.
    if (status == ExtractStatus::Failed || status == ExtractStatus::WriteFailed) {
        prompter.Inform(Event(Step::FileNotSaved)
                            .Name(OutputWriter::SafeName(info.name))
                            .Detail(writer.Errors().empty() ? std::string() : writer.Errors().back()));
        return status;
    }
    // Kinds that tell where a whole file went say so; a partial one is told on every kind.
    Event told = Event(Step::FileSaved).Name(OutputWriter::SafeName(info.name));
    // The shown path joins the output folder and the saved output name with "/".
    if (tellPath) told.Detail(outputFolder + "/" + saved.output);
    told.partial = status == ExtractStatus::Partial ? 1 : 0;
    // A whole file on a kind without tellPath ends silently.
    if (tellPath || told.partial > 0) prompter.Inform(told);
    return status;
}

}  // namespace tarnwell
