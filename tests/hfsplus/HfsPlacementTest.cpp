// Where HFS+ files lay: runs that give back what extraction gives, through
// the extents overflow tree too, and the blocks of a deleted file that the
// allocation file now marks in use.
#include <gtest/gtest.h>

#include "device/MemoryReader.h"
#include "fs/hfsplus/HfsPlusParser.h"
#include "support/ImageListing.h"
#include "support/PlacementSupport.h"
#include "support/TestImages.h"

namespace tarnwell {
namespace {

struct Opened {
    std::unique_ptr<MemoryReader> reader;
    RecordingPrompter prompter;
    std::unique_ptr<HfsPlusParser> parser;
};

std::unique_ptr<Opened> Open(std::vector<std::uint8_t> bytes, RecoveryMode mode) {
    auto o = std::make_unique<Opened>();
    o->reader = std::make_unique<MemoryReader>(std::move(bytes));
    ParserLinks links;
    links.view = VolumeView(*o->reader);
    links.prompter = &o->prompter;
    links.volume.fileSystem = "HFS+";
    links.volume.sectorCount = o->reader->deviceSectorCount();
    o->parser = std::make_unique<HfsPlusParser>(links);
    EXPECT_TRUE(o->parser->Scan(mode));
    return o;
}

std::vector<std::uint8_t> Load(const std::string& name) {
    const std::string path = test::ImagePath(name);
    if (path.empty()) return {};
    test::UnchangedGuard unchanged(path);
    MemoryReader reader;
    return reader.Open(path) ? reader.Bytes() : std::vector<std::uint8_t>{};
}

class HfsPlacementImages : public ::testing::TestWithParam<const char*> {};

// Every live file and resource fork: its runs read in order are the bytes
// extraction writes; only a file compressed by the file system has none to
// give; nothing of a live file is claimed.
TEST_P(HfsPlacementImages, RunsOfLiveFilesGiveWhatExtractionGives) {
    std::vector<std::uint8_t> volume = Load(GetParam());
    if (volume.empty()) GTEST_SKIP() << "image not committed";
    auto o = Open(volume, RecoveryMode::Standard);
    std::uint64_t withRuns = 0;
    for (const auto& [path, listed] : test::ListParser(*o->parser)) {
        if (listed.folder || listed.deleted) continue;
        SCOPED_TRACE(path);
        const DataPlacement p = o->parser->PlacementOf(listed.row);
        const CatalogEntry& e = o->parser->Entries().at(listed.row);
        const CatalogEntry& owner = e.linkTarget ? o->parser->Entries().at(e.linkTarget) : e;
        if (!e.resourceRow && owner.Compressed()) {
            EXPECT_FALSE(p.known);
            continue;
        }
        ASSERT_TRUE(p.known);
        test::DataSink sink;
        ASSERT_EQ(o->parser->ExtractData(listed.row, sink), ExtractStatus::Ok);
        EXPECT_EQ(test::RunBytes(o->parser->Links().view, p.runs), sink.bytes);
        EXPECT_EQ(p.unplacedBytes, 0u);
        EXPECT_EQ(p.claimedBytes, 0u);
        if (!p.runs.empty()) ++withRuns;
    }
    EXPECT_GT(withRuns, 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, HfsPlacementImages,
                         ::testing::Values("hfsplus-x512", "hfsplus-x2k", "hfsplus-gen", "hfsx-gen", "hfsplus-names"));

RowId Named(const HfsPlusParser& p, const std::string& path) {
    auto all = test::ListParser(p);
    auto it = all.find(path);
    return it == all.end() ? kNoRow : it->second.row;
}

// Ten blocks, every other one, the last two in the overflow tree: ten runs;
// with the overflow record gone the last two blocks have no place.
TEST(HfsPlacement, ExtentsOverflowRecordsContinueTheRuns) {
    std::vector<std::uint8_t> volume = Load("hfsplus-gen");
    if (volume.empty()) GTEST_SKIP();
    auto o = Open(volume, RecoveryMode::Standard);
    const RowId row = Named(*o->parser, "fragmented.bin");
    ASSERT_NE(row, kNoRow);
    const DataPlacement p = o->parser->PlacementOf(row);
    ASSERT_EQ(p.runs.size(), 10u);
    EXPECT_EQ(p.runs.back().length, 4096u - 100);
    EXPECT_EQ(p.unplacedBytes, 0u);

    // Overflow keys hold the file's ID after length, fork type and pad: spoil the one of the data fork.
    const std::uint32_t id = static_cast<std::uint32_t>(o->parser->Entries().at(row).cnid);
    const std::uint8_t key[] = {0, 10, 0, 0, std::uint8_t(id >> 24), std::uint8_t(id >> 16), std::uint8_t(id >> 8),
                                std::uint8_t(id), 0, 0, 0, 8};
    auto at = std::search(volume.begin(), volume.end(), std::begin(key), std::end(key));
    ASSERT_NE(at, volume.end());
    at[11] = 9;  // now it continues nothing
    auto cut = Open(volume, RecoveryMode::Standard);
    const DataPlacement q = cut->parser->PlacementOf(row);
    EXPECT_TRUE(q.known);
    EXPECT_EQ(q.runs.size(), 8u);
    EXPECT_EQ(q.unplacedBytes, 2 * 4096u - 100);
}

// The stale leaf's deleted file: the generator left its block marked in use,
// so its bytes are claimed; with the bit cleared in memory they lie free. A
// live file's blocks, all in use, are its own.
TEST(HfsPlacement, BlocksTheAllocationFileMarksInUseAreClaimed) {
    std::vector<std::uint8_t> volume = Load("hfsplus-gen");
    if (volume.empty()) GTEST_SKIP();
    constexpr std::uint64_t kBlock = 4096, kAllocationBlock = 1;
    auto o = Open(volume, RecoveryMode::Deep);
    const RowId gone = Named(*o->parser, "deleted.txt");
    const RowId live = Named(*o->parser, "fragmented.bin");
    ASSERT_NE(gone, kNoRow);
    ASSERT_NE(live, kNoRow);
    const DataPlacement before = o->parser->PlacementOf(gone);
    ASSERT_TRUE(before.known);
    ASSERT_EQ(before.runs.size(), 1u);
    EXPECT_EQ(before.runs[0].length, 22u);
    EXPECT_EQ(before.claimedBytes, 22u);
    EXPECT_EQ(o->parser->PlacementOf(live).claimedBytes, 0u);

    const std::uint64_t block = before.runs[0].offset / kBlock;
    volume[kAllocationBlock * kBlock + block / 8] &= static_cast<std::uint8_t>(~(0x80u >> (block % 8)));
    auto freed = Open(volume, RecoveryMode::Deep);
    const DataPlacement after = freed->parser->PlacementOf(gone);
    EXPECT_TRUE(after.known);
    EXPECT_EQ(after.claimedBytes, 0u);
}

}  // namespace
}  // namespace tarnwell
