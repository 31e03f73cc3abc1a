/*
 * Ties one ScanSession to one worker thread. Start dispatches the volume's file system and mode to
 * a parser kind, makes the parser with links to the session's reader, the progress, the prompter
 * and the worker's control, then runs RunScan on the worker. When the scan's steps end,
 * onScanFinished receives the outcome. Saves and searches reuse the same parser and worker;
 * RefuseWhileBusy turns them away while anything runs or before a parser exists. Stop raises both
 * the parser's stopFlag and the worker's stop, and the settle hook lowers the parser's flag after
 * each run.
 */
#include "scan/ScanJob.h"

#include <exception>

#include "fs/FileSystemRegistry.h"

namespace tarnwell {

namespace {

// Names the mode in the ModeNotAvailable message; a value outside the switch gives an empty name.
const char* ModeName(RecoveryMode mode) {
    switch (mode) {
        case RecoveryMode::Standard: return "standard";
        case RecoveryMode::Advanced: return "advanced";
        case RecoveryMode::Deep: return "deep";
    }
    return "";
}
}  // namespace

ScanJob::ScanJob(ScanSession& session, ProgressSink& progress, Prompter& prompter)
    : session_(session), progress_(progress), prompter_(prompter), maker_(MakeParser) {
    // After every run: a Stop of it must not cut short a later save or search.
    worker_.SetSettle([this] {
        if (parser_) parser_->stopFlag = false;
    });
}

// Stop first, so a running worker ends at its next check instead of being waited out. Stop does
// nothing when idle.
ScanJob::~ScanJob() {
    Stop();
    Wait();
}

bool ScanJob::Start() {
    const VolumeEntry& volume = session_.selectedVolume;
    // The dispatch row gives the parser kind, the parser's name and whether a worker may start.
    row_ = Dispatch(volume.fileSystem, session_.recoveryMode);
    if (row_.kind == ParserKind::None) {
        prompter_.Inform(Event(Step::VolumeNotReadable));
        progress_.Report(Event(Step::VolumeNotReadable));
        return false;
    }
    // HFS+ is the only kind allowed to go on without the session's reader.
    if (row_.kind != ParserKind::HfsPlus && !session_.reader) {
        prompter_.Inform(Event(Step::ReaderMissing));
        return false;
    }
    if (row_.kind == ParserKind::Ntfs) progress_.Report(Event(Step::NtfsSelected));
    if (row_.kind == ParserKind::HfsPlus) progress_.Report(Event(Step::HfsPlusSelected));

    // Opening replaces the session's reader, so it comes before the parser takes it.
    if (session_.volumeChosen && row_.kind != ParserKind::HfsPlus) session_.OpenReader(volume.location);
    ParserLinks links;
    links.volume = volume;
    // The view is set only when a reader exists; otherwise links.view keeps its default.
    if (session_.reader) links.view = ViewOf(*session_.reader, volume);
    links.progress = &progress_;
    links.prompter = &prompter_;
    // RunSave later reads this control back through parser.Links(), so saves answer the same Pause
    // and Stop.
    links.control = &worker_.Control();
    links.driveFormatted = session_.driveFormatted;
    links.rootFolderName = session_.rootFolderName;
    links.advanced = session_.advanced;
    // maker_ is MakeParser unless a test replaced it with SetParserMaker.
    parser_ = maker_(row_.parserName, links);
    if (!parser_) {
        prompter_.Inform(Event(Step::NoParser).Kind(ParserKindName(row_.kind)));
        progress_.Report(Event(Step::VolumeNotReadable));
        return false;
    }
    // Here parser_ keeps the parser just made, but no scan runs and outcome_ is left unchanged.
    if (!row_.startsWorker) {
        prompter_.Inform(
            Event(Step::ModeNotAvailable).Name(ModeName(session_.recoveryMode)).Kind(ParserKindName(row_.kind)));
        return false;
    }

    // Set before the worker starts, so Outcome() reads Running for the whole scan.
    outcome_ = ScanOutcome::Running;
    // The finish callback runs after RunScan has stored its outcome, so it receives the final
    // value.
    worker_.Start([this] { RunScan(); }, {}, [this] {
        if (onScanFinished) onScanFinished(outcome_.load());
    });
    return true;
}

void ScanJob::RunScan() {
    // No exception leaves the worker: one from a parser (a damaged volume that
    // asked for more than the machine has) is this scan's failure, never the
    // end of the program.
    bool ok = false;
    std::string failure;
    try {
        ok = parser_->Scan(session_.recoveryMode);
        // Recycle-bin names are recovered only after a successful scan. Judging needs judgeDeleted
        // and neither stop flag raised.
        if (ok) parser_->RecoverRecycleBinNames();
        if (ok && judgeDeleted && !worker_.Control().StopRequested() && !parser_->stopFlag.load())
            verdicts_.JudgeAll(*parser_, progress_, &worker_.Control());
    } catch (...) {
        failure = Worker::FailureText();
    }
    // Either flag counts as a stop: the worker's control or the parser's own stopFlag.
    const bool stopped = worker_.Control().StopRequested() || parser_->stopFlag.load();
    ScanOutcome outcome;
    if (!failure.empty()) {
        prompter_.Inform(Event(Step::ScanFailed).Detail(failure));
        progress_.Report(Event(Step::ScanAborted));
        outcome = ScanOutcome::Aborted;
    } else if (!ok && row_.kind != ParserKind::HfsPlus) {
        outcome = ScanOutcome::Refused;  // the parser has given its message
    } else {
        // HFS+ reports only to the status line; other kinds also inform the user.
        if (row_.kind == ParserKind::HfsPlus) {
            progress_.Report(Event(!ok ? Step::ScanAborted : stopped ? Step::ScanStopped : Step::ScanDone));
        } else {
            prompter_.Inform(Event(stopped ? Step::ScanStopped : Step::ScanFinished));
            progress_.Report(Event(stopped ? Step::ScanStopped : Step::ScanFinished));
        }
        outcome = !ok ? ScanOutcome::Aborted : stopped ? ScanOutcome::Stopped : ScanOutcome::Completed;
    }
    outcome_ = outcome;
}

void ScanJob::Pause() {
    // Paused is reported only when the worker actually paused.
    if (worker_.Pause()) progress_.Report(Event(Step::Paused));
}

void ScanJob::Resume() {
    worker_.Resume();
    // Resumed is reported only if the worker is still running.
    if (worker_.Busy()) progress_.Report(Event(Step::Resumed));
}

void ScanJob::Stop() {
    // With nothing running there is nothing to stop, and a raised flag would
    // cut the next save or search short.
    if (!parser_ || !worker_.Busy()) return;
    // The parser's flag is raised before the worker's stop, so both are set when the worker
    // checks.
    parser_->stopFlag = true;
    worker_.Stop();
    progress_.Report(Event(Step::ScanStopAsked));
}

void ScanJob::Wait() { worker_.Wait(); }

bool ScanJob::RefuseWhileBusy() {
    // Both a running job and the lack of a parser are reported to the user as Busy.
    if (worker_.Busy() || !parser_) {
        prompter_.Inform(Event(Step::Busy));
        return true;
    }
    return false;
}

bool ScanJob::StartSave(SaveRequest request, std::function<void(const SaveReport&)> done) {
    if (RefuseWhileBusy()) return false;
    // Defaults to the session's source, so the writer refuses to write onto the device being read.
    if (request.sourcePath.empty()) request.sourcePath = session_.SourcePath();
    // Shared by the task, which fills it; the failure handler, which adds to it; and the finish
    // callback, which reads it. The shared_ptr keeps it alive across all three lambdas.
    auto report = std::make_shared<SaveReport>();
    worker_.Start(
        [this, report, request = std::move(request)] { *report = RunSave(*parser_, request, prompter_, progress_); },
        [this, report](const std::string& failure) {
            // A save that threw counts as run, so done sees a failure with its error rather than a
            // refusal.
            report->ran = true;
            report->errors.push_back("the save failed: " + failure);
            prompter_.Inform(Event(Step::SaveFailed).Detail(failure));
        },
        [report, done = std::move(done)] {
            if (done) done(*report);
        });
    return true;
}

bool ScanJob::StartSearch(std::string pattern, std::function<void(const SearchHit&)> onHit,
                          std::function<void(SearchEnd)> done) {
    if (RefuseWhileBusy()) return false;
    // Starts as Stopped; if SearchNames throws, that value reaches done and SearchFinished is
    // still announced.
    auto end = std::make_shared<SearchEnd>(SearchEnd::Stopped);
    worker_.Start(
        [this, end, pattern = std::move(pattern), onHit = std::move(onHit)] {
            std::uint64_t hits = 0;
            // Numbers each hit for the status line before passing it to onHit.
            auto count = [&](const SearchHit& hit) {
                ++hits;
                progress_.Report(Event(Step::SearchHit, static_cast<std::int64_t>(hits)));
                if (onHit) onHit(hit);
            };
            // The checkpoint lets Pause and Stop reach the search between its steps.
            try {
                *end = SearchNames(*parser_, pattern, count, [this] { return worker_.Control().Checkpoint(); },
                                   progress_);
            } catch (...) {
                prompter_.Inform(Event(Step::SearchFailed).Detail(Worker::FailureText()));
            }
            if (*end == SearchEnd::InvalidPattern) {
                prompter_.Inform(Event(Step::SearchInvalidPattern));
            } else {
                prompter_.Inform(Event(Step::SearchFinished));
                progress_.Report(Event(Step::SearchFinished));
            }
        },
        {},
        [end, done = std::move(done)] {
            if (done) done(*end);
        });
    return true;
}

ExtractStatus ScanJob::SaveFile(RowId row, const std::string& outputFolder) {
    // Only exFAT, ext and HFS+ tell the path of a whole saved file.
    const bool tellPath = row_.kind == ParserKind::ExFat || row_.kind == ParserKind::Ext ||
                          row_.kind == ParserKind::HfsPlus;
    // Refused while busy or before a parser exists, returning WriteFailed.
    if (RefuseWhileBusy()) return ExtractStatus::WriteFailed;
    try {
        // Runs on the caller's thread; an exception becomes Failed with a message.
        return SaveOneFile(*parser_, row, outputFolder, session_.SourcePath(), prompter_, tellPath);
    } catch (...) {
        prompter_.Inform(Event(Step::FileSaveFailed).Detail(Worker::FailureText()));
        return ExtractStatus::Failed;
    }
}

}  // namespace tarnwell
