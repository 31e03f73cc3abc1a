/*
 * Judges every deleted file of a parsed volume once and keeps the verdicts. JudgeAll clears the
 * table, collects deleted non-folder rows by a walk bounded in depth and count, and judges each
 * with EntryJudge. It counts results per verdict kind and sets complete_ only if the loop runs to
 * its end. Of returns a shared default verdict for rows never judged.
 */
#include "scan/VerdictTable.h"

#include <vector>

#include "carve/EntryVerdict.h"
#include "core/Limits.h"

namespace tarnwell {

void VerdictTable::JudgeAll(FileSystemParser& parser, ProgressSink& progress, JobControl* control) {
    verdicts_.clear();
    counts_ = {};
    complete_ = false;
    // The deleted files first, so that progress has its total; the walk is
    // bounded by depth and by the row count, whatever links a damaged volume has.
    std::vector<RowId> deleted;
    std::vector<std::pair<RowId, int>> stack{{parser.Root(), 0}};
    std::uint64_t visited = 0;
    const std::uint64_t rows = parser.RowCount();
    // At most RowCount()+1 rows are read: with 1000 rows the walk stops after 1001, even if links
    // loop.
    while (!stack.empty() && visited <= rows) {
        auto [folder, depth] = stack.back();
        stack.pop_back();
        for (RowId r = parser.FirstChild(folder); r != kNoRow && visited <= rows; r = parser.NextSibling(r)) {
            ++visited;
            FileSystemParser::RowKind e = parser.KindOf(r);
            if (e.folder) {
                // Folders at depth kMaxFolderDepth are listed but not descended into.
                if (depth + 1 < limits::kMaxFolderDepth) stack.push_back({r, depth + 1});
            } else if (e.deleted) {
                deleted.push_back(r);
            }
        }
    }
    EntryJudge judge(parser);
    progress.SetRange(0, static_cast<std::int64_t>(deleted.size()));
    std::int64_t done = 0;
    for (RowId row : deleted) {
        // Either stop returns with the verdicts so far kept and complete_ false.
        if (control != nullptr && !control->Checkpoint()) return;
        if (parser.StopRequested()) return;
        if (verdicts_.count(row)) continue;  // a row reached twice through a damaged tree
        FileVerdict v = judge.JudgeListed(row);
        // Counts are indexed by the verdict kind's numeric value.
        ++counts_[static_cast<std::size_t>(v.kind)];
        verdicts_.emplace(row, std::move(v));
        ++done;
        // Reports every 64 files and at the last one: with 130 deleted files and no repeated rows,
        // at 64, 128 and 130.
        if (done % 64 == 0 || done == static_cast<std::int64_t>(deleted.size())) {
            progress.SetPosition(done);
            progress.Report(Event(Step::CheckingDeleted, done, static_cast<std::int64_t>(deleted.size())));
        }
    }
    complete_ = true;
}

const FileVerdict& VerdictTable::Of(RowId row) const {
    // The default-built verdict, which the header gives kind None.
    static const FileVerdict none;
    auto it = verdicts_.find(row);
    return it == verdicts_.end() ? none : it->second;
}

}  // namespace tarnwell
