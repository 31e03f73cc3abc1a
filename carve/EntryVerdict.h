#pragma once
// The judge of a file's verdict: who owns its clusters now (the parser's
// allocation map), how much of it can be read, and, for the types whose
// structure the carver walks, whether that walk reaches the file's end.

#include <cstdint>

#include "fs/FileSystemParser.h"
#include "fs/FileVerdict.h"
#include "fs/SavePlan.h"

namespace tarnwell {

class EntryJudge {
public:
    explicit EntryJudge(FileSystemParser& parser) : p_(parser) {}

    // Files larger than this are not read for a structure walk.
    static constexpr std::uint64_t kWalkLimit = 64u << 20;

    // A deleted file as a listing shows it, before anything is written: its
    // placement, and a read and walk of its data where its type has a
    // structure (or where the parser cannot say where its data lies). None
    // for folders and live files.
    FileVerdict JudgeListed(RowId row);
    // A file a save has just written: what it could not read is the save's
    // count. Live files are intact unless bytes were missing; deleted ones
    // are judged as in a listing.
    FileVerdict JudgeSaved(RowId row, const SavedFile& saved);
    // How many bytes of a deleted file to write when its structure ends
    // before its recorded size and the rest lies in clusters another file
    // holds now; nothing otherwise. Walks only such files.
    std::optional<std::uint64_t> TrueLength(RowId row);
    // Makes a save cut files at their true end and judge what it wrote; the
    // judge must outlive the save.
    void Attach(SaveSelection& what);

private:
    FileVerdict Judge(RowId row, const EntryInfo& e, std::optional<std::uint64_t> savedUnreadable);

    FileSystemParser& p_;
};

}  // namespace tarnwell
