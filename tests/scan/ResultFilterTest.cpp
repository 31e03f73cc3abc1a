// The results filter: which files of a tree each setting takes, in tree order,
// with their paths; folders never, and a stop keeps what was found.

#include <gtest/gtest.h>

#include <map>
#include <ostream>

#include "scan/ResultFilter.h"
#include "support/FakeParser.h"

namespace tarnwell {
namespace {

// FakeParser with modification times.
class DatedParser final : public test::FakeParser {
public:
    using FakeParser::FakeParser;
    // Modification time per row. Rows left out keep whatever FakeParser's Info gives, which is how
    // report.pdf ends up with no time.
    std::map<RowId, FileTime> modified;
    EntryInfo Info(RowId row) const override {
        EntryInfo info = FakeParser::Info(row);
        if (auto it = modified.find(row); it != modified.end()) info.modified = it->second;
        return info;
    }
};

// Builds a time with a zone from civil fields. Local below builds the same fields as a zoneless
// time, as a card's clock writes it.
FileTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return FileTime::Utc(CivilToSeconds(y, mo, d, h, mi, s));
}
FileTime Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return FileTime::Local(CivilToSeconds(y, mo, d, h, mi, s));
}

// Tree order is DCIM (IMG_0001.JPG, IMG_0002.jpg, clip.MP4, and sub holding notes.txt), then the
// folder old.jpg, report.pdf, backup.zip and data.bin. IMG_0002.jpg and backup.zip are deleted.
// The sizes 10, 100, 500, 1000, 2000, 3000 and 4000 put a file on each size bound the cases use.
struct Card {
    DatedParser parser{ParserLinks{}};
    Card() {
        auto file = [this](RowId parent, const char* name, std::size_t size, std::optional<FileTime> when,
                           bool deleted = false) {
            RowId r = parser.Add(parent, name, false, std::string(size, 'x'), deleted);
            if (when) parser.modified[r] = *when;
        };
        RowId dcim = parser.Add(0, "DCIM", true);
        file(dcim, "IMG_0001.JPG", 1000, Utc(2024, 6, 1, 10));
        file(dcim, "IMG_0002.jpg", 2000, Utc(2024, 6, 15, 12), true);
        file(dcim, "clip.MP4", 3000, Utc(2024, 7, 1));
        RowId sub = parser.Add(dcim, "sub", true);
        file(sub, "notes.txt", 10, Utc(2023, 12, 31, 23, 59, 59));
        parser.Add(0, "old.jpg", true);  // a folder whose name a picture's pattern takes
        file(0, "report.pdf", 500, std::nullopt);
        file(0, "backup.zip", 4000, Utc(2024, 6, 1), true);
        file(0, "data.bin", 100, Local(2024, 6, 2, 12));
        parser.Scan(RecoveryMode::Standard);
    }
};

// RelativePath joins the hit's folders and name with "/", without the root, as the expected paths
// show.
std::vector<std::string> Paths(const FilterResult& r) {
    std::vector<std::string> out;
    for (const auto& hit : r.hits) out.push_back(hit.RelativePath());
    return out;
}

struct Case {
    const char* what;
    ResultFilter filter;
    std::vector<std::string> paths;
};
// Google Test calls this to name a parameter in its output, so a failing case shows its
// description instead of a byte dump.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

ResultFilter Pattern(const char* p) {
    ResultFilter f;
    f.pattern = p;
    return f;
}
ResultFilter Deleted() {
    ResultFilter f;
    f.deletedOnly = true;
    return f;
}
ResultFilter Group(TypeGroup g) {
    ResultFilter f;
    f.group = g;
    return f;
}
ResultFilter Sizes(std::optional<std::uint64_t> min, std::optional<std::uint64_t> max) {
    ResultFilter f;
    f.minSize = min;
    f.maxSize = max;
    return f;
}
ResultFilter Dates(std::optional<FileTime> from, std::optional<FileTime> to) {
    ResultFilter f;
    f.modifiedFrom = from;
    f.modifiedTo = to;
    return f;
}
// Combines a pattern with the deleted flag, a group and a minimum size. Every setting must hold
// for a file to be taken.
ResultFilter All(const char* pattern, bool deleted, TypeGroup g, std::optional<std::uint64_t> min) {
    ResultFilter f = Pattern(pattern);
    f.deletedOnly = deleted;
    f.group = g;
    f.minSize = min;
    return f;
}

class Filter : public ::testing::TestWithParam<Case> {};

TEST_P(Filter, TakesTheFilesInTreeOrder) {
    Card card;
    FilterResult r = FilterRows(card.parser, GetParam().filter);
    EXPECT_EQ(r.end, SearchEnd::Finished);
    EXPECT_EQ(Paths(r), GetParam().paths);
}

