// Hard links, named streams and files whose folder is gone, against The
// Sleuth Kit's view of ntfs-links (fls -r -m / recorded as ntfs-links.body,
// icat checksums as ntfs-links.sums); and the Deep mode's one row per record.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "ntfs/NtfsTestSupport.h"
#include "support/TestImages.h"

namespace tarnwell {
namespace {

struct BodyLine {
    std::string path;  // ours: relative, "ORPHAN_ENTRY/" for fls's "$OrphanFiles/"
    std::string inode;
    bool folder = false;
    bool deleted = false;
    std::uint64_t size = 0;
    long long a = 0, m = 0, c = 0, b = 0;
};

// The rows of fls -m that stand for a file, a folder or a $DATA stream.
// Left out: the $FILE_NAME copies, TSK's own folder, a folder's streams
// listed a second time inside it ("ads/.:secret.txt"), and named indexes of
// the system files ("$Secure:$SDH": no data stream).
std::vector<BodyLine> ReadBody(const std::string& name) {
    std::vector<BodyLine> out;
    std::istringstream in(test::ReadImageFile(name + ".body"));
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::size_t at = 0;
        for (std::size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1)
            f.push_back(line.substr(at, bar - at));
        f.push_back(line.substr(at));
        if (f.size() != 11) continue;
        BodyLine b;
        b.path = f[1].substr(1);
        b.inode = f[2];
        if (b.path.find(" ($FILE_NAME)") != std::string::npos || f[3].rfind("V/V", 0) == 0 ||
            b.path.find("/.:") != std::string::npos ||
            (b.inode.find("-144-") != std::string::npos && b.path.find(':') != std::string::npos))
            continue;
        const std::string mark = " (deleted)";
        if (b.path.size() > mark.size() && b.path.compare(b.path.size() - mark.size(), mark.size(), mark) == 0) {
            b.deleted = true;
            b.path.resize(b.path.size() - mark.size());
        }
        if (b.path.rfind("$OrphanFiles/", 0) == 0) b.path = "ORPHAN_ENTRY/" + b.path.substr(13);
        b.folder = f[3].size() > 2 && f[3][2] == 'd' && b.path.find(':') == std::string::npos;
        b.size = std::stoull(f[6]);
        b.a = std::stoll(f[7]);
        b.m = std::stoll(f[8]);
        b.c = std::stoll(f[9]);
        b.b = std::stoll(f[10]);
        out.push_back(b);
    }
    return out;
}

long long Seconds(const FileTime& t) { return t.valid ? t.seconds : 0; }
// fls writes a zero FILETIME (mkntfs leaves $MFT's so) as 1601 cut to 32 bits.
long long FlsSeconds(long long s) { return s == 3373865674LL ? 0 : s; }

// Each name of the 30-name file, every named stream beside each name of its
// file, and the files of a deleted folder whose record a new file took over:
// listed where fls lists them, with its number, size and four times, and
// nothing fls does not list.
TEST(NtfsLinks, ListsEveryNameStreamAndOrphanFlsLists) {
    auto reader = test::LoadImage("ntfs-links");
    if (!reader) GTEST_SKIP() << "image not committed";
    auto v = test::ScanReader(std::move(reader), RecoveryMode::Standard);
    ASSERT_TRUE(v->scanned);
    std::vector<BodyLine> body = ReadBody("ntfs-links");
    ASSERT_GT(body.size(), 90u);

    std::set<std::pair<std::string, std::string>> theirs;
    int links = 0, streams = 0, orphans = 0;
    for (const BodyLine& b : body) {
        theirs.emplace(b.path, b.inode);
        if (b.path.find("hardlink-") != std::string::npos || b.path.find("alias-") != std::string::npos) ++links;
        if (b.path.find(':') != std::string::npos && b.path[0] != '$') ++streams;
        if (b.path.rfind("ORPHAN_ENTRY/", 0) == 0) ++orphans;
        auto [from, to] = v->paths.equal_range(b.path);
        const EntryInfo* match = nullptr;
        EntryInfo info;
        for (auto it = from; it != to && match == nullptr; ++it) {
            info = v->parser->Info(it->second);
            if (info.inode == b.inode) match = &info;
        }
        ASSERT_NE(match, nullptr) << b.path << " " << b.inode << " is not listed";
        EXPECT_EQ(info.folder, b.folder) << b.path;
        EXPECT_EQ(info.deleted, b.deleted) << b.path;
        if (!b.folder) {
            EXPECT_EQ(info.size, b.size) << b.path;
        }
        EXPECT_EQ(Seconds(info.accessed), FlsSeconds(b.a)) << b.path;
        EXPECT_EQ(Seconds(info.modified), FlsSeconds(b.m)) << b.path;
        EXPECT_EQ(Seconds(info.changed), FlsSeconds(b.c)) << b.path << ": the record's change time";
        EXPECT_EQ(Seconds(info.created), FlsSeconds(b.b)) << b.path;
    }
    EXPECT_EQ(links, 29 * 2) << "29 further names, each with its stream";
    EXPECT_GE(streams, 30 + 5);
    EXPECT_EQ(orphans, 8 + 4) << "8 nameless records and the 4 files of the deleted folder";

    // Nothing beyond: no name twice, no stream of a name fls does not show.
    // fls lists system files without data or folder index ($Secure,
    // $Extend/$Quota) by their named indexes only.
    for (const auto& [path, row] : v->paths) {
        EntryInfo info = v->parser->Info(row);
        if (path == "ORPHAN_ENTRY" || (path[0] == '$' && info.inode.find('-') == std::string::npos)) continue;
        EXPECT_TRUE(theirs.count({path, info.inode})) << path << " " << info.inode << " is listed, fls has no such row";
    }
}

// A further name or a stream extracts the bytes icat reads for it.
TEST(NtfsLinks, RecoversEveryNameAndStreamAsIcatReadsIt) {
    auto reader = test::LoadImage("ntfs-links");
    if (!reader) GTEST_SKIP();
    auto v = test::ScanReader(std::move(reader), RecoveryMode::Standard);
    std::vector<test::IcatSum> sums = test::ReadSums("ntfs-links");
    ASSERT_GT(sums.size(), 60u);
    test::TempDir out;
    for (const test::IcatSum& s : sums) {
        std::string path = s.path;
        if (path.rfind("$OrphanFiles/", 0) == 0) path = "ORPHAN_ENTRY/" + path.substr(13);
        auto it = v->paths.find(path);
        ASSERT_NE(it, v->paths.end()) << path;
        ExtractStatus status;
        std::string file = test::ExtractTo(*v->parser, it->second, out, &status);
        EXPECT_EQ(status, ExtractStatus::Ok) << path;
        EXPECT_EQ(test::Md5Of(file), s.md5) << path;
    }
    // The 1 MiB stream lies outside its record, in clusters of its own.
    EXPECT_EQ(test::ReadWhole(test::ExtractTo(*v->parser, v->paths.find("big.bin:blob")->second, out)),
              test::Pattern("blob", 1 << 20));
}

// The Deep mode finds records 0 to 3 twice (the MFT and its mirror) and may
// find stale copies: one row per record, at the row of its number.
TEST(NtfsLinks, DeepModeHasOneRowPerRecordNumberedByIt) {
    for (const char* image : {"ntfs-4k", "ntfs-links"}) {
        auto standardReader = test::LoadImage(image);
        if (!standardReader) GTEST_SKIP();
        auto standard = test::ScanReader(std::move(standardReader), RecoveryMode::Standard);
        auto deep = test::ScanReader(test::LoadImage(image), RecoveryMode::Deep);
        std::map<std::string, int> seen;
        for (const auto& [path, row] : deep->paths) {
            const NtfsEntry& e = deep->parser->Entry(row);
            if (e.HasBase() || path == "ORPHAN_ENTRY") continue;
            EXPECT_EQ(row, e.recordNumber) << image << ": " << path;
            const std::string name = path.substr(path.find_last_of('/') + 1);
            ++seen[name + " " + std::to_string(e.recordNumber)];
        }
        for (const auto& [key, count] : seen) EXPECT_EQ(count, 1) << image << ": " << key;
        // Every record the MFT lists with a name is found, alive or deleted as the MFT says.
        for (RowId r = 0; r < standard->parser->RowCount(); ++r) {
            const NtfsEntry& e = standard->parser->Entry(r);
            if (e.HasBase() || e.extension || !e.hasName || r == standard->parser->OrphanIndex() ||
                r >= deep->parser->RowCount() || standard->parser->Name(r).rfind("OrphanFile-", 0) == 0)
                continue;
            EXPECT_EQ(deep->parser->Name(r), standard->parser->Name(r)) << image << ": record " << r;
            EXPECT_EQ(deep->parser->Info(r).deleted, standard->parser->Info(r).deleted)
                << image << ": " << standard->parser->Name(r);
            EXPECT_EQ(deep->parser->Info(r).size, standard->parser->Info(r).size) << standard->parser->Name(r);
        }
    }
}

}  // namespace
}  // namespace tarnwell
