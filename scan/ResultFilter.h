#pragma once
// Narrowing the results to the files a user looks for: a name pattern (glob or
// expression), deleted files only, a type group, a size range, a
// modified-date range and a verdict. Every bound is inclusive; a bound that is
// not set does not narrow.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/FileTime.h"
#include "fs/FileSystemParser.h"
#include "fs/FileVerdict.h"
#include "scan/NameSearch.h"
#include "scan/VerdictTable.h"

namespace tarnwell {

// Other: a name in none of the groups (no filter offers it; GroupOf tells it).
enum class TypeGroup { Any, Pictures, Documents, AudioVideo, Archives, Other };

// The group of a name by its extension, case ignored.
TypeGroup GroupOf(const std::string& name);

struct ResultFilter {
    std::string pattern;  // NamePattern's: empty takes every name
    bool deletedOnly = false;
    TypeGroup group = TypeGroup::Any;
    std::optional<std::uint64_t> minSize, maxSize;  // bytes
    // Compared as instants: a time without a zone (FAT's) is read in the
    // machine's zone, as the bounds a user picks on a calendar are.
    std::optional<FileTime> modifiedFrom, modifiedTo;
    // Only deleted files judged so; verdicts are given to deleted files alone.
    std::optional<Verdict> verdict;

    // Whether anything narrows.
    bool Active() const;
    bool operator==(const ResultFilter&) const;
};

// A filter made ready for many rows: the pattern compiled, the bounds turned
// into instants once.
class FilterMatcher {
public:
    // Nothing when the pattern is neither a glob nor an expression. verdicts:
    // the volume's, read when the filter asks for a verdict (none known: no
    // file has one).
    static std::optional<FilterMatcher> Make(const ResultFilter& filter, const VerdictTable* verdicts = nullptr);
    // Folders never match. row: the one info describes.
    bool Matches(RowId row, const EntryInfo& info) const;

private:
    FilterMatcher() = default;
    ResultFilter filter_;
    std::optional<NamePattern> pattern_;
    std::optional<std::int64_t> from_, to_;  // seconds since 1970, UTC
    const VerdictTable* verdicts_ = nullptr;
};

struct FilterResult {
    SearchEnd end = SearchEnd::Finished;
    std::vector<SearchHit> hits;  // in tree order; their paths start below the root
};

// The files of the parser's whole tree that the filter takes. keepGoing is
// asked before every row; when it says no, the hits so far come back as Stopped.
// verdicts: the volume's, for a filter on the verdict.
FilterResult FilterRows(FileSystemParser& parser, const ResultFilter& filter,
                        const std::function<bool()>& keepGoing = [] { return true; },
                        const VerdictTable* verdicts = nullptr);

}  // namespace tarnwell
