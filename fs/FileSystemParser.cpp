/*
 * Supplies the behaviour every file-system parser shares, built on its virtual tree and data
 * methods: stop and pause polling, the volume label, output times, writing one file or a whole
 * folder, and counting files. ExtractFile creates the output file, lets the subclass's ExtractData
 * fill it, then keeps or discards it by the status. SaveFolder hands its work to a SavePlan. A
 * stop is heard both from stopFlag and from the optional JobControl.
 */
#include "fs/FileSystemParser.h"
#include "core/Limits.h"
#include "fs/SavePlan.h"
#include "partition/VolumeLabel.h"

#include <vector>

namespace tarnwell {

namespace {
// Deeper than any real tree; a looped tree of a damaged volume stops here.
constexpr int kMaxDepth = limits::kMaxFolderDepth;
}  // namespace

FileSystemParser::FileSystemParser(ParserLinks links) : links_(std::move(links)) {
    // Missing links get defaults here, so Status and SaveFolder can dereference progress and
    // prompter without checks.
    if (links_.progress == nullptr) links_.progress = &NoProgress();
    if (links_.prompter == nullptr) links_.prompter = &DefaultPrompter();
}

bool FileSystemParser::StopRequested() const {
    return stopFlag.load() || (links_.control != nullptr && links_.control->StopRequested());
}

bool FileSystemParser::Checkpoint() {
    // The control's checkpoint comes first so a pause blocks here; stopFlag is still consulted
    // once it returns.
    if (links_.control != nullptr && !links_.control->Checkpoint()) return false;
    return !StopRequested();
}

std::string FileSystemParser::VolumeLabel() const {
    return ReadVolumeLabel(links_.view, FsTypeOfName(links_.volume.fileSystem));
}

OutputTimes FileSystemParser::TimesOf(RowId row) const {
    EntryInfo info = Info(row);
    return {info.accessed, info.modified};
}

DataPlacement FileSystemParser::PlacementOf(RowId) const { return {}; }

ExtractStatus FileSystemParser::ExtractFile(RowId row, OutputWriter& writer, const OutputFolder& folder,
                                            std::optional<std::uint64_t> length) {
    EntryInfo info = Info(row);
    auto file = writer.CreateFile(folder, info.name);
    if (!file) return ExtractStatus::WriteFailed;
    if (length) file->LimitTo(*length);
    // One large file must not outlast a Stop.
    file->StopWhen([this] { return StopRequested(); });
    ExtractStatus status = ExtractData(row, *file);
    // A refused write outranks whatever ExtractData reported.
    if (file->Failed()) status = ExtractStatus::WriteFailed;
    if (status == ExtractStatus::Failed) {
        // Discarding deletes the file and records the reason, with a fallback when the parser
        // gives none.
        writer.DiscardFile(std::move(file), LastProblem().empty() ? "no data could be read" : LastProblem());
        return status;
    }
    // ExtractData may report Ok while the sink handed out zeros for unreadable bytes; that makes
    // the file Partial.
    if (status == ExtractStatus::Ok && file->UnreadableBytes() > 0) status = ExtractStatus::Partial;
    if (!writer.FinishFile(std::move(file), TimesOf(row))) return ExtractStatus::WriteFailed;
    return status;
}

SaveSummary FileSystemParser::SaveFolder(RowId folder, OutputWriter& writer, const OutputFolder& into,
                                         bool includeDeleted) {
    SaveSelection what;
    what.base = folder;
    what.includeDeleted = includeDeleted;
    what.record = false;
    what.hash = false;
    SaveResult saved = SavePlan(*this, std::move(what)).Run(writer, into, *links_.progress);
    return {saved.attempted, saved.partial, saved.stopped};
}

std::uint64_t FileSystemParser::CountFiles(RowId folder, std::uint64_t counter) const {
    // Iterative, so that a damaged, very deep tree cannot exhaust the stack.
    std::vector<std::pair<RowId, int>> pending{{folder, 0}};
    while (!pending.empty()) {
        auto [f, depth] = pending.back();
        pending.pop_back();
        for (RowId r = FirstChild(f); r != kNoRow; r = NextSibling(r)) {
            if (Info(r).folder) {
                // A folder at kMaxDepth still has its files counted, but its subfolders are
                // skipped.
                if (depth < kMaxDepth) pending.emplace_back(r, depth + 1);
            } else {
                // Counting starts from the caller's counter, so totals can accumulate across
                // calls.
                ++counter;
            }
        }
    }
    return counter;
}

}  // namespace tarnwell
