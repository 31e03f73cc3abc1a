// Every public image of ../shared/fixtures through the table scan: a partition
// table is read only where The Sleuth Kit's mmls finds one too, and no listed
// partition starts past the end of the image. Most of these images are one
// file system, or the superblock of one, with whatever bytes its format leaves
// in sector 0: the places a table that is not there gets read.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "device/FileReader.h"
#include "hardening/FixtureManifest.h"
#include "partition/PartitionScanner.h"
#include "support/TempDir.h"
#include "support/TestImages.h"

namespace tarnwell {
namespace {

// Of each image the first MiB, which holds every table of these disks, before
// a sparse rest of the recorded size: unpacking no more keeps the run short.
constexpr std::size_t kHeadBytes = 1 << 20;

struct ManifestRow {
    std::string image, packing, tskView;
    std::uint64_t rawBytes = 0;
};

std::vector<ManifestRow> Rows(const std::string& root) {
    std::vector<ManifestRow> rows;
    std::map<std::string, std::string> views;  // the recorded view beside each image
    std::ifstream in(root + "/MANIFEST.tsv");
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        if (f.size() > 7) views[f[0]] = f[7];
    }
    for (const test::PublicFixture& fx : test::PublicFixtures(root, ~std::uint64_t{0}))
        rows.push_back({fx.image, fx.packing, views[fx.image], fx.rawBytes});
    return rows;
}

// The first bytes of the unpacked image (at most bytes of them).
std::string Head(const std::string& packed, const std::string& packing, std::size_t bytes) {
    std::string out(bytes, '\0');
    std::size_t got = 0;
    if (packing == "gzip") {
        gzFile gz = gzopen(packed.c_str(), "rb");
        if (gz == nullptr) return {};
        while (got < bytes) {
            int n = gzread(gz, out.data() + got, unsigned(std::min<std::size_t>(bytes - got, 1 << 20)));
            if (n <= 0) break;
            got += std::size_t(n);
        }
        gzclose(gz);
    } else {
        const std::string tool = packing == "xz" ? "xz -dc" : packing == "bzip2" ? "bzip2 -dc" : "tar -xJOf";
        FILE* p = ::popen((tool + " '" + packed + "' 2>/dev/null | head -c " + std::to_string(bytes)).c_str(), "r");
        if (p == nullptr) return {};
        got = std::fread(out.data(), 1, bytes, p);
        ::pclose(p);
    }
    out.resize(got);
    return out;
}

// The partitions of an mmls view when it found a DOS or GPT table (the kinds
// Tarnwell reads); nothing when it found none.
struct MmlsView {
    bool table = false;
    std::set<std::int64_t> starts;
};

MmlsView ParseMmls(const std::string& text) {
    MmlsView view;
    std::istringstream in(text);
    static const std::regex slot(R"(^\d+:\s+(\d+:\d+|\d+)\s+(\d+)\s+\d+\s+\d+\s+.*$)");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0 && line != "## mmls") break;  // the next section of a recorded view
        if (line == "DOS Partition Table" || line.rfind("GUID Partition Table", 0) == 0) view.table = true;
        std::smatch m;
        if (view.table && std::regex_match(line, m, slot)) view.starts.insert(std::stoll(m[2]));
    }
    return view;
}

TEST(PartitionTableFixtures, TablesOnlyWhereMmlsFindsThemAndNothingPastTheEnd) {
    const std::string root = test::FixturesRoot();
    if (root.empty()) GTEST_SKIP() << "no public fixtures here";
    const bool liveMmls = std::system("mmls -V >/dev/null 2>&1") == 0;
    const std::vector<ManifestRow> rows = Rows(root);
    ASSERT_GT(rows.size(), 300u);
    test::TempDir dir;
    const std::string image = (dir / "image").string();
    int tables = 0, compared = 0;
    for (const ManifestRow& row : rows) {
        SCOPED_TRACE(row.image);
        const std::string head =
            Head(root + "/" + row.image, row.packing, std::size_t(std::min<std::uint64_t>(row.rawBytes, kHeadBytes)));
        ASSERT_FALSE(head.empty());
        {
            std::ofstream out(image, std::ios::binary | std::ios::trunc);
            out.write(head.data(), std::streamsize(head.size()));
        }
        std::filesystem::resize_file(image, row.rawBytes);  // sparse: the rest reads as zeros

        SilentPrompter quiet;
        FileReader reader(quiet);
        ASSERT_TRUE(reader.Open(image));
        PartitionScanner scanner;
        scanner.ScanPartitionTables(reader);
        std::vector<const VolumeEntry*> fromTable;
        bool whole = false;
        for (const VolumeEntry& v : scanner.Entries()) {
            EXPECT_LT(v.StartByte(), row.rawBytes) << "a partition past the end, at sector " << v.startSector;
            whole |= v.foundBy == FoundBy::WholeSource;
            if (v.foundBy == FoundBy::Mbr || v.foundBy == FoundBy::Ebr || v.foundBy == FoundBy::Gpt)
                fromTable.push_back(&v);
        }

        std::string recorded;
        if (!row.tskView.empty()) recorded = test::Slurp(root + "/" + row.tskView);
        MmlsView mmls = ParseMmls(recorded);
        if (liveMmls && (mmls.table || !fromTable.empty())) {  // the recorded view, checked by the installed mmls
            MmlsView live = ParseMmls(test::Capture("mmls '" + image + "' 2>/dev/null"));
            EXPECT_EQ(live.table, mmls.table) << "the installed mmls disagrees with the recorded view";
            ++compared;
        }
        if (!fromTable.empty()) ++tables;
        if (!mmls.table) {
            EXPECT_TRUE(fromTable.empty()) << "a partition table mmls does not find, first entry at sector "
                                           << fromTable.front()->startSector;
            continue;
        }
        for (const VolumeEntry* v : fromTable)
            EXPECT_TRUE(mmls.starts.count(v->startSector)) << "mmls has no partition at " << v->startSector;
        // Where the source is itself one volume the table describes that volume.
        if (whole) continue;
        for (std::int64_t start : mmls.starts) {
            if (start == 0 || std::uint64_t(start) * 512 >= row.rawBytes) continue;
            bool listed = false;
            for (const VolumeEntry* v : fromTable) listed |= v->startSector == start;
            EXPECT_TRUE(listed) << "mmls's partition at " << start << " is not listed";
        }
    }
    // The table images of the set (a GPT disk, a DOS disk) are read.
    EXPECT_GE(tables, 2);
    if (liveMmls) {
        EXPECT_GE(compared, 2);
    }
}

}  // namespace
}  // namespace tarnwell
