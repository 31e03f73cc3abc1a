// The finders' candidates in order of evidence: on cards whose boot sector
// and backup are both gone, the first table, cluster size and heap (the
// advanced mode's default picks) are the volume's own, so the defaults list
// what The Sleuth Kit listed on the intact card.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "advanced/TableFinder.h"
#include "device/FileReader.h"
#include "device/MemoryReader.h"
#include "fs/exfat/ExFatParser.h"
#include "fs/FileSystemRegistry.h"
#include "support/ImageListing.h"
#include "support/Md5.h"
#include "support/TestImages.h"

namespace tarnwell {
namespace {

struct IcatRow {
    std::uint64_t size = 0;
    std::string md5;
};

// NAME.icat: inode, deleted, size, mtime, bytes, md5, path.
std::map<std::string, IcatRow> ReadIcat(const std::string& image) {
    std::map<std::string, IcatRow> rows;
    std::istringstream in(test::ReadImageFile(image + ".icat"));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string x; std::getline(fields, x, '\t');) f.push_back(x);
        if (f.size() == 7 && f[1] == "0") rows[f[6]] = {std::stoull(f[2]), f[5]};
    }
    return rows;
}

struct Card {
    const char* image;
    std::uint32_t sectorsPerCluster;
};

class NoBootCard : public ::testing::TestWithParam<Card> {};