// Sizes 1000 to 2000 take the 1000-byte and 2000-byte pictures, since both bounds count, and 1001
// to 1999 take nothing. The dates 2024-06-01 00:00 to 06-15 12:00 take backup.zip at the first
// second and IMG_0002.jpg at the last. "*.jpg|*.zip" with deleted only and at least 2000 bytes
// leaves IMG_0002.jpg and backup.zip. Adding the Archives group then drops the picture.
INSTANTIATE_TEST_SUITE_P(
    Settings, Filter,
    ::testing::Values(
        Case{"nothing set: every file, no folder", {},
             {"DCIM/IMG_0001.JPG", "DCIM/IMG_0002.jpg", "DCIM/clip.MP4", "DCIM/sub/notes.txt", "report.pdf",
              "backup.zip", "data.bin"}},
        Case{"glob", Pattern("*.jpg"), {"DCIM/IMG_0001.JPG", "DCIM/IMG_0002.jpg"}},
        Case{"glob alternatives", Pattern("*.txt|*.pdf"), {"DCIM/sub/notes.txt", "report.pdf"}},
        Case{"expression searched in the name", Pattern("^img_000[2-9]"), {"DCIM/IMG_0002.jpg"}},
        Case{"expression alternatives", Pattern("\\.(mp4|zip)$"), {"DCIM/clip.MP4", "backup.zip"}},
        Case{"deleted only", Deleted(), {"DCIM/IMG_0002.jpg", "backup.zip"}},
        Case{"pictures", Group(TypeGroup::Pictures), {"DCIM/IMG_0001.JPG", "DCIM/IMG_0002.jpg"}},
        Case{"documents", Group(TypeGroup::Documents), {"DCIM/sub/notes.txt", "report.pdf"}},
        Case{"audio and video", Group(TypeGroup::AudioVideo), {"DCIM/clip.MP4"}},
        Case{"archives", Group(TypeGroup::Archives), {"backup.zip"}},
        Case{"from a size, inclusive", Sizes(1000, std::nullopt),
             {"DCIM/IMG_0001.JPG", "DCIM/IMG_0002.jpg", "DCIM/clip.MP4", "backup.zip"}},
        Case{"up to a size, inclusive", Sizes(std::nullopt, 1000),
             {"DCIM/IMG_0001.JPG", "DCIM/sub/notes.txt", "report.pdf", "data.bin"}},
        Case{"between sizes", Sizes(1000, 2000), {"DCIM/IMG_0001.JPG", "DCIM/IMG_0002.jpg"}},
        Case{"between sizes that take nothing", Sizes(1001, 1999), {}},
        // The first second and the last second of the range are in it; a file without a time is not.
        Case{"between dates", Dates(Utc(2024, 6, 1), Utc(2024, 6, 15, 12)),
             {"DCIM/IMG_0001.JPG", "DCIM/IMG_0002.jpg", "backup.zip", "data.bin"}},
        Case{"before a date", Dates(std::nullopt, Utc(2023, 12, 31, 23, 59, 59)), {"DCIM/sub/notes.txt"}},
        Case{"after a date", Dates(Utc(2024, 6, 15, 12, 0, 1), std::nullopt), {"DCIM/clip.MP4"}},
        // A time without a zone against bounds without a zone: the day as the card's clock wrote it.
        Case{"one day of local time", Dates(Local(2024, 6, 2), Local(2024, 6, 2, 23, 59, 59)), {"data.bin"}},
        Case{"everything together", All("*.jpg|*.zip", true, TypeGroup::Any, 2000),
             {"DCIM/IMG_0002.jpg", "backup.zip"}},
        Case{"everything together with a group", All("*.jpg|*.zip", true, TypeGroup::Archives, 2000),
             {"backup.zip"}},
        Case{"a group the pattern excludes", All("*.jpg", false, TypeGroup::Documents, std::nullopt), {}}));

// The parse error comes back as the end state with no hits, and FilterMatcher::Make gives an empty
// result for the same filter.
TEST(Filter, AnInvalidPatternIsReportedNotThrown) {
    Card card;
    FilterResult r = FilterRows(card.parser, Pattern("("));
    EXPECT_EQ(r.end, SearchEnd::InvalidPattern);
    EXPECT_TRUE(r.hits.empty());
    EXPECT_FALSE(FilterMatcher::Make(Pattern("(")));
}

