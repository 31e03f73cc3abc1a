#pragma once
// The wizard's words for a deleted file's verdict and its evidence, shared by
// the results list and the save's end page.

#include <QString>

#include <functional>

#include "fs/FileVerdict.h"

namespace tarnwell {

// "Intact", "Overwritten", "Damaged", "Partial"; empty for a file not judged.
QString VerdictWord(Verdict verdict);
// What the verdict rests on, in a sentence or two; empty for a file not judged.
QString VerdictEvidenceText(const FileVerdict& verdict);
// "6 intact, 4 overwritten, 1 damaged": the verdicts that some file has, in
// their order; empty when none has one.
QString VerdictCountsText(const std::function<std::uint64_t(Verdict)>& count);

}  // namespace tarnwell
