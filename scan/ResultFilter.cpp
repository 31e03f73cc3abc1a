/*
 * Maps file extensions to type groups and applies a ResultFilter to every file row of a parser's
 * tree. FilterMatcher::Make compiles the name pattern and turns the date bounds into whole seconds
 * once. Matches then runs the cheap checks on a row's EntryInfo first and the pattern last.
 * FilterRows walks from the root with a depth-bounded FilterWalk and collects matching files with
 * their paths in tree order.
 */
#include "scan/ResultFilter.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_map>

#include "core/Limits.h"

namespace tarnwell {

namespace {

const std::unordered_map<std::string, TypeGroup>& Extensions() {
    static const std::unordered_map<std::string, TypeGroup> table = [] {
        std::unordered_map<std::string, TypeGroup> t;
        auto add = [&t](TypeGroup group, std::initializer_list<const char*> extensions) {
            // emplace keeps the first group if an extension were listed twice.
            for (const char* e : extensions) t.emplace(e, group);
        };
        add(TypeGroup::Pictures, {"jpg", "jpeg", "png", "gif", "bmp", "tif", "tiff", "heic", "heif", "webp", "cr2",
                                  "cr3", "nef", "arw", "dng", "orf", "rw2", "raf", "psd"});
        add(TypeGroup::Documents, {"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp", "odg",
                                   "rtf", "txt", "csv", "md", "epub"});
        add(TypeGroup::AudioVideo, {"mp3", "wav", "flac", "aac", "m4a", "ogg", "opus", "wma", "mp4", "m4v", "mov",
                                    "avi", "mkv", "wmv", "3gp", "mts", "m2ts", "mpg", "mpeg", "webm"});
        add(TypeGroup::Archives, {"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "zst", "iso", "cab"});
        return t;
    }();
    return table;
}

std::optional<std::int64_t> Instant(const FileTime& time) {
    auto ts = ToTimespec(time);
    if (!ts) return std::nullopt;
    // Nanoseconds are dropped, so bounds and file times compare in whole seconds.
    return static_cast<std::int64_t>(ts->tv_sec);
}

}  // namespace

TypeGroup GroupOf(const std::string& name) {
    const auto dot = name.rfind('.');
    // No dot, or a trailing dot, gives Other; "archive.tar.gz" gives "gz", and ".jpg" alone counts
    // as a picture.
    if (dot == std::string::npos || dot + 1 == name.size()) return TypeGroup::Other;
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto it = Extensions().find(extension);
    return it == Extensions().end() ? TypeGroup::Other : it->second;
}

bool ResultFilter::Active() const {
    // A size bound of zero still counts as active, since each optional is tested for presence, not
    // value.
    return !pattern.empty() || deletedOnly || group != TypeGroup::Any || minSize || maxSize || modifiedFrom ||
           modifiedTo || verdict;
}

namespace {
bool SameTime(const std::optional<FileTime>& a, const std::optional<FileTime>& b) {
    // Two unset times are equal and one unset time differs from a set one; otherwise every field
    // must agree.
    if (!a || !b) return !a && !b;
    return a->valid == b->valid && a->utc == b->utc && a->seconds == b->seconds && a->nanoseconds == b->nanoseconds;
}
}  // namespace

bool ResultFilter::operator==(const ResultFilter& o) const {
    return pattern == o.pattern && deletedOnly == o.deletedOnly && group == o.group && minSize == o.minSize &&
           maxSize == o.maxSize && SameTime(modifiedFrom, o.modifiedFrom) && SameTime(modifiedTo, o.modifiedTo) &&
           verdict == o.verdict;
}

std::optional<FilterMatcher> FilterMatcher::Make(const ResultFilter& filter, const VerdictTable* verdicts) {
    FilterMatcher m;
    m.filter_ = filter;
    m.verdicts_ = verdicts;
    if (!filter.pattern.empty()) {
        m.pattern_ = NamePattern::Make(filter.pattern);
        if (!m.pattern_) return std::nullopt;
    }
    // A bound that names no instant takes nothing, rather than everything.
    if (filter.modifiedFrom) m.from_ = Instant(*filter.modifiedFrom).value_or(INT64_MAX);
    if (filter.modifiedTo) m.to_ = Instant(*filter.modifiedTo).value_or(INT64_MIN);
    return m;
}

bool FilterMatcher::Matches(RowId row, const EntryInfo& info) const {
    if (info.folder) return false;
    if (filter_.deletedOnly && !info.deleted) return false;
    // A verdict filter rejects live files, and it rejects every row when no table was given.
    if (filter_.verdict && (!info.deleted || !verdicts_ || verdicts_->Of(row).kind != *filter_.verdict))
        return false;
    if (filter_.minSize && info.size < *filter_.minSize) return false;
    if (filter_.maxSize && info.size > *filter_.maxSize) return false;
    if (filter_.group != TypeGroup::Any && GroupOf(info.name) != filter_.group) return false;
    // Converted only when a bound is set, so files without times pass a filter that has no dates.
    if (from_ || to_) {
        auto when = Instant(info.modified);
        if (!when) return false;  // a file without a time is in no range
        if (from_ && *when < *from_) return false;
        if (to_ && *when > *to_) return false;
    }
    // The name pattern is tested last as the costliest check.
    return !pattern_ || pattern_->Matches(info.name);
}

namespace {
struct FilterWalk {
    FileSystemParser& parser;
    const FilterMatcher& matcher;
    const std::function<bool()>& keepGoing;
    std::vector<SearchHit>& hits;
    std::vector<std::string> path;
    bool stopped = false;

    // Depth-bounded, as every walk is, so a damaged volume cannot exhaust the stack.
    void Folder(RowId folder, int depth) {
        // The root is depth 0.
        if (depth > limits::kMaxFolderDepth) return;
        for (RowId r = parser.FirstChild(folder); r != kNoRow; r = parser.NextSibling(r)) {
            if (!keepGoing()) {
                stopped = true;
                return;
            }
            EntryInfo info = parser.Info(r);
            if (info.folder) {
                const bool named = !info.name.empty();
                if (named) path.push_back(info.name);
                Folder(r, depth + 1);
                if (named) path.pop_back();
                if (stopped) return;
            } else if (matcher.Matches(r, info)) {
                path.push_back(info.name);
                hits.push_back({r, path});
                path.pop_back();
            }
        }
    }
};
}  // namespace

FilterResult FilterRows(FileSystemParser& parser, const ResultFilter& filter,
                        const std::function<bool()>& keepGoing, const VerdictTable* verdicts) {
    FilterResult result;
    auto matcher = FilterMatcher::Make(filter, verdicts);
    if (!matcher) {
        result.end = SearchEnd::InvalidPattern;
        return result;
    }
    FilterWalk walk{parser, *matcher, keepGoing, result.hits, {}};
    // Unlike in SearchNames, a top-level folder without children is never a hit, because Matches
    // rejects folders.
    walk.Folder(parser.Root(), 0);
    // A stop keeps the hits found so far.
    result.end = walk.stopped ? SearchEnd::Stopped : SearchEnd::Finished;
    return result;
}

}  // namespace tarnwell
