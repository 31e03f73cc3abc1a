// Where the FAT parsers say a file's data lies, and how much of a deleted
// file's space the table gives to something else now.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "device/FileReader.h"
#include "device/MemoryReader.h"
#include "fs/fat/Fat16Parser.h"
#include "fs/fat/Fat32Parser.h"
#include "fs/FileSystemRegistry.h"
#include "fs/MemorySink.h"
#include "support/FatFixture.h"
#include "support/ImageListing.h"
#include "support/PlacementSupport.h"
#include "support/TestImages.h"

namespace tarnwell {
namespace {

std::uint64_t Covered(const DataPlacement& p) {
    std::uint64_t n = 0;
    for (const ByteRun& r : p.runs) n += r.length;
    return n;
}

struct ImageCase {
    const char* image;
    bool formatted;
    std::size_t live, deleted;  // at least this many compared
};

class FatPlacementImage : public ::testing::TestWithParam<ImageCase> {};

// Every file's runs, read from the volume, give what ExtractData gives: for a
// live file always, for a deleted one wherever none of its space is taken
// (there ExtractData skips the clusters in use, and a start cluster in use
// gives nothing).
TEST_P(FatPlacementImage, RunsReadBackWhatExtractDataGives) {
    const std::string image = test::ImagePath(GetParam().image);
    if (image.empty()) GTEST_SKIP() << "image not committed";
    test::UnchangedGuard unchanged(image);
    FileReader reader;
    ASSERT_TRUE(reader.Open(image));
    RecordingPrompter prompter;
    ParserLinks links;
    links.view = VolumeView(reader);
    links.prompter = &prompter;
    links.volume.fileSystem = "FAT";
    links.driveFormatted = GetParam().formatted;
    auto parser = MakeParser("FAT", links);
    ASSERT_TRUE(parser && parser->Scan(RecoveryMode::Standard));

    std::size_t live = 0, deleted = 0;
    for (RowId row = 0; row < parser->RowCount(); ++row) {
        const EntryInfo e = parser->Info(row);
        const DataPlacement p = parser->PlacementOf(row);
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(p.known);
        if (e.folder) {
            EXPECT_TRUE(p.runs.empty());
            continue;
        }
        EXPECT_EQ(Covered(p) + p.unplacedBytes, e.size);
        EXPECT_LE(p.claimedBytes, Covered(p));
        if (!e.deleted) {
            EXPECT_EQ(p.claimedBytes, 0u);
        }
        for (const ByteRun& r : p.runs) EXPECT_LE(r.offset + r.length, links.view.Available());
        if (e.deleted && p.claimedBytes > 0) continue;
        MemorySink sink;
        const ExtractStatus status = parser->ExtractData(row, sink);
        if (status == ExtractStatus::Failed) {
            EXPECT_TRUE(e.deleted) << "a live file that cannot be read";
            continue;
        }
        const std::string got(sink.bytes.begin(), sink.bytes.end());
        EXPECT_TRUE(got == test::RunBytes(links.view, p.runs)) << "row " << row;
        ++(e.deleted ? deleted : live);
    }
    EXPECT_GE(live, GetParam().live);
    EXPECT_GE(deleted, GetParam().deleted);
}

INSTANTIATE_TEST_SUITE_P(Images, FatPlacementImage,
                         ::testing::Values(ImageCase{"fat12-floppy", false, 3, 1}, ImageCase{"fat16-stick", false, 3, 1},
                                           ImageCase{"fat16-hidden-labels", false, 3, 0},
                                           ImageCase{"fat32-card", false, 3, 1}, ImageCase{"fat32-rootmoved", false, 3, 0},
                                           // the earlier file system's files, beside the one written after
                                           ImageCase{"fat32-quickformat", true, 1, 100},
                                           ImageCase{"fat32-quickformat-resized", true, 1, 100}),
                         [](const auto& info) {
                             std::string n = info.param.image;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// mtools wrote a file into the clusters of one deleted just before: the new
// file's 3000 bytes took the deleted one's first clusters, whole.
TEST(FatPlacementStick, ADeletedFileWhoseClustersALaterFileTookSaysHowMuch) {
    const std::string image = test::ImagePath("fat16-stick");
    if (image.empty()) GTEST_SKIP() << "image not committed";
    FileReader reader;
    ASSERT_TRUE(reader.Open(image));
    RecordingPrompter prompter;
    ParserLinks links;
    links.view = VolumeView(reader);
    links.prompter = &prompter;
    Fat16Parser parser(links);
    ASSERT_TRUE(parser.Scan(RecoveryMode::Standard));
    const auto rows = test::ListParser(parser);
    const RowId taken = rows.at("new/took the clusters.txt").row;
    const DataPlacement old = parser.PlacementOf(rows.at("old/overwritten later.txt").row);
    const DataPlacement now = parser.PlacementOf(taken);
    ASSERT_EQ(old.runs.size(), 1u);
    ASSERT_FALSE(now.runs.empty());
    EXPECT_EQ(old.runs[0].offset, now.runs[0].offset) << "the later file begins where the deleted one did";
    EXPECT_EQ(old.claimedBytes, (3000 + parser.Boot().ClusterSize() - 1) / parser.Boot().ClusterSize() * parser.Boot().ClusterSize());
    EXPECT_EQ(now.claimedBytes, 0u);
}

// A FAT16 volume of 512-byte clusters: a live file on a two-cluster chain and
// a deleted one of three clusters (1300 bytes) from cluster 10, its chain freed.
class FatPlacementFixture : public ::testing::Test {
protected:
    static constexpr std::uint32_t kDeletedStart = 10;
    static constexpr std::uint32_t kDeletedSize = 1300;

    void SetUp() override {
        fx.Chain({2, 3});
        fx.Entry(fx.RootOffset(), "LIVE    BIN", 0x20, 2, 700);
        fx.Entry(fx.RootOffset() + 32, "DEL     BIN", 0x20, kDeletedStart, kDeletedSize);
        fx.bytes[fx.RootOffset() + 32] = 0xE5;
    }
    std::unique_ptr<Fat16Parser> Parse() {
        readers.push_back(std::make_unique<MemoryReader>(fx.bytes));
        ParserLinks links;
        links.view = VolumeView(*readers.back());
        links.prompter = &prompter;
        auto p = std::make_unique<Fat16Parser>(links);
        EXPECT_TRUE(p->Scan(RecoveryMode::Standard));
        return p;
    }
    RowId Find(const FileSystemParser& p, const std::string& name) {
        auto all = test::ListParser(p);
        auto it = all.find(name);
        return it == all.end() ? kNoRow : it->second.row;
    }

    test::FatFixture fx = test::FatFixture::Fat16();
    std::vector<std::unique_ptr<MemoryReader>> readers;
    RecordingPrompter prompter;
};

TEST_F(FatPlacementFixture, ADeletedFileCountsTheShareOfEachOfItsClustersTheTableGivesAway) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> inUse;  // clusters another file holds now
        std::uint64_t claimed;
    };
    const Case cases[] = {
        {"all free", {}, 0},
        {"its first cluster", {kDeletedStart}, 512},
        {"its middle cluster", {kDeletedStart + 1}, 512},
        {"its last cluster, 276 bytes of it", {kDeletedStart + 2}, 276},
        {"the cluster after it", {kDeletedStart + 3}, 0},
        {"all three", {kDeletedStart, kDeletedStart + 1, kDeletedStart + 2}, kDeletedSize},
    };
    const std::vector<std::uint8_t> clean = fx.bytes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx.bytes = clean;
        for (std::uint32_t cl : c.inUse) fx.SetFat(cl, 0xFFFF);
        auto p = Parse();
        const RowId del = Find(*p, "_EL.BIN"), live = Find(*p, "LIVE.BIN");
        ASSERT_NE(del, kNoRow);
        ASSERT_NE(live, kNoRow);
        const DataPlacement d = p->PlacementOf(del);
        EXPECT_TRUE(d.known);
        // Laid out as written, whoever holds the clusters now.
        EXPECT_EQ(d.runs, (std::vector<ByteRun>{{fx.ClusterOffset(kDeletedStart), kDeletedSize}}));
        EXPECT_EQ(d.claimedBytes, c.claimed);
        EXPECT_EQ(d.unplacedBytes, 0u);
        const DataPlacement l = p->PlacementOf(live);
        EXPECT_EQ(l.runs, (std::vector<ByteRun>{{fx.ClusterOffset(2), 700}}));
        EXPECT_EQ(l.claimedBytes, 0u) << "a live file's clusters are its own";
    }
}

TEST_F(FatPlacementFixture, BytesWithNoPlaceAreUnplaced) {
    // A live chain that ends two clusters short of its size, and a deleted
    // file whose run would pass the last cluster.
    fx.Chain({4, 6});
    fx.Entry(fx.RootOffset() + 64, "CUT     BIN", 0x20, 4, 2000);
    auto probe = Parse();
    const std::uint32_t last = probe->Table().Limit() - 1;
    fx.Entry(fx.RootOffset() + 96, "END     BIN", 0x20, last, 1300);
    fx.bytes[fx.RootOffset() + 96] = 0xE5;
    fx.Entry(fx.RootOffset() + 128, "NOWHERE BIN", 0x20, 0, 100);
    auto p = Parse();

    const DataPlacement cut = p->PlacementOf(Find(*p, "CUT.BIN"));
    EXPECT_EQ(cut.runs, (std::vector<ByteRun>{{fx.ClusterOffset(4), 512}, {fx.ClusterOffset(6), 512}}));
    EXPECT_EQ(cut.unplacedBytes, 2000u - 1024u);
    const DataPlacement end = p->PlacementOf(Find(*p, "_ND.BIN"));
    EXPECT_EQ(end.runs, (std::vector<ByteRun>{{fx.ClusterOffset(last), 512}}));
    EXPECT_EQ(end.unplacedBytes, 1300u - 512u);
    const DataPlacement nowhere = p->PlacementOf(Find(*p, "NOWHERE.BIN"));
    EXPECT_TRUE(nowhere.known);
    EXPECT_TRUE(nowhere.runs.empty());
    EXPECT_EQ(nowhere.unplacedBytes, 100u);
    const DataPlacement folder = p->PlacementOf(p->Root());
    EXPECT_TRUE(folder.known);
    EXPECT_TRUE(folder.runs.empty());
}

// A file of the earlier file system on a card reformatted with larger
// clusters: its old clusters straddle the new ones, and each byte counts by
// the new cluster it lies in.
TEST(FatPlacementEarlier, AnEarlierFileIsJudgedByTheNewTableAtItsOwnGeometry) {
    const std::string image = test::ImagePath("fat32-quickformat-resized");
    if (image.empty()) GTEST_SKIP() << "image not committed";
    test::UnchangedGuard unchanged(image);
    std::ifstream in(image, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    RecordingPrompter prompter;
    std::vector<std::unique_ptr<MemoryReader>> readers;
    auto parse = [&](const std::vector<std::uint8_t>& b) {
        readers.push_back(std::make_unique<MemoryReader>(b));
        ParserLinks links;
        links.view = VolumeView(*readers.back());
        links.prompter = &prompter;
        links.driveFormatted = true;
        auto p = std::make_unique<Fat32Parser>(links);
        EXPECT_TRUE(p->Scan(RecoveryMode::Standard));
        return p;
    };
    const std::string path = "Music/Ständchen.mp3";
    auto p = parse(bytes);
    ASSERT_FALSE(p->Earlier().empty());
    auto rows = test::ListParser(*p);
    ASSERT_TRUE(rows.count(path));
    const RowId row = rows.at(path).row;
    const FatEntry& e = p->Entries()[row];
    ASSERT_NE(e.geometry, 0);
    const auto& g = p->Earlier()[e.geometry - 1];
    ASSERT_NE(g.clusterSize, p->Boot().ClusterSize()) << "the old geometry differs from the new";
    const DataPlacement before = p->PlacementOf(row);
    ASSERT_EQ(before.runs, (std::vector<ByteRun>{{g.Offset(e.startCluster), 30000}}));
    ASSERT_EQ(before.claimedBytes, 0u);

    // The new cluster that holds the file's second old cluster, given to a file.
    const std::uint64_t at = g.Offset(e.startCluster) + g.clusterSize;
    const std::uint32_t newSize = p->Boot().ClusterSize();
    const auto c = static_cast<std::uint32_t>((at - p->Boot().DataOffset()) / newSize + 2);
    for (unsigned copy = 0; copy < p->Boot().fatCount; ++copy) {
        const std::uint64_t entry = p->Boot().FatOffset() + copy * std::uint64_t(p->Boot().sectorsPerFat) * 512 + 4ull * c;
        bytes[entry] = 0xFF, bytes[entry + 1] = 0xFF, bytes[entry + 2] = 0xFF, bytes[entry + 3] = 0x0F;
    }
    auto q = parse(bytes);
    rows = test::ListParser(*q);
    ASSERT_TRUE(rows.count(path));
    const DataPlacement after = q->PlacementOf(rows.at(path).row);
    const std::uint64_t clusterStart = q->ClusterOffset(c);
    const std::uint64_t fileStart = g.Offset(e.startCluster);
    const std::uint64_t from = std::max(clusterStart, fileStart);
    EXPECT_EQ(after.claimedBytes, std::min(clusterStart + newSize, fileStart + 30000) - from);
    EXPECT_GT(after.claimedBytes, 0u);
}

}  // namespace
}  // namespace tarnwell
