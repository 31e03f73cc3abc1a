// Where ext files lay: runs that give back what extraction gives, maps the
// kernel cleared on deletion, and the blocks of deleted files that the block
// bitmaps now mark in use.
#include <gtest/gtest.h>

#include "ExtTestSupport.h"
#include "device/MemoryReader.h"
#include "support/PlacementSupport.h"
#include "support/TestImages.h"

namespace tarnwell::test {
namespace {

std::unique_ptr<MemoryReader> Load(const std::string& name) {
    const std::string path = ImagePath(name);
    if (path.empty()) return nullptr;
    UnchangedGuard unchanged(path);
    auto reader = std::make_unique<MemoryReader>();
    return reader->Open(path) ? std::move(reader) : nullptr;
}

class ExtPlacementImages : public ::testing::TestWithParam<std::string> {};

// Every live file of the image: its runs read in order are the bytes
// extraction writes (holes and unwritten extents are no runs), and nothing of
// it is claimed.
TEST_P(ExtPlacementImages, RunsOfLiveFilesGiveWhatExtractionGives) {
    auto reader = Load(GetParam());
    if (!reader) GTEST_SKIP() << GetParam() << " is not committed";
    ScannedImage img = ScanReader(std::move(reader));
    ASSERT_TRUE(img.scanned);
    std::uint64_t withRuns = 0;
    for (const auto& [path, listed] : ListAll(*img.parser)) {
        if (listed.folder || listed.deleted) continue;
        SCOPED_TRACE(path);
        const DataPlacement p = img.parser->PlacementOf(listed.id);
        ASSERT_TRUE(p.known);
        DataSink sink;
        if (img.parser->ExtractData(listed.id, sink) != ExtractStatus::Ok) continue;  // damaged on purpose
        if (p.runs.empty() && sink.holes == 0)
            EXPECT_LE(sink.bytes.size(), 60u + img.ext().superblock().inodeSize) << "no runs: data in the inode";
        else
            EXPECT_EQ(RunBytes(img.parser->Links().view, p.runs), sink.bytes);
        EXPECT_EQ(p.unplacedBytes, 0u);
        EXPECT_EQ(p.claimedBytes, 0u);
        if (!p.runs.empty()) ++withRuns;
    }
    EXPECT_GT(withRuns, 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, ExtPlacementImages,
                         ::testing::Values("ext2-1k", "ext3-4k", "ext4", "ext4-1k-punched", "ext4-inline",
                                           "ext4-metabg", "ext4-64k", "ext4-kernel"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n) if (c == '-') c = '_';
                             return n;
                         });

// The group descriptor of a block or an inode's group, from the table after the superblock.
std::uint64_t Descriptor(ExtParser& parser, std::uint64_t group) {
    const ext::Superblock& sb = parser.superblock();
    return (parser.superblockOffset() / sb.blockSize + 1) * sb.blockSize + group * sb.descSize;
}

std::uint64_t Le32(const std::vector<std::uint8_t>& b, std::uint64_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint64_t>(b[at + 3]) << 24;
}

// A deleted file whose map debugfs kept lies where its map says, and its freed
// blocks lie free. With the map cleared as the kernel clears it (no pointers;
// an extent header with no entries) where it lay cannot be told.
TEST(ExtPlacement, DeletedFilesWithAndWithoutTheirMap) {
    for (const char* image : {"ext2-1k", "ext4"}) {
        SCOPED_TRACE(image);
        auto reader = Load(image);
        if (!reader) continue;
        std::vector<std::uint8_t> volume = reader->Bytes();
        ScannedImage img = ScanReader(std::move(reader));
        auto listed = ListAll(*img.parser);
        ASSERT_TRUE(listed.count("deleted.txt"));
        const RowId row = listed["deleted.txt"].id;
        ASSERT_TRUE(listed["deleted.txt"].deleted);
        const EntryInfo e = img.parser->Info(row);
        const DataPlacement p = img.parser->PlacementOf(row);
        ASSERT_TRUE(p.known);
        std::uint64_t placed = 0;
        for (const ByteRun& r : p.runs) placed += r.length;
        EXPECT_EQ(placed, e.size);
        EXPECT_EQ(p.claimedBytes, 0u);
        EXPECT_EQ(p.unplacedBytes, 0u);

        const ext::Superblock& sb = img.ext().superblock();
        const std::uint64_t number = std::stoull(e.inode) - 1;
        const std::uint64_t table = Le32(volume, Descriptor(img.ext(), number / sb.inodesPerGroup) + 8);
        const std::uint64_t inode = table * sb.blockSize + (number % sb.inodesPerGroup) * sb.inodeSize;
        if (Le32(volume, inode + 32) & ext::kFlagExtents)
            volume[inode + 42] = volume[inode + 43] = 0;
        else
            std::fill(volume.begin() + static_cast<std::ptrdiff_t>(inode + 40),
                      volume.begin() + static_cast<std::ptrdiff_t>(inode + 100), 0);
        ScannedImage cleared = ScanReader(std::make_unique<MemoryReader>(volume));
        EXPECT_FALSE(cleared.parser->PlacementOf(row).known);
    }
}

// Blocks of a deleted file marked in use in memory: their share of the file is
// claimed, the last block's share being what the size leaves of it. A group
// flagged BLOCK_UNINIT has handed out no block, whatever its bitmap block
// holds. ext2-1k keeps its bitmaps in their groups, ext4 packs them (flex_bg).
TEST(ExtPlacement, BlocksMarkedInUseInTheBitmapAreClaimed) {
    for (const char* image : {"ext2-1k", "ext4"}) {
        SCOPED_TRACE(image);
        auto reader = Load(image);
        if (!reader) continue;
        std::vector<std::uint8_t> bytes = reader->Bytes();
        ScannedImage img = ScanReader(std::move(reader));
        const ext::Superblock& sb = img.ext().superblock();
        const std::uint64_t bs = sb.blockSize;
        auto listed = ListAll(*img.parser);
        const RowId gone = listed["deleted.txt"].id;
        const RowId live = listed["hello.txt"].id;
        const std::uint64_t size = img.parser->Info(gone).size;
        const DataPlacement before = img.parser->PlacementOf(gone);
        ASSERT_TRUE(before.known);
        std::vector<std::uint64_t> blocks;
        for (const ByteRun& r : before.runs)
            for (std::uint64_t off = 0; off < r.length; off += bs) blocks.push_back((r.offset + off) / bs);
        ASSERT_GE(blocks.size(), 2u);
        const std::uint64_t lastShare = size - (blocks.size() - 1) * bs;

        auto descriptor = [&](std::uint64_t block) {
            return Descriptor(img.ext(), (block - sb.firstDataBlock) / sb.blocksPerGroup);
        };
        auto markInUse = [&](std::vector<std::uint8_t>& volume, std::uint64_t block) {
            const std::uint64_t bitmap = Le32(volume, descriptor(block));
            const std::uint64_t bit = (block - sb.firstDataBlock) % sb.blocksPerGroup;
            volume[bitmap * bs + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
        };
        struct Case {
            std::vector<std::uint64_t> marked;  // indexes into blocks
            bool uninit;
            std::uint64_t claimed;
        };
        const Case cases[] = {
            {{blocks.size() - 1}, false, lastShare},
            {{0}, false, bs},
            {{0, blocks.size() - 1}, false, bs + lastShare},
            {{0}, true, 0},
        };
        for (const Case& c : cases) {
            if (c.uninit && !sb.HasGroupChecksums()) continue;  // ext2 has no group flags
            std::vector<std::uint8_t> volume = bytes;
            for (std::uint64_t i : c.marked) markInUse(volume, blocks[i]);
            if (c.uninit) volume[descriptor(blocks[0]) + 0x12] |= 0x2;
            ScannedImage changed = ScanReader(std::make_unique<MemoryReader>(volume));
            const DataPlacement p = changed.parser->PlacementOf(gone);
            EXPECT_TRUE(p.known);
            EXPECT_EQ(p.claimedBytes, c.claimed)
                << c.marked.size() << " marked" << (c.uninit ? ", BLOCK_UNINIT" : "");
            EXPECT_EQ(changed.parser->PlacementOf(live).claimedBytes, 0u);
        }
    }
}

}  // namespace
}  // namespace tarnwell::test
