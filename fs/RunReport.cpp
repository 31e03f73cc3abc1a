/*
 * Turns a finished save into a JSON run report and writes it to a file. ReportOf fills the source,
 * volume, per-file rows, unreadable-sector count and stop flag from the parser and a SaveResult;
 * it sets neither started, finished nor options, and UtcNow gives the time text. ToJson leaves out
 * stopped rows, sorts the rest by path and output, tallies ok, partial, failed, unreadable bytes
 * and verdicts, and emits keys in a fixed order through ordered_json. WriteReport truncates the
 * file and writes that text.
 */
#include "fs/RunReport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <tuple>

#include "core/Version.h"
#include "device/SourceOpener.h"

namespace tarnwell {

namespace {
// An empty text becomes JSON null, so a file with no output or no hash shows null rather than "".
nlohmann::ordered_json TextOrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

// Failed, NotWritten and Stopped all fall through to "failed"; ToJson filters Stopped rows out
// before any row gets here.
const char* StatusName(SavedStatus status) {
    switch (status) {
        case SavedStatus::Whole: return "ok";
        case SavedStatus::Partial: return "partial";
        case SavedStatus::Failed:
        case SavedStatus::NotWritten:
        case SavedStatus::Stopped: break;
    }
    return "failed";
}

// times_set lists only the times actually applied, modified first; "reason", "verdict" and
// "evidence" appear only when present, so readers must treat them as optional keys.
nlohmann::ordered_json FileJson(const SavedFile& f) {
    nlohmann::ordered_json times = nlohmann::ordered_json::array();
    if (f.modifiedSet) times.push_back("modified");
    if (f.accessedSet) times.push_back("accessed");
    nlohmann::ordered_json j = {{"path", f.path},
                                {"output", TextOrNull(f.output)},
                                {"deleted", f.deleted},
                                {"size", f.size},
                                {"written", f.written},
                                {"sha256", TextOrNull(f.sha256)},
                                {"times_set", times},
                                {"unreadable_bytes", f.unreadableBytes},
                                {"status", StatusName(f.status)}};
    if (!f.reason.empty()) j["reason"] = f.reason;
    if (f.verdict.kind != Verdict::None) {
        j["verdict"] = VerdictName(f.verdict.kind);
        j["evidence"] = VerdictEvidence(f.verdict);
    }
    return j;
}
}  // namespace

std::string RunReport::ToJson() const {
    std::vector<const SavedFile*> sorted;
    sorted.reserve(files.size());
    // Stopped rows are left out entirely, so summary.files counts only rows that were not stopped.
    for (const auto& f : files)
        if (f.status != SavedStatus::Stopped) sorted.push_back(&f);
    // Two rows may share a path (a live and a deleted file): their outputs tell them apart.
    std::stable_sort(sorted.begin(), sorted.end(), [](const SavedFile* a, const SavedFile* b) {
        // std::tie compares path first and then output; stable_sort keeps the input order of rows
        // equal in both.
        return std::tie(a->path, a->output) < std::tie(b->path, b->output);
    });
    std::uint64_t ok = 0, partial = 0, failed = 0, unreadable = 0;
    nlohmann::ordered_json verdicts = nlohmann::ordered_json::object();
    bool judged = false;
    // Seeding each of the four kinds with 0 makes all of them appear in the tally, in this fixed
    // order, even when no file has that verdict.
    for (Verdict v : {Verdict::Intact, Verdict::Overwritten, Verdict::Damaged, Verdict::Partial})
        verdicts[VerdictName(v)] = 0;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SavedFile* f : sorted) {
        if (f->verdict.kind != Verdict::None) {
            judged = true;
            verdicts[VerdictName(f->verdict.kind)] = verdicts[VerdictName(f->verdict.kind)].get<std::uint64_t>() + 1;
        }
        // Anything neither Whole nor Partial (Failed, NotWritten) counts as failed, the same
        // grouping StatusName uses.
        if (f->status == SavedStatus::Whole) ++ok;
        else if (f->status == SavedStatus::Partial) ++partial;
        else ++failed;
        // A sum of the per-file unreadable bytes, kept apart from unreadable_sectors, which is the
        // reader's own count.
        unreadable += f->unreadableBytes;
        list.push_back(FileJson(*f));
    }
    nlohmann::ordered_json j = {
        {"tool", {{"name", "tarnwell"}, {"version", kVersionText}}},
        {"started", started},
        {"finished", finished},
        {"source", {{"path", sourcePath}, {"size", sourceSize}, {"kind", sourceKind}}},
        {"volume",
         {{"file_system", volume.fileSystem},
          {"start_sector", volume.startSector},
          {"sectors", volume.sectorCount},
          {"sector_size", volume.sectorSize},
          {"found_by", FoundByName(volume.foundBy)}}},
        {"options", options},
        {"summary",
         {{"files", sorted.size()},
          {"ok", ok},
          {"partial", partial},
          {"failed", failed},
          {"unreadable_bytes", unreadable},
          {"unreadable_sectors", unreadableSectors},
          {"stopped", stopped}}},
        {"files", list}};
    // The verdict tally is added only when at least one row carried a verdict, so a run without
    // judging has no "verdicts" key.
    if (judged) j["summary"]["verdicts"] = verdicts;
    // Indent of two spaces, non-ASCII kept as UTF-8, and replace puts U+FFFD in place of invalid
    // UTF-8 from disk names instead of throwing.
    return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

RunReport ReportOf(const FileSystemParser& parser, const std::string& sourcePath, SaveResult result) {
    RunReport report;
    // With no volume view there is no reader, and the source size and unreadable sectors are
    // reported as 0.
    const SectorReader* reader = parser.Links().view ? &parser.Links().view.source() : nullptr;
    report.sourcePath = sourcePath;
    report.sourceSize = reader != nullptr ? reader->fileLength() : 0;
    report.sourceKind = SourceKindName(DetectSourceKind(sourcePath));
    report.volume = parser.Links().volume;
    // result is taken by value, so its file list is moved into the report rather than copied.
    report.files = std::move(result.files);
    report.unreadableSectors = reader != nullptr ? reader->FailedSectors() : 0;
    report.stopped = result.stopped;
    return report;
}

std::string UtcNow() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    // Form YYYY-MM-DDTHH:MM:SSZ, 20 characters plus the terminator, which fits the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

bool WriteReport(const std::string& path, const RunReport& report, std::string& error) {
    // trunc replaces any earlier report at path; binary keeps the trailing "\n" as written.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out << report.ToJson();
    // Closing before the test lets a write that fails only at the final flush still show in the
    // stream state.
    out.close();
    if (!out) {
        error = "cannot write the report " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace tarnwell