// The callback is asked once per row before that row is judged. The sixth call, for notes.txt,
// returns false, so the walk ends there and keeps the three files taken before it.
TEST(Filter, AStopKeepsTheFilesFoundBeforeIt) {
    Card card;
    int asked = 0;
    // DCIM, its three files and sub are asked about before notes.txt.
    FilterResult r = FilterRows(card.parser, {}, [&] { return ++asked <= 5; });
    EXPECT_EQ(r.end, SearchEnd::Stopped);
    EXPECT_EQ(Paths(r), (std::vector<std::string>{"DCIM/IMG_0001.JPG", "DCIM/IMG_0002.jpg", "DCIM/clip.MP4"}));
}

TEST(Filter, AFolderChainDeeperThanAnyTreeIsCut) {
    test::FakeParser parser{ParserLinks{}};
    RowId folder = 0;
    // There are 600 nested folders. shallow.jpg sits in the eleventh, so its path is eleven
    // folders plus the name, 12 parts. deep.jpg, below the 600th, lies past the depth at which the
    // walk stops.
    for (int depth = 0; depth < 600; ++depth) {
        folder = parser.Add(folder, "d", true);
        if (depth == 10) parser.Add(folder, "shallow.jpg", false, "x");
    }
    parser.Add(folder, "deep.jpg", false, "x");
    parser.Scan(RecoveryMode::Standard);
    FilterResult r = FilterRows(parser, Pattern("*.jpg"));
    ASSERT_EQ(r.hits.size(), 1u);
    EXPECT_EQ(r.hits[0].path.back(), "shallow.jpg");
    EXPECT_EQ(r.hits[0].path.size(), 12u);
}

// Asked for a verdict with no verdicts judged, no file has one: the filter
// takes nothing rather than everything.
TEST(Filter, AVerdictWithoutVerdictsTakesNoFile) {
    Card card;
    ResultFilter f;
    f.verdict = Verdict::Intact;
    // Without a verdict table no file has a verdict. An empty table with a callback that never
    // stops gives the same empty result.
    FilterResult r = FilterRows(card.parser, f);
    EXPECT_EQ(r.end, SearchEnd::Finished);
    EXPECT_TRUE(r.hits.empty());
    VerdictTable none;
    EXPECT_TRUE(FilterRows(card.parser, f, [] { return true; }, &none).hits.empty());
}

TEST(Filter, IsActiveWhenAnythingNarrows) {
    EXPECT_FALSE(ResultFilter{}.Active());
    // Sizes(0, none) narrows nothing in effect, but a bound that is set is enough to make the
    // filter active.
    for (const ResultFilter& f : {Pattern("a"), Deleted(), Group(TypeGroup::Pictures), Sizes(0, std::nullopt),
                                  Sizes(std::nullopt, 5), Dates(Utc(2024, 1, 1), std::nullopt),
                                  Dates(std::nullopt, Utc(2024, 1, 1))})
        EXPECT_TRUE(f.Active());
    ResultFilter verdict;
    verdict.verdict = Verdict::Damaged;
    EXPECT_TRUE(verdict.Active());
    // Equality also compares the verdict, so a filter set only by its verdict is not the empty
    // one.
    EXPECT_FALSE(verdict == ResultFilter{});
}

TEST(TypeGroups, ByExtensionCaseIgnored) {
    struct Case {
        const char* name;
        TypeGroup group;
    };
    // Only the last extension counts: photo.jpg.exe is Other and archive.zip.jpg is a picture. A
    // name with no dot, or with a dot at its end, has no extension and is Other.
    const Case cases[] = {
        {"IMG_0001.JPG", TypeGroup::Pictures}, {"photo.jpeg", TypeGroup::Pictures},
        {"raw.CR3", TypeGroup::Pictures},      {"scan.TiFf", TypeGroup::Pictures},
        {"letter.DOCX", TypeGroup::Documents}, {"list.csv", TypeGroup::Documents},
        {"song.flac", TypeGroup::AudioVideo},  {"clip.M2TS", TypeGroup::AudioVideo},
        {"movie.3gp", TypeGroup::AudioVideo},  {"site.tar.gz", TypeGroup::Archives},
        {"disc.ISO", TypeGroup::Archives},     {"a.7z", TypeGroup::Archives},
        {"README", TypeGroup::Other},          {"trailing.", TypeGroup::Other},
        {"jpg", TypeGroup::Other},             {"setup.exe", TypeGroup::Other},
        {"photo.jpg.exe", TypeGroup::Other},   {"archive.zip.jpg", TypeGroup::Pictures},
    };
    for (const auto& c : cases) EXPECT_EQ(GroupOf(c.name), c.group) << c.name;
}

}  // namespace
}  // namespace tarnwell
