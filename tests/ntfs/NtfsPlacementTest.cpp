// Where NTFS files lay: runs that give back what extraction gives, and the
// clusters of deleted files that $Bitmap now gives to someone else.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "ntfs/NtfsFixture.h"
#include "ntfs/NtfsTestSupport.h"
#include "support/PlacementSupport.h"

namespace tarnwell {
namespace {

using test::NtfsFixture;
using Record = test::NtfsFixture::Record;

using test::RowAt;

bool Compressed(const EntryInfo& e) { return e.attributes.find('C') != std::string::npos; }

class NtfsPlacementImages : public ::testing::TestWithParam<const char*> {};

// Every live file, its further names and its streams: the runs read in order
// are the bytes extraction writes, the holes are all that is left of its size,
// and nothing of a live file is claimed.
TEST_P(NtfsPlacementImages, RunsOfLiveFilesGiveWhatExtractionGives) {
    auto reader = test::LoadImage(GetParam());
    if (!reader) GTEST_SKIP() << "image not committed";
    auto v = test::ScanReader(std::move(reader), RecoveryMode::Standard);
    ASSERT_TRUE(v->scanned);
    std::uint64_t withRuns = 0;
    for (const auto& [path, row] : v->paths) {
        const EntryInfo e = v->parser->Info(row);
        if (e.folder || e.deleted) continue;
        SCOPED_TRACE(path);
        const DataPlacement p = v->parser->PlacementOf(row);
        if (!p.known) {
            EXPECT_TRUE(Compressed(e)) << "only compressed data has no placement";
            continue;
        }
        test::DataSink sink;
        ASSERT_EQ(v->parser->ExtractData(row, sink), ExtractStatus::Ok);
        if (p.runs.empty() && sink.holes == 0)
            EXPECT_LT(sink.bytes.size(), v->parser->RecordSize()) << "no runs: resident data";
        else
            EXPECT_EQ(test::RunBytes(v->parser->Links().view, p.runs), sink.bytes);
        EXPECT_EQ(p.unplacedBytes, 0u);
        EXPECT_EQ(p.claimedBytes, 0u);
        if (!p.runs.empty()) ++withRuns;
    }
    EXPECT_GT(withRuns, 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsPlacementImages,
                         ::testing::Values("ntfs-4k", "ntfs-512", "ntfs-64k", "ntfs-links"));

// What the placement says of the kinds of data ntfs-4k holds.
TEST(NtfsPlacement, ResidentSparseAndCompressedData) {
    auto reader = test::LoadImage("ntfs-4k");
    if (!reader) GTEST_SKIP();
    auto v = test::ScanReader(std::move(reader), RecoveryMode::Standard);
    const DataPlacement resident = v->parser->PlacementOf(RowAt(*v, "Docs/small.txt"));
    EXPECT_TRUE(resident.known);
    EXPECT_TRUE(resident.runs.empty());
    EXPECT_EQ(resident.unplacedBytes, 0u);

    const DataPlacement sparse = v->parser->PlacementOf(RowAt(*v, "sparse.bin"));
    EXPECT_TRUE(sparse.known);
    std::uint64_t placed = 0;
    for (const ByteRun& r : sparse.runs) placed += r.length;
    EXPECT_GT(placed, 0u);
    EXPECT_LT(placed, 100000u) << "the holes of a 1 MiB file with two short writes are no runs";
    EXPECT_EQ(sparse.unplacedBytes, 0u) << "holes are not missing";

    const DataPlacement squeezed = v->parser->PlacementOf(RowAt(*v, "Squeezed/text.txt"));
    EXPECT_FALSE(squeezed.known);

    const DataPlacement folder = v->parser->PlacementOf(RowAt(*v, "Docs"));
    EXPECT_TRUE(folder.known);
    EXPECT_TRUE(folder.runs.empty());
}

// ntfs-4k's fragmented file was written into the clusters of the fill files
// deleted before it: each deleted file's claimed bytes take in at least the
// bytes of its runs that a live file's runs hold now (the bitmap also marks
// clusters of folder indexes), and the fill files deleted after it lie free.
TEST(NtfsPlacement, DeletedFilesWhoseClustersALiveFileTookAreClaimed) {
    auto reader = test::LoadImage("ntfs-4k");
    if (!reader) GTEST_SKIP();
    auto v = test::ScanReader(std::move(reader), RecoveryMode::Standard);
    const std::uint64_t cluster = v->parser->ClusterSize();
    std::set<std::uint64_t> taken;  // clusters of live files' data
    for (RowId row = 0; row < v->parser->RowCount(); ++row) {
        const EntryInfo e = v->parser->Info(row);
        if (e.folder || e.deleted) continue;
        for (const ByteRun& r : v->parser->PlacementOf(row).runs)
            for (std::uint64_t at = r.offset; at < r.offset + r.length; at += cluster) taken.insert(at / cluster);
    }
    std::uint64_t claimedFiles = 0, freeFiles = 0;
    for (const auto& [path, row] : v->paths) {
        const EntryInfo e = v->parser->Info(row);
        if (e.folder || !e.deleted || path.rfind("fill/", 0) != 0) continue;
        SCOPED_TRACE(path);
        const DataPlacement p = v->parser->PlacementOf(row);
        ASSERT_TRUE(p.known);
        std::uint64_t expected = 0, placed = 0;
        for (const ByteRun& r : p.runs) {
            placed += r.length;
            for (std::uint64_t off = 0; off < r.length; off += cluster)
                if (taken.count((r.offset + off) / cluster)) expected += std::min(cluster, r.length - off);
        }
        EXPECT_EQ(placed, e.size);
        EXPECT_GE(p.claimedBytes, expected);
        EXPECT_LE(p.claimedBytes, e.size);
        if (expected == e.size) ++claimedFiles;
        if (p.claimedBytes == 0) ++freeFiles;
    }
    EXPECT_GT(claimedFiles, 0u) << "the fragmented file took some";
    EXPECT_GT(freeFiles, 0u) << "the fill files deleted after it lie free";
}

// One cluster of a deleted file marked in use, in memory: that cluster's
// share of the file is claimed, the last cluster's share being what the size
// leaves of it. A live file stays at 0 whatever its clusters hold.
TEST(NtfsPlacement, ClustersMarkedInUseInTheBitmapAreClaimed) {
    auto reader = test::LoadImage("ntfs-links");
    if (!reader) GTEST_SKIP();
    std::vector<std::uint8_t> bytes = reader->Bytes();
    auto v = test::ScanReader(std::move(reader), RecoveryMode::Standard);
    const RowId bitmapRow = RowAt(*v, "$Bitmap");
    ASSERT_NE(bitmapRow, kNoRow);
    const DataPlacement bitmap = v->parser->PlacementOf(bitmapRow);
    ASSERT_FALSE(bitmap.runs.empty());
    const std::uint64_t cluster = v->parser->ClusterSize();

    // doomed/third.txt: 20000 bytes, five clusters; its folder is gone.
    RowId third = kNoRow;
    for (RowId row = 0; row < v->parser->RowCount(); ++row)
        if (v->parser->Info(row).deleted && v->parser->Name(row) == "third.txt") third = row;
    ASSERT_NE(third, kNoRow);
    const DataPlacement before = v->parser->PlacementOf(third);
    ASSERT_TRUE(before.known);
    ASSERT_EQ(before.runs.size(), 1u);
    ASSERT_EQ(before.runs[0].length, 20000u);
    EXPECT_EQ(before.claimedBytes, 0u);
    const std::uint64_t first = before.runs[0].offset / cluster;
    const std::uint64_t last = first + 4;

    const RowId live = RowAt(*v, "big.bin");
    ASSERT_NE(live, kNoRow);
    const DataPlacement liveBefore = v->parser->PlacementOf(live);
    ASSERT_FALSE(liveBefore.runs.empty());

    auto markInUse = [&](std::uint64_t lcn) {
        // The bitmap lies in one run on a volume this small.
        bytes[bitmap.runs[0].offset + lcn / 8] |= static_cast<std::uint8_t>(1u << (lcn % 8));
    };
    struct Case {
        std::vector<std::uint64_t> marked;
        std::uint64_t claimed;
    };
    const Case cases[] = {
        {{last}, 20000 - 4 * cluster},
        {{first}, cluster},
        {{first, last}, cluster + 20000 - 4 * cluster},
        {{first, first + 1, first + 2, first + 3, last}, 20000},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> saved = bytes;
        for (std::uint64_t lcn : c.marked) markInUse(lcn);
        auto changed = test::ScanReader(std::make_unique<MemoryReader>(bytes), RecoveryMode::Standard);
        EXPECT_EQ(changed->parser->PlacementOf(third).claimedBytes, c.claimed) << c.marked.size() << " marked";
        EXPECT_EQ(changed->parser->PlacementOf(live).claimedBytes, 0u);
        bytes = std::move(saved);
    }
}

// The Deep mode reads records wherever they lie, without the MFT's run list:
// deleted files are judged against the same $Bitmap, the one the boot sector's
// MFT names.
TEST(NtfsPlacement, TheDeepModeJudgesByTheSameBitmap) {
    auto reader = test::LoadImage("ntfs-4k");
    if (!reader) GTEST_SKIP();
    std::vector<std::uint8_t> bytes = reader->Bytes();
    auto standard = test::ScanReader(std::move(reader), RecoveryMode::Standard);
    auto deep = test::ScanReader(std::make_unique<MemoryReader>(bytes), RecoveryMode::Deep);
    std::map<std::string, DataPlacement> byStandard;
    for (const auto& [path, row] : standard->paths)
        if (path.rfind("fill/", 0) == 0 && standard->parser->Info(row).deleted)
            byStandard[path] = standard->parser->PlacementOf(row);
    std::uint64_t compared = 0, claimed = 0;
    for (const auto& [path, row] : deep->paths) {
        auto it = byStandard.find(path);
        if (it == byStandard.end() || !deep->parser->Info(row).deleted) continue;
        SCOPED_TRACE(path);
        const DataPlacement p = deep->parser->PlacementOf(row);
        EXPECT_TRUE(p.known);
        EXPECT_EQ(p.runs, it->second.runs);
        EXPECT_EQ(p.claimedBytes, it->second.claimedBytes);
        ++compared;
        if (p.claimedBytes > 0) ++claimed;
    }
    EXPECT_EQ(compared, byStandard.size());
    EXPECT_GT(claimed, 0u);
}

// Run lists that do not cover the file: what has no place is counted; a
// deleted file on a volume whose $Bitmap cannot be read has no verdict from
// the allocation.
TEST(NtfsPlacement, HandMadeRunLists) {
    NtfsFixture f;
    f.Put(Record(16, 1, 0x1).StandardInformation().FileName(5, 5, "far.bin").NonResidentData({{1, 40}, {2, 1000000}}, 3 * 4096));
    f.Put(Record(17, 1, 0x1).StandardInformation().FileName(5, 5, "holes.bin").NonResidentData({{1, 40}, {2, -1}, {1, 90}}, 4 * 4096 - 100));
    f.Put(Record(18, 1, 0x1).StandardInformation().FileName(5, 5, "short.bin").NonResidentData({{1, 40}}, 3 * 4096));
    f.Put(Record(19, 1, 0x1).StandardInformation().FileName(5, 5, "joined.bin").NonResidentData({{1, 50}, {2, 51}}, 3 * 4096 - 1));
    f.Put(Record(20, 1, 0x0).StandardInformation().FileName(5, 5, "gone.bin").NonResidentData({{1, 60}}, 4096));
    auto v = test::ScanFixture(f);
    struct Case {
        const char* path;
        bool known;
        std::vector<ByteRun> runs;
        std::uint64_t unplaced;
    };
    const Case cases[] = {
        {"far.bin", true, {{40 * 4096, 4096}}, 2 * 4096},
        {"holes.bin", true, {{40 * 4096, 4096}, {90 * 4096, 4096 - 100}}, 0},
        {"short.bin", true, {{40 * 4096, 4096}}, 2 * 4096},
        {"joined.bin", true, {{50 * 4096, 3 * 4096 - 1}}, 0},
        {"gone.bin", false, {{60 * 4096, 4096}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const DataPlacement p = v->parser->PlacementOf(RowAt(*v, c.path));
        EXPECT_EQ(p.known, c.known);
        EXPECT_EQ(p.runs, c.runs);
        EXPECT_EQ(p.unplacedBytes, c.unplaced);
    }
}

}  // namespace
}  // namespace tarnwell