TEST_P(NoBootCard, TheDefaultPicksListEveryFileWithItsBytes) {
    const Card& c = GetParam();
    const std::string path = test::ImagePath(c.image);
    if (path.empty()) GTEST_SKIP() << "image not committed";
    test::UnchangedGuard unchanged(path);
    FileReader reader;
    ASSERT_TRUE(reader.Open(path));
    NullProgress progress;
    const TableCandidates found =
        TableFinder(VolumeView(reader), reader.fileLength(), TableKind::Fat32, progress).Find(3);
    EXPECT_EQ(found.boot.source, BootSource::None);

    // Both copies of the table first, each naming the other.
    ASSERT_GE(found.tables.size(), 2u);
    ASSERT_EQ(found.tableEvidence.size(), found.tables.size());
    EXPECT_EQ(found.tables[0], 32u * 512) << "mkfs.fat's 32 reserved sectors";
    EXPECT_EQ(found.tableEvidence[0].copyAt, found.tables[1]);
    EXPECT_EQ(found.tableEvidence[1].copyAt, found.tables[0]);
    EXPECT_TRUE(found.tableEvidence[0].dataFollows);
    // End-of-chain runs at a sector's start match the signature; they rank below.
    for (std::size_t i = 2; i < found.tables.size(); ++i)
        EXPECT_LT(found.tableEvidence[i].Score(), found.tableEvidence[1].Score()) << found.tables[i];

    ASSERT_EQ(found.clusterEvidence.size(), found.clusterSizes.size());
    EXPECT_EQ(found.clusterSizes[0], c.sectorsPerCluster);
    // 3 top folders, 9 below them, 18 below those: every "." and ".." in place.
    EXPECT_EQ(found.clusterEvidence[0].folders, 30u);
    EXPECT_TRUE(found.clusterEvidence[0].tableFits);
    for (std::size_t i = 1; i < found.clusterSizes.size(); ++i)
        EXPECT_EQ(found.clusterEvidence[i].Score(), 0u) << found.clusterSizes[i];

    RecordingPrompter prompter;
    ParserLinks links;
    links.view = VolumeView(reader);
    links.prompter = &prompter;
    links.volume.fileSystem = "FAT32";
    links.volume.sectorCount = reader.deviceSectorCount();
    auto parser = MakeParser("FAT32", links);
    ASSERT_TRUE(parser && parser->Scan(RecoveryMode::Advanced));
    const auto ours = test::ListParser(*parser);
    const auto theirs = ReadIcat(c.image);
    ASSERT_GT(theirs.size(), 300u);
    for (const auto& [p, want] : theirs) {
        auto it = ours.find(p);
        ASSERT_NE(it, ours.end()) << p << " is missing";
        EXPECT_EQ(parser->Info(it->second.row).size, want.size) << p;
        EXPECT_EQ(test::Md5::Of(test::ExtractedBytes(*parser, it->second.row)), want.md5) << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Advanced, NoBootCard,
                         ::testing::Values(Card{"fat32-noboot-512", 1}, Card{"fat32-noboot-4k", 8}));

TEST(CandidatesScores, ShownInTextAndJsonAndTheFirstRowsAreWhatListTakes) {
    const std::string path = test::ImagePath("fat32-noboot-512");
    if (path.empty()) GTEST_SKIP() << "image not committed";
    test::UnchangedGuard unchanged(path);
    auto json = test::RunCli({"candidates", path, "--start", "0", "--fs", "fat32", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    auto j = nlohmann::json::parse(json.out);
    ASSERT_GE(j["tables"].size(), 2u);
    EXPECT_EQ(j["tables"][0]["score"], 3);
    EXPECT_EQ(j["tables"][0]["evidence"]["copy_at"], j["tables"][1]["position"]);
    EXPECT_EQ(j["clusters"][0]["value"], 1);
    EXPECT_EQ(j["clusters"][0]["bytes"], 512);
    EXPECT_EQ(j["clusters"][0]["score"], 31);  // 30 folders and the table's size
    EXPECT_EQ(j["clusters"][1]["score"], 0);
    EXPECT_EQ(j["cluster_sizes"][0], 1);

    auto text = test::RunCli({"candidates", path, "--start", "0", "--fs", "fat32"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    const auto lines = test::Lines(text.out);
    auto row = [&](const std::string& start) {
        for (const std::string& l : lines)
            if (l.rfind(start, 0) == 0) return l;
        return std::string();
    };
    EXPECT_NE(row("TABLE").find("SCORE"), std::string::npos) << text.out;
    EXPECT_NE(row("FAT32 table 0").find("equal copy at " + std::to_string(j["tables"][1]["position"].get<std::uint64_t>())),
              std::string::npos)
        << text.out;
    const std::string first = row("cluster 0 ");
    EXPECT_NE(first.find(" 512 "), std::string::npos) << text.out;
    EXPECT_NE(first.find("30 folders in place"), std::string::npos) << text.out;

    auto list = test::RunCli({"list", path, "--start", "0", "--fs", "fat32", "--mode", "advanced", "--json"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const auto theirs = ReadIcat("fat32-noboot-512");
    std::size_t right = 0;
    for (const std::string& l : test::Lines(list.out)) {
        auto e = nlohmann::json::parse(l);
        auto it = theirs.find(e["path"].get<std::string>());
        if (it != theirs.end() && e["size"] == it->second.size) ++right;
    }
    EXPECT_EQ(right, theirs.size());
}

// exFAT without its boot region, the root's up-case entry lost (so the root
// no longer places the heap) and a run of FF bytes before the heap that reads
// as a well-filled bitmap: that run is found first on the disk, but the
// folders whose first clusters begin with entry sets put the real heap first.
TEST(ExFatWeighing, FoldersRankTheHeapAboveAnEarlierLookalike) {
    const std::string path = test::ImagePath("exfat-4k");
    if (path.empty()) GTEST_SKIP() << "image not committed";
    test::UnchangedGuard unchanged(path);
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ByteView boot(bytes.data(), 512);
    const std::uint64_t fatEnd = (std::uint64_t(boot.Le32(80)) + boot.Le32(84)) * 512;
    const std::uint64_t heap = std::uint64_t(boot.Le32(88)) * 512;
    const std::uint32_t shift = boot.U8(109);
    const std::uint64_t root = heap + (std::uint64_t(boot.Le32(96)) - 2) * (512u << shift);
    ASSERT_LT(fatEnd + 512, heap);
    std::memset(bytes.data(), 0, 24 * 512);
    bool upcase = false;
    for (std::uint64_t at = root; at < root + 512 && !upcase; at += 32)
        if (bytes[at] == 0x82) {
            bytes[at] = 0;
            upcase = true;
        }
    ASSERT_TRUE(upcase);
    std::memset(bytes.data() + fatEnd, 0xFF, 512);

    MemoryReader reader(bytes);
    NullProgress progress;
    const TableCandidates found = TableFinder(VolumeView(reader), bytes.size(), TableKind::ExFat, progress).Find(8);
    ASSERT_EQ(found.heapEvidence.size(), found.heaps.size());
    ASSERT_GE(found.heaps.size(), 2u);
    EXPECT_EQ(found.heaps[0], heap);
    EXPECT_FALSE(found.heapEvidence[0].rootEntries);
    EXPECT_EQ(found.heapEvidence[0].folders, 5u);  // many, deep, deep/a, deep/a/b, deep/a/b/c
    EXPECT_EQ(found.heapEvidence[0].nested, 3u);   // a in deep, b in a, c in b
    const auto lookalike = std::find(found.heaps.begin(), found.heaps.end(), fatEnd);
    ASSERT_NE(lookalike, found.heaps.end()) << "the bitmap search finds it";
    EXPECT_EQ(found.heapEvidence[std::size_t(lookalike - found.heaps.begin())].Score(), 0u);
    for (std::size_t i = 1; i < found.heaps.size(); ++i)
        EXPECT_LT(found.heapEvidence[i].Score(), found.heapEvidence[0].Score()) << found.heaps[i];
    EXPECT_EQ(found.clusterSizes[0], shift);
    EXPECT_EQ(found.clusterEvidence[0].Score(), found.heapEvidence[0].Score());
}

}  // namespace
}  // namespace tarnwell
