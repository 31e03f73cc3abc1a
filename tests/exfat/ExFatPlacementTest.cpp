// Where the exFAT parser says a file's data lies, and how much of a deleted
// file's space the allocation bitmap gives to something else now.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "device/FileReader.h"
#include "device/MemoryReader.h"
#include "fs/exfat/ExFatParser.h"
#include "fs/MemorySink.h"
#include "support/ImageListing.h"
#include "support/PlacementSupport.h"
#include "support/TestImages.h"

namespace tarnwell {
namespace {

// Links for a parser over reader; the prompter is held by pointer and must outlive the parser.
ParserLinks LinksOf(SectorReader& reader, RecordingPrompter& prompter) {
    ParserLinks links;
    links.view = VolumeView(reader);
    links.prompter = &prompter;
    links.volume.fileSystem = "exFAT";
    links.volume.sectorCount = reader.deviceSectorCount();
    return links;
}

class ExFatPlacementImage : public ::testing::TestWithParam<const char*> {};

// A live file's runs, read from the volume, give what ExtractData gives (past
// the valid data length it gives zeros, which no run holds); so do a deleted
// file's where none of its space is taken.
TEST_P(ExFatPlacementImage, RunsReadBackWhatExtractDataGives) {
    const std::string image = test::ImagePath(GetParam());
    if (image.empty()) GTEST_SKIP() << "image not committed";
    test::UnchangedGuard unchanged(image);
    FileReader reader;
    ASSERT_TRUE(reader.Open(image));
    RecordingPrompter prompter;
    const ParserLinks links = LinksOf(reader, prompter);
    ExFatParser parser(links);
    ASSERT_TRUE(parser.Scan(RecoveryMode::Standard));

    std::size_t compared = 0, fragmented = 0;
    for (RowId row = 0; row < parser.RowCount(); ++row) {
        const EntryInfo e = parser.Info(row);
        const DataPlacement p = parser.PlacementOf(row);
        SCOPED_TRACE(e.name);
        // Every row, folder or file, must have a known placement, and folders have no runs.
        ASSERT_TRUE(p.known);
        if (e.folder) {
            EXPECT_TRUE(p.runs.empty());
            continue;
        }
        std::uint64_t covered = 0;
        for (const ByteRun& r : p.runs) covered += r.length;
        // Runs plus unplaced bytes never exceed the size, and claimed bytes lie within the runs; a
        // live file has none claimed.
        EXPECT_LE(covered + p.unplacedBytes, e.size);
        EXPECT_LE(p.claimedBytes, covered);
        if (!e.deleted) {
            EXPECT_EQ(p.claimedBytes, 0u);
        }
        // A deleted file whose clusters now hold other data cannot be compared with its runs, so
        // it is skipped.
        if (e.deleted && p.claimedBytes > 0) continue;
        MemorySink sink;
        ASSERT_NE(parser.ExtractData(row, sink), ExtractStatus::Failed);
        std::string expected = test::RunBytes(links.view, p.runs);
        ASSERT_LE(expected.size(), sink.bytes.size());
        // ExtractData gives zeros past the runs, so the expected bytes are padded with zeros to
        // the sink's length.
        expected.resize(sink.bytes.size(), '\0');
        EXPECT_TRUE(std::string(sink.bytes.begin(), sink.bytes.end()) == expected) << "row " << row;
        ++compared;
        // Counts files laid out in more than one run.
        fragmented += p.runs.size() > 1;
    }
    EXPECT_GE(compared, 4u);
    if (std::string(GetParam()) == "exfat-frag") {
        EXPECT_GE(fragmented, 3u) << "files along their chains";
    }
}

INSTANTIATE_TEST_SUITE_P(Images, ExFatPlacementImage, ::testing::Values("exfat-4k", "exfat-128k", "exfat-frag"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

// exfat-frag (4 KiB clusters): c.bin, deleted as Windows deletes, keeps its
// fragmented chain; keep/new.bin took b.bin's first two clusters since; the
// chain of e.bin was zeroed when it was deleted.
class ExFatFragPlacement : public ::testing::Test {
protected:
    void SetUp() override {
        image = test::ImagePath("exfat-frag");
        if (image.empty()) GTEST_SKIP() << "image not committed";
        std::ifstream in(image, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        ByteView boot(bytes.data(), 512);
        // Boot-sector shifts at 108 and 109 give the sector size and sectors per cluster; for
        // example, 9 and 3 give 512-byte sectors and 4096-byte clusters. The field at 88 places
        // the heap, counted in sectors.
        sector = 1u << boot.U8(108);
        heap = std::uint64_t(boot.Le32(88)) * sector;
        cluster = sector << boot.U8(109);
        // The allocation bitmap's entry in the root's first cluster.
        ByteView root(bytes.data() + heap + (boot.Le32(96) - 2) * cluster, cluster);
        // Stops at the first 0x81 entry, whose field at 20 is the bitmap's first cluster; bitmap
        // stays 0 when none is found.
        for (std::size_t at = 0; at + 32 <= root.size() && bitmap == 0; at += 32)
            if (root.U8(at) == 0x81) bitmap = heap + (root.Le32(at + 20) - 2) * std::uint64_t(cluster);
    }
    std::unique_ptr<ExFatParser> Parse() {
        readers.push_back(std::make_unique<MemoryReader>(bytes));
        auto p = std::make_unique<ExFatParser>(LinksOf(*readers.back(), prompter));
        EXPECT_TRUE(p->Scan(RecoveryMode::Standard));
        return p;
    }
    static RowId Find(const FileSystemParser& p, const std::string& path) {
        auto all = test::ListParser(p);
        auto it = all.find(path);
        return it == all.end() ? kNoRow : it->second.row;
    }
    // Inverse of the heap mapping: heap + 3 * 4096 gives cluster 5.
    std::uint64_t ClusterAt(std::uint64_t offset) const { return (offset - heap) / cluster + 2; }
    // Sets bit (c - 2) % 8 of byte (c - 2) / 8; cluster 13, for example, sets bit 3 of byte 1.
    void MarkInUse(std::uint64_t c) { bytes[bitmap + (c - 2) / 8] |= std::uint8_t(1u << ((c - 2) % 8)); }

    std::string image;
    std::vector<std::uint8_t> bytes;
    std::uint32_t sector = 0, cluster = 0;
    std::uint64_t heap = 0, bitmap = 0;
    std::vector<std::unique_ptr<MemoryReader>> readers;
    RecordingPrompter prompter;
};

TEST_F(ExFatFragPlacement, ADeletedFileCountsTheShareOfEachOfItsClustersTheBitmapMarks) {
    test::UnchangedGuard unchanged(image);
    ASSERT_NE(bitmap, 0u);
    ASSERT_EQ(cluster, 4096u);
    // Each case restores bytes from clean, so the bitmap holds only that case's own marks.
    const std::vector<std::uint8_t> clean = bytes;
    auto p = Parse();
    const RowId c = Find(*p, "c.bin"), a = Find(*p, "a.bin");
    ASSERT_NE(c, kNoRow);
    ASSERT_NE(a, kNoRow);
    const DataPlacement before = p->PlacementOf(c);
    ASSERT_GT(before.runs.size(), 1u) << "laid out along its chain";
    ASSERT_EQ(before.claimedBytes, 0u);
    const std::uint64_t first = ClusterAt(before.runs.front().offset);
    // The cluster holding the last byte of the last run.
    const std::uint64_t last = ClusterAt(before.runs.back().offset + before.runs.back().length - 1);

    struct Case {
        const char* what;
        std::vector<std::uint64_t> inUse;
        std::uint64_t claimed;
    };
    // The 54000 bytes of c.bin fill 13 clusters plus 752 bytes of a 14th, so marking its last
    // cluster claims only 54000 - 13 * 4096 = 752 bytes, and a marked cluster past its end claims
    // nothing.
    const Case cases[] = {
        {"its first cluster", {first}, 4096},
        {"its last cluster, 752 of its 54000 bytes", {last}, 54000 - 13 * 4096},
        {"both", {first, last}, 4096 + 54000 - 13 * 4096},
        {"the cluster after its last", {last + 1}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        bytes = clean;
        for (std::uint64_t cl : k.inUse) MarkInUse(cl);
        auto q = Parse();
        const DataPlacement now = q->PlacementOf(c);
        EXPECT_EQ(now.runs, before.runs) << "where it lay does not change";
        EXPECT_EQ(now.claimedBytes, k.claimed);
        EXPECT_EQ(q->PlacementOf(a).claimedBytes, 0u) << "a live file's clusters are its own";
    }
}

TEST_F(ExFatFragPlacement, TakenClustersAndAZeroedChainAsTheCardHoldsThem) {
    test::UnchangedGuard unchanged(image);
    auto p = Parse();
    const RowId b = Find(*p, "b.bin"), e = Find(*p, "e.bin");
    ASSERT_NE(b, kNoRow);
    ASSERT_NE(e, kNoRow);
    // Two 4096-byte clusters give 8192 claimed bytes.
    EXPECT_EQ(p->PlacementOf(b).claimedBytes, 2u * cluster) << "keep/new.bin took two of its clusters";
    // A zeroed chain leaves the file where it most likely lay: in one run from
    // its first cluster, whoever holds the clusters in it now.
    const DataPlacement zeroed = p->PlacementOf(e);
    // A single 68000-byte run starting at heap + (first - 2) * cluster, so nothing is left
    // unplaced.
    EXPECT_EQ(zeroed.runs,
              (std::vector<ByteRun>{{heap + (std::uint64_t(p->Entries()[e].firstCluster) - 2) * cluster, 68000}}));
    EXPECT_EQ(zeroed.unplacedBytes, 0u);
}

}  // namespace
}  // namespace tarnwell
