#pragma once
// The verdicts of every deleted file of a scanned volume, judged once after
// the scan (on its worker) and then read by the listing, the results page's
// Verdict column and its filter.

#include <array>
#include <cstdint>
#include <unordered_map>

#include "core/JobControl.h"
#include "core/ProgressSink.h"
#include "fs/FileSystemParser.h"
#include "fs/FileVerdict.h"

namespace tarnwell {

class VerdictTable {
public:
    // Judges every deleted file below the root, reporting CheckingDeleted as
    // it goes; a stop keeps the verdicts so far. Replaces what was judged before.
    void JudgeAll(FileSystemParser& parser, ProgressSink& progress, JobControl* control = nullptr);

    // The row's verdict; kind None for rows not judged (folders, live files).
    const FileVerdict& Of(RowId row) const;
    // Files judged with each verdict.
    std::uint64_t Count(Verdict verdict) const { return counts_[static_cast<std::size_t>(verdict)]; }
    std::uint64_t Judged() const { return verdicts_.size(); }
    bool Complete() const { return complete_; }

private:
    std::unordered_map<RowId, FileVerdict> verdicts_;
    std::array<std::uint64_t, 5> counts_{};
    bool complete_ = false;
};

}  // namespace tarnwell
