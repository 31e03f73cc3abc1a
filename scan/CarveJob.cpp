/*
 * Drives raw carving of a ScanSession's selected volume. Signature lists are loaded into a Carver.
 * StartRun carves on the job's Worker and appends each found file to items_, and StartSave writes
 * chosen items through CarveOutput on the same worker. Loads and starts are refused while the
 * worker is busy, so engine_ is never swapped under a running carve. items_ is shared between the
 * worker and callers and is guarded by itemsMutex_; names_ and namesRead_ fill once per job.
 */
#include "scan/CarveJob.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "carve/CarveNames.h"
#include "carve/DefaultSignatures.h"
#include "core/DisplayText.h"
#include "fs/FileSystemRegistry.h"
#include "partition/PartitionScanner.h"

namespace tarnwell {

CarveJob::CarveJob(ScanSession& session, ProgressSink& progress, Prompter& prompter)
    : session_(session), progress_(progress), prompter_(prompter) {}

CarveJob::~CarveJob() {
    // Stop comes before Wait, so destruction does not sit through a whole carve. The worker's
    // callbacks capture this, so they must end before the members go.
    Stop();
    Wait();
}

// Every load and start calls this first; the user is told here and the caller only returns.
bool CarveJob::RefuseWhileBusy() {
    if (!worker_.Busy()) return false;
    prompter_.Inform(Event(Step::Busy));
    return true;
}

// An empty path or one that is not a regular file falls back to the built-in list without a word.
// Signatures refused by the file parser and those refused by the engine are reported in one event.
bool CarveJob::LoadDefaults(const std::string& path) {
    if (RefuseWhileBusy()) return false;
    std::error_code ec;
    SignatureFile list;
    if (!path.empty() && std::filesystem::is_regular_file(path, ec)) {
        list = ReadSignatureFile(path);
    } else {
        list = ParseSignatureFile(DefaultSignatureFileBytes());
    }
    engine_ = std::make_unique<Carver>();
    if (!list.error.empty()) {
        prompter_.Inform(Event(Step::SignatureFileError).Detail(list.error));
        return false;
    }
    auto refused = list.refused;
    auto more = engine_->AddSignatures(list.records);
    refused.insert(refused.end(), more.begin(), more.end());
    if (!refused.empty()) prompter_.Inform(Event(Step::SignaturesLeftOut).Lines(refused));
    return true;
}

// Signatures are added to the existing engine, so several lists add up. An unreadable or invalid
// file leaves the current engine untouched.
bool CarveJob::LoadFile(const std::string& path) {
    if (RefuseWhileBusy()) return false;
    SignatureFile list = ReadSignatureFile(path);
    if (!list.error.empty()) {
        prompter_.Inform(Event(Step::SignatureFileError).Detail(list.error));
        return false;
    }
    if (!engine_) engine_ = std::make_unique<Carver>();
    auto refused = list.refused;
    auto more = engine_->AddSignatures(list.records);
    refused.insert(refused.end(), more.begin(), more.end());
    if (!refused.empty()) prompter_.Inform(Event(Step::SignaturesLeftOut).Lines(refused));
    return true;
}

CarveStart CarveJob::StartRun(std::function<void(std::size_t, const CarvedItem&)> onFound,
                              std::function<void(const CarveSummary&)> done) {
    if (RefuseWhileBusy()) return CarveStart::Busy;
    if (!engine_) {
        prompter_.Inform(Event(Step::NoSignatureFile));
        return CarveStart::NoEngine;
    }
    if (engine_->Settings().empty()) {
        // Carving without a single type would read the whole volume for nothing.
        prompter_.Inform(Event(Step::NoSignatureTypes));
        return CarveStart::NoTypes;
    }
    const VolumeEntry& volume = session_.selectedVolume;
    // A whole source of unknown extent is carved to its end.
    const bool wholeSource = volume.foundBy == FoundBy::WholeSource && volume.startSector == 0;
    // Only a whole source may have size zero; it is sized from the view below.
    if (volume.SizeBytes() == 0 && !wholeSource) {
        prompter_.Inform(Event(Step::ZeroSizeVolume));
        return CarveStart::ZeroSize;
    }
    // A missing or empty reader is reopened once from the session's source path before giving up.
    if ((!session_.reader || session_.reader->fileLength() == 0) && !session_.SourcePath().empty())
        session_.OpenReader(session_.SourcePath());
    if (!session_.reader || session_.reader->fileLength() == 0) {
        prompter_.Inform(Event(Step::CarveNoSource));
        return CarveStart::NoSource;
    }
    // A volume reaching past the source's end is scanned to the source's end.
    const VolumeView whole = SelectedView();
    // A volume recorded at 2,000 MiB with only 1,500 MiB of source behind its start is carved over
    // 1,500 MiB. When Available() is zero, the view is used uncut.
    const std::uint64_t volumeBytes = volume.SizeBytes() > 0 ? volume.SizeBytes() : whole.Available();
    if (volumeBytes == 0) {
        prompter_.Inform(Event(Step::ZeroSizeVolume));
        return CarveStart::ZeroSize;
    }
    const VolumeView reader = whole.Available() > 0 ? whole.Sub(0, std::min(volumeBytes, whole.Available())) : whole;

    Carver* engine = engine_.get();
    // The summary is shared by the work, the failure handler and done, so done can read it after
    // either path.
    auto summary = std::make_shared<std::optional<CarveSummary>>();
    lastRunFailed_ = false;
    // A whole drive is no one file system's: its files keep their offset names.
    const bool named = !wholeSource && FileSystemByName(volume.fileSystem).parser != ParserKind::None;
    auto work = [this, engine, reader, summary, named, volume, formatted = session_.driveFormatted,
                 onFound = std::move(onFound)] {
        // The entries are scanned once per job, only while namesRead_ is false.
        if (named && !namesRead_) {
            progress_.Report(Event(Step::ProcessingEntries));
            names_ = CarveNames::ScanVolume(reader, volume, RecoveryMode::Standard, formatted, &worker_.Control());
            // A stop while the entries were read ends this run; the next one reads them again.
            namesRead_ = !worker_.Control().StopRequested();
        }
        const CarveNames* names = named ? names_.get() : nullptr;
        progress_.Report(Event(Step::Carving));
        // Runs on the worker for each found file. The index is taken in the same lock as the push,
        // so it matches the item's position in Items().
        engine->CarveVolume(reader, progress_, &worker_.Control(), [&](const FoundFile& f) {
            CarvedItem item{f.start,   f.length,     engine->Extension(f), engine->Category(f), engine->ItemName(f),
                            f.partial, f.unverified, f.pieces};
            if (names) names->NameItem(f, reader.length(), item);
            std::size_t index;
            {
                std::lock_guard lock(itemsMutex_);
                index = items_.size();
                items_.push_back(item);
            }
            // onFound runs outside the lock, so it may call Items() or Item() without deadlocking
            // on the non-recursive mutex.
            if (onFound) onFound(index, item);
        });
        const CarveSummary ended = engine->Summary();
        // Unreadable sectors are told to the user, but the run still counts as ended, not failed.
        if (ended.unreadableSectors > 0)
            prompter_.Inform(Event(Step::UnreadableSectors, static_cast<std::int64_t>(ended.unreadableSectors)));
        *summary = ended;
    };
    // A run that failed still ends: the page is told, with what was found until then.
    worker_.Start(
        std::move(work),
        [this, engine, summary](const std::string& failure) {
            // This flag is atomic because it is written by the handler and read through
            // LastRunFailed(); StartRun clears it before each run.
            lastRunFailed_ = true;
            Failed(failure);
            *summary = engine->Summary();
        },
        [summary, done = std::move(done)] {
            // done sees the summary set by either the finished work or the failure handler.
            if (done) done(**summary);
        });
    return CarveStart::Started;
}

bool CarveJob::StartSave(std::vector<std::size_t> indices, std::string outputFolder,
                         std::function<void(const CarveSaveReport&)> done) {
    if (RefuseWhileBusy()) return false;
    if (indices.empty()) {
        prompter_.Inform(Event(Step::NothingSelected));
        return false;
    }
    if (outputFolder.empty()) {
        prompter_.Inform(Event(Step::NoOutputFolder));
        return false;
    }
    if (!session_.reader) {
        prompter_.Inform(Event(Step::ReaderMissing));
        return false;
    }
    // Positions past items_ are dropped. The copies let the worker write without holding
    // itemsMutex_ while onFound appends.
    std::vector<CarvedItem> items;
    {
        std::lock_guard lock(itemsMutex_);
        for (std::size_t i : indices)
            if (i < items_.size()) items.push_back(items_[i]);
    }
    auto report = std::make_shared<CarveSaveReport>();
    const std::size_t asked = items.size();
    worker_.Start([this, report, items = std::move(items),
                   outputFolder = std::move(outputFolder)] { *report = RunSave(items, outputFolder); },
                  [this, report, asked](const std::string& failure) {
                      Failed(failure);
                      report->failed = asked;  // how far it got is not known
                      report->errors.push_back("the save failed: " + failure);
                  },
                  [report, done = std::move(done)] {
                      if (done) done(*report);
                  });
    return true;
}

// Runs on the worker. The source path is registered as refused before the writer is checked, and
// any problem fails every item before anything is written.
CarveSaveReport CarveJob::RunSave(const std::vector<CarvedItem>& items, const std::string& outputFolder) {
    CarveSaveReport report;
    OutputWriter writer(outputFolder);
    if (!session_.SourcePath().empty()) writer.RefuseSource(session_.SourcePath());
    if (auto problem = writer.Problem()) {
        report.failed = items.size();
        report.refused = *problem;
        return report;
    }
    const VolumeView reader = SelectedView();
    // Item starts count from the volume's start; adding the view's offset gives the position on
    // the source.
    const auto base = static_cast<std::int64_t>(reader.offset());
    writer.SetStop(&worker_.Control());
    CarveOutput output(writer);
    progress_.SetRange(0, static_cast<std::int64_t>(items.size()));
    progress_.Report(Event(Step::CarveSaving));
    for (const CarvedItem& item : items) {
        // A false Checkpoint means a stop; later items are neither written nor counted.
        if (!worker_.Control().Checkpoint()) {
            report.stopped = true;
            break;
        }
        const std::string written = output.Write(reader, item, base + item.start);
        // files counts every item tried. named counts only those written that carry an entry's
        // file name.
        if (!written.empty() && !item.fileName.empty()) ++report.named;
        ++report.files;
        progress_.SetPosition(static_cast<std::int64_t>(report.files));
    }
    // The written and failed totals are the writer's own counts, not the loop's.
    report.written = writer.FilesWritten();
    report.failed = writer.FilesFailed();
    report.errors = writer.Errors();

    Event end(Step::CarveSaveEnded, static_cast<std::int64_t>(report.written), static_cast<std::int64_t>(items.size()));
    end.failed = static_cast<std::int64_t>(report.failed);
    end.Name(outputFolder).Lines(report.errors).Stopped(report.stopped);
    progress_.Report(end);
    return report;
}

VolumeView CarveJob::SelectedView() const { return ViewOf(*session_.reader, session_.selectedVolume); }

// A 1,000,000-byte source with 512-byte sectors gives 1954 sectors: 1953 whole ones and 64 bytes
// left over.
VolumeEntry WholeSourceVolume(SectorReader& source) {
    VolumeEntry v;
    v.fileSystem = "RAW";
    v.foundBy = FoundBy::WholeSource;
    v.sectorSize = SourceSectorSize(source);
    // The bytes after the last whole sector are the source's too.
    v.sectorCount = (source.fileLength() + v.sectorSize - 1) / v.sectorSize;
    v.sizeText = MiBSizeText(source.fileLength());
    return v;
}

void CarveJob::Pause() {
    // Paused is reported only when the worker really paused.
    if (worker_.Pause()) progress_.Report(Event(Step::Paused));
}

void CarveJob::Resume() {
    worker_.Resume();
    // Resumed is reported only while a worker is busy, so resuming an idle job says nothing.
    if (worker_.Busy()) progress_.Report(Event(Step::Resumed));
}

void CarveJob::Stop() {
    // A raised flag would cut the next run short.
    if (worker_.Stop()) progress_.Report(Event(Step::CarveStopAsked));
}

void CarveJob::Wait() { worker_.Wait(); }

// No exception leaves the worker: it ends this run with an error, never the program.
void CarveJob::Failed(const std::string& failure) { prompter_.Inform(Event(Step::CarveFailed).Detail(failure)); }

// A copy is taken under the lock, so the caller can use it while the worker keeps appending.
std::vector<CarvedItem> CarveJob::Items() const {
    std::lock_guard lock(itemsMutex_);
    return items_;
}

CarvedItem CarveJob::Item(std::size_t index) const {
    std::lock_guard lock(itemsMutex_);
    return index < items_.size() ? items_[index] : CarvedItem{};
}

std::optional<FilePreview> CarveJob::Preview(std::size_t index) const {
    // The index is checked against a fresh copy of the list. The preview reads through the same
    // view a save uses.
    if (Busy() || index >= Items().size()) return std::nullopt;
    return PreviewOfCarved(SelectedView(), Item(index));
}

}  // namespace tarnwell
