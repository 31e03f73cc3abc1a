#pragma once
// Finding rows by name, without regard to case, over the Unicode name: an
// ECMAScript regular expression searched (not matched whole) in each name, or a
// glob ("*.jpg|*.png") matched against the whole name.

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "fs/FileSystemParser.h"

namespace tarnwell {

struct SearchHit {
    RowId row = kNoRow;
    std::vector<std::string> path;  // names from the root's child down to the hit

    // "ROOT\DCIM\IMG_0001.JPG" as the results list shows it.
    std::string DisplayPath(const std::string& rootName, const char* separator = "\\") const;
    // "DCIM/IMG_0001.JPG", relative to the root.
    std::string RelativePath() const;
};

class NamePattern {
public:
    // A pattern that looks like a glob (starts with "*" or holds "*."), or that
    // holds "*" or "?" and does not parse as an expression, is a glob: "*" any
    // run, "?" one character, "[abc]" or "[!abc]" a set, "|" between
    // alternatives, everything else itself. Nothing when the pattern is neither.
    static std::optional<NamePattern> Make(const std::string& utf8Pattern);
    bool IsGlob() const { return glob_; }
    bool Matches(const std::string& utf8Name) const;

private:
    NamePattern(std::wregex expression, bool glob) : expression_(std::move(expression)), glob_(glob) {}
    std::wregex expression_;
    bool glob_ = false;
};

std::wstring Utf8ToWide(const std::string& utf8);

enum class SearchEnd { Finished, Stopped, InvalidPattern };

// Walks the parser's tree as the results page's search does: each top-level
// folder with children is searched below; other top-level rows are matched
// themselves. onHit is called for each hit, in tree order.
SearchEnd SearchNames(FileSystemParser& parser, const std::string& pattern,
                      const std::function<void(const SearchHit&)>& onHit,
                      const std::function<bool()>& keepGoing, ProgressSink& progress);

}  // namespace tarnwell
